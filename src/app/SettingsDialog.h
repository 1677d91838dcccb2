#pragma once

// "设置…": the window's settings as a form, one row a setting, each with a
// label that names its field for the keyboard (Alt and the underlined
// letter) and for screen readers. A setting that cannot be taken keeps the
// dialog open with a line saying why. A later setting is one more addRow().
#include <QDialog>

#include <optional>

#include "workflow/AppSettings.h"

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace linkhaul::app {

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    // secret: the aria2 secret, none while it is still being read (its
    // field waits for setSecret()); defaultDownloads: the folder an empty
    // download folder stands for.
    SettingsDialog(const AppSettings& settings, std::optional<QString> secret,
                   const QString& defaultDownloads, QWidget* parent = nullptr);

    // The settings as the fields hold them now.
    [[nodiscard]] AppSettings settings() const;
    // The secret as its field holds it, and whether the user changed it.
    [[nodiscard]] QString secret() const;
    [[nodiscard]] bool secretChanged() const;
    // The secret has been read: its field shows it, unless typed in already.
    void setSecret(const QString& secret);

    [[nodiscard]] QLineEdit* userAgentBox() const { return userAgent_; }
    [[nodiscard]] QPushButton* defaultAgentButton() const { return defaultAgent_; }
    [[nodiscard]] QLineEdit* proxyBox() const { return proxy_; }
    [[nodiscard]] QPushButton* systemProxyButton() const { return systemProxy_; }
    [[nodiscard]] QLineEdit* saveFolderBox() const { return saveFolder_; }
    [[nodiscard]] QLineEdit* downloadFolderBox() const { return downloadFolder_; }
    [[nodiscard]] QSpinBox* connectionsBox() const { return connections_; }
    [[nodiscard]] QLineEdit* aria2RpcBox() const { return aria2Rpc_; }
    [[nodiscard]] QLineEdit* aria2SecretBox() const { return aria2Secret_; }
    [[nodiscard]] QLabel* problemLine() const { return problem_; }

    // Closes the dialog as accepted unless a field cannot be taken.
    void accept() override;

private:
    // Adds a row: label (with its "&" mnemonic) and field, the label naming
    // buddy for the keyboard and screen readers.
    void addRow(const QString& label, QWidget* field, QWidget* buddy);
    // A box with a button beside it, as one field of the form.
    QWidget* withButton(QLineEdit* box, QPushButton* button);
    QLineEdit* box(const QString& text, const char* name, const QString& description);
    QPushButton* sideButton(const QString& text, const char* name, const QString& spoken);
    void chooseDownloadFolder();

    QFormLayout* form_ = nullptr;
    QLineEdit* userAgent_ = nullptr;
    QPushButton* defaultAgent_ = nullptr;
    QLineEdit* proxy_ = nullptr;
    QPushButton* systemProxy_ = nullptr;
    QLineEdit* saveFolder_ = nullptr;
    QLineEdit* downloadFolder_ = nullptr;
    QSpinBox* connections_ = nullptr;
    QLineEdit* aria2Rpc_ = nullptr;
    QLineEdit* aria2Secret_ = nullptr;
    QString givenSecret_;
    QLabel* problem_ = nullptr;
};

}  // namespace linkhaul::app
