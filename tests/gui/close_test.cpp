// tests/gui/close_test.cpp — closing the window during a run asks first; "No" keeps the run,
// "Yes" cancels it the way Cancel does and the window closes once the workers have ended.
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <filesystem>

#include "gui/app.hpp"
#include "gui_testing.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using guitest::q;

class CloseTest : public QObject {
    Q_OBJECT
private slots:
    // Clears the remembered choices before each test function, so an answer saved by an earlier
    // test cannot change which boxes this run shows.
    void init() { QSettings(gui::SETTINGS_ORG, gui::SETTINGS_APP).clear(); }

    void closing_during_a_run_asks_then_cancels_and_closes() {
#ifndef __linux__
        QSKIP("finds the run's workers through /proc (Linux only)");
#else
        const fs::path dir = testsupport::fresh_dir("gui_close");
        // The fresh folder's name serves as the mark. The workers inherit the exported variable,
        // so processes_with finds this run's processes and no others.
        const std::string mark = dir.filename().string();
        qputenv("LINAFORM_GUI_TEST_MARK", mark.c_str());
        gui::App app;
        // Each worker sleeps 60 seconds before converting, so both files are still in progress
        // when the window is closed.
        app.worker_program = guitest::wrapped_worker(dir, "sleep 60");  // a file that takes long
        app.jobs_spin->setValue(2);
        app.custom_radio->setChecked(true);
        app.set_files({q(guitest::tiny_vsdx(dir / "a.vsdx")), q(guitest::tiny_vsdx(dir / "b.vsdx"))});
        app.output_entry->setText(q(dir / "out"));
        app.show();
        guitest::ModalScript script;
        app.run_conversion();
        // Two jobs are set, so the test waits until two marked workers exist before it tries to
        // close the window.
        QTRY_VERIFY_WITH_TIMEOUT(guitest::processes_with("LINAFORM_GUI_TEST_MARK", mark).size() >= 2, 20000);

        script.replies["Stop the conversion?"] = QMessageBox::No;
        app.close();
        QTRY_VERIFY(script.saw_box("Stop the conversion?"));
        // The pause gives a close that was wrongly accepted time to hide the window or end the run
        // before the two checks below.
        QTest::qWait(300);
        QVERIFY(app.isVisible());
        QVERIFY(app.run_active());

        // Clearing the recorded boxes makes the count at the end cover only what the second close
        // showed.
        script.boxes.clear();
        script.replies["Stop the conversion?"] = QMessageBox::Yes;
        app.close();
        QTRY_VERIFY_WITH_TIMEOUT(!app.isVisible(), 20000);
        qunsetenv("LINAFORM_GUI_TEST_MARK");
        QVERIFY(!app.run_active());
        // Every worker of the run must have ended, not merely the window's record of the run.
        QVERIFY(guitest::processes_with("LINAFORM_GUI_TEST_MARK", mark).empty());
        QCOMPARE(script.boxes.size(), std::size_t(1));  // the question only, no closing box
        // Neither drawing got a DXF, because both workers were still sleeping when the run was
        // cancelled.
        QVERIFY(!fs::exists(dir / "out" / "a.dxf") && !fs::exists(dir / "out" / "b.dxf"));
#endif
    }
};

QObject* make_close_test() { return new CloseTest; }

#include "close_test.moc"
