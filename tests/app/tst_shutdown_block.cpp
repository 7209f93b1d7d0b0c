// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The reason the main window gives Windows for holding up a shutdown, through its seam:
// named while the document is unsaved, dropped once it is saved again or the window goes.

#include "editor_fixture.h"
#include "shutdown_block.h"

#include <QTest>

using quorlin::ShutdownBlockEntryPoints;

class TestShutdownBlock : public EditorFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reason_follows_the_saved_flag_data();
    void reason_follows_the_saved_flag();
    void platform_entry_points();

private:
    void act(const QString& step);

    // Each step of a row, and each call through the seam, in the order they came.
    QStringList log_;
    QList<WId> handles_;
    QStringList reasons_;
};

void TestShutdownBlock::init() {
    start_editor();
    log_.clear();
    handles_.clear();
    reasons_.clear();
    ShutdownBlockEntryPoints entry_points;
    entry_points.create = [this](WId window, const QString& reason) {
        log_ << QStringLiteral("create");
        handles_ << window;
        reasons_ << reason;
        return true;
    };
    entry_points.destroy = [this](WId window) {
        log_ << QStringLiteral("destroy");
        handles_ << window;
        return true;
    };
    quorlin::name_shutdown_reason_while_unsaved(*editor_, std::move(entry_points));
}

void TestShutdownBlock::cleanup() {
    stop_editor();
}

void TestShutdownBlock::act(const QString& step) {
    log_ << step;
    // A question comes only while the document is unsaved; these steps answer Discard.
    const auto discard_if_asked = [this] {
        if (!editor_->is_saved())
            script_->answers << quorlin::Dialogs::Answer::No;
    };
    if (step == QLatin1String("type")) {
        type(QStringLiteral("x"));
    } else if (step == QLatin1String("erase")) {
        press(Qt::Key_Backspace);
    } else if (step == QLatin1String("undo")) {
        press(Qt::Key_Z, Qt::ControlModifier);
    } else if (step == QLatin1String("save as")) {
        script_->save_paths << path(QStringLiteral("saved.txt"));
        trigger("save_as");
    } else if (step == QLatin1String("save")) {
        trigger("save");
    } else if (step == QLatin1String("failed save")) {
        // A folder that does not exist: the save fails and the document stays unsaved.
        script_->save_paths << path(QStringLiteral("missing/saved.txt"));
        expect_failure_report(QStringLiteral("save"));
        trigger("save_as");
    } else if (step == QLatin1String("new")) {
        discard_if_asked();
        trigger("new");
    } else if (step == QLatin1String("open")) {
        put(path(QStringLiteral("other.txt")), "other\n");
        discard_if_asked();
        script_->open_paths << path(QStringLiteral("other.txt"));
        trigger("open");
    } else if (step == QLatin1String("cancelled close")) {
        script_->answers << quorlin::Dialogs::Answer::Cancel;
        request_close();
        QVERIFY(root_);
    } else if (step == QLatin1String("close")) {
        discard_if_asked();
        request_close();
        QVERIFY(!root_);
    } else {
        QFAIL(qPrintable(step));
    }
}

void TestShutdownBlock::reason_follows_the_saved_flag_data() {
    QTest::addColumn<QStringList>("steps");
    // The steps again, with the calls they made after each.
    QTest::addColumn<QStringList>("expected");

    const QString create = QStringLiteral("create");
    const QString destroy = QStringLiteral("destroy");
    QTest::newRow("type, save, type, close")
        << QStringList{"type", "save as", "type", "close"}
        << QStringList{"type", create, "save as", destroy, "type", create, "close", destroy};
    QTest::newRow("repeated edits name it once")
        << QStringList{"type", "type", "erase", "undo", "save as"}
        << QStringList{"type", create, "type", "erase", "undo", "save as", destroy};
    QTest::newRow("save to the known file")
        << QStringList{"save as", "type", "save", "type", "save"}
        << QStringList{"save as", "type", create, "save", destroy, "type", create, "save", destroy};
    QTest::newRow("new makes it saved") << QStringList{"type", "new", "close"}
                                        << QStringList{"type", create, "new", destroy, "close"};
    QTest::newRow("open makes it saved")
        << QStringList{"type", "open", "type"}
        << QStringList{"type", create, "open", destroy, "type", create};
    QTest::newRow("failed save keeps it")
        << QStringList{"type", "failed save", "type", "close"}
        << QStringList{"type", create, "failed save", "type", "close", destroy};
    QTest::newRow("cancelled close keeps it")
        << QStringList{"type", "cancelled close", "close"}
        << QStringList{"type", create, "cancelled close", "close", destroy};
    QTest::newRow("saved window closes without a call")
        << QStringList{"new", "close"} << QStringList{"new", "close"};
}

void TestShutdownBlock::reason_follows_the_saved_flag() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    const WId window = root_->winId();
    QVERIFY(window != 0);
    for (const QString& step : steps) {
        act(step);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(log_, expected);
    // Every call names the main window, and the reason is the one the user reads.
    for (const WId handle : std::as_const(handles_))
        QCOMPARE(handle, window);
    for (const QString& reason : std::as_const(reasons_))
        QCOMPARE(reason, QStringLiteral("未保存の変更があります"));
}

void TestShutdownBlock::platform_entry_points() {
    const ShutdownBlockEntryPoints entry_points = quorlin::platform_shutdown_block_entry_points();
#ifdef Q_OS_WIN
    QVERIFY(entry_points.create);
    QVERIFY(entry_points.destroy);
#else
    // Nothing to call: the reason is a Windows matter.
    QVERIFY(!entry_points.create);
    QVERIFY(!entry_points.destroy);
#endif
}

QTEST_MAIN(TestShutdownBlock)
#include "tst_shutdown_block.moc"
