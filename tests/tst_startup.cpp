// Start-up pieces: DPI awareness through its seam, the resource folder, the icon.

#include "dpi_awareness.h"
#include "resource_path.h"
#include "window_icon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTemporaryDir>
#include <QTest>

using quorlin::DpiCallMade;
using quorlin::DpiEntryPoints;

// Lets a DpiCallMade travel in a QVariant, as the columns of a test table do. The macro
// specialises a Qt template, so it stands outside every namespace and names the type in full.
Q_DECLARE_METATYPE(quorlin::DpiCallMade)

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void dpi_awareness_data();
    void dpi_awareness();
    void platform_offers_no_dpi_calls_outside_windows();
    void resource_path_is_beside_the_executable();
    void icon_is_set_only_when_the_file_exists();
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

// Builds entry points from recording fakes and looks at what prepare_dpi_awareness() did with
// them. An entry point left unset stands for a call the system does not offer. The fakes capture
// the two lists by reference, so the lists are declared before the entry points that use them.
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
    // In the row where user32 refuses, its fake returns 0 and this list must still be empty: a
    // refusal does not lead on to the second call.
    QCOMPARE(awareness_values, made == DpiCallMade::Awareness ? QList<int>{2} : QList<int>{});
}

void TestStartup::platform_offers_no_dpi_calls_outside_windows() {
#ifdef Q_OS_WIN
    QVERIFY(quorlin::platform_dpi_entry_points().set_process_dpi_awareness_context);
#else
    const DpiEntryPoints entry_points = quorlin::platform_dpi_entry_points();
    QVERIFY(!entry_points.set_process_dpi_awareness_context);
    QVERIFY(!entry_points.set_process_dpi_awareness);
    QCOMPARE(quorlin::prepare_dpi_awareness(entry_points), DpiCallMade::None);
#endif
}

void TestStartup::resource_path_is_beside_the_executable() {
    const QString executable_folder =
        QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    // The expected folder comes from the running test's own path, so the check holds wherever the
    // test was built.
    QCOMPARE(quorlin::resource_directory(), executable_folder);
    const QString icon = quorlin::resource_path(QStringLiteral("quorlin.ico"));
    QVERIFY(QFileInfo(icon).isAbsolute());
    QCOMPARE(icon, QDir(executable_folder).filePath(QStringLiteral("quorlin.ico")));
    // Nothing is checked for existence.
    QCOMPARE(quorlin::resource_path(QStringLiteral("sub/none.bin")),
             executable_folder + QStringLiteral("/sub/none.bin"));
}

void TestStartup::icon_is_set_only_when_the_file_exists() {
    // The window icon belongs to the whole application, so it is emptied first; otherwise the
    // isNull() check below could see an icon set earlier.
    QApplication::setWindowIcon(QIcon());
    QTemporaryDir dir;
    // The same path serves both halves of the test. It names nothing at first and holds the copied
    // icon later, so the presence of the file is the only thing that differs between the two calls
    // of apply_window_icon().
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

// Makes a QApplication before the tests run, which the window icon and applicationFilePath() need.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
