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

#include "gui/app.hpp"
#include "gui/scale_dialog.hpp"
#include "gui/style.hpp"

namespace {
void save(QWidget* widget, const QString& path) {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    widget->grab().save(path);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    gui::prepare_application();
    const QString out = argc > 1 ? argv[1] : ".";
    std::filesystem::create_directories(gui::to_path(out));
    // The pictures show a first start, whatever this machine remembers.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       gui::from_path(std::filesystem::temp_directory_path() / "linaform-screenshot-settings"));
    QSettings(gui::SETTINGS_ORG, gui::SETTINGS_APP).clear();

    gui::App app;
    app.jobs_spin->setValue(2);
    app.show();
    const QString folder = "/home/anna/projects/site-plan";
    app.set_files({folder + "/Ground floor.vsdx", folder + "/Wiring.vsd", folder + "/Network rack.vsdx",
                   folder + "/details/Stair 2.vsdx", folder + "/details/Stair 10.vsdx"},
                  folder);
    save(&app, out + "/main-window.png");

    // Mid-run: two files at once, the third of five started.
    app.convert_btn->setEnabled(false);
    app.convert_btn->setText("Converting...");
    app.cancel_btn->setEnabled(true);
    app.progress->setRange(0, 5);
    app.progress->setValue(2);
    app.progress->setFormat("%v of %m files");
    app.progress_lbl->setText("File 3 of 5: Network rack.vsdx    elapsed 0:14, about 0:21 left");
    app.log_line("Converting: Ground floor.vsdx  (scale factor 100)");
    app.log_line("Converting: Network rack.vsdx  (scale factor 1)");
    app.log_line("Done: Ground floor.vsdx -> 1 DXF  (412 shapes, 2 images, 0 review)");
    app.log_line("Converting: Stair 2.vsdx  (scale factor 20)");
    app.log_line("Done: Stair 2.vsdx -> 1 DXF in details  (57 shapes, 0 images, 0 review)");
    save(&app, out + "/progress.png");

    gui::RunCounts counts;
    counts.converted = 4;
    counts.failed = 1;
    counts.dxf_written = 5;
    QMessageBox* box = app.show_summary(counts, folder + "/converted_dxf");
    save(box, out + "/summary-box.png");
    box->close();

    QDialog* about = app.show_about();
    save(about, out + "/about-dialog.png");
    about->close();

    common::ScaleInfo info;
    info.ratio = 100;
    info.label = "1:100";
    gui::ScaleDialog dialog(&app, "Ground floor.vsdx", info);
    dialog.set_note("This run also holds 1 .vsd file(s), which record no scale: they follow a choice for all "
                    "remaining files, and are converted at 1:1 otherwise.");
    dialog.show();
    save(&dialog, out + "/scale-dialog.png");
    return 0;
}
