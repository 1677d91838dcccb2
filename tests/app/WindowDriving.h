#pragma once

// What the window tests against linkhaul-sim share: the log as messages and
// waiting for the window's tasks while the window runs.
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>

#include <chrono>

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

// Runs the window until no task runs; false after ten seconds. (Waiting
// without running it would hold up every task that asks the window something.)
inline bool settled(app::Application& app) {
    const bool idle = QTest::qWaitFor(
        [&] { return app.workflow().waitIdle(std::chrono::milliseconds(0)); }, 10000);
    QCoreApplication::processEvents();
    return idle;
}

}  // namespace linkhaul::testsupport
