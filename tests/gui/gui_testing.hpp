// tests/gui/gui_testing.hpp — driving the window's modal boxes and dialogs from a test.
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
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

    bool saw_box(const QString& title) const;

private:
    void look();
    QTimer timer_;
    bool busy_ = false;
};

// Scripted answers to the scale dialog.
std::function<void(gui::ScaleDialog*)> convert_detected(bool for_all = false);
std::function<void(gui::ScaleDialog*)> convert_with(const QString& typed, bool for_all = false);
std::function<void(gui::ScaleDialog*)> skip(bool tick_for_all = false);
std::function<void(gui::ScaleDialog*)> close_window();

// A one-page .vsdx with a square and, when ratio is not 1, a recorded scale 1:ratio.
std::filesystem::path tiny_vsdx(const std::filesystem::path& path, const std::string& ratio = "1", int pages = 1);

// Waits (spinning the event loop) until the run has ended and its closing box was shown.
bool wait_for_run_end(gui::App& app, ModalScript& script, int timeout_ms = 180000);

QStringList log_lines(const gui::App& app);
std::string read_text(const std::filesystem::path& path);
QString q(const std::filesystem::path& path);
}  // namespace guitest
