// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Long commands run while the window waits without handling events, under the wait
// cursor once they take long enough.

#include "busy_cursor.h"

#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using quorlin::busy_cursor_shown;
using quorlin::run_with_busy_cursor;

namespace {

// Waits (on the work's thread) until the waiting thread shows the wait cursor.
bool cursor_comes() {
    for (int i = 0; i < 1000 && !busy_cursor_shown(); ++i)
        std::this_thread::sleep_for(10ms);
    return busy_cursor_shown();
}

} // namespace

class TestBusyCursor : public QObject {
    Q_OBJECT

private slots:
    void quick_work_shows_nothing();
    void slow_work_shows_the_wait_cursor_until_it_ends();
    void what_the_work_throws_comes_back_and_the_cursor_goes();
    void no_event_is_handled_meanwhile();
};

void TestBusyCursor::quick_work_shows_nothing() {
    bool shown_during = true;
    const int result = run_with_busy_cursor([&] {
        shown_during = busy_cursor_shown();
        return 42;
    });
    QCOMPARE(result, 42);
    QVERIFY(!shown_during);
    QVERIFY(!busy_cursor_shown());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestBusyCursor::slow_work_shows_the_wait_cursor_until_it_ends() {
    // The work does not end before the cursor is shown, however slowly this machine runs.
    const bool came = run_with_busy_cursor([] { return cursor_comes(); }, 50ms);
    QVERIFY(came);
    QVERIFY(!busy_cursor_shown());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestBusyCursor::what_the_work_throws_comes_back_and_the_cursor_goes() {
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, run_with_busy_cursor(
                                                     []() -> int {
                                                         if (cursor_comes())
                                                             throw std::runtime_error("disk gone");
                                                         return 0;
                                                     },
                                                     50ms));
    QVERIFY(!busy_cursor_shown());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestBusyCursor::no_event_is_handled_meanwhile() {
    bool fired = false;
    QTimer::singleShot(0, this, [&fired] { fired = true; });
    run_with_busy_cursor([] { return cursor_comes(); }, 50ms);
    QVERIFY(!fired);
    QTRY_VERIFY(fired);
}

QTEST_MAIN(TestBusyCursor)
#include "tst_busy_cursor.moc"
