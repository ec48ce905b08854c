// tests/gui/close_test.cpp — closing the window during a run ends the program at once and leaves
// no LibreOffice, no temporary folder and no damaged DXF behind. The window runs in a child
// process (this test program started again with "--close-during-run"), since closing it ends
// that process.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTest>
#include <QLineEdit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#ifdef __linux__
#include <unistd.h>
#endif

#include "common/numbers.hpp"
#include "gui/app.hpp"
#include "gui/style.hpp"
#include "gui_testing.hpp"
#include "platform/process.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;

#ifdef __linux__
namespace {
constexpr const char* MARK = "LINAFORM_CLOSE_TEST_MARK";

// Processes other than this one whose environment carries the mark.
std::vector<int> marked_processes(const std::string& mark) {
    std::vector<int> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        std::stringstream env;
        env << in.rdbuf();
        if (env.str().find(std::string(MARK) + "=" + mark) == std::string::npos) continue;
        const auto pid = common::parse_int(name);
        if (pid && *pid != ::getpid()) found.push_back(int(*pid));
    }
    return found;
}
}  // namespace

// The child's side: start a run of `input`, wait until LibreOffice is running for it, close.
int close_during_run(int argc, char** argv) {
    if (argc < 4) return 2;
    QApplication application(argc, argv);
    gui::prepare_application();
    gui::App app;
    app.show();
    app.custom_radio->setChecked(true);
    app.set_files({QString::fromLocal8Bit(argv[2])});
    app.output_entry->setText(QString::fromLocal8Bit(argv[3]));
    app.run_conversion();
    const std::string mark = qgetenv(MARK).toStdString();
    QElapsedTimer clock;
    clock.start();
    while (marked_processes(mark).empty() && clock.elapsed() < 60000) QTest::qWait(50);
    std::printf("%s\n", marked_processes(mark).empty() ? "no child seen" : "closing with a child running");
    std::fflush(stdout);
    app.close();
    QTest::qWait(2000);
    std::printf("still alive\n");
    return 3;
}

#else
int close_during_run(int, char**) { return 2; }
#endif

class CloseTest : public QObject {
    Q_OBJECT
private slots:
    void closing_during_a_run_ends_the_program_and_cleans_up() {
#ifndef __linux__
        QSKIP("finds the program's children through /proc (Linux only)");
#else
        const fs::path corpus = testsupport::corpus_dir();
        if (corpus.empty()) QSKIP("no corpus");
        if (platform::find_on_path("soffice").empty()) QSKIP("LibreOffice is not installed");
        fs::path vsd;
        for (const auto& entry : fs::recursive_directory_iterator(corpus))
            if (entry.path().extension() == ".vsd" && (vsd.empty() || entry.file_size() > fs::file_size(vsd)))
                vsd = entry.path();  // the largest keeps LibreOffice busy longest
        if (vsd.empty()) QSKIP("no .vsd in the corpus");

        const fs::path dir = testsupport::fresh_dir("gui_close");
        fs::create_directories(dir / "tmp");
        const std::string mark = gui::whole_number(::getpid()) + "_" + dir.filename().string();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(MARK, QString::fromStdString(mark));
        env.insert("TMPDIR", guitest::q(dir / "tmp"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        fs::create_directories(dir / "runtime");  // else Qt makes its runtime folder in TMPDIR
        fs::permissions(dir / "runtime", fs::perms::owner_all);
        env.insert("XDG_RUNTIME_DIR", guitest::q(dir / "runtime"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--close-during-run", guitest::q(vsd), guitest::q(dir / "out")});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForFinished(90000), "the window did not end");
        const QString said = QString::fromLocal8Bit(child.readAllStandardOutput());
        QVERIFY2(said.contains("closing with a child running"), qPrintable(said));
        QVERIFY2(!said.contains("still alive"), qPrintable(said));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        // An ended process group may take a moment to leave /proc on a busy machine.
        QTRY_VERIFY2_WITH_TIMEOUT(marked_processes(mark).empty(), "LibreOffice is still running", 5000);
        QVERIFY2(fs::is_empty(dir / "tmp"), "a temporary folder was left behind");
        QVERIFY(!fs::exists(dir / "out" / "conversion_report.txt"));
        std::vector<fs::path> dxfs;
        for (const auto& entry : fs::directory_iterator(dir / "out")) dxfs.push_back(entry.path());
        for (const auto& p : dxfs) QVERIFY2(p.extension() == ".dxf", p.string().c_str());  // no half-written file
        if (!dxfs.empty()) {
            const auto check = testsupport::check_dxf_files(dxfs);
            QVERIFY2(check.status == 0, check.output.c_str());
        }
#endif
    }
};

QObject* make_close_test() { return new CloseTest; }

#include "close_test.moc"
