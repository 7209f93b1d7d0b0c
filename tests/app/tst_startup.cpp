// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up pieces: DPI awareness through its seam, the resource folder, the icon, the
// window's first size and where messages go.

#include "dpi_awareness.h"
#include "message_output.h"
#include "resource_path.h"
#include "window_icon.h"
#include "window_size.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

using quorlin::DpiCallMade;
using quorlin::DpiEntryPoints;

Q_DECLARE_METATYPE(quorlin::DpiCallMade)

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void dpi_awareness_data();
    void dpi_awareness();
    void platform_dpi_entry_points();
    void resource_path_is_beside_the_executable();
    void icon_is_set_only_when_the_file_exists();
    void initial_window_size_fits_the_screen_data();
    void initial_window_size_fits_the_screen();
    void messages_reach_standard_error();
};

void TestStartup::dpi_awareness_data() {
    QTest::addColumn<bool>("has_user32");
    QTest::addColumn<int>("user32_result");
    QTest::addColumn<bool>("has_shcore");
    QTest::addColumn<DpiCallMade>("made");

    // user32's call, when present, is the only one made, whatever it returns.
    QTest::newRow("both present") << true << 1 << true << DpiCallMade::AwarenessContext;
    QTest::newRow("user32 present but refuses")
        << true << 0 << true << DpiCallMade::AwarenessContext;
    QTest::newRow("only user32") << true << 1 << false << DpiCallMade::AwarenessContext;
    QTest::newRow("only shcore") << false << 0 << true << DpiCallMade::Awareness;
    QTest::newRow("neither") << false << 0 << false << DpiCallMade::None;
}

void TestStartup::dpi_awareness() {
    QFETCH(bool, has_user32);
    QFETCH(int, user32_result);
    QFETCH(bool, has_shcore);
    QFETCH(DpiCallMade, made);

    QList<std::intptr_t> contexts;
    QList<int> awareness_values;
    DpiEntryPoints entry_points;
    if (has_user32) {
        entry_points.set_process_dpi_awareness_context = [&](std::intptr_t context) {
            contexts.append(context);
            return user32_result;
        };
    }
    if (has_shcore) {
        entry_points.set_process_dpi_awareness = [&](int awareness) {
            awareness_values.append(awareness);
            return 0L;
        };
    }

    QCOMPARE(quorlin::prepare_dpi_awareness(entry_points), made);
    QCOMPARE(contexts, has_user32 ? QList<std::intptr_t>{-4} : QList<std::intptr_t>{});
    QCOMPARE(awareness_values, made == DpiCallMade::Awareness ? QList<int>{2} : QList<int>{});
}

void TestStartup::platform_dpi_entry_points() {
    const DpiEntryPoints entry_points = quorlin::platform_dpi_entry_points();
#ifdef Q_OS_WIN
    // Both calls are found in the system's DLLs and run through the seam. Qt has made the
    // process DPI-aware already, so the system may refuse; what matters is that the call
    // reaches it with the right signature and comes back.
    QVERIFY(entry_points.set_process_dpi_awareness_context);
    QVERIFY(entry_points.set_process_dpi_awareness);
    const int made =
        entry_points.set_process_dpi_awareness_context(quorlin::per_monitor_aware_v2_context);
    QVERIFY(made == 0 || made == 1);
#else
    // Nothing to call: start-up makes no call at all.
    QVERIFY(!entry_points.set_process_dpi_awareness_context);
    QVERIFY(!entry_points.set_process_dpi_awareness);
    QCOMPARE(quorlin::prepare_dpi_awareness(entry_points), DpiCallMade::None);
#endif
}

void TestStartup::resource_path_is_beside_the_executable() {
    const QString executable_folder =
        QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    QCOMPARE(quorlin::resource_directory(), executable_folder);
    const QString icon = quorlin::resource_path(QStringLiteral("quorlin.ico"));
    QVERIFY(QFileInfo(icon).isAbsolute());
    QCOMPARE(icon, QDir(executable_folder).filePath(QStringLiteral("quorlin.ico")));
    // Nothing is checked for existence.
    QCOMPARE(quorlin::resource_path(QStringLiteral("sub/none.bin")),
             executable_folder + QStringLiteral("/sub/none.bin"));
}

void TestStartup::icon_is_set_only_when_the_file_exists() {
    QApplication::setWindowIcon(QIcon());
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("quorlin.ico"));
    QVERIFY(!quorlin::apply_window_icon(missing));
    QVERIFY(QApplication::windowIcon().isNull());

    const QString shipped = QStringLiteral(QUORLIN_SOURCE_ROOT "/resources/quorlin.ico");
    QVERIFY(QFile::copy(shipped, missing));
    QVERIFY(quorlin::apply_window_icon(missing));
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    // The shipped icon holds several sizes, from 16 up to 256 pixels.
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
}

void TestStartup::initial_window_size_fits_the_screen_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("size");
    const QSize frame = quorlin::window_frame_allowance;
    QTest::newRow("1080p at 100 %") << QSize(1920, 1040) << QSize(1280, 720);
    QTest::newRow("just enough") << QSize(1280, 720) + frame << QSize(1280, 720);
    // 1920×1080 at 150 %, less a taskbar: 1280×720 with its frame would not fit.
    QTest::newRow("1080p at 150 %") << QSize(1280, 688) << QSize(1280, 688) - frame;
    QTest::newRow("1600x1000 at 150 %") << QSize(1066, 666) << QSize(1066, 666) - frame;
    QTest::newRow("narrow only") << QSize(1000, 1040) << QSize(1000 - frame.width(), 720);
    QTest::newRow("unknown screen") << QSize() << QSize(1280, 720);
}

void TestStartup::initial_window_size_fits_the_screen() {
    QFETCH(QSize, available);
    QFETCH(QSize, size);
    QCOMPARE(quorlin::initial_window_size(available), size);
}

namespace {

// Standard error (the file descriptor itself, as a program's user would redirect it)
// goes to a file for the life of this object.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::fopen(QFile::encodeName(path).constData(), "wb");
        // dup2 returns the new descriptor with glibc, 0 with Microsoft's runtime.
        ok_ = saved_ >= 0 && file_ && ::dup2(::fileno(file_), 2) != -1;
    }
    ~StderrCapture() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
        if (file_)
            std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    bool ok() const { return ok_; }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    bool ok_ = false;
};

} // namespace

void TestStartup::messages_reach_standard_error() {
    QTemporaryDir dir;
    const QString captured = dir.filePath(QStringLiteral("stderr.txt"));
    {
        StderrCapture capture(captured);
        QVERIFY(capture.ok());
        quorlin::route_messages_to_stderr();
        qWarning("quorlin: cannot save \"%s\": %s", "C:/memo.txt", "disk full");
        qInstallMessageHandler(nullptr);
    }
    QFile result(captured);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // One line, ended as text lines are on the platform.
    QCOMPARE(QString::fromLocal8Bit(result.readAll()).remove(u'\r'),
             QStringLiteral("quorlin: cannot save \"C:/memo.txt\": disk full\n"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
