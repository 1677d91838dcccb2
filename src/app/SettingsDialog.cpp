/*
 * Builds the settings form from an AppSettings and an optional aria2 secret, and hands both back
 * as edited. The constructor makes every text field with box() and every side button with
 * sideButton(), joins a box to its button with withButton(), and hangs each field under a label
 * with addRow(), which also gives the field its spoken name. While the secret is still being read,
 * its field stays disabled until setSecret() fills it. secretChanged() compares the field with
 * givenSecret_, so a secret that arrives late is never mistaken for an edit. accept() checks the
 * text fields in order and stays open at the first one that fails.
 */
#include "app/SettingsDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>

#include "http/HttpClient.h"
#include "workflow/ProxySetting.h"

namespace linkhaul::app {

// givenSecret_ starts as "" when no secret is given yet; setSecret() replaces it once the read
// ends.
SettingsDialog::SettingsDialog(const AppSettings& settings, std::optional<QString> secret,
                               const QString& defaultDownloads, QWidget* parent)
    : QDialog(parent), givenSecret_(secret.value_or(QString())) {
    setWindowTitle(QStringLiteral("设置"));
    setObjectName(QStringLiteral("SettingsDialog"));
    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout();
    layout->addLayout(form_);

    userAgent_ = box(QString::fromStdString(settings.userAgent), "UserAgent",
                     QStringLiteral("留空则使用默认的 User-Agent"));
    // The placeholder shows what an empty box stands for, because settings() passes the trimmed
    // text on as it is, empty included.
    userAgent_->setPlaceholderText(QString::fromLatin1(DEFAULT_USER_AGENT));
    userAgent_->setMinimumWidth(420);
    defaultAgent_ = sideButton(QStringLiteral("恢复默认(&D)"), "DefaultUserAgent",
                               QStringLiteral("恢复默认 User-Agent"));
    // Clearing the box, rather than writing the default agent into it, is what restores the
    // default: the placeholder then shows it.
    connect(defaultAgent_, &QPushButton::clicked, this, [this] {
        userAgent_->clear();
        userAgent_->setFocus();
    });
    addRow(QStringLiteral("&User-Agent："), withButton(userAgent_, defaultAgent_), userAgent_);

    // Converted once and captured by copy in the button's lambda below, so the button writes
    // exactly this text.
    const QString proxyText = QString::fromUtf8(
        SYSTEM_PROXY_SETTING.data(), static_cast<qsizetype>(SYSTEM_PROXY_SETTING.size()));
    proxy_ = box(QString::fromStdString(settings.proxy), "Proxy",
                 QStringLiteral("“系统设置”使用环境变量中的代理；留空则直接连接；"
                                "或填写 http://、https://、socks5h:// 开头的代理地址"));
    proxy_->setPlaceholderText(QStringLiteral("直接连接，不用代理"));
    systemProxy_ = sideButton(QStringLiteral("系统设置(&S)"), "SystemProxy",
                              QStringLiteral("使用系统代理设置"));
    // The system proxy is chosen by a value in the proxy field, not by a separate flag, so
    // settings() carries it like any typed address.
    connect(systemProxy_, &QPushButton::clicked, this, [this, proxyText] {
        proxy_->setText(proxyText);
        proxy_->setFocus();
    });
    addRow(QStringLiteral("代理(&P)："), withButton(proxy_, systemProxy_), proxy_);

    saveFolder_ = box(QString::fromStdString(settings.saveFolder), "SaveFolder",
                      QStringLiteral("“保存到我的网盘…”默认保存到的网盘文件夹"));
    addRow(QStringLiteral("保存到网盘的文件夹(&F)："), saveFolder_, saveFolder_);

    downloadFolder_ =
        box(QString::fromStdString(settings.downloadFolder), "DownloadFolder",
            QStringLiteral("“下载选中”保存文件的本地文件夹，留空则为 ") + defaultDownloads);
    downloadFolder_->setPlaceholderText(defaultDownloads);
    // Kept only as a local: the dialog owns it as its parent, and only the slot refers to it.
    QPushButton* browse = sideButton(QStringLiteral("浏览(&B)…"), "BrowseDownloadFolder",
                                     QStringLiteral("选择下载文件夹"));
    connect(browse, &QPushButton::clicked, this, &SettingsDialog::chooseDownloadFolder);
    addRow(QStringLiteral("下载文件夹(&W)："), withButton(downloadFolder_, browse),
           downloadFolder_);

    connections_ = new QSpinBox(this);
    connections_->setObjectName(QStringLiteral("Connections"));
    // QSpinBox clamps setValue() to this range, so a stored count outside 1..MAX_CONNECTIONS shows
    // as the nearest end.
    connections_->setRange(1, transfer::MAX_CONNECTIONS);
    connections_->setValue(settings.connections);
    const QString connectionsHint =
        QStringLiteral("每个 4 MiB 以上的文件同时使用的连接数（1 到 %1），发送到 aria2 时亦同")
            .arg(transfer::MAX_CONNECTIONS);
    connections_->setAccessibleDescription(connectionsHint);
    connections_->setToolTip(connectionsHint);
    // A number of two digits: its box no wider than that, not the row's width.
    auto* connectionsField = new QWidget(this);
    auto* connectionsRow = new QHBoxLayout(connectionsField);
    connectionsRow->setContentsMargins(0, 0, 0, 0);
    connectionsRow->addWidget(connections_);
    connectionsRow->addStretch(1);
    addRow(QStringLiteral("连接数(&N)："), connectionsField, connections_);
    // The box inside the spin box is what has the focus: it says the same.
    if (auto* inner = connections_->findChild<QLineEdit*>()) {
        inner->setAccessibleName(connections_->accessibleName());
    }

    aria2Rpc_ = box(QString::fromStdString(settings.aria2Rpc), "Aria2Rpc",
                    QStringLiteral("“发送到 aria2”所用的 aria2 JSON-RPC 地址"));
    addRow(QStringLiteral("aria2 RPC 地址(&R)："), aria2Rpc_, aria2Rpc_);

    aria2Secret_ = box(givenSecret_, "Aria2Secret",
                       QStringLiteral("aria2 以 --rpc-secret 启动时的密钥，保存在系统密钥环中"));
    aria2Secret_->setEchoMode(QLineEdit::Password);
    // A disabled box also makes secretChanged() false, so pressing OK during the read leaves the
    // kept secret alone.
    if (!secret) {
        // Asked of the keyring; typed over, it would be lost.
        aria2Secret_->setEnabled(false);
        aria2Secret_->setPlaceholderText(QStringLiteral("正在读取…"));
    }
    addRow(QStringLiteral("aria2 密钥(&K)："), aria2Secret_, aria2Secret_);

    // Hidden until accept() finds a problem; it then shows the first problem's text.
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("SettingsProblem"));
    problem_->setAccessibleName(QStringLiteral("设置错误"));
    problem_->setWordWrap(true);
    problem_->hide();
    layout->addWidget(problem_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("取消"));
    // accepted goes to the overridden accept(), so OK and Enter both pass the checks first.
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    layout->addWidget(buttons);

    userAgent_->setFocus();
}

// Parented to the dialog, which deletes it. name is read as Latin-1, so object names must be
// ASCII.
QLineEdit* SettingsDialog::box(const QString& text, const char* name, const QString& description) {
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setAccessibleDescription(description);
    edit->setToolTip(description);
    return edit;
}

QPushButton* SettingsDialog::sideButton(const QString& text, const char* name,
                                        const QString& spoken) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(spoken);
    // Without this, a focused side button would become the default button, and Enter would press
    // it instead of OK.
    button->setAutoDefault(false);
    return button;
}

QWidget* SettingsDialog::withButton(QLineEdit* box, QPushButton* button) {
    auto* field = new QWidget(this);
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the box all the width that the button leaves.
    row->addWidget(box, 1);
    row->addWidget(button);
    return field;
}

// Example: "代理(&P)：" loses "&" and "：" to become "代理(P)", then the pattern strips the trailing
// "(P)", leaving "代理"; "&User-Agent：" becomes "User-Agent".
void SettingsDialog::addRow(const QString& label, QWidget* field, QWidget* buddy) {
    auto* name = new QLabel(label, this);
    name->setBuddy(buddy);
    QString spoken = label;
    spoken.remove(QLatin1Char('&')).remove(QStringLiteral("："));
    // Only a single character in brackets at the very end is removed, so brackets elsewhere in a
    // label are kept.
    spoken.remove(QRegularExpression(QStringLiteral("\\(.\\)$")));
    buddy->setAccessibleName(spoken);
    form_->addRow(name, field);
}

void SettingsDialog::chooseDownloadFolder() {
    // An empty box starts the picker in the default folder that it stands for.
    const QString start = downloadFolder_->text().trimmed().isEmpty()
                              ? downloadFolder_->placeholderText()
                              : downloadFolder_->text().trimmed();
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("选择下载文件夹"), start);
    // An empty result means the picker was cancelled, and the box keeps its text.
    if (!chosen.isEmpty()) {
        downloadFolder_->setText(chosen);
    }
    downloadFolder_->setFocus();
}

void SettingsDialog::setSecret(const QString& secret) {
    // This acts only while the field waits. Once the field is enabled, by the constructor or by an
    // earlier call, later calls change nothing.
    if (!aria2Secret_->isEnabled()) {
        // Set together with the text, so secretChanged() stays false until the user edits the
        // field.
        givenSecret_ = secret;
        aria2Secret_->setText(secret);
        aria2Secret_->setPlaceholderText(QString());
        aria2Secret_->setEnabled(true);
    }
}

// The secret is not part of AppSettings; secret() gives it separately.
AppSettings SettingsDialog::settings() const {
    AppSettings edited;
    edited.userAgent = userAgent_->text().trimmed().toStdString();
    edited.saveFolder = saveFolder_->text().trimmed().toStdString();
    edited.downloadFolder = downloadFolder_->text().trimmed().toStdString();
    edited.aria2Rpc = aria2Rpc_->text().trimmed().toStdString();
    edited.proxy = proxy_->text().trimmed().toStdString();
    edited.connections = connections_->value();
    return edited;
}

QString SettingsDialog::secret() const {
    // Not trimmed, unlike the other fields: spaces count as part of the secret.
    return aria2Secret_->text();
}

bool SettingsDialog::secretChanged() const {
    // Example: given "abc", a field holding "abc" gives false; an emptied field gives true, and an
    // empty secret is what SecretStore::write() takes as forgetting.
    return aria2Secret_->isEnabled() && aria2Secret_->text() != givenSecret_;
}

void SettingsDialog::accept() {
    const AppSettings edited = settings();
    // Checked in this order, and only the first problem is shown. The connection count is not
    // checked, since its spin box already holds it within range.
    for (const auto& [problem, field] :
         {std::pair{userAgentProblem(edited.userAgent), userAgent_},
          std::pair{proxyProblem(edited.proxy), proxy_},
          std::pair{saveFolderProblem(edited.saveFolder), saveFolder_},
          std::pair{downloadFolderProblem(edited.downloadFolder), downloadFolder_},
          std::pair{aria2RpcProblem(edited.aria2Rpc), aria2Rpc_}}) {
        if (!problem.empty()) {
            problem_->setText(QString::fromStdString(problem));
            problem_->show();
            field->setFocus();
            // Selected, so that typing replaces the rejected value.
            field->selectAll();
            return;
        }
    }
    // This is the only path that closes the dialog as accepted.
    QDialog::accept();
}

}  // namespace linkhaul::app
