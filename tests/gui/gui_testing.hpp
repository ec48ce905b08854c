// tests/gui/gui_testing.hpp — driving the window's modal boxes and dialogs from a test.
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QMessageBox>
#include <QTimer>
#include <deque>
#include <map>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QWidget;
namespace gui {
class App;
class ScaleDialog;
}  // namespace gui

namespace guitest {
struct Box {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Watches for modal windows while a test runs: every message box is recorded and closed; every
// scale dialog gets the next scripted answer (a dialog with no answer left is skipped and
// recorded as unexpected). Actions are queued, never run inside the watcher, so a box that an
// answer opens is seen by the next look.
class ModalScript : public QObject {
    Q_OBJECT
public:
    ModalScript();
    std::vector<Box> boxes;
    std::deque<std::function<void(gui::ScaleDialog*)>> answers;
    std::vector<QString> dialog_files;  // the file name each scale dialog showed
    int unexpected_dialogs = 0;
    // The button pressed in a box of the given title; other boxes are closed with Ok.
    std::map<QString, QMessageBox::StandardButton> replies;

    bool saw_box(const QString& title) const;

private:
    void look();
    QTimer timer_;
    bool busy_ = false;
};

// Scripted answers to the scale dialog.
std::function<void(gui::ScaleDialog*)> convert_detected(bool for_all = false);
std::function<void(gui::ScaleDialog*)> convert_with(const QString& typed, bool for_all = false);
// Types into the "1 :" box as a person does, without touching the radio buttons.
std::function<void(gui::ScaleDialog*)> type_scale(const QString& typed, bool for_all = false);
std::function<void(gui::ScaleDialog*)> skip(bool tick_for_all = false);
std::function<void(gui::ScaleDialog*)> close_window();

// A one-page .vsdx with a square and, when ratio is not 1, a recorded scale 1:ratio.
std::filesystem::path tiny_vsdx(const std::filesystem::path& path, const std::string& ratio = "1", int pages = 1);

// Waits (spinning the event loop) until the run has ended and its closing box was shown.
bool wait_for_run_end(gui::App& app, ModalScript& script, int timeout_ms = 180000);

// The worker program of the build, for the runs of tests.
std::filesystem::path worker();
// A worker script that runs `body` (which may look at "$1", the input) and then the real worker.
std::filesystem::path wrapped_worker(const std::filesystem::path& dir, const std::string& body);
// Processes other than this one whose environment holds NAME=value.
std::vector<int> processes_with(const std::string& name, const std::string& value);
// Every file below `dir`, as paths relative to it, sorted.
std::vector<std::string> files_below(const std::filesystem::path& dir);
QStringList log_lines(const gui::App& app);
// The texts of the results table's row for a file name (status, file, DXF, scale, shapes,
// pictures, review, time, message); empty when there is none.
QStringList result_row(const gui::App& app, const QString& file_name);
std::string read_text(const std::filesystem::path& path);
QString q(const std::filesystem::path& path);
}  // namespace guitest
