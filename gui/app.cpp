// gui/app.cpp — the main window and the conversion run behind "Convert now".
#include "gui/app.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QPointer>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QProcess>
#include <QProgressBar>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <string_view>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "engine/engine.hpp"
#include "engine/output_plan.hpp"
#include "engine/run.hpp"
#include "gui/about.hpp"
#include "gui/selection.hpp"
#include "gui/style.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace gui {
namespace {
constexpr const char* TITLE = "Talvik Linaform  \u2014  Visio (.vsd / .vsdx) to AutoCAD (.dxf)";
constexpr const char* USER_GUIDE = "Talvik-Linaform-User-Manual.docx";
constexpr const char* WRITE_PROBE = ".linaform-write-test";

#ifndef LINAFORM_VERSION
#define LINAFORM_VERSION "unknown"
#endif

QString qstr(const std::string& utf8) { return QString::fromStdString(utf8); }

QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const char* color,
               const char* background = BG) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QString("color: %1; background: %2;").arg(color, background));
    return label;
}

QLabel* make_heading(QWidget* parent, const QString& text) { return make_label(parent, text, ui_font(10, true), BLUE_DARK); }

QLineEdit* make_entry(QWidget* parent) {
    auto* entry = new QLineEdit(parent);
    entry->setFont(default_font());
    entry->setStyleSheet(entry_style());
    // Dropped files belong to the window, not to the text of an entry.
    entry->setAcceptDrops(false);
    return entry;
}

QRadioButton* make_radio(QWidget* parent, const QString& text) {
    auto* radio = new QRadioButton(text, parent);
    radio->setFont(ui_font(9));
    radio->setStyleSheet(QString("QRadioButton { color: %1; background: %2; }").arg(TEXT, PANEL));
    return radio;
}

QGroupBox* make_frame(QWidget* parent, const QString& title) {
    auto* frame = new QGroupBox(title, parent);
    frame->setFont(ui_font(9, true));
    frame->setStyleSheet(QString("QGroupBox { background: %1; border: 1px solid %2; margin-top: 0.7em;"
                                 " padding: 10px 8px 4px 8px; }"
                                 "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px;"
                                 " color: %3; background: %1; }")
                             .arg(PANEL, BORDER, BLUE_DARK));
    return frame;
}

// What a person calls each kind of Visio file in the selection list.
QString kind_of(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "vsd") return "Visio drawing (2003-2010)";
    if (ext == "vsdm") return "Visio drawing with macros";
    if (ext == "vstx") return "Visio template";
    if (ext == "vstm") return "Visio template with macros";
    if (ext == "vsdx") return "Visio drawing";
    return "other file";
}

// "1:05", "12:30", "1:02:03": minutes and seconds, hours when there are any.
QString clock_text(long long seconds) {
    auto two = [](long long n) { return QString::fromStdString((n < 10 ? "0" : "") + whole_number(n)); };
    const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0) return qstr(whole_number(h)) + ":" + two(m) + ":" + two(s);
    return qstr(whole_number(m)) + ":" + two(s);
}

// A failure as people read it: the worker's line "error: <message>" names no kind worth showing;
// the other kinds ("file error", "out of memory", "internal error") stay.
std::string plain_reason(const std::string& line) {
    constexpr std::string_view generic = "error: ";
    return line.starts_with(generic) ? line.substr(generic.size()) : line;
}

// The default number of files converted at once: one per core.
int default_jobs() { return std::max(1, int(std::thread::hardware_concurrency())); }
}  // namespace

// What one run shares between the window and its background thread. Lives as long as either.
struct App::RunState {
    std::thread thread;
    std::atomic<bool> cancel{false};
    QElapsedTimer clock;
    QTimer ticker;
    long long total = 0, started = 0, finished = 0;
    QString current;
};
App::App(bool dnd_available) {
    setObjectName("main_window");
    setWindowTitle(QString::fromUtf8(TITLE));
    resize(820, 820);
    setMinimumSize(720, 700);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(BG));
    pal.setColor(QPalette::WindowText, QColor(TEXT));
    setPalette(pal);
    setAutoFillBackground(true);
    apply_icon(this);

    choose_folder = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start);
    };
    choose_files = [](QWidget* parent, const QString& title, const QString& start, const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, title, start, filter);
    };
    open_document = [this](const QString& document) {
#ifdef _WIN32
        try {
            platform::open_with_system(document.toStdString());
            return true;
        } catch (const std::exception&) {
            return false;
        }
#else
#ifdef __APPLE__
        const QString opener = "open";
#else
        const QString opener = "xdg-open";
#endif
        // The opener reports a document it cannot show only through its exit status.
        auto* process = new QProcess;
        QPointer<App> window(this);
        QObject::connect(process, &QProcess::finished, process, [process, window](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            if (window && (status != QProcess::NormalExit || code != 0))
                window->open_failed(process->arguments().value(0), "the system has no program for this kind of document");
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, window](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            process->deleteLater();
            if (window) window->open_failed(process->arguments().value(0), "the system's opener (" + process->program() + ") could not be started");
        });
        process->start(opener, {document});
        return true;
#endif
    };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header bar.
    auto* header = new QFrame(this);
    header->setObjectName("header");
    header->setStyleSheet(QString("QFrame#header { background: %1; border: 1px solid %2; }").arg(PANEL, BORDER));
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(14, 8, 14, 8);
    header_row->setSpacing(0);
    header_row->addWidget(make_label(header, "Talvik Linaform", ui_font(14, true), BLUE_DARK, PANEL));
    header_row->addSpacing(10);
    header_row->addWidget(make_label(header, QString::fromUtf8("Visio (.vsd / .vsdx)  \u2192  AutoCAD (.dxf)"), ui_font(9), DIM, PANEL));
    header_row->addStretch(1);
    ButtonLook small;
    small.pad_x = 10;
    small.pad_y = 3;
    guide_btn = button(header, "User &guide", [this] { open_user_guide(); }, "normal", small);
    guide_btn->setToolTip("Open the user guide (F1)");
    about_btn = button(header, "Abou&t", [this] { show_about(); }, "normal", small);
    header_row->addWidget(guide_btn);
    header_row->addSpacing(6);
    header_row->addWidget(about_btn);
    root->addWidget(header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(14, 0, 14, 5);
    body->setSpacing(0);
    root->addLayout(body, 1);

    // Step 1.
    body->addSpacing(12);
    auto* step1 = make_heading(this, "Step &1 - Choose Visio files to convert (.vsd, .vsdx, .vsdm, .vstx, .vstm):");
    body->addWidget(step1);
    body->addSpacing(5);
    auto* in_row = new QHBoxLayout;
    in_row->setSpacing(8);
    input_entry = make_entry(this);
    input_entry->setPlaceholderText("Type a folder or file and press Enter, or use the buttons");
    step1->setBuddy(input_entry);
    connect(input_entry, &QLineEdit::returnPressed, this, [this] { apply_typed_input(); });
    in_row->addWidget(input_entry, 1);
    in_row->addWidget(button(this, "&Browse folder...", [this] { pick_input_folder(); }, "blue"));
    auto* add_btn = button(this, "&Add files...", [this] { pick_input_files(); }, "blue");
    add_btn->setToolTip("Add Visio files to the selection (Ctrl+O)");
    in_row->addWidget(add_btn);
    body->addLayout(in_row);
    body->addSpacing(6);
    recursive_box = new QCheckBox("Include sub-&folders", this);
    recursive_box->setFont(ui_font(9));
    recursive_box->setChecked(true);
    body->addWidget(recursive_box);
    body->addSpacing(6);

    // Drop box.
    drop = new QLabel(dnd_available ? "...or drag a folder or one/many Visio files onto this box"
                                    : "(drag-and-drop unavailable - use the buttons above)",
                      this);
    drop->setObjectName("drop");
    drop->setFont(ui_font(9));
    drop->setAlignment(Qt::AlignCenter);
    drop->setStyleSheet(QString("QLabel#drop { background: #eeedf7; color: %1; border: 1px solid %2; }").arg(BLUE_DARK, BLUE));
    drop->setFixedHeight(QFontMetrics(drop->font()).lineSpacing() * 2 + 2);
    body->addWidget(drop);
    body->addSpacing(5);

    // The selection: a list with remove and clear.
    auto* list_row = new QHBoxLayout;
    list_row->setSpacing(8);
    file_list = new QTreeWidget(this);
    file_list->setObjectName("file_list");
    file_list->setColumnCount(3);
    file_list->setHeaderLabels({"Name", "Kind", "Folder"});
    file_list->setRootIsDecorated(false);
    file_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    file_list->setAcceptDrops(false);
    file_list->setFont(ui_font(9));
    file_list->setStyleSheet(QString("QTreeWidget { color: %1; background: %2; border: 1px solid %3; }").arg(TEXT, PANEL, BORDER));
    file_list->header()->setStretchLastSection(true);
    file_list->setColumnWidth(0, 220);
    file_list->setColumnWidth(1, 170);
    file_list->setFixedHeight(QFontMetrics(file_list->font()).lineSpacing() * 6 + 12);
    list_row->addWidget(file_list, 1);
    auto* list_buttons = new QVBoxLayout;
    remove_btn = button(this, "&Remove", [this] { remove_selected_files(); });
    remove_btn->setToolTip("Remove the highlighted files from the selection (Delete)");
    clear_btn = button(this, "C&lear", [this] { clear_files(); });
    clear_btn->setToolTip("Remove every file from the selection");
    list_buttons->addWidget(remove_btn);
    list_buttons->addWidget(clear_btn);
    list_buttons->addStretch(1);
    list_row->addLayout(list_buttons);
    body->addLayout(list_row);
    auto* delete_key = new QShortcut(QKeySequence::Delete, file_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(delete_key, &QShortcut::activated, this, [this] { remove_selected_files(); });
    connect(file_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        remove_btn->setEnabled(!file_list->selectedItems().isEmpty());
    });
    body->addSpacing(3);
    file_count_lbl = make_label(this, "No files selected yet.", ui_font(9), DIM);
    body->addWidget(file_count_lbl);

    // Step 2.
    body->addSpacing(5);
    auto* step2 = make_heading(this, "Step &2 - Output folder for the .dxf files:");
    body->addWidget(step2);
    body->addSpacing(5);
    auto* out_row = new QHBoxLayout;
    out_row->setSpacing(12);
    output_entry = make_entry(this);
    step2->setBuddy(output_entry);
    out_row->addWidget(output_entry, 1);
    out_row->addWidget(button(this, "Bro&wse...", [this] { pick_output(); }, "blue"));
    body->addLayout(out_row);
    body->addSpacing(10);

    // Options.
    auto* options = new QHBoxLayout;
    options->setSpacing(10);
    auto* units = make_frame(this, "Step 3 - Output units");
    auto* units_box = new QVBoxLayout(units);
    mm_radio = make_radio(units, "&Millimetres (default)");
    in_radio = make_radio(units, "&Inches");
    mm_radio->setChecked(true);
    units_box->addWidget(mm_radio);
    units_box->addWidget(in_radio);
    units_box->addStretch(1);
    auto* units_group = new QButtonGroup(this);
    units_group->addButton(mm_radio);
    units_group->addButton(in_radio);
    options->addWidget(units);

    auto* scale = make_frame(this, "Step 4 - Drawing scale");
    auto* scale_box = new QVBoxLayout(scale);
    detected_radio = make_radio(scale, "Use the scale &detected in each drawing (confirm per file)");
    custom_radio = make_radio(scale, "Apply my &own scale  1 :");
    detected_radio->setChecked(true);
    custom_scale_entry = make_entry(scale);
    custom_scale_entry->setText("1");
    custom_scale_entry->setToolTip("A number such as 50, or 1:50");
    custom_scale_entry->setFixedWidth(QFontMetrics(default_font()).horizontalAdvance('0') * 8 + 12);
    // Typing a scale means choosing it.
    connect(custom_scale_entry, &QLineEdit::textEdited, custom_radio, [this] { custom_radio->setChecked(true); });
    scale_box->addWidget(detected_radio);
    auto* custom_row = new QHBoxLayout;
    custom_row->addWidget(custom_radio);
    custom_row->addWidget(custom_scale_entry);
    custom_row->addStretch(1);
    scale_box->addLayout(custom_row);
    scale_box->addStretch(1);
    auto* scale_group = new QButtonGroup(this);
    scale_group->addButton(detected_radio);
    scale_group->addButton(custom_radio);
    options->addWidget(scale, 1);

    auto* speed = make_frame(this, "Speed");
    auto* speed_box = new QVBoxLayout(speed);
    auto* jobs_label = make_label(speed, "Files converted at &once:", ui_font(9), TEXT, PANEL);
    jobs_spin = new QSpinBox(speed);
    jobs_spin->setRange(1, 64);
    jobs_spin->setValue(default_jobs());
    jobs_spin->setFont(ui_font(9));
    jobs_spin->setToolTip("How many files are converted at the same time (default: one per processor core)");
    jobs_label->setBuddy(jobs_spin);
    speed_box->addWidget(jobs_label);
    speed_box->addWidget(jobs_spin, 0, Qt::AlignLeft);
    speed_box->addStretch(1);
    options->addWidget(speed);

    auto* cad = make_frame(this, "CAD output");
    auto* cad_box = new QVBoxLayout(cad);
    blocks_box = new QCheckBox("Repeated &symbols as blocks", cad);
    blocks_box->setFont(ui_font(9));
    blocks_box->setChecked(true);
    blocks_box->setToolTip("Each repeated Visio symbol becomes one block inserted many times, its shape data as "
                           "attributes;\nunchecked: loose lines, arcs and fills");
    cad_box->addWidget(blocks_box);
    cad_box->addStretch(1);
    options->addWidget(cad);
    body->addLayout(options);
    body->addSpacing(10);

    // Convert now and Cancel.
    auto* run_row = new QHBoxLayout;
    run_row->setSpacing(10);
    convert_btn = button(this, "&Convert now", [this] { run_conversion(); }, "primary");
    convert_btn->setToolTip("Convert the selected files (Ctrl+Enter)");
    convert_btn->setMinimumHeight(QFontMetrics(convert_btn->font()).lineSpacing() * 2 + 10);
    cancel_btn = button(this, "Cancel", [this] { cancel_run(); });
    cancel_btn->setToolTip("Stop the run (Esc); files already converted are kept");
    cancel_btn->setMinimumHeight(convert_btn->minimumHeight());
    cancel_btn->setEnabled(false);
    run_row->addWidget(convert_btn, 1);
    run_row->addWidget(cancel_btn);
    body->addLayout(run_row);
    body->addSpacing(8);

    progress = new QProgressBar(this);
    progress->setObjectName("progress");
    progress->setRange(0, 1);
    progress->setValue(0);
    progress->setTextVisible(true);
    progress->setFormat("");
    progress->setFont(ui_font(9));
    body->addWidget(progress);
    body->addSpacing(3);
    progress_lbl = make_label(this, " ", ui_font(9), DIM);
    progress_lbl->setObjectName("progress_text");
    body->addWidget(progress_lbl);
    body->addSpacing(6);

    // Log.
    body->addWidget(make_label(this, "Progress / results:", ui_font(9), DIM));
    log = new QPlainTextEdit(this);
    log->setReadOnly(true);
    log->setAcceptDrops(false);
    log->setFont(mono_font());
    log->setStyleSheet(QString("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; }").arg(TEXT, PANEL, BORDER));
    log->setMinimumHeight(QFontMetrics(log->font()).lineSpacing() * 6);
    body->addSpacing(2);
    body->addWidget(log, 1);

    // Footer.
    auto* footer = new QFrame(this);
    footer->setObjectName("footer");
    footer->setStyleSheet(QString("QFrame#footer { background: %1; border: 1px solid %2; }").arg(PANEL, BORDER));
    auto* footer_row = new QHBoxLayout(footer);
    footer_row->setContentsMargins(14, 4, 14, 4);
    footer_row->addStretch(1);
    about_link = new QLabel(QString("<a href=\"about\" style=\"color: %1;\">About</a>").arg(BLUE), footer);
    about_link->setFont(ui_font(8, false, true));
    about_link->setCursor(Qt::PointingHandCursor);
    about_link->setStyleSheet(QString("background: %1;").arg(PANEL));
    connect(about_link, &QLabel::linkActivated, this, [this] { show_about(); });
    footer_row->addWidget(about_link);
    root->addWidget(footer);

    // Keys that work anywhere in the window.
    auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* s = new QShortcut(keys, this);
        connect(s, &QShortcut::activated, this, [action] { action(); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { pick_input_files(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { run_conversion(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { run_conversion(); });
    shortcut(QKeySequence(Qt::Key_F1), [this] { open_user_guide(); });
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (run_active_) cancel_run();
    });

    setAcceptDrops(dnd_available);
    load_settings();
    show_selection();
    input_entry->setFocus(Qt::OtherFocusReason);
}

App::~App() {
    // The run's thread calls back into this window; it ends before the window does.
    if (run_ && run_->thread.joinable()) {
        run_->cancel = true;
        run_->thread.join();
    }
}

QString App::input_dir() const { return input_entry->text(); }
QString App::output_dir() const { return output_entry->text(); }
QString App::units_var() const { return in_radio->isChecked() ? "in" : "mm"; }
QString App::scale_mode() const { return custom_radio->isChecked() ? "custom" : "detected"; }
QString App::custom_scale() const { return custom_scale_entry->text(); }

// ---- Remembered choices ----------------------------------------------------------------------

void App::load_settings() {
    QSettings settings(SETTINGS_ORG, SETTINGS_APP);
    last_input_folder = settings.value("input/folder").toString();
    output_entry->setText(settings.value("output/folder").toString());
    (settings.value("options/units").toString() == "in" ? in_radio : mm_radio)->setChecked(true);
    (settings.value("options/scale_mode").toString() == "custom" ? custom_radio : detected_radio)->setChecked(true);
    const QString own = settings.value("options/own_scale").toString();
    if (usable_scale(own)) custom_scale_entry->setText(own);
    bool ok = false;
    const int jobs = settings.value("options/jobs").toInt(&ok);
    if (ok && jobs >= jobs_spin->minimum() && jobs <= jobs_spin->maximum()) jobs_spin->setValue(jobs);
    if (settings.contains("input/recursive")) recursive_box->setChecked(settings.value("input/recursive").toBool());
    if (settings.contains("options/blocks")) blocks_box->setChecked(settings.value("options/blocks").toBool());
    const QByteArray geometry = settings.value("window/geometry").toByteArray();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
}

void App::save_settings() const {
    QSettings settings(SETTINGS_ORG, SETTINGS_APP);
    settings.setValue("input/folder", last_input_folder);
    settings.setValue("output/folder", output_entry->text().trimmed());
    settings.setValue("options/units", units_var());
    settings.setValue("options/scale_mode", scale_mode());
    if (usable_scale(custom_scale())) settings.setValue("options/own_scale", custom_scale().trimmed());
    settings.setValue("options/jobs", jobs_spin->value());
    settings.setValue("input/recursive", recursive_box->isChecked());
    settings.setValue("options/blocks", blocks_box->isChecked());
    settings.setValue("window/geometry", saveGeometry());
}

// ---- The selection ---------------------------------------------------------------------------

void App::set_files(const QStringList& files, const QString& from_dir) {
    input_paths = sorted_unique(files);
    if (!from_dir.isEmpty()) {
        roots_.clear();
        for (const QString& f : input_paths) roots_[f] = from_dir;
    }
    for (auto it = roots_.begin(); it != roots_.end();) it = input_paths.contains(it.key()) ? std::next(it) : roots_.erase(it);
    if (!from_dir.isEmpty()) {
        input_entry->setText(from_dir);
        last_input_folder = from_dir;
        if (output_entry->text().isEmpty()) output_entry->setText(from_path(to_path(from_dir) / "converted_dxf"));
    } else if (!input_paths.isEmpty()) {
        const QString first_dir = from_path(to_path(input_paths.front()).parent_path());
        last_input_folder = first_dir;
        input_entry->setText(input_paths.size() == 1 ? input_paths.front()
                                                     : qstr(whole_number(input_paths.size())) +
                                                           " files selected (in " + first_dir + ")");
        if (output_entry->text().isEmpty()) output_entry->setText(from_path(to_path(first_dir) / "converted_dxf"));
    }
    show_selection();
}

void App::show_selection() {
    file_list->clear();
    for (const QString& path : input_paths) {
        const QFileInfo info(path);
        auto* item = new QTreeWidgetItem(file_list, {info.fileName(), kind_of(path), QDir::toNativeSeparators(info.path())});
        item->setData(0, Qt::UserRole, path);
        item->setToolTip(0, QDir::toNativeSeparators(path));
    }
    file_count_lbl->setText(input_paths.isEmpty() ? QString("No files selected yet.") : selection_label(input_paths));
    remove_btn->setEnabled(!file_list->selectedItems().isEmpty());
    clear_btn->setEnabled(!input_paths.isEmpty());
}

void App::remove_selected_files() {
    QStringList gone;
    for (const QTreeWidgetItem* item : file_list->selectedItems()) gone << item->data(0, Qt::UserRole).toString();
    if (gone.isEmpty()) return;
    QStringList kept;
    for (const QString& path : input_paths)
        if (!gone.contains(path)) kept << path;
    input_paths = kept;
    // The field showed what was chosen; after an edit the list is the selection.
    input_entry->setText(input_paths.isEmpty() ? QString()
                         : input_paths.size() == 1
                             ? input_paths.front()
                             : qstr(whole_number(input_paths.size())) + " files selected (in " +
                                   from_path(to_path(input_paths.front()).parent_path()) + ")");
    show_selection();
}

void App::clear_files() {
    input_paths.clear();
    input_entry->clear();
    show_selection();
}

void App::apply_typed_input() {
    const QString typed = input_entry->text().trimmed();
    if (typed.isEmpty()) return;
    const auto path = to_path(typed);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        const QStringList files = collect_from_paths({typed}, recursive_box->isChecked());
        if (files.isEmpty()) {
            QMessageBox::warning(this, "No Visio files", "The folder holds no Visio files:\n" + typed);
            return;
        }
        set_files(files, typed);
    } else if (std::filesystem::is_regular_file(path, ec) && is_visio_name(typed)) {
        set_files({typed});
    } else if (std::filesystem::exists(path, ec)) {
        QMessageBox::warning(this, "Not a Visio file", "This is not a Visio file or folder:\n" + typed);
    } else {
        QMessageBox::warning(this, "Not found", "There is no file or folder at:\n" + typed);
    }
}

void App::on_drop(const QStringList& paths) {
    // Each dropped folder is the root of the files found in it, for their output sub-folders.
    QStringList files;
    QHash<QString, QString> roots;
    for (const QString& raw : paths) {
        const QString path = clean_path(raw);
        const QStringList found = collect_from_paths({path}, recursive_box->isChecked());
        std::error_code ec;
        if (std::filesystem::is_directory(to_path(path), ec))
            for (const QString& f : found) roots[f] = path;
        files += found;
    }
    if (files.isEmpty()) {
        QMessageBox::warning(this, "No Visio files", "No Visio files found in what you dropped.");
        return;
    }
    QString from_dir;
    if (paths.size() == 1) {
        const QString only = clean_path(paths.front());
        std::error_code ec;
        if (std::filesystem::is_directory(to_path(only), ec)) from_dir = only;
    }
    roots_ = roots;
    set_files(files, from_dir);
}

void App::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void App::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile());
    event->acceptProposedAction();
    on_drop(paths);
}

void App::pick_input_folder() {
    const QString folder = choose_folder(this, "Select a folder of Visio files", last_input_folder);
    if (folder.isEmpty()) return;
    set_files(collect_from_paths({folder}, recursive_box->isChecked()), folder);
}

void App::pick_input_files() {
    const QStringList chosen = choose_files(this, "Select one or more Visio files", last_input_folder, VISIO_FILE_FILTER);
    if (chosen.isEmpty()) return;
    set_files(chosen + input_paths);
}

void App::pick_output() {
    const QString start = output_entry->text().trimmed().isEmpty() ? last_input_folder : output_entry->text().trimmed();
    const QString folder = choose_folder(this, "Select the output folder for .dxf files", start);
    if (!folder.isEmpty()) output_entry->setText(folder);
}

void App::open_user_guide() {
    const auto path = resource_dir() / USER_GUIDE;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        open_failed(from_path(path), "the file is missing");
        return;
    }
    if (!open_document(from_path(path))) open_failed(from_path(path), "the system cannot open it");
}

void App::open_failed(const QString& document, const QString& reason) {
    const QString guide = from_path(resource_dir() / USER_GUIDE);
    const bool is_guide = document == guide;
    QMessageBox box(QMessageBox::Warning, is_guide ? "User guide" : "Could not open",
                    (is_guide ? "Could not open the user guide: " + reason + ".\n\nYou find it here:\n"
                              : "Could not open this folder or document: " + reason + ".\n\n") +
                        QDir::toNativeSeparators(document),
                    QMessageBox::Ok, this);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

QDialog* App::show_about() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName("about_dialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle("About Talvik Linaform");
    dialog->setStyleSheet(QString("QDialog { background: %1; }").arg(BG));
    apply_icon(dialog);
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(30, 18, 30, 16);
    box->setSpacing(0);
    auto centred = [&](QWidget* w) { box->addWidget(w, 0, Qt::AlignHCenter); };
    centred(make_label(dialog, "Talvik Linaform", ui_font(16, true), BLUE_DARK));
    centred(make_label(dialog, "Visio (.vsd / .vsdx) to AutoCAD (.dxf)", ui_font(9), DIM));
    box->addSpacing(4);
    auto* version = make_label(dialog, QString("Version ") + LINAFORM_VERSION, ui_font(9), DIM);
    version->setObjectName("version");
    centred(version);
    box->addSpacing(10 + 8);
    centred(make_label(dialog, "Support", ui_font(9), DIM));
    auto link = [&](const QString& shown, const QString& target) {
        auto* label = new QLabel(QString("<a href=\"%1\" style=\"color: %2;\">%3</a>").arg(target, BLUE, shown), dialog);
        label->setFont(ui_font(9, false, true));
        label->setCursor(Qt::PointingHandCursor);
        connect(label, &QLabel::linkActivated, dialog, [](const QString& address) {
            try {
                platform::open_with_system(address.toStdString());
            } catch (const std::exception&) {
                // Without a mail program or browser the address stays readable in the dialog.
            }
        });
        box->addSpacing(4);
        centred(label);
        return label;
    };
    link(SUPPORT_EMAIL, QString("mailto:") + SUPPORT_EMAIL)->setObjectName("support_link");
    link(WEB_SITE, WEB_SITE)->setObjectName("web_link");
    box->addSpacing(14);
    auto* close = button(dialog, "Close", [dialog] { dialog->close(); });
    close->setDefault(true);
    centred(close);
    box->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

    dialog->adjustSize();
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const int x = origin.x() + std::max(0, (width() - dialog->sizeHint().width()) / 2);
    dialog->move(x, origin.y() + 80);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    close->setFocus();
    return dialog;
}

void App::log_line(const QString& text) {
    log->appendPlainText(text);
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    log->viewport()->update();
}

// ---- Checks before a run ---------------------------------------------------------------------

bool App::checked_inputs(QStringList& files, std::filesystem::path& out_dir, std::optional<double>& own_scale) {
    namespace fs = std::filesystem;
    files = input_paths;
    if (files.isEmpty()) {
        const QString typed = input_entry->text().trimmed();
        if (typed.isEmpty()) {
            QMessageBox::critical(this, "No files", "Choose a folder or add Visio files first.");
            return false;
        }
        const fs::path path = to_path(typed);
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            files = sorted_unique(collect_from_paths({typed}, recursive_box->isChecked()));
            for (const QString& f : files) roots_[f] = typed;
            if (files.isEmpty()) {
                QMessageBox::critical(this, "No Visio files",
                                      "The folder holds no Visio files (.vsd, .vsdx, .vsdm, .vstx, .vstm)" +
                                          QString(recursive_box->isChecked() ? "" : " directly") + ":\n" + typed);
                return false;
            }
        } else if (fs::is_regular_file(path, ec) && is_visio_name(typed)) {
            files = {typed};
        } else if (!fs::exists(path, ec)) {
            QMessageBox::critical(this, "Input folder not found", "There is no folder at:\n" + typed);
            return false;
        } else {
            QMessageBox::critical(this, "No files", "Choose a folder or add Visio files first.");
            return false;
        }
    }

    if (custom_radio->isChecked()) {
        own_scale = usable_scale(custom_scale());
        if (!own_scale) {
            QMessageBox::critical(this, "Invalid scale", scale_problem(custom_scale()));
            custom_scale_entry->setFocus();
            return false;
        }
    }

    const QString out = output_entry->text().trimmed();
    if (out.isEmpty()) {
        QMessageBox::critical(this, "No output folder", "Choose an output folder.");
        return false;
    }
    out_dir = to_path(out);
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec || !fs::is_directory(out_dir)) {
        QMessageBox::critical(this, "Output folder",
                              "Could not create the output folder:\n" + out + "\n" + qstr(ec ? ec.message() : "a file has that name"));
        return false;
    }
    // A folder may exist and still refuse new files (read-only, a full disk, a network share
    // without rights): find out now, not after every file was converted.
    try {
        platform::write_file_atomically(out_dir / WRITE_PROBE, "test");
        fs::remove(out_dir / WRITE_PROBE);
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove(out_dir / WRITE_PROBE, ignored);
        QMessageBox::critical(this, "Output folder",
                              "Files cannot be written into the output folder:\n" + out + "\n" + qstr(e.what()));
        return false;
    }
    return true;
}

// ---- The run ---------------------------------------------------------------------------------

void App::set_running(bool running) {
    run_active_ = running;
    convert_btn->setEnabled(!running);
    convert_btn->setText(running ? "Converting..." : "&Convert now");
    cancel_btn->setEnabled(running);
    cancel_btn->setText("Cancel");
}

void App::run_conversion() {
    if (run_active_) return;
    QStringList files;
    std::filesystem::path out_dir;
    std::optional<double> own_scale;
    if (!checked_inputs(files, out_dir, own_scale)) return;
    save_settings();

    std::vector<engine::RunInput> inputs;
    for (const QString& f : files) {
        std::filesystem::path dir = out_dir;
        // A file found in a sub-folder of the chosen folder writes into the same sub-folder.
        if (const QString root = roots_.value(f); !root.isEmpty()) {
            const auto relative = to_path(f).parent_path().lexically_relative(to_path(root));
            if (!relative.empty() && relative != "." && *relative.begin() != "..") dir /= relative;
        }
        inputs.push_back({to_path(f), dir});
    }

    engine::RunOptions options;
    options.units = units_var().toStdString();
    options.jobs = jobs_spin->value();
    options.blocks = blocks_box->isChecked();
    options.worker = worker_program;
    options.scale_mode = own_scale ? engine::ScaleMode::FIXED : engine::ScaleMode::DETECTED;
    options.scale = own_scale.value_or(1.0);

    auto run = std::make_shared<RunState>();
    run_ = run;
    run->total = static_cast<long long>(inputs.size());
    set_running(true);
    log->clear();
    progress->setRange(0, int(inputs.size()));
    progress->setValue(0);
    progress->setFormat("%v of %m files");
    progress_lbl->setText(own_scale ? "Starting..." : "Reading the scales recorded in the drawings...");
    run->clock.start();
    connect(&run->ticker, &QTimer::timeout, this, [this] { tick_progress(); });
    run->ticker.start(500);

    run->thread = std::thread([this, run, inputs, options, out_dir] {
        std::vector<std::string> entries(inputs.size());
        engine::RunCallbacks callbacks;
        callbacks.cancelled = [run] { return run->cancel.load(); };
        // "For all" lasts for this run only; with the detected scale it means each file's own.
        std::optional<ScaleAnswer> for_all;
        callbacks.ask_scale = [&](const engine::ScaleQuestion& question) -> std::optional<double> {
            if (for_all) return for_all->detected ? question.detected.ratio : for_all->scale;
            const ScaleAnswer answer = ask_scale(from_path(question.file.filename()), question.detected);
            if (answer.use_for_all && answer.scale) for_all = answer;
            return answer.scale;
        };
        callbacks.started = [&](const engine::FileStart& start) {
            const QString name = from_path(inputs[start.index].file.filename());
            QString line = "Converting: " + name + "  (scale factor " + qstr(common::general(start.scale.value_or(1.0))) + ")";
            if (start.out_dir != inputs[start.index].out_dir)
                line += "\n   (an earlier file has the same name: writing into the sub-folder " +
                        from_path(start.out_dir.filename()) + ")";
            const long long k = static_cast<long long>(start.k);
            post([this, run, name, line, k] {
                run->started = std::max(run->started, k);
                run->current = name;
                log_line(line);
                tick_progress();
            });
        };
        callbacks.finished = [&](const engine::FileResult& result) {
            const QString name = from_path(result.file.filename());
            const std::string plain = name.toStdString();
            const std::string scale = common::general(result.scale.value_or(1.0));
            QString line;
            switch (result.status) {
            case engine::FileStatus::SKIPPED:
                line = "Skipped: " + name;
                break;
            case engine::FileStatus::CANCELLED:
                line = "Cancelled: " + name + " (not written)";
                break;
            case engine::FileStatus::FAILED:
                line = "FAILED: " + name + ": " + qstr(plain_reason(result.error_line));
                entries[result.index] = "=== " + plain + " ===\nFAILED: " + plain_reason(result.error_line) + "\n  (converting " +
                                        from_path(result.file).toStdString() + " into " +
                                        from_path(result.out_dir).toStdString() + ", units " + options.units +
                                        ", scale factor " + scale + ")";
                break;
            case engine::FileStatus::CONVERTED: {
                std::string where;
                if (result.out_dir != out_dir)
                    where = " in " + from_path(result.out_dir.lexically_relative(out_dir)).toStdString();
                line = "Done: " + name + " -> " + qstr(whole_number(result.dxf_count)) + " DXF" + qstr(where) + "  (" +
                       qstr(whole_number(result.clean)) + " shapes, " + qstr(whole_number(result.images)) + " images, " +
                       qstr(whole_number(result.review)) + " review)";
                entries[result.index] = "=== " + plain + " -> " + whole_number(result.dxf_count) + " DXF" + where +
                                        " ===\n  shapes=" + whole_number(result.clean) +
                                        " images=" + whole_number(result.images) + " review=" + whole_number(result.review) +
                                        " errors=" + whole_number(result.errors) + " scale_factor=" + scale;
                break;
            }
            }
            post([this, run, line] {
                ++run->finished;
                log_line(line);
                tick_progress();
            });
        };

        const engine::RunTotals totals = engine::run_conversions(inputs, options, callbacks);

        // The report lists the files in the order of the selection, whatever order they ended in.
        std::string report;
        for (const std::string& entry : entries)
            if (!entry.empty()) report += (report.empty() ? "" : "\n") + entry;
        QString report_failure;
        if (!totals.cancelled || !report.empty()) {
            try {
                platform::write_file_atomically(out_dir / "conversion_report.txt", report);
            } catch (const std::exception& e) {
                report_failure = qstr(e.what());
            }
        }
        RunCounts counts;
        counts.converted = totals.ok;
        counts.failed = totals.failed;
        counts.skipped = totals.skipped;
        counts.dxf_written = totals.dxf_written;
        counts.cancelled = totals.cancelled;
        post([this, counts, out_dir, report_failure] { finish_run(counts, out_dir, report_failure); });
    });
}

void App::cancel_run() {
    if (!run_active_ || !run_) return;
    run_->cancel = true;
    cancel_btn->setEnabled(false);
    cancel_btn->setText("Cancelling...");
    progress_lbl->setText("Cancelling: ending the conversions under way...");
    log_line("Cancelling...");
}

void App::tick_progress() {
    if (!run_ || !run_active_) return;
    const RunState& run = *run_;
    progress->setMaximum(int(std::max<long long>(run.total, 1)));
    progress->setValue(int(std::min(run.finished, run.total)));
    if (run.cancel) return;
    if (run.started == 0) return;
    const long long elapsed = run.clock.elapsed() / 1000;
    QString text = "File " + qstr(whole_number(std::min(run.started, run.total))) + " of " + qstr(whole_number(run.total)) +
                   ": " + run.current + "    elapsed " + clock_text(elapsed);
    if (run.finished > 0 && run.finished < run.total) {
        const long long left = elapsed * (run.total - run.finished) / run.finished;
        text += ", about " + clock_text(left) + " left";
    }
    progress_lbl->setText(text);
}

void App::post(std::function<void()> update) { QMetaObject::invokeMethod(this, std::move(update), Qt::QueuedConnection); }

ScaleAnswer App::ask_scale(const QString& file_name, const common::ScaleInfo& info) {
    // Shared, so that a question still queued when a cancelled run gives up on it has somewhere
    // to put its answer.
    auto answered = std::make_shared<std::promise<ScaleAnswer>>();
    std::future<ScaleAnswer> answer = answered->get_future();
    auto run = run_;
    post([this, answered, file_name, info, run] {
        if (run->cancel) {
            answered->set_value({});
            return;
        }
        answered->set_value(confirm_scale(file_name, info));
    });
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (run->cancel) return {};  // the window is closing: the question is dropped
    return answer.get();
}

ScaleAnswer App::confirm_scale(const QString& file_name, const common::ScaleInfo& info) {
    ScaleDialog dialog(this, file_name, info);
    dialog.exec();
    return dialog.answer();
}

void App::finish_run(const RunCounts& counts, const std::filesystem::path& out_dir, const QString& report_failure) {
    if (run_ && run_->thread.joinable()) run_->thread.join();
    if (run_) run_->ticker.stop();
    set_running(false);
    progress->setValue(progress->maximum());
    const QString time = run_ ? clock_text(run_->clock.elapsed() / 1000) : QString();
    progress_lbl->setText((counts.cancelled ? "Cancelled after " : "Finished in ") + time);

    auto count = [](long long n) { return qstr(whole_number(n)); };
    const QString totals = count(counts.converted) + " converted, " + count(counts.failed) + " failed, " +
                           count(counts.skipped) + " skipped; " + count(counts.dxf_written) + " DXF file(s) written.";
    log_line("");
    log_line((counts.cancelled ? "Cancelled. " : "Done. ") + totals);
    if (counts.dxf_written > 0) {
        log_line("Open the .dxf files in AutoCAD LT (File > Open).");
        log_line("A conversion report is embedded in each DXF (CONVERSION_REPORT layer)");
        log_line(report_failure.isEmpty() ? "and also saved as conversion_report.txt in your output folder."
                                          : "but conversion_report.txt could not be saved: " + report_failure);
    } else {
        log_line(counts.failed > 0 ? "No DXF file was written; the reasons are listed above." : "No DXF file was written.");
        if (!report_failure.isEmpty()) log_line("conversion_report.txt could not be saved: " + report_failure);
        else if (counts.failed > 0) log_line("The reasons are also saved in conversion_report.txt in your output folder.");
    }

    if (close_after_run_) {
        close();
        return;
    }

    show_summary(counts, from_path(out_dir), report_failure);
}

QMessageBox* App::show_summary(const RunCounts& counts, const QString& folder, const QString& report_failure) {
    auto count = [](long long n) { return qstr(whole_number(n)); };
    const bool trouble = counts.failed > 0 || counts.cancelled || !report_failure.isEmpty();
    QString title = counts.cancelled ? "Conversion cancelled" : !report_failure.isEmpty() ? "Report not saved" : "Conversion complete";
    QString text = count(counts.converted) + " converted, " + count(counts.failed) + " failed, " + count(counts.skipped) +
                   " skipped.\n" + count(counts.dxf_written) + " DXF file(s) written.";
    if (!report_failure.isEmpty()) text += "\n\nconversion_report.txt could not be saved:\n" + report_failure;
    auto* box = new QMessageBox(trouble ? QMessageBox::Warning : QMessageBox::Information, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* open_folder = box->addButton("&Open output folder", QMessageBox::ActionRole);
    connect(open_folder, &QPushButton::clicked, this, [this, folder] {
        if (!open_document(folder)) open_failed(folder, "the system cannot open it");
    });
    // Wide enough that the title is never cut short.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(360, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    summary_box = box;
    connect(box, &QObject::destroyed, this, [this, box] {
        if (summary_box == box) summary_box = nullptr;
    });
    box->setWindowModality(Qt::WindowModal);
    box->show();
    return box;
}

void App::closeEvent(QCloseEvent* event) {
    if (run_active_) {
        event->ignore();
        if (close_after_run_) return;  // already stopping
        const auto reply = QMessageBox::question(
            this, "Stop the conversion?",
            "A conversion is running. Stop it and close Talvik Linaform?\n\n"
            "Files already converted are kept; the files being converted are not written.",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (reply != QMessageBox::Yes || !run_active_) {
            if (!run_active_ && reply == QMessageBox::Yes) close();
            return;
        }
        close_after_run_ = true;
        cancel_run();
        return;
    }
    save_settings();
    QWidget::closeEvent(event);
}
}  // namespace gui
