// tests/gui/run_test.cpp — "Convert now": checks, the background run, the scale dialog, the log,
// the report file and the closing box, on small real drawings.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "engine/output_plan.hpp"
#include "gui/app.hpp"
#include "gui/scale_dialog.hpp"
#include "gui/selection.hpp"
#include "gui/style.hpp"
#include "gui_testing.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using guitest::q;

namespace {
// The lines a run logs for its files ("Converting:", "Skipped:", "->", "FAILED:"), without the
// closing texts.
QStringList file_lines(const gui::App& app) {
    QStringList lines;
    for (const QString& line : guitest::log_lines(app))
        if (line.startsWith("Converting:") || line.startsWith("Skipped:") || line.startsWith("   ")) lines << line;
    return lines;
}

const QStringList CLOSING = {"",
                             "Done. %1 converted, %2 failed.",
                             "Open the .dxf files in AutoCAD LT (File > Open).",
                             "A conversion report is embedded in each DXF (CONVERSION_REPORT layer)",
                             "and also saved as conversion_report.txt in your output folder."};
}  // namespace

class RunTest : public QObject {
    Q_OBJECT
private slots:
    void own_scale_run_logs_reports_and_gives_the_button_back() {
        const fs::path dir = testsupport::fresh_dir("gui_run");
        guitest::tiny_vsdx(dir / "in" / "a.vsdx", "100", 2);
        guitest::tiny_vsdx(dir / "in" / "b.vsdx");
        std::ofstream(dir / "in" / "notes.txt") << "not a drawing";
        const fs::path out = dir / "out" / "deeper";  // created, parents included

        gui::App app;
        app.set_files({q(dir / "in" / "a.vsdx"), q(dir / "in" / "b.vsdx"), q(dir / "in" / "notes.txt")});
        app.output_entry->setText(q(out));
        app.in_radio->setChecked(true);
        app.custom_radio->setChecked(true);
        app.custom_scale_entry->setText(" 2.5 ");
        app.log->setPlainText("left from the last run");
        guitest::ModalScript script;

        app.run_conversion();
        QVERIFY(!app.convert_btn->isEnabled());
        QCOMPARE(app.convert_btn->text(), QString("Converting..."));
        QVERIFY(guitest::wait_for_run_end(app, script));
        QVERIFY(app.convert_btn->isEnabled());
        QCOMPARE(app.convert_btn->text(), QString("Convert now"));
        QCOMPARE(script.dialog_files.size(), std::size_t(0));

        QStringList want = {"Converting: a.vsdx  (scale factor 2.5)",
                            "   -> a__Page-1.dxf  (1 shapes, 0 images, 0 review)",
                            "   -> a__Page-2.dxf  (1 shapes, 0 images, 0 review)",
                            "Converting: b.vsdx  (scale factor 2.5)",
                            "   -> b.dxf  (1 shapes, 0 images, 0 review)",
                            "Converting: notes.txt  (scale factor 2.5)",
                            "   FAILED: Unsupported file type: .txt"};
        for (const QString& line : CLOSING) want << QString(line).replace("%1", "2").replace("%2", "1");
        QCOMPARE(guitest::log_lines(app), want);

        const std::string report = guitest::read_text(out / "conversion_report.txt");
        const std::string want_report =
            "=== a.vsdx -> a__Page-1.dxf ===\n"
            "  shapes=1 images=0 review=0 errors=0 scale_factor=2.5\n"
            "=== a.vsdx -> a__Page-2.dxf ===\n"
            "  shapes=1 images=0 review=0 errors=0 scale_factor=2.5\n"
            "=== b.vsdx -> b.dxf ===\n"
            "  shapes=1 images=0 review=0 errors=0 scale_factor=2.5\n"
            "=== notes.txt ===\n"
            "FAILED: Unsupported file type: .txt\n"
            "Kind of error: common::Error\n"
            "Arose in: engine::convert_one converting " + (dir / "in" / "notes.txt").string() + " into " +
            out.string() + " (units in, scale factor 2.5)\n";
        QCOMPARE(QString::fromStdString(report), QString::fromStdString(want_report));

        QCOMPARE(script.boxes.size(), std::size_t(1));
        QCOMPARE(script.boxes[0].text, QString("2 file(s) converted, 1 failed."));

        const auto check = testsupport::check_dxf_files({out / "a__Page-1.dxf", out / "a__Page-2.dxf", out / "b.dxf"});
        QVERIFY2(check.status == 0, check.output.c_str());
    }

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
        const Case cases[] = {
            {"skip with the box ticked skips one file; convert for all stops the questions",
             {skip(true), convert_with("50", true)},
             {"a.vsdx", "b.vsdx"},
             {"Skipped: a.vsdx", "Converting: b.vsdx  (scale factor 50)", "Converting: c.vsdx  (scale factor 50)"},
             "2 file(s) converted, 0 failed."},
            {"closing the dialog skips; the detected scale for all applies the first file's ratio",
             {close_window(), convert_detected(true)},
             {"a.vsdx", "b.vsdx"},
             {"Skipped: a.vsdx", "Converting: b.vsdx  (scale factor 50)", "Converting: c.vsdx  (scale factor 50)"},
             "2 file(s) converted, 0 failed."},
            {"a refused scale keeps the dialog open until a usable one is typed",
             {convert_detected(), convert_with("abc"), convert_with("-3"), convert_with("0"), convert_with("inf"),
              convert_with("1e-3"), skip()},
             {"a.vsdx", "b.vsdx", "b.vsdx", "b.vsdx", "b.vsdx", "b.vsdx", "c.vsdx"},
             {"Converting: a.vsdx  (scale factor 100)", "Converting: b.vsdx  (scale factor 0.001)", "Skipped: c.vsdx"},
             "2 file(s) converted, 0 failed."},
            {"every file skipped", {skip(), skip(), skip()}, {"a.vsdx", "b.vsdx", "c.vsdx"},
             {"Skipped: a.vsdx", "Skipped: b.vsdx", "Skipped: c.vsdx"}, "0 file(s) converted, 0 failed."},
        };
        for (const Case& c : cases) {
            gui::App app;
            app.set_files(files);
            app.output_entry->setText(q(dir / "out"));
            guitest::ModalScript script;
            script.answers.assign(c.answers.begin(), c.answers.end());
            app.run_conversion();
            QVERIFY2(guitest::wait_for_run_end(app, script), c.what);
            QStringList lines;
            for (const QString& line : file_lines(app))
                if (!line.startsWith("   ")) lines << line;
            QVERIFY2(lines == c.lines, qPrintable(QString(c.what) + ": " + lines.join(" | ")));
            QVERIFY2(QStringList(script.dialog_files.begin(), script.dialog_files.end()) == c.dialogs, c.what);
            QCOMPARE(script.unexpected_dialogs, 0);
            QVERIFY2(script.boxes.back().title == "Conversion complete" && script.boxes.back().text == c.box, c.what);
            if (c.lines.filter("Converting").isEmpty())
                QCOMPARE(guitest::read_text(dir / "out" / "conversion_report.txt"), std::string());
        }
    }

    void refused_scales_name_the_problem_and_each_run_asks_again() {
        const fs::path dir = testsupport::fresh_dir("gui_again");
        const QString a = q(guitest::tiny_vsdx(dir / "a.vsdx", "33.333333"));
        gui::App app;
        app.set_files({a});
        app.output_entry->setText(q(dir / "out"));
        guitest::ModalScript script;
        QString offered;
        script.answers = {[&](gui::ScaleDialog* d) { offered = d->scale_entry->text(); d->other_radio->setChecked(true);
                                                      d->scale_entry->setText("x"); d->convert_button->click(); },
                          guitest::convert_with("-1"), guitest::convert_with("", true)};
        script.answers.push_back([](gui::ScaleDialog* d) {  // the offered text, typed back
            d->other_radio->setChecked(true);
            d->scale_entry->setText(QString::fromStdString("33.3333"));
            d->for_all_box->setChecked(true);
            d->convert_button->click();
        });
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        QCOMPARE(offered, QString("33.3333"));
        std::vector<std::pair<QString, QString>> refused;
        for (const auto& box : script.boxes)
            if (box.title == "Invalid scale") refused.emplace_back(box.title, box.text);
        QCOMPARE(refused.size(), std::size_t(3));
        QCOMPARE(refused[0].second, QString("Enter a number, e.g. 50 or 100."));
        QCOMPARE(refused[1].second, QString("Enter a number above zero, e.g. 50 or 100."));
        QCOMPARE(refused[2].second, QString("Enter a number, e.g. 50 or 100."));
        QCOMPARE(file_lines(app).front(), QString("Converting: a.vsdx  (scale factor 33.3333)"));

        // "For all" lasts one run: the next run asks again.
        script.answers = {guitest::convert_detected()};
        script.dialog_files.clear();
        script.boxes.clear();
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        QCOMPARE(script.dialog_files.size(), std::size_t(1));
    }

    void a_typed_folder_is_converted_when_nothing_is_selected() {
        const fs::path dir = testsupport::fresh_dir("gui_typed");
        guitest::tiny_vsdx(dir / "in" / "sub" / "x.vsdx");
        guitest::tiny_vsdx(dir / "in" / "y.vsdx");
        gui::App app;
        app.custom_radio->setChecked(true);
        app.input_entry->setText("  " + q(dir / "in") + " ");
        app.output_entry->setText(q(dir / "out"));
        guitest::ModalScript script;
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        QCOMPARE(script.boxes.back().text, QString("2 file(s) converted, 0 failed."));
        QVERIFY(fs::exists(dir / "out" / "x.dxf") && fs::exists(dir / "out" / "y.dxf"));
    }

    void checks_before_a_run_show_error_boxes_and_keep_the_button() {
        const fs::path dir = testsupport::fresh_dir("gui_checks");
        const QString a = q(guitest::tiny_vsdx(dir / "a.vsdx"));
        std::ofstream(dir / "plain_file") << "x";
        struct Case {
            const char* what;
            QStringList selection;
            QString typed_input, output;
            QString title, text_start;
        };
        const Case cases[] = {
            {"nothing selected or typed", {}, "", q(dir / "out"), "No files", "Choose a folder or add Visio files first."},
            {"a typed file is not a folder", {}, a, q(dir / "out"), "No files", "Choose a folder or add Visio files first."},
            {"a typed path that does not exist", {}, q(dir / "nowhere"), q(dir / "out"), "No files",
             "Choose a folder or add Visio files first."},
            {"no output folder", {a}, "", "   ", "No output folder", "Choose an output folder."},
            {"output folder below a file", {a}, "", q(dir / "plain_file" / "out"), "Output folder",
             "Could not create the output folder:"},
        };
        for (const Case& c : cases) {
            gui::App app;
            app.custom_radio->setChecked(true);
            if (!c.selection.isEmpty()) app.set_files(c.selection);
            if (!c.typed_input.isEmpty()) app.input_entry->setText(c.typed_input);
            app.output_entry->setText(c.output);
            app.log->setPlainText("earlier run");
            guitest::ModalScript script;
            app.run_conversion();
            QTRY_VERIFY2(!script.boxes.empty(), c.what);
            QVERIFY2(script.boxes[0].title == c.title, c.what);
            QVERIFY2(script.boxes[0].text.startsWith(c.text_start), c.what);
            QVERIFY2(app.convert_btn->isEnabled() && app.convert_btn->text() == "Convert now", c.what);
            QVERIFY2(app.log->toPlainText() == "earlier run", c.what);
            QVERIFY2(!app.run_active(), c.what);
        }

        // A report that cannot be written: an error box, and the button comes back.
        fs::create_directories(dir / "out2" / "conversion_report.txt" / "blocked");
        gui::App app;
        app.custom_radio->setChecked(true);
        app.set_files({a});
        app.output_entry->setText(q(dir / "out2"));
        guitest::ModalScript script;
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        QCOMPARE(script.boxes.back().title, QString("Report not saved"));
        QVERIFY(script.boxes.back().text.endsWith("1 file(s) converted, 0 failed."));
        QVERIFY(app.convert_btn->isEnabled());
    }

    void inputs_with_the_same_base_name_do_not_overwrite_each_other() {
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
        app.custom_radio->setChecked(true);
        app.set_files({q(guitest::tiny_vsdx(dir / "one" / "plan.vsdx")), q(guitest::tiny_vsdx(dir / "two" / "Plan.vsdx"))});
        app.output_entry->setText(q(dir / "out"));
        guitest::ModalScript script;
        app.run_conversion();
        QVERIFY(guitest::wait_for_run_end(app, script));
        QVERIFY(fs::exists(dir / "out" / "plan.dxf"));
        QVERIFY(fs::exists(dir / "out" / "Plan.vsdx_converted" / "Plan.dxf"));
        QVERIFY(guitest::log_lines(app).contains(
            "   (an earlier file has the same name: writing into the sub-folder Plan.vsdx_converted)"));
        QVERIFY(guitest::read_text(dir / "out" / "conversion_report.txt").find("=== Plan.vsdx -> Plan.vsdx_converted/Plan.dxf ===") !=
                std::string::npos);
    }

    // The corpus's .vsd files each start LibreOffice, which takes the whole corpus past what a
    // test may last; its .vsdx files keep the run thread as busy, with more log lines.
    void a_corpus_run_keeps_the_window_responsive() {
        const fs::path corpus = testsupport::corpus_dir();
        if (corpus.empty()) QSKIP("no corpus");
        QStringList files;
        for (const QString& f : gui::sorted_unique(gui::collect_from_paths({q(corpus)})))
            if (f.endsWith(".vsdx", Qt::CaseInsensitive)) files << f;
        gui::App app;
        app.show();
        app.set_files(files);
        app.output_entry->setText(q(testsupport::fresh_dir("gui_corpus")));
        app.custom_radio->setChecked(true);
        guitest::ModalScript script;
        // A tick every 20 ms on the UI thread: the longest gap between two is how long the
        // window could not answer the user; the log growing between ticks shows it line by line.
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        int growths = 0, lines_seen = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
            const int lines = app.log->blockCount();
            if (lines != lines_seen) ++growths;
            lines_seen = lines;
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
        QVERIFY2(longest < 2000, "the window stopped answering during the run");
        QVERIFY(growths > app.input_paths.size() / 2);
    }
};

QObject* make_run_test() { return new RunTest; }

#include "run_test.moc"
