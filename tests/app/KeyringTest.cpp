// The aria2 secret through a real desktop keyring, GNOME's keyring daemon on
// a D-Bus session of the test's own (with-keyring.sh): it goes to the
// keyring and nowhere else, a file left by a run without a keyring goes,
// an emptied secret is forgotten, and the window reads it back at start.
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include "WindowDriving.h"
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/SecretStore.h"
#include "app/SettingsDialog.h"

using namespace linkhaul;
using namespace linkhaul::app;
using Place = SecretStore::Place;

class KeyringTest : public QObject {
    Q_OBJECT

private slots:
    void theSecretGoesToTheKeyringAndOnlyThere() {
        const QString fallback = dir_.filePath(QStringLiteral("aria2-secret"));
        // Left by a run that found no keyring.
        QVERIFY(writeSecretFile(fallback, QStringLiteral("stale")));
        SecretStore store(fallback);
        std::optional<Place> wrote;
        store.write(QStringLiteral("s3cret 秘密"), [&](Place where) { wrote = where; });
        QTRY_VERIFY_WITH_TIMEOUT(wrote.has_value(), 10000);
        QCOMPARE(*wrote, Place::Keyring);
        QVERIFY(!QFile::exists(fallback));
        QCOMPARE(readBack(store), std::pair(QStringLiteral("s3cret 秘密"), Place::Keyring));

        wrote.reset();
        store.write(QString(), [&](Place where) { wrote = where; });
        QTRY_VERIFY_WITH_TIMEOUT(wrote.has_value(), 10000);
        QCOMPARE(readBack(store), std::pair(QString(), Place::None));
    }

    void theWindowKeepsItInTheKeyringBetweenRuns() {
        const QString settingsFile = dir_.filePath(QStringLiteral("conf/linkhaul.conf"));
        testsupport::startWindow(objects_, app_, {}, {}, settingsFile);
        testsupport::actionNamed(app_->window().mainMenu(), QStringLiteral("设置…"))->trigger();
        SettingsDialog* dialog = app_->settingsDialog();
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->aria2SecretBox()->isEnabled(), 10000);
        dialog->aria2SecretBox()->setText(QStringLiteral("tok"));
        QTest::keyClick(dialog->aria2SecretBox(), Qt::Key_Return);
        QTRY_VERIFY(!app_->settingsDialog());

        app_.reset();
        objects_.reset();
        testsupport::startWindow(objects_, app_, {}, {}, settingsFile);
        QTRY_COMPARE_WITH_TIMEOUT(app_->aria2Secret(), std::optional(QStringLiteral("tok")), 10000);
        // Nothing beside the settings, and nothing said about a file.
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("conf/aria2-secret"))));
        for (const QString& line : testsupport::logMessages(app_->window()))
            QVERIFY2(!line.contains(QStringLiteral("aria2 密钥")), qPrintable(line));
        app_.reset();
        objects_.reset();
    }

private:
    static std::pair<QString, Place> readBack(SecretStore& store) {
        std::optional<std::pair<QString, Place>> got;
        store.read([&](const QString& secret, Place where) { got.emplace(secret, where); });
        if (!QTest::qWaitFor([&] { return got.has_value(); }, 10000))
            return {QStringLiteral("(no answer)"), Place::None};
        return *got;
    }

    QTemporaryDir dir_;
    std::unique_ptr<ProcessObjects> objects_;
    std::unique_ptr<Application> app_;
};

QTEST_MAIN(KeyringTest)
#include "KeyringTest.moc"
