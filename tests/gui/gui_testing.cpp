// tests/gui/gui_testing.cpp
#include "gui_testing.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#ifdef __linux__
#include <unistd.h>
#endif

#include "common/numbers.hpp"
#include "support/support.hpp"

#include "gui/app.hpp"
#include "gui/scale_dialog.hpp"
#include "gui/style.hpp"
#include "support/vsdx_builder.hpp"

namespace guitest {
// Polls for open windows instead of reacting to show events. The default reply set here is
// overridden by any test that writes its own entry for that title.
ModalScript::ModalScript() {
    // A run into a folder that already holds its drawings converts them again unless a test
    // answers otherwise.
    replies["Drawings already converted"] = QMessageBox::No;
    // The timer belongs to this object and fires on the GUI thread, so look runs between the event
    // loop's other work, including inside a box's own nested loop.
    connect(&timer_, &QTimer::timeout, this, [this] { look(); });
    timer_.start(15);
}

// Looks at every box recorded so far, whether or not it is still open, so a box that was shown and
// closed still counts.
bool ModalScript::saw_box(const QString& title) const {
    for (const auto& box : boxes)
        if (box.title == title) return true;
    return false;
}

void ModalScript::look() {
    // While an action is queued and has not yet run, later ticks do nothing, so one box is never
    // recorded or answered twice.
    if (busy_) return;
    QWidget* modal = QApplication::activeModalWidget();
    // The scale question is not modal (the main window's Cancel stays usable), so it is looked
    // for among the windows when no modal box is open.
    if (!modal)
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<gui::ScaleDialog*>(window) && window->isVisible()) modal = window;
    // A window that was found but is hidden is left alone until a later tick sees it shown.
    if (!modal || !modal->isVisible()) return;
    busy_ = true;
    // The queued action holds a QPointer, so it does nothing if the window was destroyed before
    // the action ran, for example when the code under test closed it.
    QPointer<QWidget> target(modal);
    // The zero-delay single shot runs the action from the event loop after look has returned. A
    // box that the answer itself opens is therefore picked up by a later tick, not inside this
    // one.
    QTimer::singleShot(0, this, [this, target] {
        busy_ = false;
        if (!target) return;
        if (auto* box = qobject_cast<QMessageBox*>(target.data())) {
            // The box is recorded before it is answered, so its title, text and icon stay in boxes
            // whatever the reply does.
            boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            const auto reply = replies.find(box->windowTitle());
            if (reply == replies.end()) {
                // No reply is scripted for this title, so done(Ok) closes the box whichever
                // buttons it has.
                box->done(QMessageBox::Ok);
            } else if (auto* pressed = box->button(reply->second)) {
                // Clicking the button sends the same signals a user's click would, so code
                // connected to that button runs. done with the reply's code is the fallback when
                // the box has no such button.
                pressed->click();
            } else {
                box->done(reply->second);
            }
        } else if (auto* dialog = qobject_cast<gui::ScaleDialog*>(target.data())) {
            // Records which file the dialog asked about, read from its child label named
            // "file_name".
            dialog_files.push_back(dialog->findChild<QLabel*>("file_name")->text());
            if (answers.empty()) {
                // A dialog that finds no answer left is counted and skipped, so the run can still
                // reach its end and the test can fail on the count.
                ++unexpected_dialogs;
                dialog->skip_button->click();
            } else {
                // Answers are used first in, first out, one for each dialog shown. A dialog that
                // reopens after a refused scale takes the next answer.
                auto answer = answers.front();
                answers.pop_front();
                answer(dialog);
            }
        }
    });
}

std::function<void(gui::ScaleDialog*)> convert_detected(bool for_all) {
    return [for_all](gui::ScaleDialog* d) {
        // Chooses the detected scale and sets the "for all" tick before pressing Convert, so the
        // dialog reads both when the button acts.
        d->detected_radio->setChecked(true);
        d->for_all_box->setChecked(for_all);
        d->convert_button->click();
    };
}

std::function<void(gui::ScaleDialog*)> convert_with(const QString& typed, bool for_all) {
    return [typed, for_all](gui::ScaleDialog* d) {
        // The radio button is set and the text is put in directly with setText, so no key events
        // reach the entry.
        d->other_radio->setChecked(true);
        d->scale_entry->setText(typed);
        d->for_all_box->setChecked(for_all);
        d->convert_button->click();
    };
}

std::function<void(gui::ScaleDialog*)> type_scale(const QString& typed, bool for_all) {
    return [typed, for_all](gui::ScaleDialog* d) {
        // Select-all followed by Backspace empties the entry through key events. keyClicks then
        // types each character, so anything connected to editing fires as it would for a person.
        d->scale_entry->setFocus();
        d->scale_entry->selectAll();
        QTest::keyClick(d->scale_entry, Qt::Key_Backspace);
        QTest::keyClicks(d->scale_entry, typed);
        d->for_all_box->setChecked(for_all);
        d->convert_button->click();
    };
}

std::function<void(gui::ScaleDialog*)> skip(bool tick_for_all) {
    return [tick_for_all](gui::ScaleDialog* d) {
        // The tick is set before Skip is pressed, so the dialog reads it when the skip acts.
        d->for_all_box->setChecked(tick_for_all);
        d->skip_button->click();
    };
}

std::function<void(gui::ScaleDialog*)> close_window() {
    // Closes the dialog as its window's close control would, without pressing any of its buttons.
    return [](gui::ScaleDialog* d) { d->close(); };
}

// Each page gets the same unit square, drawn as one MoveTo row and four LineTo rows back to the
// origin. Pages are named Page-1 to Page-N. A ratio of "1" writes no page sheet, so the drawing
// records no scale; any other ratio is written as DrawingScale against a PageScale of 1, in
// millimetres.
std::filesystem::path tiny_vsdx(const std::filesystem::path& path, const std::string& ratio, int pages) {
    testsupport::VsdxSpec pkg;
    const std::string square =
        "<Shape ID='1' Type='Shape'><Cell N='PinX' V='2'/><Cell N='PinY' V='2'/>"
        "<Cell N='Width' V='1'/><Cell N='Height' V='1'/><Cell N='LocPinX' V='0.5'/><Cell N='LocPinY' V='0.5'/>"
        "<Section N='Geometry' IX='0'>"
        "<Row T='MoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
        "<Row T='LineTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='0'/></Row>"
        "<Row T='LineTo' IX='3'><Cell N='X' V='1'/><Cell N='Y' V='1'/></Row>"
        "<Row T='LineTo' IX='4'><Cell N='X' V='0'/><Cell N='Y' V='1'/></Row>"
        "<Row T='LineTo' IX='5'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
        "</Section></Shape>";
    for (int i = 1; i <= pages; ++i) {
        testsupport::PageSpec page;
        page.name = "Page-" + gui::whole_number(i);
        page.shapes_xml = square;
        if (ratio != "1")
            page.page_sheet_xml = "<Cell N='PageScale' V='1' U='MM'/><Cell N='DrawingScale' V='" + ratio + "' U='MM'/>";
        pkg.pages.push_back(page);
    }
    // The parent folders are created first, so callers may name a path inside folders that do not
    // exist yet.
    std::filesystem::create_directories(path.parent_path());
    testsupport::write_vsdx(path, pkg);
    return path;
}

// Polls every 20 ms. It returns true only when the run is no longer active and one of the three
// closing titles has been recorded, and false once the timeout has passed.
bool wait_for_run_end(gui::App& app, ModalScript& script, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout_ms) {
        if (!app.run_active() && (script.saw_box("Conversion complete") || script.saw_box("Conversion cancelled") ||
                                  script.saw_box("Report not saved"))) {
            QTest::qWait(30);  // lets the recorder close the box
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

// Splits the log's plain text at line breaks. A log that ends with a line break gives an empty
// last entry.
QStringList log_lines(const gui::App& app) { return app.log->toPlainText().split('\n'); }

// Compares column 1 of each row with the name and returns every column of the first row that
// matches.
QStringList result_row(const gui::App& app, const QString& file_name) {
    for (int i = 0; i < app.results->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = app.results->topLevelItem(i);
        if (item->text(1) != file_name) continue;
        QStringList texts;
        for (int c = 0; c < app.results->columnCount(); ++c) texts << item->text(c);
        return texts;
    }
    return {};
}

std::string read_text(const std::filesystem::path& path) {
    // Reads the file as raw bytes. A file that does not exist reads as an empty string, and the
    // tests use that to mean the file was never written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

QString q(const std::filesystem::path& path) { return gui::from_path(path); }

// The build's worker program, below the binary folder at apps/linaform-worker.
std::filesystem::path worker() { return testsupport::binary_dir() / "apps" / "linaform-worker"; }

std::filesystem::path wrapped_worker(const std::filesystem::path& dir, const std::string& body) {
    const auto path = dir / "worker.sh";
    std::filesystem::create_directories(dir);
    // The script runs body, then uses exec to replace the shell with the real worker, passing the
    // same arguments. The worker keeps the script's process id, and a kill of $$ inside body ends
    // the script before the worker starts.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\nexec '" << worker().string() << "' \"$@\"\n";
    // Read, write and execute for the owner only, so the window can start the script directly.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Scans /proc. Each entry's environ file holds NUL-separated NAME=value strings, and each string
// is compared whole with the wanted pair. On other systems the list is always empty.
std::vector<int> processes_with(const std::string& name, const std::string& value) {
    std::vector<int> found;
#ifdef __linux__
    const std::string wanted = name + "=" + value;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        // Only entries whose names are all digits are processes; other /proc entries are passed
        // over.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t at = 0;
        bool marked = false;
        // Stops at the first entry that matches. A process whose environ cannot be read gives an
        // empty string and is not marked.
        for (std::size_t end; !marked && (end = env.find('\0', at)) != std::string::npos; at = end + 1)
            marked = env.compare(at, end - at, wanted) == 0;
        const auto id = common::parse_int(pid);
        // The test process carries the mark too, because it exported it, so its own id is left
        // out.
        if (marked && id && *id != ::getpid()) found.push_back(int(*id));
    }
#endif
    return found;
}

std::vector<std::string> files_below(const std::filesystem::path& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    // Walks every level below dir. An error stops the walk and keeps what was found so far, so a
    // folder that does not exist gives an empty list.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_directory()) found.push_back(it->path().lexically_relative(dir).generic_string());
    std::sort(found.begin(), found.end());
    return found;
}
}  // namespace guitest
