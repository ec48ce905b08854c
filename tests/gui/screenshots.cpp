// tests/gui/screenshots.cpp — pictures of the window for the documentation (not a test).
//   xvfb-run -a build/tests/gui/gui_screenshots docs/screenshots
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>

#include "engine/run.hpp"
#include "gui/app.hpp"
#include "gui/scale_dialog.hpp"
#include "gui/style.hpp"

namespace {
// Runs the event loop five times so that layouts and repaints queued by the calls before it are
// done before grab() renders the widget into a pixmap and writes it to the given path.
void save(QWidget* widget, const QString& path) {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    widget->grab().save(path);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    gui::prepare_application();
    // The first argument names the output folder, and the current folder is used when there is
    // none. create_directories makes any missing parent folders and does nothing if the folder
    // already exists.
    const QString out = argc > 1 ? argv[1] : ".";
    std::filesystem::create_directories(gui::to_path(out));
    // The pictures show a first start, whatever this machine remembers.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       gui::from_path(std::filesystem::temp_directory_path() / "linaform-screenshot-settings"));
    // This comes after setPath, so it empties the store in the temporary folder. It also has to
    // run before the App below is built, so that the App starts with default choices.
    QSettings(gui::SETTINGS_ORG, gui::SETTINGS_APP).clear();

    gui::App app;
    // Two parallel jobs, so that the mid-run picture matches two files converting at once.
    app.jobs_spin->setValue(2);
    app.show();
    const QString folder = "/home/anna/projects/site-plan";
    app.set_files({folder + "/Ground floor.vsdx", folder + "/Wiring.vsd", folder + "/Network rack.vsdx",
                   folder + "/details/Stair 2.vsdx", folder + "/details/Stair 10.vsdx"},
                  folder);
    save(&app, out + "/main-window.png");

    // Mid-run: two files at once, the third of five started.
    const std::vector<std::string> names = {"Ground floor.vsdx", "Network rack.vsdx", "Stair 10.vsdx", "Stair 2.vsdx", "Wiring.vsd"};
    std::vector<engine::RunInput> inputs;
    // Rows are indexes into this vector: row 1 is Network rack, row 2 is Stair 10, row 3 is Stair
    // 2 and row 4 is the .vsd. Every output folder is folder/converted_dxf.
    for (const std::string& name : names) inputs.push_back({gui::to_path(folder) / name, gui::to_path(folder) / "converted_dxf"});
    app.reset_results(inputs);
    // Builds a FileResult for one row and passes it to show_result. Only row 0 gets two images,
    // and the error line is empty unless a text is given.
    auto result = [&](std::size_t row, engine::FileStatus status, long long dxf, double scale, long long shapes,
                      long long review, double seconds, const std::string& error = {}) {
        engine::FileResult r;
        r.index = row;
        r.file = inputs[row].file;
        r.out_dir = inputs[row].out_dir;
        r.status = status;
        r.dxf_count = dxf;
        r.scale = scale;
        r.clean = shapes;
        r.images = row == 0 ? 2 : 0;
        r.review = review;
        r.seconds = seconds;
        r.error_line = error;
        app.show_result(row, r, false);
    };
    // No engine runs here, so the buttons and progress bar are set by hand to look like a run in
    // progress.
    app.convert_btn->setEnabled(false);
    app.convert_btn->setText("Converting...");
    app.cancel_btn->setEnabled(true);
    app.progress->setRange(0, 5);
    app.progress->setValue(2);
    app.progress->setFormat("%v of %m files");
    app.progress_lbl->setText("File 3 of 5: Network rack.vsdx    elapsed 0:14, about 0:21 left");
    // Rows 0 and 3 finished and row 1 started, which matches the progress value of 2.
    result(0, engine::FileStatus::CONVERTED, 1, 100, 412, 0, 6.2);
    app.show_started(1);
    result(3, engine::FileStatus::CONVERTED, 1, 20, 57, 0, 1.4);
    save(&app, out + "/progress.png");

    // After a mixed run: one drawing with shapes to check, one .vsd that could not be read.
    result(1, engine::FileStatus::CONVERTED, 2, 1, 1288, 3, 9.8);
    result(2, engine::FileStatus::CONVERTED, 1, 20, 61, 0, 1.3);
    result(4, engine::FileStatus::FAILED, 0, 1, 0, 0, 4.1,
           "Wiring.vsd: LibreOffice could not read this drawing (it may be damaged or password-protected)");
    app.close_open_rows();
    app.convert_btn->setEnabled(true);
    app.convert_btn->setText("&Convert now");
    app.cancel_btn->setEnabled(false);
    app.progress->setValue(5);
    app.progress_lbl->setText("Finished in 0:31");
    save(&app, out + "/results.png");

    // 4 converted plus 1 failed covers the five rows. 5 DXFs is the sum of rows 0 to 3: 1 + 2 + 1
    // + 1.
    gui::RunCounts counts;
    counts.converted = 4;
    counts.failed = 1;
    counts.dxf_written = 5;
    QMessageBox* box = app.show_summary(counts, folder + "/converted_dxf");
    save(box, out + "/summary-box.png");
    // Each box is closed after its picture, so the next window is grabbed on its own.
    box->close();

    QDialog* about = app.show_about();
    save(about, out + "/about-dialog.png");
    about->close();

    common::ScaleInfo info;
    info.ratio = 100;
    info.label = "1:100";
    // Ratio 100 with the label "1:100", the same scale that row 0 reports.
    gui::ScaleDialog dialog(&app, "Ground floor.vsdx", info);
    dialog.set_note("This run also holds 1 .vsd file(s), which record no scale: they follow a choice for all "
                    "remaining files, and are converted at 1:1 otherwise.");
    dialog.show();
    save(&dialog, out + "/scale-dialog.png");
    // Returns without exec(), so no event loop runs beyond the processEvents calls in save.
    return 0;
}
