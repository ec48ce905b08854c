// gui/app.cpp — the main window: its panels put together, the remembered choices, the log and
// closing while a run is under way.
#include "gui/app.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/run_state.hpp"
#include "gui/widgets.hpp"

namespace gui {
namespace {
// The title is turned into a QString with fromUtf8 in the constructor.
constexpr const char* TITLE = "Talvik Linaform  \u2014  Visio (.vsd / .vsdx) to AutoCAD (.dxf)";
}  // namespace

// The panels must exist before load_settings, which writes remembered values into their widgets;
// show_selection then reflects the result.
App::App(bool dnd_available) {
    setObjectName("main_window");
    setWindowTitle(QString::fromUtf8(TITLE));
    // Fits a 1366x768 screen, and a 1920x1080 one at 150 % (1280x720 in its own pixels), with a
    // title bar and a task bar; the file list and the log share what a larger window adds.
    resize(860, 640);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(BG));
    pal.setColor(QPalette::WindowText, QColor(TEXT));
    setPalette(pal);
    setAutoFillBackground(true);
    apply_icon(this);

    // The system dialogs are the defaults; tests replace these functions before pressing Browse.
    choose_folder = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start);
    };
    choose_files = [](QWidget* parent, const QString& title, const QString& start, const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, title, start, filter);
    };
    open_document = system_opener();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(build_header());
    auto* body = new QVBoxLayout;
    body->setContentsMargins(14, 0, 14, 10);
    body->setSpacing(0);
    root->addLayout(body, 1);
    add_selection_panel(body, dnd_available);
    add_output_panel(body);
    add_options_panel(body);
    add_run_panel(body);
    add_results_panel(body);
    install_shortcuts();

    setAcceptDrops(dnd_available);
    load_settings();
    show_selection();
    input_entry->setFocus(Qt::OtherFocusReason);
}

App::~App() {
    // The run's thread calls back into this window; it ends before the window does.
    if (run_ && run_->thread.joinable()) {
        // The cancel flag is set before the join so the run stops early instead of the destructor
        // waiting for the whole batch.
        run_->cancel = true;
        run_->thread.join();
    }
}

QString App::input_dir() const { return input_entry->text(); }
QString App::output_dir() const { return output_entry->text(); }
// Any state but the inch button counts as millimetres.
QString App::units_var() const { return in_radio->isChecked() ? "in" : "mm"; }
QString App::scale_mode() const { return custom_radio->isChecked() ? "custom" : "detected"; }
QString App::custom_scale() const { return custom_scale_entry->text(); }

// Each remembered value is checked before use: unknown units give mm, an unknown scale mode gives
// detected, and a missing checkbox key keeps the panel's default.
void App::load_settings() {
    QSettings settings(SETTINGS_ORG, SETTINGS_APP);
    last_input_folder = settings.value("input/folder").toString();
    remembered_output_ = settings.value("output/folder").toString();
    // A remembered folder is shown with the REMEMBERED origin, so a later selection's suggestion
    // may replace it.
    if (!remembered_output_.isEmpty()) set_output(remembered_output_, OutputOrigin::REMEMBERED);
    (settings.value("options/units").toString() == "in" ? in_radio : mm_radio)->setChecked(true);
    (settings.value("options/scale_mode").toString() == "custom" ? custom_radio : detected_radio)->setChecked(true);
    const QString own = settings.value("options/own_scale").toString();
    // An unusable stored scale leaves the field as the panel set it.
    if (usable_scale(own)) custom_scale_entry->setText(own);
    bool ok = false;
    const int jobs = settings.value("options/jobs").toInt(&ok);
    // Only a whole number within the spin box's range is taken; a stored value below its minimum
    // is ignored.
    if (ok && jobs >= jobs_spin->minimum() && jobs <= jobs_spin->maximum()) jobs_spin->setValue(jobs);
    if (settings.contains("input/recursive")) recursive_box->setChecked(settings.value("input/recursive").toBool());
    if (settings.contains("options/blocks")) blocks_box->setChecked(settings.value("options/blocks").toBool());
    backgrounds_box->setChecked(settings.value("options/separate_backgrounds", false).toBool());
    const QByteArray geometry = settings.value("window/geometry").toByteArray();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
}

void App::save_settings() const {
    QSettings settings(SETTINGS_ORG, SETTINGS_APP);
    settings.setValue("input/folder", last_input_folder);
    // The field's text is saved whatever its origin, trimmed.
    settings.setValue("output/folder", output_entry->text().trimmed());
    settings.setValue("options/units", units_var());
    settings.setValue("options/scale_mode", scale_mode());
    // An unusable typed scale is not saved, so the last usable one stays remembered.
    if (usable_scale(custom_scale())) settings.setValue("options/own_scale", custom_scale().trimmed());
    settings.setValue("options/jobs", jobs_spin->value());
    settings.setValue("input/recursive", recursive_box->isChecked());
    settings.setValue("options/blocks", blocks_box->isChecked());
    settings.setValue("options/separate_backgrounds", backgrounds_box->isChecked());
    settings.setValue("window/geometry", saveGeometry());
}

void App::log_line(const QString& text) {
    log->appendPlainText(text);
    // Appending does not scroll by itself; the bar is moved to its end so the newest line stays in
    // view.
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    log->viewport()->update();
}

void App::closeEvent(QCloseEvent* event) {
    // While a run is active, every close request is refused here; the window closes later or not
    // at all.
    if (run_active_) {
        event->ignore();
        // A close request while already stopping returns without asking again.
        if (close_after_run_) return;  // already stopping
        const auto reply = QMessageBox::question(
            this, "Stop the conversion?",
            "A conversion is running. Stop it and close Talvik Linaform?\n\n"
            "Files already converted are kept; the files being converted are not written.",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // The run may end while the question is open, so run_active_ is read again; if it ended
        // and the answer was Yes, close() is called afresh because this event was already ignored.
        if (reply != QMessageBox::Yes || !run_active_) {
            if (!run_active_ && reply == QMessageBox::Yes) close();
            return;
        }
        // Set before cancel_run so that further close requests return at once.
        close_after_run_ = true;
        cancel_run();
        return;
    }
    // Settings are written only when the window really closes.
    save_settings();
    QWidget::closeEvent(event);
}
}  // namespace gui
