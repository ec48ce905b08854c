// tests/gui/screenshots.cpp — pictures of the window for the documentation (not a test).
//   xvfb-run -a build/tests/gui/gui_screenshots docs/screenshots
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTimer>
#include <filesystem>

#include "gui/app.hpp"
#include "gui/scale_dialog.hpp"
#include "gui/style.hpp"

namespace {
void save(QWidget* widget, const QString& path) {
    QApplication::processEvents();
    widget->grab().save(path);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    gui::prepare_application();
    const QString out = argc > 1 ? argv[1] : ".";
    std::filesystem::create_directories(gui::to_path(out));

    gui::App app;
    app.show();
    app.set_files({"/home/anna/projects/site-plan/Ground floor.vsdx", "/home/anna/projects/site-plan/Wiring.vsd",
                    "/home/anna/projects/site-plan/Network rack.vsdx"},
                   "/home/anna/projects/site-plan");
    app.log_line("Converting: Ground floor.vsdx  (scale factor 100)");
    app.log_line("   -> Ground floor.dxf  (412 shapes, 2 images, 0 review)");
    app.log_line("Converting: Network rack.vsdx  (scale factor 1)");
    app.log_line("   -> Network rack__Front.dxf  (96 shapes, 0 images, 1 review)");
    app.log_line("   -> Network rack__Back.dxf  (71 shapes, 0 images, 0 review)");
    QApplication::processEvents();
    save(&app, out + "/main-window.png");

    QDialog* about = app.show_about();
    save(about, out + "/about-dialog.png");
    about->close();

    common::ScaleInfo info;
    info.ratio = 100;
    info.label = "1:100";
    gui::ScaleDialog dialog(&app, "Ground floor.vsdx", info);
    dialog.show();
    save(&dialog, out + "/scale-dialog.png");
    return 0;
}
