#pragma once

// "设置…": the window's settings as a form, one row a setting, each with a
// label that names its field for the keyboard (Alt and the underlined
// letter) and for screen readers. A setting that cannot be taken keeps the
// dialog open with a line saying why.
#include <QDialog>

#include "workflow/AppSettings.h"

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace linkhaul::app {

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsDialog(const AppSettings& settings, QWidget* parent = nullptr);

    // The settings as the fields hold them now.
    [[nodiscard]] AppSettings settings() const;

    [[nodiscard]] QLineEdit* userAgentBox() const { return userAgent_; }
    [[nodiscard]] QPushButton* defaultAgentButton() const { return defaultAgent_; }
    [[nodiscard]] QLineEdit* saveFolderBox() const { return saveFolder_; }
    [[nodiscard]] QLabel* problemLine() const { return problem_; }

    // Closes the dialog as accepted unless a field cannot be taken.
    void accept() override;

private:
    // Adds a row: label (with its "&" mnemonic) and field, the label naming
    // buddy for the keyboard and screen readers.
    void addRow(const QString& label, QWidget* field, QWidget* buddy);

    QFormLayout* form_ = nullptr;
    QLineEdit* userAgent_ = nullptr;
    QPushButton* defaultAgent_ = nullptr;
    QLineEdit* saveFolder_ = nullptr;
    QLabel* problem_ = nullptr;
};

}  // namespace linkhaul::app
