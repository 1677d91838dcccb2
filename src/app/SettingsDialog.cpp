#include "app/SettingsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <utility>

#include "http/HttpClient.h"

namespace linkhaul::app {

SettingsDialog::SettingsDialog(const AppSettings& settings, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("设置"));
    setObjectName(QStringLiteral("SettingsDialog"));
    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout();
    layout->addLayout(form_);

    userAgent_ = new QLineEdit(QString::fromStdString(settings.userAgent), this);
    userAgent_->setObjectName(QStringLiteral("UserAgent"));
    userAgent_->setPlaceholderText(QString::fromLatin1(DEFAULT_USER_AGENT));
    userAgent_->setMinimumWidth(420);
    userAgent_->setAccessibleDescription(QStringLiteral("留空则使用默认的 User-Agent"));
    defaultAgent_ = new QPushButton(QStringLiteral("恢复默认(&D)"), this);
    defaultAgent_->setObjectName(QStringLiteral("DefaultUserAgent"));
    defaultAgent_->setAccessibleName(QStringLiteral("恢复默认 User-Agent"));
    defaultAgent_->setAutoDefault(false);
    connect(defaultAgent_, &QPushButton::clicked, this, [this] {
        userAgent_->clear();
        userAgent_->setFocus();
    });
    auto* agentField = new QWidget(this);
    auto* agentRow = new QHBoxLayout(agentField);
    agentRow->setContentsMargins(0, 0, 0, 0);
    agentRow->addWidget(userAgent_, 1);
    agentRow->addWidget(defaultAgent_);
    addRow(QStringLiteral("&User-Agent："), agentField, userAgent_);

    saveFolder_ = new QLineEdit(QString::fromStdString(settings.saveFolder), this);
    saveFolder_->setObjectName(QStringLiteral("SaveFolder"));
    saveFolder_->setAccessibleDescription(
        QStringLiteral("“保存到我的网盘…”默认保存到的网盘文件夹"));
    addRow(QStringLiteral("保存到网盘的文件夹(&F)："), saveFolder_, saveFolder_);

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
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    layout->addWidget(buttons);

    userAgent_->setFocus();
}

void SettingsDialog::addRow(const QString& label, QWidget* field, QWidget* buddy) {
    auto* name = new QLabel(label, this);
    name->setBuddy(buddy);
    QString spoken = label;
    spoken.remove(QLatin1Char('&')).remove(QStringLiteral("："));
    spoken.remove(QRegularExpression(QStringLiteral("\\(.\\)$")));
    buddy->setAccessibleName(spoken);
    form_->addRow(name, field);
}

AppSettings SettingsDialog::settings() const {
    AppSettings edited;
    edited.userAgent = userAgent_->text().trimmed().toStdString();
    edited.saveFolder = saveFolder_->text().trimmed().toStdString();
    return edited;
}

void SettingsDialog::accept() {
    const AppSettings edited = settings();
    for (const auto& [problem, field] :
         {std::pair{userAgentProblem(edited.userAgent), userAgent_},
          std::pair{saveFolderProblem(edited.saveFolder), saveFolder_}}) {
        if (!problem.empty()) {
            problem_->setText(QString::fromStdString(problem));
            problem_->show();
            field->setFocus();
            field->selectAll();
            return;
        }
    }
    QDialog::accept();
}

}  // namespace linkhaul::app
