// tests/gui/run_test.cpp — "Convert now": checks, the run in worker processes, the scale dialog,
// progress, the log, the report file and the closing box, on small real drawings.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QElapsedTimer>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "engine/output_plan.hpp"
#include "gui/app.hpp"
#include "gui/report_file.hpp"
#include "gui/results.hpp"
#include "gui/scale_dialog.hpp"
#include "gui/selection.hpp"
#include "gui/style.hpp"
#include "gui_testing.hpp"
#include "platform/process.hpp"
#include "support/support.hpp"
#include "vsd_converter/vsd_converter.hpp"

namespace fs = std::filesystem;
using guitest::q;

namespace {
// The lines a run logs for its files, without the closing texts.
QStringList file_lines(const gui::App& app) {
    // Keeps the lines that begin with one of the four outcome prefixes, plus lines indented three
    // spaces, which hold notes that follow a file's line. The closing summary and the earlier text
    // are dropped.
    QStringList lines;
    for (const QString& line : guitest::log_lines(app))
        if (line.startsWith("Converting:") || line.startsWith("Skipped:") || line.startsWith("Done:") ||
            line.startsWith("FAILED:") || line.startsWith("   "))
            lines << line;
    return lines;
}

// A window whose runs use the build's worker, one file at a time so that the log has one order.
void prepare(gui::App& app, int jobs = 1) {
    // One job keeps the order of the log lines fixed, so tests can compare them in order.
    app.worker_program = guitest::worker();
    app.jobs_spin->setValue(jobs);
}

// What people read must not name the program's insides.
bool names_code(const std::string& text) { return text.find("::") != std::string::npos; }
}  // namespace

// Each test function builds its own App and ModalScript on a fresh folder. The settings cleared in
// init make every function start without remembered answers.
class RunTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QSettings(gui::SETTINGS_ORG, gui::SETTINGS_APP).clear(); }

    // a.vsdx records a scale of 1:100, but "my own scale" overrides any recorded scale. That is
    // why no scale dialog is shown during this run.
    void own_scale_run_logs_reports_and_gives_the_button_back() {
        const fs::path dir = testsupport::fresh_dir("gui_run");
        guitest::tiny_vsdx(dir / "in" / "a.vsdx", "100", 2);
        guitest::tiny_vsdx(dir / "in" / "b.vsdx");
        // A selected file that is no drawing gives the run one failure to count, log and report.
        std::ofstream(dir / "in" / "notes.txt") << "not a drawing";
        const fs::path out = dir / "out" / "deeper";  // created, parents included

        gui::App app;
        prepare(app);
        app.set_files({q(dir / "in" / "a.vsdx"), q(dir / "in" / "b.vsdx"), q(dir / "in" / "notes.txt")});
        app.output_entry->setText(q(out));
        app.in_radio->setChecked(true);
        // Typed as a drawing's scale is written; typing chooses "my own scale".
        app.custom_scale_entry->selectAll();
        // The spaces around the text and the 1:N form are both accepted. The log then shows the
        // scale factor as 2.5.
        QTest::keyClicks(app.custom_scale_entry, " 1:2.5 ");
        QVERIFY(app.custom_radio->isChecked());
        app.log->setPlainText("left from the last run");
        guitest::ModalScript script;

        app.run_conversion();
        // Right after run_conversion returns, the run is already active: Convert is disabled and
        // relabelled, and Cancel is usable.
        QVERIFY(!app.convert_btn->isEnabled());
        QVERIFY(app.cancel_btn->isEnabled());
        QCOMPARE(app.convert_btn->text(), QString("Converting..."));
        QVERIFY(guitest::wait_for_run_end(app, script));
        QVERIFY(app.convert_btn->isEnabled());
        QVERIFY(!app.cancel_btn->isEnabled());
        QCOMPARE(app.convert_btn->text(), QString("&Convert now"));
        QCOMPARE(script.dialog_files.size(), std::size_t(0));
        // The bar reaches 3 of 3 because the failed file also counts as a file with a result.
        QCOMPARE(app.progress->value(), 3);
        QCOMPARE(app.progress->maximum(), 3);

        const QStringList lines = file_lines(app);
        // a.vsdx has two pages, so it gives 2 DXF files and 2 shapes, one square on each page.
        // b.vsdx has one page and gives 1 of each.
        QCOMPARE(lines.mid(0, 5), QStringList({"Converting: a.vsdx  (scale factor 2.5)",
                                                "Done: a.vsdx -> 2 DXF  (2 shapes, 0 images, 0 review)",
                                                "Converting: b.vsdx  (scale factor 2.5)",
                                                "Done: b.vsdx -> 1 DXF  (1 shapes, 0 images, 0 review)",
                                                "Converting: notes.txt  (scale factor 2.5)"}));
        // The sixth and last file line is the failure that follows notes.txt's Converting line.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[5], QString("FAILED: notes.txt: Unsupported file type: .txt"));
        const QStringList log = guitest::log_lines(app);
        // The last five lines are a blank line, the totals (3 DXF files from 2 + 1 + 0), and three
        // lines of guidance.
        QCOMPARE(log.mid(log.size() - 5), QStringList({"", "Done. 2 converted, 1 failed, 0 skipped; 3 DXF file(s) written.",
                                                        "Open the .dxf files in AutoCAD LT (File > Open).",
                                                        "A conversion report is embedded in each DXF (CONVERSION_REPORT layer)",
                                                        "and also saved as conversion_report.txt in your output folder."}));

        // The report: a dated section in sentences, the outcome, a final line break.
        const std::string report = guitest::read_text(out / "conversion_report.txt");
        // The pattern checks only the shape of the date and time, so the test passes on any day.
        // The units read inches because in_radio was checked.
        const QRegularExpression heading(R"(^Conversion of \d{4}-\d\d-\d\d \d\d:\d\d, units inches\n)");
        QVERIFY2(heading.match(QString::fromStdString(report)).hasMatch(), report.c_str());
        const std::string want_body =
            "  a.vsdx: converted at scale 1:2.5 into 2 DXF files: 2 shapes, 0 pictures, 0 for review.\n"
            "  b.vsdx: converted at scale 1:2.5 into 1 DXF file: 1 shape, 0 pictures, 0 for review.\n"
            "  notes.txt: FAILED - Unsupported file type: .txt\n"
            "    (converting ";
        // Compares the text after the heading's line break for exactly the length of want_body.
        // The failure's "(converting" line is therefore checked only up to that word, and the rest
        // of that line is checked by the find below.
        QCOMPARE(QString::fromStdString(report.substr(report.find('\n') + 1, want_body.size())), QString::fromStdString(want_body));
        QVERIFY(report.find(", units in, scale 1:2.5)\n") != std::string::npos);
        // Unlike the log, the report uses singular and plural forms: 1 DXF file and 1 shape, but 3
        // DXF files.
        QVERIFY(report.ends_with("Outcome: complete, with failures - 2 converted, 1 failed, 0 skipped; 3 DXF files written.\n"));
        // Any "::" in the report would count as naming the program's insides.
        QVERIFY2(!names_code(report), report.c_str());

        // Something failed: the box warns, counts every outcome and offers the output folder.
        QCOMPARE(script.boxes.size(), std::size_t(1));
        QCOMPARE(script.boxes[0].title, QString("Conversion complete"));
        QCOMPARE(script.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(script.boxes[0].text, QString("2 converted, 1 failed, 0 skipped.\n3 DXF file(s) written."));
        // Any probe file the run wrote into the output folder must be gone once the run ends.
        QVERIFY(!fs::exists(out / ".linaform-write-test"));

        // A drawing with more than one page gives one DXF per page, named after the drawing and
        // the page.
        const auto check = testsupport::check_dxf_files({out / "a__Page-1.dxf", out / "a__Page-2.dxf", out / "b.dxf"});
        QVERIFY2(check.status == 0, check.output.c_str());
    }

    // Pictures drawn as geometry and pictures left as frames are named like the worker's
    // summary names them, and only when there are any.
    void the_report_sentence_names_picture_counts() {
        // Calls report_entry directly, with no run and no worker.
        engine::FileResult r;
        r.file = "rack.vsdx";
        r.out_dir = "out";
        r.status = engine::FileStatus::CONVERTED;
        r.scale = 1.0;
        // The comma expressions set four counts in one statement.
        r.dxf_count = 1, r.clean = 40, r.images = 2, r.review = 3;
        const struct {
            long long drawn, frames;
            const char* counts;
        } cases[] = {{0, 0, "2 pictures, 3 for review"},
                     {9, 0, "2 pictures, 9 pictures drawn, 3 for review"},
                     {1, 1, "2 pictures, 1 picture drawn, 1 picture frame, 3 for review"}};
        for (const auto& c : cases) {
            r.pictures_drawn = c.drawn, r.picture_frames = c.frames;
            // A scale of 1.0 reads as 1:1. The result's out_dir equals the output folder passed
            // in, so the sentence names no sub-folder.
            const std::string want = "rack.vsdx: converted at scale 1:1 into 1 DXF file: 40 shapes, " + std::string(c.counts) + ".";
            QCOMPARE(QString::fromStdString(gui::report_entry(r, "out", "mm")), QString::fromStdString(want));
        }
    }

    // The three drawings record the scales 1:100, 1:50 and 1:20, so each answer's effect can be
    // read from the scale factor in the log.
    void detected_scale_follows_the_dialog_answers() {
        const fs::path dir = testsupport::fresh_dir("gui_dialog");
        const QStringList files = {q(guitest::tiny_vsdx(dir / "a.vsdx", "100")), q(guitest::tiny_vsdx(dir / "b.vsdx", "50")),
                                   q(guitest::tiny_vsdx(dir / "c.vsdx", "20"))};
        using Answer = std::function<void(gui::ScaleDialog*)>;
        struct Case {
            const char* what;
            std::vector<Answer> answers;
            QStringList dialogs;  // files asked about
            QStringList lines;    // "Converting:" and "Skipped:" lines
            QString box;
        };
        using namespace guitest;
        // Each case lists its answers in the order the questions come. A "for all" answer ends the
        // questioning, so later files are asked nothing: after skip then convert_with("50", true),
        // c.vsdx also converts at 50. With convert_detected(true), each later file keeps its own
        // recorded scale, 50 for b and 20 for c. Refused inputs ("abc", "-3", "0", "inf", "1:0")
        // each reopen b.vsdx's question, while "1e-3" is accepted as 0.001.
        const Case cases[] = {
            {"skip; a different scale for all is that number",
             {skip(), convert_with("50", true)},
             {"a.vsdx", "b.vsdx"},
             {"Skipped: a.vsdx", "Converting: b.vsdx  (scale factor 50)", "Converting: c.vsdx  (scale factor 50)"},
             "2 converted, 0 failed, 1 skipped.\n2 DXF file(s) written."},
            {"skip with the box ticked skips every remaining file",
             {convert_detected(), skip(true)},
             {"a.vsdx", "b.vsdx"},
             {"Skipped: b.vsdx", "Skipped: c.vsdx", "Converting: a.vsdx  (scale factor 100)"},
             "1 converted, 0 failed, 2 skipped.\n1 DXF file(s) written."},
            {"the detected scale for all gives each later file its own recorded scale",
             {skip(), convert_detected(true)},
             {"a.vsdx", "b.vsdx"},
             {"Skipped: a.vsdx", "Converting: b.vsdx  (scale factor 50)", "Converting: c.vsdx  (scale factor 20)"},
             "2 converted, 0 failed, 1 skipped.\n2 DXF file(s) written."},
            {"typing into the box chooses it; 1:N and N both read",
             {type_scale("1:40"), type_scale(" 250 "), convert_detected()},
             {"a.vsdx", "b.vsdx", "c.vsdx"},
             {"Converting: a.vsdx  (scale factor 40)", "Converting: b.vsdx  (scale factor 250)",
              "Converting: c.vsdx  (scale factor 20)"},
             "3 converted, 0 failed, 0 skipped.\n3 DXF file(s) written."},
            {"a refused scale keeps the dialog open until a usable one is typed",
             {convert_detected(), convert_with("abc"), convert_with("-3"), convert_with("0"), convert_with("inf"),
              convert_with("1:0"), convert_with("1e-3"), skip()},
             {"a.vsdx", "b.vsdx", "b.vsdx", "b.vsdx", "b.vsdx", "b.vsdx", "b.vsdx", "c.vsdx"},
             // Every question comes before any conversion, so the skipped file is logged first.
             {"Skipped: c.vsdx", "Converting: a.vsdx  (scale factor 100)", "Converting: b.vsdx  (scale factor 0.001)"},
             "2 converted, 0 failed, 1 skipped.\n2 DXF file(s) written."},
            {"every file skipped", {skip(), skip(), skip()}, {"a.vsdx", "b.vsdx", "c.vsdx"},
             {"Skipped: a.vsdx", "Skipped: b.vsdx", "Skipped: c.vsdx"}, "0 converted, 0 failed, 3 skipped.\n0 DXF file(s) written."},
        };
        // Every case writes into the same out folder. ModalScript's default No to "Drawings
        // already converted" makes each later case convert again instead of skipping.
        for (const Case& c : cases) {
            gui::App app;
            prepare(app);
            app.set_files(files);
            app.output_entry->setText(q(dir / "out"));
            guitest::ModalScript script;
            // The script takes one answer for each dialog shown, and any answer left over is never
            // used.
            script.answers.assign(c.answers.begin(), c.answers.end());
            app.run_conversion();
            QVERIFY2(guitest::wait_for_run_end(app, script), c.what);
            QStringList lines;
            // Only the Converting and Skipped lines are kept, because their order is what the
            // cases fix.
            for (const QString& line : file_lines(app))
                if (line.startsWith("Converting:") || line.startsWith("Skipped:")) lines << line;
            QVERIFY2(lines == c.lines, qPrintable(QString(c.what) + ": " + lines.join(" | ")));
            QVERIFY2(QStringList(script.dialog_files.begin(), script.dialog_files.end()) == c.dialogs, c.what);
            // No dialog found the answers used up, so every case had at least as many answers as
            // questions.
            QCOMPARE(script.unexpected_dialogs, 0);
            QVERIFY2(script.boxes.back().title == "Conversion complete" && script.boxes.back().text == c.box,
                     qPrintable(QString(c.what) + ": " + script.boxes.back().text));
            // Only the case where every file was skipped has no Converting line. Its run's section
            // is the last one in the shared report, so the report ends with it.
            if (c.lines.filter("Converting").isEmpty())
                QVERIFY(guitest::read_text(dir / "out" / "conversion_report.txt")
                            .ends_with("  c.vsdx: skipped.\nOutcome: complete - 0 converted, 0 failed, 3 skipped; 0 DXF files written.\n"));
        }
    }

    // The window reads no package itself: each scale question's reading is a worker's, so a
    // drawing that crashes its reader is one failed file and the window goes on.
    void scale_readings_happen_in_workers_and_a_crash_there_is_one_failed_file() {
        // Each drawing's scale is read by a worker started with --detect-scale, never by the
        // window.
        const fs::path dir = testsupport::fresh_dir("gui_read_in_worker");
        const QString a = q(guitest::tiny_vsdx(dir / "a.vsdx", "100"));
        const QString evil = q(guitest::tiny_vsdx(dir / "evil.vsdx", "50"));
        gui::App app;
        prepare(app);
        // For a --detect-scale call, the script appends the drawing's base name to readings. For
        // evil.vsdx it then kills its own shell with SIGSEGV before exec, so that reading ends in
        // a crash.
        app.worker_program = guitest::wrapped_worker(
            dir, "[ \"$1\" = --detect-scale ] && echo \"$(basename \"$2\")\" >> '" + (dir / "readings").string() +
                     "'\ncase \"$1 $2\" in '--detect-scale '*/evil.vsdx) kill -SEGV $$;; esac");
        app.set_files({a, evil});
        app.output_entry->setText(q(dir / "out"));
        guitest::ModalScript script;
        script.answers.push_back(guitest::convert_detected());
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        // With one job, the readings come in selection order, and both files were read.
        QCOMPARE(guitest::read_text(dir / "readings"), std::string("a.vsdx\nevil.vsdx\n"));
        // Only a.vsdx's reading led to a question. The crashed reading asked nothing.
        QCOMPARE(QStringList(script.dialog_files.begin(), script.dialog_files.end()), QStringList{"a.vsdx"});
        QVERIFY(file_lines(app).contains("FAILED: evil.vsdx: the drawing could not be read (its reader crashed)"));
        // The crash counts as one failure, and a.vsdx is still converted.
        QCOMPARE(script.boxes.back().text, QString("1 converted, 1 failed, 0 skipped.\n1 DXF file(s) written."));
    }

    // Every way out of a question ends the whole run before anything is converted: the dialog's
    // "Cancel the run", Esc, its close control, and Cancel in the main window.
    void a_question_can_cancel_the_run_and_nothing_is_converted() {
        const fs::path dir = testsupport::fresh_dir("gui_question_cancel");
        const QStringList files = {q(guitest::tiny_vsdx(dir / "a.vsdx", "100")), q(guitest::tiny_vsdx(dir / "b.vsdx", "50"))};
        struct Case {
            const char* what;
            std::function<void(gui::App&, gui::ScaleDialog*)> answer;
        };
        // The four ways out of the question: the dialog's own button, Escape, closing the window,
        // and the main window's Cancel. The scale dialog is not modal, so the main window's Cancel
        // is still enabled while it is open.
        const Case cases[] = {
            {"Cancel the run", [](gui::App&, gui::ScaleDialog* d) { d->cancel_run_button->click(); }},
            {"Esc", [](gui::App&, gui::ScaleDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
            {"the close control", [](gui::App&, gui::ScaleDialog* d) { d->close(); }},
            {"Cancel in the main window", [](gui::App& app, gui::ScaleDialog*) {
                 QVERIFY(app.cancel_btn->isEnabled());
                 QTest::mouseClick(app.cancel_btn, Qt::LeftButton);
             }},
        };
        for (const Case& c : cases) {
            gui::App app;
            prepare(app);
            app.set_files(files);
            app.output_entry->setText(q(dir / "out"));
            guitest::ModalScript script;
            // The answer captures app and the case by reference. It runs from the event loop while
            // both still exist, before the run's end is awaited.
            script.answers.push_back([&app, &c](gui::ScaleDialog* d) { c.answer(app, d); });
            app.run_conversion();
            QVERIFY2(guitest::wait_for_run_end(app, script), c.what);
            // The run ends at a.vsdx's question, so b.vsdx is never asked about.
            QVERIFY2(QStringList(script.dialog_files.begin(), script.dialog_files.end()) == QStringList{"a.vsdx"}, c.what);
            // No file line at all, because nothing was converted or skipped before the cancel.
            QVERIFY2(file_lines(app).isEmpty(), qPrintable(QString(c.what) + ": " + file_lines(app).join(" | ")));
            QVERIFY2(script.boxes.back().title == "Conversion cancelled", c.what);
            // Only the start of the text is fixed, and every count is zero.
            QVERIFY2(script.boxes.back().text.startsWith("0 converted, 0 failed, 0 skipped."), c.what);
            QVERIFY2(!fs::exists(dir / "out" / "a.dxf") && !fs::exists(dir / "out" / "b.dxf"), c.what);
            QVERIFY2(app.convert_btn->isEnabled(), c.what);
        }
    }

    // A .vsd records no scale: a number chosen for all remaining files reaches it, and so does a
    // skip for all; otherwise it is converted at 1:1, and the question says so.
    void a_choice_for_all_reaches_the_vsd_files_of_the_run() {
        // A .vsd records no scale, so the run asks only about a.vsdx. The answer given there
        // decides the scale the .vsd gets.
        const fs::path dir = testsupport::fresh_dir("gui_vsd_for_all");
        const QString a = q(guitest::tiny_vsdx(dir / "a.vsdx", "100"));
        // The .vsd content is never read: the wrapped worker answers for it.
        std::ofstream(dir / "old.vsd") << "not looked at";
        using namespace guitest;
        struct Case {
            const char* what;
            std::function<void(gui::ScaleDialog*)> answer;
            std::string args;  // what the worker was given for old.vsd ("" when not started)
        };
        // The cases expect "old.vsd 100" with a number chosen for all, and "old.vsd 1" (1:1) when
        // the number was for a.vsdx only. With skip for all, the worker never starts for the .vsd,
        // so args is never written and reads as empty.
        const Case cases[] = {
            {"a number for all", convert_with("1:100", true), "old.vsd 100\n"},
            {"this file only", convert_with("1:100"), "old.vsd 1\n"},
            {"skip for all", skip(true), ""},
        };
        for (const Case& c : cases) {
            // Removed before each case, so a case whose worker never starts leaves no args file.
            fs::remove(dir / "args");
            gui::App app;
            prepare(app);
            // The worker notes what it is given for the .vsd and answers for it without LibreOffice.
            app.worker_program = guitest::wrapped_worker(
                dir, "case \"$1\" in *.vsd) echo \"$(basename \"$1\") $4\" >> '" + (dir / "args").string() +
                         "'; echo '{\"dxf_count\":0}'; exit 0;; esac");
            app.set_files({a, q(dir / "old.vsd")});
            app.output_entry->setText(q(dir / "out"));
            guitest::ModalScript script;
            QString note;
            // Captures the dialog's "note" label, which must tell how many .vsd files the run
            // holds.
            script.answers.push_back([&](gui::ScaleDialog* d) {
                note = d->findChild<QLabel*>("note")->text();
                c.answer(d);
            });
            app.run_conversion();
            QVERIFY2(guitest::wait_for_run_end(app, script), c.what);
            // A single question: the .vsd itself is never asked about.
            QCOMPARE(script.dialog_files.size(), std::size_t(1));
            QVERIFY2(note.contains("1 .vsd file(s)"), qPrintable(note));
            QVERIFY2(guitest::read_text(dir / "args") == c.args, c.what);
        }
    }

    // The answers are checked while the questions are still open, to show that no conversion
    // starts until every question has been answered.
    void every_question_comes_before_any_conversion_and_unreadable_files_are_not_asked_about() {
        const fs::path dir = testsupport::fresh_dir("gui_ask_first");
        const QString a = q(guitest::tiny_vsdx(dir / "a.vsdx", "100"));
        const QString c = q(guitest::tiny_vsdx(dir / "c.vsdx", "20"));
        // b.vsdx begins with "PK" but is no package. Its scale reading fails, so it is never asked
        // about and later counts as one failed file.
        std::ofstream(dir / "b.vsdx") << "PK this is no package";
        gui::App app;
        prepare(app);
        app.set_files({a, q(dir / "b.vsdx"), c});
        app.output_entry->setText(q(dir / "out"));
        guitest::ModalScript script;
        // While the second question is open, nothing has been converted yet.
        bool converted_before_last_question = true;
        // This answer runs at c.vsdx's question. If conversions had begun while questions were
        // still open, a.dxf would already exist.
        script.answers = {guitest::convert_detected(), [&](gui::ScaleDialog* d) {
                              converted_before_last_question = fs::exists(dir / "out" / "a.dxf");
                              guitest::convert_detected()(d);
                          }};
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        // b.vsdx is missing from the questions because its reading failed.
        QCOMPARE(QStringList(script.dialog_files.begin(), script.dialog_files.end()), QStringList({"a.vsdx", "c.vsdx"}));
        QVERIFY(!converted_before_last_question);
        const QStringList failed = file_lines(app).filter("FAILED:");
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed[0].startsWith("FAILED: b.vsdx: "));
        QCOMPARE(script.boxes.back().text, QString("2 converted, 1 failed, 0 skipped.\n2 DXF file(s) written."));
    }

    void refused_scales_name_the_problem_and_each_run_asks_again() {
        const fs::path dir = testsupport::fresh_dir("gui_again");
        // The recorded scale 33.333333 is shown with fewer digits in both the dialog's entry and
        // its label, 33.3333.
        const QString a = q(guitest::tiny_vsdx(dir / "a.vsdx", "33.333333"));
        gui::App app;
        prepare(app);
        app.set_files({a});
        app.output_entry->setText(q(dir / "out"));
        guitest::ModalScript script;
        QString offered, detected_text;
        // The first answer records what the dialog offers, then types "x", which is refused.
        script.answers = {[&](gui::ScaleDialog* d) { offered = d->scale_entry->text(); detected_text = d->detected_radio->text();
                                                      d->other_radio->setChecked(true);
                                                      d->scale_entry->setText("x"); d->convert_button->click(); },
                          guitest::convert_with("-1"), guitest::convert_with("", true), guitest::convert_with("1:x")};
        // The fifth answer types the offered text back with "for all". The conversion then runs at
        // 33.3333, the shown value, not at 33.333333.
        script.answers.push_back([](gui::ScaleDialog* d) {  // the offered text, typed back
            d->other_radio->setChecked(true);
            d->scale_entry->setText(QString::fromStdString("33.3333"));
            d->for_all_box->setChecked(true);
            d->convert_button->click();
        });
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        QCOMPARE(offered, QString("33.3333"));
        QCOMPARE(detected_text, QString("&Apply the detected scale:  1:33.3333"));
        std::vector<QString> refused;
        for (const auto& box : script.boxes)
            if (box.title == "Invalid scale") refused.push_back(box.text);
        // One "Invalid scale" box for each refused answer, in the order the answers were given.
        QCOMPARE(refused, std::vector<QString>({"Enter a number, e.g. 50 or 100.", "Enter a number above zero, e.g. 50 or 100.",
                                                "Enter a number, e.g. 50 or 100.", "Enter a number, e.g. 50 or 100."}));
        QCOMPARE(file_lines(app).front(), QString("Converting: a.vsdx  (scale factor 33.3333)"));

        // "For all" lasts one run: the next run asks again.
        script.answers = {guitest::convert_detected()};
        script.dialog_files.clear();
        script.boxes.clear();
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        // The "for all" choice of the first run does not carry over, so the new run asks again.
        QCOMPARE(script.dialog_files.size(), std::size_t(1));
    }

    void the_detected_label_reads_as_a_scale() {
        // A scale with a ratio of 12 and a label, and a diagram labelled not to scale. The diagram
        // is shown as 1:1 with that note.
        common::ScaleInfo plan;
        plan.ratio = 12;
        plan.label = "1:12";
        common::ScaleInfo diagram;
        diagram.label = common::NOT_TO_SCALE_LABEL;
        for (const auto& [info, want] : {std::pair{plan, QString("1:12")}, std::pair{diagram, QString("1:1 (not to scale)")}}) {
            gui::ScaleDialog dialog(nullptr, "x.vsdx", info);
            QCOMPARE(dialog.detected_radio->text(), "&Apply the detected scale:  " + want);
            // The label must not appear inside parentheses, for example "(1:12".
            QVERIFY(!dialog.detected_radio->text().contains("(" + want));
        }
    }

    void a_typed_folder_is_converted_in_the_browsed_order_into_mirrored_folders() {
        const fs::path dir = testsupport::fresh_dir("gui_typed");
        // A sub-folder, digits within names and different letter case all bear on the order the
        // files are listed in.
        guitest::tiny_vsdx(dir / "in" / "sub" / "x.vsdx");
        guitest::tiny_vsdx(dir / "in" / "plan10.vsdx");
        guitest::tiny_vsdx(dir / "in" / "Plan2.vsdx");
        gui::App app;
        prepare(app);
        app.custom_radio->setChecked(true);
        // The spaces around the typed folder are trimmed before it is used.
        app.input_entry->setText("  " + q(dir / "in") + " ");
        app.output_entry->setText(q(dir / "out"));
        QStringList opened;
        // The hook records what would be opened and reports success, so no real program starts.
        app.open_document = [&](const QString& document) { opened << document; return true; };
        {
        guitest::ModalScript script;
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        QCOMPARE(script.boxes.back().text, QString("3 converted, 0 failed, 0 skipped.\n3 DXF file(s) written."));
        QCOMPARE(script.boxes.back().icon, QMessageBox::Information);
        // The output mirrors the input folder's layout (sub/x.dxf) and also holds the run's record
        // file and its report.
        QCOMPARE(guitest::files_below(dir / "out"),
                 std::vector<std::string>({".linaform-record.jsonl", "Plan2.dxf", "conversion_report.txt", "plan10.dxf", "sub/x.dxf"}));
        QStringList typed_order = file_lines(app).filter("Converting:");

        // Browsing the same folder selects the same files in the same order.
        app.choose_folder = [&](QWidget*, const QString&, const QString&) { return q(dir / "in"); };
        app.pick_input_folder();
        // Browsing fills input_paths with the files found, in the order they are listed.
        QCOMPARE(app.input_paths, QStringList({q(dir / "in" / "Plan2.vsdx"), q(dir / "in" / "plan10.vsdx"),
                                               q(dir / "in" / "sub" / "x.vsdx")}));
        script.boxes.clear();
        // The second run writes into a folder that already holds these drawings. The default No
        // reconverts them, so the Converting lines can be compared with the typed run's.
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        QCOMPARE(file_lines(app).filter("Converting:"), typed_order);
        }

        // "Open output folder" in the closing box opens the folder of the run.
        gui::App second;
        prepare(second);
        second.custom_radio->setChecked(true);
        second.set_files({q(dir / "in" / "Plan2.vsdx")});
        second.output_entry->setText(q(dir / "out2"));
        second.open_document = app.open_document;
        second.run_conversion();
        // summary_box is set once the closing box is shown. No script answers it, so it stays
        // open.
        QTRY_VERIFY_WITH_TIMEOUT(second.summary_box != nullptr, 120000);
        QMessageBox* box = second.summary_box;
        QPushButton* open = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "&Open output folder") open = qobject_cast<QPushButton*>(b);
        QVERIFY(open);
        open->click();
        // Only the second window's run opened anything. The first window's closing boxes were
        // closed with Ok.
        QCOMPARE(opened, QStringList({q(dir / "out2")}));
    }

    void checks_before_a_run_show_error_boxes_and_convert_nothing() {
        const fs::path dir = testsupport::fresh_dir("gui_checks");
        const QString a = q(guitest::tiny_vsdx(dir / "a.vsdx"));
        std::ofstream(dir / "plain_file") << "x";
        fs::create_directories(dir / "no_visio" / "sub");
        std::ofstream(dir / "no_visio" / "readme.txt") << "x";
        // A folder that exists but takes no new files: read-only for an ordinary user; for root,
        // which may write anywhere, the folder mounted read-only over itself where mounting is
        // permitted. Elsewhere (a container without that right) the case is left out, said so.
        const fs::path locked = dir / "locked";
        fs::create_directories(locked);
        // Read and execute only, so an ordinary user can list the folder but cannot create files
        // in it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        auto writable = [&] {
            const bool opened = std::ofstream(locked / "probe").is_open();
            if (opened) fs::remove(locked / "probe");
            return opened;
        };
        const std::string quoted = "'" + locked.string() + "'";
        bool mounted = false;
        // The folder is still writable only for a user that ignores permissions. For that user,
        // the folder is bind-mounted over itself and then remounted read-only.
        if (writable()) {
            mounted = testsupport::run_shell("mount --bind " + quoted + " " + quoted).status == 0;
            // The remount's result is not checked; the writable() check below decides whether the
            // case runs.
            if (mounted) testsupport::run_shell("mount -o remount,bind,ro " + quoted);
        }
        // Unmounted however the test ends.
        struct Unmount {
            std::string target;
            ~Unmount() {
                if (!target.empty()) testsupport::run_shell("umount " + target);
            }
        } unmount{mounted ? quoted : std::string()};
        // An empty output for the locked case makes the loop leave that case out.
        const QString locked_output = writable() ? QString() : q(locked);
        if (locked_output.isEmpty())
            qInfo("the read-only output folder case is left out: this user writes anywhere and may not mount");
        struct Case {
            const char* what;
            QStringList selection;
            QString typed_input, output, own_scale;
            QString title, text_start;
        };
        // One case per check before a run. Each case gives the expected title of the first box and
        // the start of its text; several texts end with a path or a reason that the test does not
        // fix.
        const Case cases[] = {
            {"nothing selected or typed", {}, "", q(dir / "out"), "", "No files", "Choose a folder or add Visio files first."},
            {"a typed file that is no Visio file", {}, q(dir / "plain_file"), q(dir / "out"), "", "No files",
             "Choose a folder or add Visio files first."},
            {"a typed folder that does not exist", {}, q(dir / "nowhere"), q(dir / "out"), "", "Input folder not found",
             "There is no folder at:\n" + q(dir / "nowhere")},
            {"a folder without Visio files", {}, q(dir / "no_visio"), q(dir / "out"), "", "No Visio files",
             "The folder holds no Visio files"},
            {"an own scale that is no number", {a}, "", q(dir / "out"), "1:fifty", "Invalid scale", "Enter a number, e.g. 50 or 100."},
            {"an own scale of zero", {a}, "", q(dir / "out"), "0", "Invalid scale", "Enter a number above zero"},
            {"no output folder", {a}, "", "   ", "", "No output folder", "Choose an output folder."},
            {"output folder below a file", {a}, "", q(dir / "plain_file" / "out"), "", "Output folder",
             "Could not create the output folder:"},
            {"an output folder that takes no files", {a}, "", locked_output, "", "Output folder",
             "Files cannot be written into the output folder:"},
        };
        for (const Case& c : cases) {
            if (c.output.isEmpty()) continue;  // the read-only folder could not be made
            gui::App app;
            prepare(app);
            app.custom_radio->setChecked(true);
            if (!c.own_scale.isEmpty()) app.custom_scale_entry->setText(c.own_scale);
            if (!c.selection.isEmpty()) app.set_files(c.selection);
            if (!c.typed_input.isEmpty()) app.input_entry->setText(c.typed_input);
            // An output of only spaces counts as no output folder.
            app.output_entry->setText(c.output);
            // Earlier log text must survive, because a check that stops the run clears nothing.
            app.log->setPlainText("earlier run");
            guitest::ModalScript script;
            app.run_conversion();
            // The first recorded box is the check's error, since no run starts and no closing box
            // follows.
            QTRY_VERIFY2(!script.boxes.empty(), c.what);
            QVERIFY2(script.boxes[0].title == c.title, qPrintable(QString(c.what) + ": " + script.boxes[0].title));
            QVERIFY2(script.boxes[0].text.startsWith(c.text_start), qPrintable(QString(c.what) + ": " + script.boxes[0].text));
            QVERIFY2(app.convert_btn->isEnabled() && !app.run_active(), c.what);
            QVERIFY2(app.log->toPlainText() == "earlier run", c.what);
            QVERIFY2(!fs::exists(dir / "out" / "a.dxf"), c.what);
        }
        // exchange empties the target, so the guard's destructor does not unmount a second time.
        if (!unmount.target.empty()) testsupport::run_shell("umount " + std::exchange(unmount.target, {}));
        // Gives the folder its owner permissions back after the cases.
        fs::permissions(dir / "locked", fs::perms::owner_all);

        // A report that cannot be written: a warning box, and the button comes back.
        fs::create_directories(dir / "out2" / "conversion_report.txt" / "blocked");
        gui::App app;
        prepare(app);
        app.custom_radio->setChecked(true);
        app.set_files({a});
        app.output_entry->setText(q(dir / "out2"));
        guitest::ModalScript script;
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        // "Report not saved" stands in for the usual closing box and is one of the titles
        // wait_for_run_end accepts.
        QCOMPARE(script.boxes.back().title, QString("Report not saved"));
        QCOMPARE(script.boxes.back().icon, QMessageBox::Warning);
        QVERIFY(script.boxes.back().text.startsWith("1 converted, 0 failed, 0 skipped.\n1 DXF file(s) written."));
        QVERIFY(app.convert_btn->isEnabled());
    }

    void unchecking_symbols_as_blocks_gives_the_workers_no_blocks() {
        const fs::path dir = testsupport::fresh_dir("gui_blocks");
        gui::App app;
        prepare(app);
        // The script appends every argument to args and then runs the real worker, so a.dxf is
        // still written.
        app.worker_program = guitest::wrapped_worker(dir, "echo \"$*\" >> '" + (dir / "args").string() + "'");
        app.custom_radio->setChecked(true);
        app.set_files({q(guitest::tiny_vsdx(dir / "a.vsdx"))});
        app.output_entry->setText(q(dir / "out"));
        // Both runs use one window and one output folder. On the second run, the default No to
        // "Drawings already converted" converts a.vsdx again, so a worker starts and writes args.
        for (bool blocks : {true, false}) {
            fs::remove(dir / "args");
            app.blocks_box->setChecked(blocks);
            guitest::ModalScript script;
            app.run_conversion();
            QVERIFY(guitest::wait_for_run_end(app, script));
            const std::string args = guitest::read_text(dir / "args");
            // --no-blocks is passed exactly when the box is unchecked.
            QCOMPARE(args.find(" --no-blocks") != std::string::npos, !blocks);
            QVERIFY(fs::exists(dir / "out" / "a.dxf"));
        }
    }

    void a_crashing_worker_is_one_failed_file_and_the_run_goes_on() {
        const fs::path dir = testsupport::fresh_dir("gui_crash");
        gui::App app;
        // With two jobs, crash.vsdx's worker is killed by SIGABRT while another file may still be
        // converting.
        prepare(app, 2);
        app.worker_program = guitest::wrapped_worker(dir, "case \"$1\" in */crash.vsdx) kill -ABRT $$;; esac");
        app.custom_radio->setChecked(true);
        app.set_files({q(guitest::tiny_vsdx(dir / "a.vsdx")), q(guitest::tiny_vsdx(dir / "crash.vsdx")),
                       q(guitest::tiny_vsdx(dir / "z.vsdx"))});
        app.output_entry->setText(q(dir / "out"));
        guitest::ModalScript script;
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        QCOMPARE(script.boxes.back().text, QString("2 converted, 1 failed, 0 skipped.\n2 DXF file(s) written."));
        QCOMPARE(script.boxes.back().icon, QMessageBox::Warning);
        const QStringList failed = file_lines(app).filter("FAILED:");
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed[0].startsWith("FAILED: crash.vsdx: "), qPrintable(failed[0]));
        // The crashed file left no DXF, and the two other files were written.
        QCOMPARE(guitest::files_below(dir / "out"), std::vector<std::string>({".linaform-record.jsonl", "a.dxf", "conversion_report.txt", "z.dxf"}));
        const std::string report = guitest::read_text(dir / "out" / "conversion_report.txt");
        QVERIFY(report.find("\n  crash.vsdx: FAILED - ") != std::string::npos);
        QVERIFY2(!names_code(report), report.c_str());
    }

    void inputs_with_the_same_base_name_do_not_overwrite_each_other() {
        // plan_output_dirs only computes paths, so /out is never created.
        const fs::path out("/out");
        struct Case {
            std::vector<fs::path> inputs;
            std::vector<fs::path> dirs;
        };
        const Case cases[] = {
            {{"/a/plan.vsd", "/a/plan.vsdx", "/b/PLAN.VSDX", "/c/other.vsdx"},
             {out, out / "plan.vsdx_converted", out / "PLAN.VSDX_converted_2", out}},  // folders compare ignoring case
            {{"/a/x.vsdx", "/b/x.vsdx", "/c/x.vsdx"}, {out, out / "x.vsdx_converted", out / "x.vsdx_converted_2"}},
            {{"/a/.vsdx", "/b/.VSDX"}, {out, out / ".VSDX_converted"}},
        };
        for (const Case& c : cases) QCOMPARE(engine::plan_output_dirs(c.inputs, out), c.dirs);

        const fs::path dir = testsupport::fresh_dir("gui_collide");
        gui::App app;
        prepare(app, 2);
        app.custom_radio->setChecked(true);
        // plan.vsdx comes first in the selection and keeps the output folder itself, so Plan.vsdx
        // is moved into a sub-folder.
        app.set_files({q(guitest::tiny_vsdx(dir / "one" / "plan.vsdx")), q(guitest::tiny_vsdx(dir / "two" / "Plan.vsdx"))});
        app.output_entry->setText(q(dir / "out"));
        guitest::ModalScript script;
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        QVERIFY(fs::exists(dir / "out" / "plan.dxf"));
        QVERIFY(fs::exists(dir / "out" / "Plan.vsdx_converted" / "Plan.dxf"));
        // The note is a three-space indented line, the kind file_lines keeps.
        QVERIFY(guitest::log_lines(app).contains(
            "   (an earlier file has the same name: writing into the sub-folder Plan.vsdx_converted)"));
        QVERIFY(guitest::read_text(dir / "out" / "conversion_report.txt")
                    .find("  Plan.vsdx: converted at scale 1:1 into 1 DXF file (in Plan.vsdx_converted): ") != std::string::npos);
    }

    // Cancel while LibreOffice works on a .vsd for a worker: the workers and LibreOffice end, their
    // temporary folders go, and only whole DXF files stay.
    void cancel_ends_workers_and_libreoffice_and_leaves_only_whole_files() {
#ifndef __linux__
        QSKIP("finds the run's processes through /proc (Linux only)");
#else
        const fs::path corpus = testsupport::corpus_dir();
        if (corpus.empty()) QSKIP("no corpus");
        if (platform::find_on_path("soffice").empty()) QSKIP("LibreOffice is not installed");
        fs::path vsd;
        // The largest .vsd is picked because it keeps LibreOffice busy longest, giving the cancel
        // time to land while it runs.
        for (const auto& entry : fs::recursive_directory_iterator(corpus))
            if (entry.path().extension() == ".vsd" && (vsd.empty() || entry.file_size() > fs::file_size(vsd)))
                vsd = entry.path();  // the largest keeps LibreOffice busy longest
        if (vsd.empty()) QSKIP("no .vsd in the corpus");

        const fs::path dir = testsupport::fresh_dir("gui_cancel");
        fs::create_directories(dir / "tmp");
        const std::string mark = dir.filename().string();
        // The test's TMPDIR is saved with whether it was set at all, so it is restored exactly
        // after the run, including when it was unset.
        const QByteArray saved_tmp = qgetenv("TMPDIR");
        const bool had_tmp = qEnvironmentVariableIsSet("TMPDIR");
        // Workers inherit both: their temporary folders land in tmp/, and every process of the
        // run carries the mark.
        qputenv("TMPDIR", dir.string().append("/tmp").c_str());
        qputenv("LINAFORM_GUI_TEST_MARK", mark.c_str());
        gui::App app;
        prepare(app, 2);
        app.custom_radio->setChecked(true);
        app.set_files({q(guitest::tiny_vsdx(dir / "in" / "a.vsdx")), q(vsd), q(guitest::tiny_vsdx(dir / "in" / "z.vsdx"))});
        app.output_entry->setText(q(dir / "out"));
        guitest::ModalScript script;
        app.run_conversion();
        // Reads the command name in /proc/<pid>/comm of each marked process and looks for soffice
        // there.
        auto libreoffice_running = [&] {
            for (int pid : guitest::processes_with("LINAFORM_GUI_TEST_MARK", mark)) {
                std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                std::string name;
                std::getline(comm, name);
                if (name.find("soffice") != std::string::npos) return true;
            }
            return false;
        };
        // The cancel is pressed only once LibreOffice is running for the .vsd.
        QTRY_VERIFY_WITH_TIMEOUT(libreoffice_running(), 60000);
        QTest::mouseClick(app.cancel_btn, Qt::LeftButton);
        QVERIFY(guitest::wait_for_run_end(app, script, 60000));
        if (!had_tmp) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", saved_tmp);
        qunsetenv("LINAFORM_GUI_TEST_MARK");

        QCOMPARE(script.boxes.back().title, QString("Conversion cancelled"));
        QCOMPARE(script.boxes.back().icon, QMessageBox::Warning);
        QVERIFY(guitest::log_lines(app).contains("Cancelling..."));
        // Up to 5 seconds after the run ends for every worker and LibreOffice process to exit.
        QTRY_VERIFY2_WITH_TIMEOUT(guitest::processes_with("LINAFORM_GUI_TEST_MARK", mark).empty(),
                                  "a worker or LibreOffice is still running", 5000);
        QVERIFY2(guitest::files_below(dir / "tmp").empty(), "a temporary folder was left behind");
        std::vector<fs::path> dxfs;
        for (const std::string& name : guitest::files_below(dir / "out")) {
            // Only whole DXF files, the report and the record may stay; any other name counts as
            // left half-written.
            QVERIFY2(name.ends_with(".dxf") || name == "conversion_report.txt" || name == ".linaform-record.jsonl",
                     name.c_str());  // nothing half-written
            if (name.ends_with(".dxf")) dxfs.push_back(dir / "out" / name);
        }
        // The .vsd that was being converted at the cancel has no DXF.
        QVERIFY(!fs::exists(dir / "out" / (vsd.stem().string() + ".dxf")));
        // Any DXF that was kept must pass the external check.
        if (!dxfs.empty()) {
            const auto check = testsupport::check_dxf_files(dxfs);
            QVERIFY2(check.status == 0, check.output.c_str());
        }
#endif
    }

    // A drawing whose name leaves no room for the output's: the DXF gets a shortened name, the
    // same on a rerun, and the report says so.
    void an_over_long_name_gives_a_shortened_stable_output_name() {
        const fs::path dir = testsupport::fresh_dir("gui_long_name");
        // A 240-character stem plus the output folder's path leaves no room for the DXF's full
        // name.
        const std::string stem(240, 'n');
        const QString file = q(guitest::tiny_vsdx(dir / (stem + ".vsdx")));
        std::vector<std::string> names;
        // Both runs write into one folder, and the second reconverts through the default No. Still
        // finding only one DXF afterwards shows that the rerun chose the same shortened name.
        for (int run = 0; run < 2; ++run) {
            gui::App app;
            prepare(app);
            app.custom_radio->setChecked(true);
            app.set_files({file});
            app.output_entry->setText(q(dir / "out"));
            guitest::ModalScript script;
            app.run_conversion();
            QVERIFY(guitest::wait_for_run_end(app, script));
            QVERIFY2(script.boxes.back().text == "1 converted, 0 failed, 0 skipped.\n1 DXF file(s) written.",
                     qPrintable(guitest::log_lines(app).join("\n")));
            names.clear();
            for (const std::string& name : guitest::files_below(dir / "out"))
                if (name.ends_with(".dxf")) names.push_back(name);
            QCOMPARE(names.size(), std::size_t(1));
            QVERIFY(names[0].size() < stem.size());
            // The report names the shortened file.
            QVERIFY(guitest::read_text(dir / "out" / "conversion_report.txt").find("shortened to: " + names[0]) != std::string::npos);
        }
        // Each run appends its own section after a blank line; the earlier one stays.
        const QString report = QString::fromStdString(guitest::read_text(dir / "out" / "conversion_report.txt"));
        // Two runs give two sections, and exactly one of them follows a blank line after the
        // earlier section's last line.
        QCOMPARE(report.count("Conversion of "), 2);
        QCOMPARE(report.count("written.\n\nConversion of "), 1);
        QVERIFY(report.endsWith("1 DXF file written.\n"));
    }

    // Without LibreOffice the .vsd files of a selection are named before the run: the user
    // cancels, or converts the other files (the .vsd files then skipped with the reason, in the
    // log, the table and the report, and counted); a selection of .vsd files alone does not start.
    void a_missing_libreoffice_is_said_before_the_run() {
        const fs::path dir = testsupport::fresh_dir("gui_no_libreoffice");
        const QString a = q(guitest::tiny_vsdx(dir / "a.vsdx"));
        std::ofstream(dir / "old.vsd") << "x";
        // The LibreOffice search list is emptied so that no soffice is found, and restored after
        // the cases.
        auto& search = vsd_converter::detail::soffice_search();
        const auto saved = search;
        search = {};  // nothing on PATH, no candidates
        struct Case {
            const char* what;
            QStringList selection;
            std::optional<QMessageBox::StandardButton> reply;
            bool runs;
        };
        // Cancel stops before any run, and Yes converts the other files. With only .vsd files no
        // reply is scripted: the box is closed with Ok and no run starts.
        const Case cases[] = {
            {"cancelled", {a, q(dir / "old.vsd")}, QMessageBox::Cancel, false},
            {"the other files converted", {a, q(dir / "old.vsd")}, QMessageBox::Yes, true},
            {".vsd files only", {q(dir / "old.vsd")}, std::nullopt, false},
        };
        for (const Case& c : cases) {
            // Removed before each case, so whether a.dxf exists shows this case's outcome alone.
            fs::remove_all(dir / "out");
            gui::App app;
            prepare(app);
            app.custom_radio->setChecked(true);
            app.set_files(c.selection);
            app.output_entry->setText(q(dir / "out"));
            guitest::ModalScript script;
            if (c.reply) script.replies["LibreOffice not found"] = *c.reply;
            app.run_conversion();
            if (c.runs) QVERIFY2(guitest::wait_for_run_end(app, script), c.what);
            QTRY_VERIFY2(script.saw_box("LibreOffice not found"), c.what);
            // The out folder was removed, so no "Drawings already converted" box can come first;
            // the first box is LibreOffice's.
            QVERIFY2(script.boxes[0].text.startsWith("1 of the selected files are .vsd drawings"), c.what);
            QVERIFY2(app.run_active() == false, c.what);
            QVERIFY2(fs::exists(dir / "out" / "a.dxf") == c.runs, c.what);
            if (!c.runs) continue;
            const QString reason = "LibreOffice (needed for .vsd drawings) was not found";
            QCOMPARE(file_lines(app).filter("old.vsd"), QStringList{"Skipped: old.vsd (" + reason + ")"});
            const QStringList row = guitest::result_row(app, "old.vsd");
            QCOMPARE(row.value(0), QString("Skipped"));
            // The row's last column is its message, which gives the reason.
            QCOMPARE(row.last(), reason);
            const std::string report = guitest::read_text(dir / "out" / "conversion_report.txt");
            QVERIFY(report.find("old.vsd: skipped, " + reason.toStdString() + ".") != std::string::npos);
            QVERIFY(report.find("1 converted, 0 failed, 1 skipped") != std::string::npos);
        }
        search = saved;
    }

    // A worker cancelled after it had written a whole DXF: the file is kept, said in the log and
    // counted, so the counts match the files on disk; the bar counts only files with a result.
    void a_cancelled_run_counts_the_whole_files_it_kept() {
        const fs::path dir = testsupport::fresh_dir("gui_cancel_counts");
        gui::App app;
        prepare(app);
        // slow.vsdx is converted, then its worker lingers until the cancel ends it; "lingering"
        // marks that the conversion itself has ended, so the cancel cannot reach it half-way.
        app.worker_program = guitest::wrapped_worker(
            dir, "case \"$1\" in */slow.vsdx) '" + guitest::worker().string() + "' \"$@\" >/dev/null; touch '" +
                     (dir / "lingering").string() + "'; sleep 60;; esac");
        app.custom_radio->setChecked(true);
        app.set_files({q(guitest::tiny_vsdx(dir / "in" / "a.vsdx")), q(guitest::tiny_vsdx(dir / "in" / "slow.vsdx")),
                       q(guitest::tiny_vsdx(dir / "in" / "z.vsdx"))});
        app.output_entry->setText(q(dir / "out"));
        guitest::ModalScript script;
        app.run_conversion();
        // The cancel is pressed only after slow.vsdx's DXF is complete.
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(dir / "lingering"), 60000);
        QTest::mouseClick(app.cancel_btn, Qt::LeftButton);
        QVERIFY(guitest::wait_for_run_end(app, script, 60000));
        QCOMPARE(script.boxes.back().title, QString("Conversion cancelled"));
        // Only a.vsdx is counted as converted, but 2 DXF files are counted because slow.vsdx's
        // kept file is included. With one job, z.vsdx never started.
        QCOMPARE(script.boxes.back().text, QString("1 converted, 0 failed, 0 skipped.\n2 DXF file(s) written."));
        QVERIFY(guitest::log_lines(app).contains("Cancelled: slow.vsdx (1 complete DXF written before the cancel, kept)"));
        std::vector<std::string> dxfs;
        for (const std::string& name : guitest::files_below(dir / "out"))
            if (name.ends_with(".dxf")) dxfs.push_back(name);
        QCOMPARE(dxfs, (std::vector<std::string>{"a.dxf", "slow.dxf"}));
        // Only a.vsdx advanced the bar: the kept but cancelled slow.vsdx and the unstarted z.vsdx
        // did not.
        QCOMPARE(app.progress->value(), 1);
        QCOMPARE(app.progress->maximum(), 3);
        QCOMPARE(guitest::result_row(app, "slow.vsdx")[0], QString("Cancelled"));
        // Column 8 holds the row's message.
        QCOMPARE(guitest::result_row(app, "slow.vsdx")[8], QString("Cancelled; 1 complete DXF file kept"));
        QCOMPARE(guitest::result_row(app, "z.vsdx")[8], QString("Not converted: the run was cancelled"));
    }

    // What a row of the results table says of each kind of result.
    void a_result_row_says_the_status_and_the_reason_in_plain_words() {
        using engine::FileStatus;
        struct Case {
            FileStatus status;
            long long dxf, review, errors, frames;
            bool already_done;
            const char* error_line;
            const char* output;  // a file the worker wrote, if any
            QString status_text, message;
        };
        // Review, error or frame counts turn Converted into Warnings, and each count gets its own
        // clause in the message. A read-only error line becomes a plain sentence ending with the
        // bracketed path. A cancelled file that kept DXF files says how many.
        const Case cases[] = {
            {FileStatus::CONVERTED, 1, 0, 0, 0, false, "", "a.dxf", "Converted", "Converted"},
            {FileStatus::CONVERTED, 2, 3, 1, 2, false, "", "a__Page-1.dxf", "Warnings",
             "3 shapes to check on the REVIEW layer; 1 shape could not be converted; 2 pictures left as frames"},
            {FileStatus::CONVERTED, 1, 1, 0, 0, false, "", "nnnn~0123abcd.dxf", "Warnings",
             "1 shape to check on the REVIEW layer; the name was too long and was shortened"},
            {FileStatus::FAILED, 0, 0, 0, 0, false, "error: a.vsdx: Read-only file system [/mnt/x]", "", "Failed",
             "The drive is read-only; choose a folder you can write to: /mnt/x"},
            {FileStatus::SKIPPED, 0, 0, 0, 0, false, "", "", "Skipped", "Skipped at the scale question"},
            {FileStatus::SKIPPED, 0, 0, 0, 0, true, "", "", "Skipped", "Converted before into this folder and unchanged since"},
            {FileStatus::CANCELLED, 0, 0, 0, 0, false, "", "", "Cancelled", "Cancelled before it was written"},
            {FileStatus::CANCELLED, 2, 0, 0, 0, false, "", "a__Page-1.dxf", "Cancelled", "Cancelled; 2 complete DXF files kept"},
        };
        for (const Case& c : cases) {
            engine::FileResult r;
            r.file = "/in/a.vsdx";
            r.status = c.status;
            r.dxf_count = c.dxf;
            r.review = c.review;
            r.errors = c.errors;
            r.picture_frames = c.frames;
            r.error_line = c.error_line;
            // An empty output string means the worker wrote nothing.
            if (*c.output) r.outputs.push_back(fs::path("/out") / c.output);
            QCOMPARE(gui::row_status_text(gui::row_status(r)), c.status_text);
            QCOMPARE(gui::row_message(r, c.already_done), c.message);
        }
    }

    // One row per file, filled as the run goes; "Retry failed" converts the failed file alone,
    // at the scale it was given, without asking again; a double-click opens what a row made.
    void the_results_table_shows_each_file_and_retry_converts_only_the_failed_one() {
        const fs::path dir = testsupport::fresh_dir("gui_results");
        const QStringList files = {q(guitest::tiny_vsdx(dir / "in" / "a.vsdx", "100")),
                                   q(guitest::tiny_vsdx(dir / "in" / "flaky.vsdx", "50")),
                                   q(guitest::tiny_vsdx(dir / "in" / "skip.vsdx", "20"))};
        // flaky.vsdx fails as long as this file exists.
        std::ofstream(dir / "broken") << "";
        gui::App app;
        prepare(app);
        // Notes each conversion and its scale; fails flaky.vsdx while dir/broken exists.
        app.worker_program = guitest::wrapped_worker(
            dir, "case \"$1\" in --detect-scale) ;; *) echo \"$(basename \"$1\") $4\" >> '" + (dir / "ran").string() +
                     "';; esac\ncase \"$1\" in */flaky.vsdx) [ -e '" + (dir / "broken").string() +
                     "' ] && { echo 'error: the network drive went away' >&2; exit 1; };; esac");
        QStringList opened;
        app.open_document = [&](const QString& document) { opened << document; return true; };
        app.set_files(files);
        app.output_entry->setText(q(dir / "out"));
        guitest::ModalScript script;
        // a.vsdx takes its detected 1:100, flaky.vsdx is given 40, and skip.vsdx is skipped.
        script.answers = {guitest::convert_detected(), guitest::convert_with("40"), guitest::skip()};
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        QCOMPARE(app.results->topLevelItemCount(), 3);
        // The table must allow sorting, which is why rows are found by file name and not by
        // position.
        QVERIFY(app.results->isSortingEnabled());
        const QStringList a = guitest::result_row(app, "a.vsdx");
        // Columns 0 to 6: status, file, DXF count, scale, shapes, pictures and review.
        QCOMPARE(a.mid(0, 7), QStringList({"Converted", "a.vsdx", "1", "1:100", "1", "0", "0"}));
        QCOMPARE(a[8], QString("Converted"));
        const QStringList flaky = guitest::result_row(app, "flaky.vsdx");
        QCOMPARE(flaky[0], QString("Failed"));
        QVERIFY2(flaky[8].contains("the network drive went away"), qPrintable(flaky[8]));
        QCOMPARE(guitest::result_row(app, "skip.vsdx")[0], QString("Skipped"));
        QVERIFY(app.retry_btn->isEnabled());

        // With broken gone the retry succeeds, and with ran gone the file holds only what the
        // retry converted.
        fs::remove(dir / "broken");
        fs::remove(dir / "ran");
        app.retry_btn->click();
        QVERIFY(guitest::wait_for_run_end(app, script));
        // The count stays at the first run's three questions, because the retry reuses the scale
        // given earlier.
        QCOMPARE(script.dialog_files.size(), std::size_t(3));  // no new question
        QCOMPARE(script.unexpected_dialogs, 0);
        // Only flaky.vsdx was converted again, at the 40 given in the first run.
        QCOMPARE(guitest::read_text(dir / "ran"), std::string("flaky.vsdx 40\n"));
        QCOMPARE(script.boxes.back().text, QString("1 converted, 0 failed, 0 skipped.\n1 DXF file(s) written."));
        QCOMPARE(guitest::result_row(app, "flaky.vsdx").mid(0, 4), QStringList({"Converted", "flaky.vsdx", "1", "1:40"}));
        QCOMPARE(guitest::result_row(app, "a.vsdx")[0], QString("Converted"));  // the other rows stay
        QCOMPARE(guitest::result_row(app, "skip.vsdx")[0], QString("Skipped"));
        QVERIFY(!app.retry_btn->isEnabled());
        QVERIFY(fs::exists(dir / "out" / "flaky.dxf"));

        // A converted one-page drawing opens its DXF; a file without one, the report.
        for (int i = 0; i < app.results->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = app.results->topLevelItem(i);
            if (item->text(1) != "flaky.vsdx" && item->text(1) != "skip.vsdx") continue;
            // The double-click signal is emitted directly. The converted one-page flaky.vsdx opens
            // its DXF, and the skipped file opens the report.
            emit app.results->itemDoubleClicked(item, 1);
        }
        // Sorted, because the table's row order decides the order in which the documents were
        // opened.
        opened.sort();
        QCOMPARE(opened, QStringList({q(dir / "out" / "conversion_report.txt"), q(dir / "out" / "flaky.dxf")}));
    }

    // The output folder's record of converted drawings: unchanged drawings whose DXF files are
    // all there are skipped when the user says so, the answer offered first the next time.
    void a_second_run_skips_the_drawings_already_converted_when_asked() {
        const fs::path dir = testsupport::fresh_dir("gui_skip_converted");
        const fs::path out = dir / "out";
        const QStringList files = {q(guitest::tiny_vsdx(dir / "a.vsdx")), q(guitest::tiny_vsdx(dir / "b.vsdx"))};
        struct Case {
            const char* what;
            std::function<void()> before;
            QMessageBox::StandardButton reply;
            QString asked;     // the question's start; empty: none asked
            QString summary;   // empty: the run does not start
            QString remembered;
        };
        // The cases run in order on one output folder, and the settings are cleared only per test
        // function, so each case builds on the one before. Case 3 rewrites b.vsdx with two pages,
        // so it counts as changed. Case 4 deletes a.dxf, so a.vsdx is written again. Yes remembers
        // "skip" and No remembers "again", while Cancel starts nothing and leaves "again"
        // remembered.
        const Case cases[] = {
            {"the first run asks nothing", [] {}, QMessageBox::No, "", "2 converted, 0 failed, 0 skipped.", ""},
            {"skip", [] {}, QMessageBox::Yes, "2 of the 2 selected drawings were", "0 converted, 0 failed, 2 skipped.", "skip"},
            {"a changed drawing is converted", [&] { guitest::tiny_vsdx(dir / "b.vsdx", "1", 2); }, QMessageBox::Yes,
             "1 of the 2 selected drawings was", "1 converted, 0 failed, 1 skipped.", "skip"},
            {"a deleted DXF is written again", [&] { fs::remove(out / "a.dxf"); }, QMessageBox::Yes,
             "1 of the 2 selected drawings was", "1 converted, 0 failed, 1 skipped.", "skip"},
            {"convert again", [] {}, QMessageBox::No, "2 of the 2 selected drawings were", "2 converted, 0 failed, 0 skipped.", "again"},
            {"cancel", [] {}, QMessageBox::Cancel, "2 of the 2 selected drawings were", "", "again"},
        };
        for (const Case& c : cases) {
            c.before();
            gui::App app;
            prepare(app);
            app.custom_radio->setChecked(true);
            app.set_files(files);
            app.output_entry->setText(q(out));
            guitest::ModalScript script;
            // This reply overrides ModalScript's default No for the question.
            script.replies["Drawings already converted"] = c.reply;
            app.run_conversion();
            if (c.summary.isEmpty()) {
                QTRY_VERIFY2(script.saw_box("Drawings already converted"), c.what);
                QVERIFY2(!app.run_active(), c.what);
            } else {
                QVERIFY2(guitest::wait_for_run_end(app, script), c.what);
                QVERIFY2(script.boxes.back().text.startsWith(c.summary), qPrintable(QString(c.what) + ": " + script.boxes.back().text));
            }
            // The question appears only when some drawing was converted before into this folder,
            // so the first case sees none.
            QVERIFY2(script.saw_box("Drawings already converted") == !c.asked.isEmpty(), c.what);
            if (!c.asked.isEmpty()) QVERIFY2(script.boxes.front().text.startsWith(c.asked), qPrintable(script.boxes.front().text));
            // The remembered answer is stored under output/existing, and it stays empty until the
            // question has been answered.
            QCOMPARE(QSettings(gui::SETTINGS_ORG, gui::SETTINGS_APP).value("output/existing").toString(), c.remembered);
            // After every case both DXF files exist, whether they were skipped or written again.
            QVERIFY2(fs::exists(out / "a.dxf") && fs::exists(out / "b.dxf"), c.what);
        }
        const std::string report = guitest::read_text(out / "conversion_report.txt");
        // The report holds every case's run, so it includes a sentence for a skipped drawing.
        QVERIFY(report.find("  a.vsdx: skipped, converted before into this folder and unchanged since.\n") != std::string::npos);
    }

    // The corpus's .vsd files each start LibreOffice, which takes the whole corpus past what a
    // test may last; its .vsdx files keep the workers as busy, with more log lines.
    void a_corpus_run_keeps_the_window_responsive() {
        const fs::path corpus = testsupport::corpus_dir();
        if (corpus.empty()) QSKIP("no corpus");
        QStringList files;
        // The corpus is collected, sorted with duplicates removed, and only .vsdx files are kept,
        // ignoring letter case.
        for (const QString& f : gui::sorted_unique(gui::collect_from_paths({q(corpus)})))
            if (f.endsWith(".vsdx", Qt::CaseInsensitive)) files << f;
        gui::App app;
        prepare(app, 2);
        // The window is shown, so painting and its other work happen during the run.
        app.show();
        app.set_files(files);
        app.output_entry->setText(q(testsupport::fresh_dir("gui_corpus")));
        app.custom_radio->setChecked(true);
        guitest::ModalScript script;
        // A tick every 20 ms on the UI thread: the longest gap between two is how long the
        // window could not answer the user; the log growing between ticks shows it line by line,
        // and the progress text names "file k of n" while the run goes on.
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        int growths = 0, lines_seen = 0, ticks = 0;
        bool saw_file_k_of_n = false;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            // last starts at 0, so the first tick measures the gap from the clock's start.
            longest = std::max(longest, now - last);
            last = now;
            ++ticks;
            // blockCount counts the log's lines, and any change between two ticks counts as one
            // growth.
            const int lines = app.log->blockCount();
            if (lines != lines_seen) ++growths;
            lines_seen = lines;
            // The progress text must name "File k of n" with n the number of selected files,
            // followed later by an elapsed time in m:ss.
            saw_file_k_of_n |= app.progress_lbl->text().contains(QRegularExpression("^File \\d+ of " +
                                                                 QString::number(files.size()) + ": .*elapsed \\d+:\\d\\d"));
        });
        clock.start();
        tick.start(20);
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script, 1800000));
        qInfo("%s", qPrintable("corpus: " + QString::fromStdString(gui::whole_number(app.input_paths.size())) +
                               " files in " + QString::fromStdString(gui::whole_number(clock.elapsed())) +
                               " ms; longest pause of the window " +
                               QString::fromStdString(gui::whole_number(longest)) + " ms; the log grew " +
                               QString::fromStdString(gui::whole_number(growths)) + " times; " +
                               script.boxes.back().text));
        // A gap of 2 seconds or more between two ticks fails the test.
        QVERIFY2(longest < 2000, "the window stopped answering during the run");
        // Line by line: the log grew at most once a tick, so a run over in fewer ticks than files
        // is held to growing in many of its ticks. A quarter, not a half: on a machine loaded
        // many times over its cores the window's thread waits for its turn, and the lines of
        // the files that finished meanwhile arrive together (seen: 41 growths in 170 ticks).
        QVERIFY(growths >= std::min<int>(static_cast<int>(app.input_paths.size()), ticks) / 4);
        QVERIFY(saw_file_k_of_n);
    }
};

// main builds the test from this factory and runs it by its class name.
QObject* make_run_test() { return new RunTest; }

#include "run_test.moc"
