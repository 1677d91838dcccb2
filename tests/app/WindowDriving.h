#pragma once

// What the window tests share: the log as messages, a control's spoken
// name, waiting for the window's tasks while the window runs, and starting
// a window against linkhaul-sim.
#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <memory>

#include "app/Application.h"
#include "app/MainWindow.h"

namespace linkhaul::testsupport {

// The log box's lines without their time stamps.
inline QStringList logMessages(app::MainWindow& window) {
    QStringList messages;
    for (const QString& line : window.logBox()->toPlainText().split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QStringLiteral("："));
        messages << (colon == 19 ? line.mid(20) : line);
    }
    return messages;
}

// What a screen reader says a control is.
inline QString accessibleName(QObject* object) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

// The item of menu with text, if there is one.
inline QAction* actionNamed(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Runs the window until no task runs; false after ten seconds. (Waiting
// without running it would hold up every task that asks the window something.)
inline bool settled(app::Application& app) {
    const bool idle = QTest::qWaitFor(
        [&] { return app.workflow().waitIdle(std::chrono::milliseconds(0)); }, 10000);
    QCoreApplication::processEvents();
    return idle;
}

// A run of the window: fresh process-wide objects whose requests go where
// connectTo says (a sim's), trusting caFile, and the window over them with
// its settings in settingsFile (empty: the user's, as a real start), shown.
inline void startWindow(std::unique_ptr<ProcessObjects>& objects,
                        std::unique_ptr<app::Application>& app, const std::string& connectTo,
                        const std::string& caFile, const QString& settingsFile = {}) {
    objects = std::make_unique<ProcessObjects>();
    QVERIFY(objects->client->setConnectTo(connectTo));
    objects->client->setCaFile(caFile);
    app = settingsFile.isEmpty() ? std::make_unique<app::Application>(*objects)
                                 : std::make_unique<app::Application>(*objects, settingsFile);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
}

}  // namespace linkhaul::testsupport
