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
#include <cstdlib>
#include <exception>
#include <future>
#include <thread>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "engine/engine.hpp"
#include "engine/output_plan.hpp"
#include "gui/about.hpp"
#include "gui/selection.hpp"
#include "gui/style.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace gui {
namespace {
constexpr const char* TITLE = "Talvik Linaform  \u2014  Visio (.vsd / .vsdx) to AutoCAD (.dxf)";
constexpr const char* USER_GUIDE = "Talvik-Linaform-User-Manual.docx";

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

// The kind of a failure, as the report names it.
std::string error_kind(const std::exception& e) {
    const char* raw = typeid(e).name();
#if __has_include(<cxxabi.h>)
    int status = 0;
    char* readable = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (status == 0 && readable) {
        std::string kind(readable);
        std::free(readable);
        return kind;
    }
#endif
    return raw;
}

// The scale of "Apply my own scale": what is not a usable number gives 1.
double own_scale(const QString& text) { return usable_scale(text).value_or(1.0); }
}  // namespace

App::App(bool dnd_available) {
    setObjectName("main_window");
    setWindowTitle(QString::fromUtf8(TITLE));
    resize(800, 680);
    setMinimumSize(700, 600);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(BG));
    pal.setColor(QPalette::WindowText, QColor(TEXT));
    setPalette(pal);
    setAutoFillBackground(true);
    apply_icon(this);

    choose_folder = [](QWidget* parent, const QString& title) {
        return QFileDialog::getExistingDirectory(parent, title);
    };
    choose_files = [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
    };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // 1. Header bar.
    auto* header = new QFrame(this);
    header->setObjectName("header");
    header->setStyleSheet(QString("QFrame#header { background: %1; border: 1px solid %2; }").arg(PANEL, BORDER));
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(14, 8, 14, 8);
    header_row->setSpacing(0);
    header_row->addWidget(make_label(header, "Talvik Linaform", ui_font(14, true), BLUE_DARK, PANEL));
    header_row->addSpacing(10);
    header_row->addWidget(
        make_label(header, QString::fromUtf8("Visio (.vsd / .vsdx)  \u2192  AutoCAD (.dxf)"), ui_font(9), DIM, PANEL));
    header_row->addStretch(1);
    ButtonLook small;
    small.pad_x = 10;
    small.pad_y = 3;
    guide_btn = button(header, "User guide", [this] { open_user_guide(); }, "normal", small);
    about_btn = button(header, "About", [this] { show_about(); }, "normal", small);
    header_row->addWidget(guide_btn);
    header_row->addSpacing(6);
    header_row->addWidget(about_btn);
    root->addWidget(header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(14, 0, 14, 5);
    body->setSpacing(0);
    root->addLayout(body, 1);

    // 2-3. Step 1.
    body->addSpacing(12);
    body->addWidget(make_heading(this, "Step 1 - Choose Visio files to convert (.vsd and .vsdx):"));
    body->addSpacing(5);
    auto* in_row = new QHBoxLayout;
    in_row->setSpacing(8);
    input_entry = make_entry(this);
    in_row->addWidget(input_entry, 1);
    in_row->addWidget(button(this, "Browse folder...", [this] { pick_input_folder(); }, "blue"));
    in_row->addWidget(button(this, "Add files...", [this] { pick_input_files(); }, "blue"));
    body->addLayout(in_row);
    body->addSpacing(10);

    // 4. Drop box.
    drop = new QLabel(dnd_available ? "...or drag a folder or one/many Visio files onto this box"
                                    : "(drag-and-drop unavailable - use the buttons above)",
                      this);
    drop->setObjectName("drop");
    drop->setFont(ui_font(9));
    drop->setAlignment(Qt::AlignCenter);
    drop->setStyleSheet(QString("QLabel#drop { background: #eeedf7; color: %1; border: 1px solid %2; }")
                            .arg(BLUE_DARK, BLUE));
    drop->setFixedHeight(QFontMetrics(drop->font()).lineSpacing() * 3 + 2);
    body->addWidget(drop);
    body->addSpacing(5);

    // 5. Selection label.
    file_count_lbl = make_label(this, "No files selected yet.", ui_font(9), DIM);
    body->addWidget(file_count_lbl);

    // 6-7. Step 2.
    body->addSpacing(5);
    body->addWidget(make_heading(this, "Step 2 - Output folder for the .dxf files:"));
    body->addSpacing(5);
    auto* out_row = new QHBoxLayout;
    out_row->setSpacing(12);
    output_entry = make_entry(this);
    out_row->addWidget(output_entry, 1);
    out_row->addWidget(button(this, "Browse...", [this] { pick_output(); }, "blue"));
    body->addLayout(out_row);
    body->addSpacing(10);

    // 8. Options.
    auto* options = new QHBoxLayout;
    options->setSpacing(10);
    auto* units = make_frame(this, "Step 3 - Output units");
    auto* units_box = new QVBoxLayout(units);
    mm_radio = make_radio(units, "Millimetres (default)");
    in_radio = make_radio(units, "Inches");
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
    detected_radio = make_radio(scale, "Use the scale detected in each drawing (confirm per file)");
    custom_radio = make_radio(scale, "Apply my own scale  1 :");
    detected_radio->setChecked(true);
    custom_scale_entry = make_entry(scale);
    custom_scale_entry->setText("1");
    custom_scale_entry->setFixedWidth(QFontMetrics(default_font()).horizontalAdvance('0') * 8 + 12);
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
    body->addLayout(options);
    body->addSpacing(10);

    // 9. Convert now.
    convert_btn = button(this, "Convert now", [this] { run_conversion(); }, "primary");
    convert_btn->setMinimumHeight(QFontMetrics(convert_btn->font()).lineSpacing() * 2 + 10);
    body->addWidget(convert_btn);
    body->addSpacing(10);

    // 10-11. Log.
    body->addWidget(make_label(this, "Progress / results:", ui_font(9), DIM));
    log = new QPlainTextEdit(this);
    log->setReadOnly(true);
    log->setAcceptDrops(false);
    log->setFont(mono_font());
    log->setStyleSheet(QString("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; }")
                           .arg(TEXT, PANEL, BORDER));
    log->setMinimumHeight(QFontMetrics(log->font()).lineSpacing() * 6);
    body->addSpacing(2);
    body->addWidget(log, 1);

    // 12. Footer.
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

    setAcceptDrops(dnd_available);
}

QString App::input_dir() const { return input_entry->text(); }
QString App::output_dir() const { return output_entry->text(); }
QString App::units_var() const { return in_radio->isChecked() ? "in" : "mm"; }
QString App::scale_mode() const { return custom_radio->isChecked() ? "custom" : "detected"; }
QString App::custom_scale() const { return custom_scale_entry->text(); }

void App::set_files(const QStringList& files, const QString& from_dir) {
    input_paths = sorted_unique(files);
    if (!from_dir.isEmpty()) {
        input_entry->setText(from_dir);
        if (output_entry->text().isEmpty()) output_entry->setText(from_path(to_path(from_dir) / "converted_dxf"));
    } else if (!input_paths.isEmpty()) {
        const QString first_dir = from_path(to_path(input_paths.front()).parent_path());
        input_entry->setText(input_paths.size() == 1 ? input_paths.front()
                                                     : qstr(whole_number(input_paths.size())) +
                                                           " files selected (in " + first_dir + ")");
        if (output_entry->text().isEmpty()) output_entry->setText(from_path(to_path(first_dir) / "converted_dxf"));
    }
    file_count_lbl->setText(selection_label(input_paths));
}

void App::on_drop(const QStringList& paths) {
    const QStringList files = collect_from_paths(paths);
    if (files.isEmpty()) {
        QMessageBox::warning(this, "No Visio files", "No .vsd or .vsdx files found in what you dropped.");
        return;
    }
    QString from_dir;
    if (paths.size() == 1) {
        const QString only = clean_path(paths.front());
        std::error_code ec;
        if (std::filesystem::is_directory(to_path(only), ec)) from_dir = only;
    }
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
    const QString folder = choose_folder(this, "Select a folder of Visio files");
    if (folder.isEmpty()) return;
    set_files(collect_from_paths({folder}), folder);
}

void App::pick_input_files() {
    const QStringList chosen =
        choose_files(this, "Select one or more Visio files", "Visio files (*.vsd *.vsdx);;All files (*)");
    if (chosen.isEmpty()) return;
    set_files(chosen + input_paths);
}

void App::pick_output() {
    const QString folder = choose_folder(this, "Select the output folder for .dxf files");
    if (!folder.isEmpty()) output_entry->setText(folder);
}

void App::open_user_guide() {
    const auto path = resource_dir() / USER_GUIDE;
    try {
        platform::open_with_system(from_path(path).toStdString());  // UTF-8, as the platform layer takes text
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "User guide", "Could not open the user guide:\n" + QString::fromStdString(e.what()));
    }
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
    box->addSpacing(10 + 12);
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
    centred(close);
    box->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

    dialog->adjustSize();
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const int x = origin.x() + std::max(0, (width() - dialog->sizeHint().width()) / 2);
    dialog->move(x, origin.y() + 80);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    return dialog;
}

void App::log_line(const QString& text) {
    log->appendPlainText(text);
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    log->viewport()->update();
}

// ---- The run ---------------------------------------------------------------------------------

void App::run_conversion() {
    QStringList files = input_paths;
    if (files.isEmpty()) {
        const QString typed = input_entry->text().trimmed();
        std::error_code ec;
        if (!typed.isEmpty() && std::filesystem::is_directory(to_path(typed), ec)) files = collect_from_paths({typed});
    }
    if (files.isEmpty()) {
        QMessageBox::critical(this, "No files", "Choose a folder or add Visio files first.");
        return;
    }
    const QString out = output_entry->text().trimmed();
    if (out.isEmpty()) {
        QMessageBox::critical(this, "No output folder", "Choose an output folder.");
        return;
    }
    const auto out_dir = to_path(out);
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec || !std::filesystem::is_directory(out_dir)) {
        QMessageBox::critical(this, "Output folder",
                              "Could not create the output folder:\n" + out + "\n" + qstr(ec ? ec.message() : "not a folder"));
        return;
    }
    convert_btn->setEnabled(false);
    convert_btn->setText("Converting...");
    log->clear();
    run_active_ = true;
    const std::string units = units_var().toStdString();
    // Detached: closing the window must end the program at once, never wait for a file.
    std::thread([this, files, out_dir, units] { run_worker(files, out_dir, units); }).detach();
}

void App::post(std::function<void()> update) {
    QMetaObject::invokeMethod(this, std::move(update), Qt::QueuedConnection);
}

void App::post_log(const QString& text) {
    post([this, text] { log_line(text); });
}

App::Options App::read_options() {
    Options options;
    QMetaObject::invokeMethod(
        this, [this, &options] { options = {scale_mode(), custom_scale()}; }, Qt::BlockingQueuedConnection);
    return options;
}

ScaleAnswer App::ask_scale(const QString& file_name, const common::ScaleInfo& info) {
    std::promise<ScaleAnswer> answered;
    std::future<ScaleAnswer> answer = answered.get_future();
    post([this, &answered, file_name, info] {
        try {
            answered.set_value(confirm_scale(file_name, info));
        } catch (...) {
            answered.set_exception(std::current_exception());
        }
    });
    return answer.get();
}

ScaleAnswer App::confirm_scale(const QString& file_name, const common::ScaleInfo& info) {
    ScaleDialog dialog(this, file_name, info);
    dialog.exec();
    return dialog.answer();
}

void App::run_worker(QStringList files, std::filesystem::path out_dir, std::string units) {
    std::vector<std::filesystem::path> inputs;
    for (const QString& f : files) inputs.push_back(to_path(f));
    const auto dirs = engine::plan_output_dirs(inputs, out_dir);

    std::vector<std::string> report_lines;
    long long converted = 0, failed = 0;
    std::optional<double> forced_scale;

    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& path = inputs[i];
        const std::string name = from_path(path.filename()).toStdString();
        const QString qname = from_path(path.filename());
        const bool is_vsdx = files[int(i)].endsWith(".vsdx", Qt::CaseInsensitive);

        const Options options = read_options();
        double scale = 1.0;
        if (options.scale_mode == "custom") {
            scale = own_scale(options.custom_scale);
        } else if (is_vsdx && forced_scale) {
            scale = *forced_scale;
        } else if (is_vsdx) {
            const common::ScaleInfo info = engine::detect_scale(path);
            const ScaleAnswer answer = ask_scale(qname, info);
            if (!answer.scale) {
                post_log("Skipped: " + qname);
                continue;
            }
            if (answer.use_for_all) forced_scale = answer.scale;
            scale = *answer.scale;
        }

        post_log("Converting: " + qname + "  (scale factor " + qstr(common::general(scale)) + ")");
        // Outputs of an input that shares its base name with an earlier one go one folder down,
        // and their names in the log and report say where.
        std::string prefix;
        if (dirs[i] != out_dir) {
            prefix = from_path(dirs[i].filename()).toStdString() + "/";
            post_log("   (an earlier file has the same name: writing into the sub-folder " + from_path(dirs[i].filename()) +
                      ")");
        }
        try {
            const engine::ResultList results = engine::convert_one(path, dirs[i], units, scale);
            for (const auto& [dxf, summary] : results) {
                const std::string dxf_name = prefix + from_path(dxf.filename()).toStdString();
                post_log("   -> " + qstr(dxf_name) + "  (" + qstr(whole_number(summary.get("clean"))) + " shapes, " +
                          qstr(whole_number(summary.get("images"))) + " images, " +
                          qstr(whole_number(summary.get("review"))) + " review)");
                report_lines.push_back("=== " + name + " -> " + dxf_name + " ===");
                report_lines.push_back("  shapes=" + whole_number(summary.get("clean")) +
                                       " images=" + whole_number(summary.get("images")) +
                                       " review=" + whole_number(summary.get("review")) +
                                       " errors=" + whole_number(summary.get("errors")) +
                                       " scale_factor=" + common::general(scale));
            }
            ++converted;
        } catch (const std::exception& e) {
            ++failed;
            post_log("   FAILED: " + qstr(e.what()));
            report_lines.push_back("=== " + name + " ===\nFAILED: " + e.what() + "\nKind of error: " + error_kind(e) +
                                   "\nArose in: engine::convert_one converting " + from_path(path).toStdString() + " into " +
                                   from_path(dirs[i]).toStdString() + " (units " + units + ", scale factor " +
                                   common::general(scale) + ")\n");
        }
    }

    std::string report;
    for (std::size_t i = 0; i < report_lines.size(); ++i) report += (i ? "\n" : "") + report_lines[i];
    std::string report_failure;
    try {
        platform::write_file_atomically(out_dir / "conversion_report.txt", report);
    } catch (const std::exception& e) {
        report_failure = e.what();
    }

    const QString totals = qstr(whole_number(converted)) + " converted, " + qstr(whole_number(failed)) + " failed.";
    const QString box_text = qstr(whole_number(converted)) + " file(s) converted, " + qstr(whole_number(failed)) + " failed.";
    // One hand-over for the end, so the last log line, the button and the box keep their order
    // and the thread has nothing left to do once it is queued.
    post([this, totals, box_text, report_failure] {
        log_line("");
        log_line("Done. " + totals);
        log_line("Open the .dxf files in AutoCAD LT (File > Open).");
        log_line("A conversion report is embedded in each DXF (CONVERSION_REPORT layer)");
        if (report_failure.empty())
            log_line("and also saved as conversion_report.txt in your output folder.");
        else
            log_line("but conversion_report.txt could not be saved: " + qstr(report_failure));
        convert_btn->setEnabled(true);
        convert_btn->setText("Convert now");
        run_active_ = false;
        if (report_failure.empty())
            QMessageBox::information(this, "Conversion complete", box_text);
        else
            QMessageBox::critical(this, "Report not saved",
                                  "Could not write conversion_report.txt:\n" + qstr(report_failure) + "\n\n" + box_text);
    });
}

void App::closeEvent(QCloseEvent* event) {
    if (run_active_) {
        // The run may be inside a conversion or waiting for LibreOffice: end it with the program,
        // taking LibreOffice and the temporary folders along. DXF files are replaced atomically,
        // so none is left half-written.
        platform::cleanup_children_and_temp_dirs();
        std::_Exit(0);
    }
    QWidget::closeEvent(event);
}
}  // namespace gui
