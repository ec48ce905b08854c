// gui/panels.cpp — the main window's panels, top to bottom: header, selection, output, options,
// run and progress (the results table and log: gui/results_panel.cpp); and the keys that work anywhere in the window.
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <thread>

#include "gui/app.hpp"
#include "gui/widgets.hpp"

namespace gui {
namespace {
// The default number of files converted at once: one per core.
int default_jobs() { return std::max(1, int(std::thread::hardware_concurrency())); }
}  // namespace

// The caller places the returned frame. guide_btn and about_btn are kept as fields, with smaller
// padding than the body's buttons.
QWidget* App::build_header() {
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
    // The character after & is the Alt mnemonic. F1 itself is bound in install_shortcuts.
    guide_btn = button(header, "User &guide", [this] { open_user_guide(); }, "normal", small);
    guide_btn->setToolTip("Open the user guide (F1)");
    about_btn = button(header, "Abou&t", [this] { show_about(); }, "normal", small);
    header_row->addWidget(guide_btn);
    header_row->addSpacing(6);
    header_row->addWidget(about_btn);
    return header;
}

// dnd_available changes only the drop box's text here. input_entry must exist before setBuddy, so
// that Alt+1 moves focus to it.
void App::add_selection_panel(QVBoxLayout* body, bool dnd_available) {
    body->addSpacing(8);
    auto* step1 = make_heading(this, "Step &1 - Choose Visio files to convert (.vsd, .vsdx, .vsdm, .vstx, .vstm):");
    body->addWidget(step1);
    body->addSpacing(5);
    auto* in_row = new QHBoxLayout;
    in_row->setSpacing(8);
    input_entry = make_entry(this);
    input_entry->setPlaceholderText("Type a folder or file and press Enter, or use the buttons");
    step1->setBuddy(input_entry);
    // Only Enter applies the typed text; typing alone changes nothing.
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
    // The box is read whenever files are collected, so toggling it does not rescan the current
    // selection.
    recursive_box->setChecked(true);
    body->addWidget(recursive_box);
    body->addSpacing(6);

    // This label only shows where to drop; the drops themselves reach App's dragEnterEvent and
    // dropEvent.
    drop = new QLabel(dnd_available ? "...or drag a folder or one/many Visio files onto this box"
                                    : "(drag-and-drop unavailable - use the buttons above)",
                      this);
    drop->setObjectName("drop");
    drop->setFont(ui_font(9));
    drop->setAlignment(Qt::AlignCenter);
    drop->setStyleSheet(QString("QLabel#drop { background: #eeedf7; color: %1; border: 1px solid %2; }").arg(BLUE_DARK, BLUE));
    // The box is one text line plus 10 pixels high.
    drop->setFixedHeight(QFontMetrics(drop->font()).lineSpacing() + 10);
    body->addWidget(drop);
    body->addSpacing(5);
    add_file_list(body);
    body->addSpacing(3);
    // This is the same text show_selection writes for an empty selection.
    file_count_lbl = make_label(this, "No files selected yet.", ui_font(9), DIM);
    body->addWidget(file_count_lbl);
}

void App::add_file_list(QVBoxLayout* body) {
    auto* list_row = new QHBoxLayout;
    list_row->setSpacing(8);
    file_list = new QTreeWidget(this);
    file_list->setObjectName("file_list");
    // The three columns match the name, kind and folder that show_selection puts in each row.
    file_list->setColumnCount(3);
    file_list->setHeaderLabels({"Name", "Kind", "Folder"});
    file_list->setRootIsDecorated(false);
    // ExtendedSelection lets Shift and Ctrl highlight several rows for one Remove.
    file_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    file_list->setAcceptDrops(false);
    file_list->setFont(ui_font(9));
    file_list->setStyleSheet(QString("QTreeWidget { color: %1; background: %2; border: 1px solid %3; }").arg(TEXT, PANEL, BORDER));
    file_list->header()->setStretchLastSection(true);
    file_list->setColumnWidth(0, 220);
    file_list->setColumnWidth(1, 170);
    // The list shows at least four rows plus 12 pixels.
    file_list->setMinimumHeight(QFontMetrics(file_list->font()).lineSpacing() * 4 + 12);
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
    // Stretch factor 1 gives the list the panel's spare height.
    body->addLayout(list_row, 1);
    // WidgetShortcut makes Delete act only while the list has focus, so Delete in the text fields
    // still edits text.
    auto* delete_key = new QShortcut(QKeySequence::Delete, file_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(delete_key, &QShortcut::activated, this, [this] { remove_selected_files(); });
    // show_selection resets Remove after each rebuild, and this handler keeps it in step with the
    // highlight between rebuilds.
    connect(file_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        remove_btn->setEnabled(!file_list->selectedItems().isEmpty());
    });
}

void App::add_output_panel(QVBoxLayout* body) {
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
    // Whatever the window did not put there itself, the user chose.
    connect(output_entry, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text == output_set_) return;
        output_origin_ = text.trimmed().isEmpty() ? OutputOrigin::NONE : OutputOrigin::CHOSEN;
        show_output_note();
    });
    body->addSpacing(3);
    output_note = make_label(this, " ", ui_font(9), DIM);
    output_note->setObjectName("output_note");
    output_note->setTextFormat(Qt::RichText);
    // Every link in the note leads to use_last_output; the note only ever holds the one link.
    connect(output_note, &QLabel::linkActivated, this, [this] { use_last_output(); });
    body->addWidget(output_note);
    body->addSpacing(7);
}

// One row of three frames; speed and CAD output share the third, so that every option keeps its
// whole text in a window that fits a small screen.
void App::add_options_panel(QVBoxLayout* body) {
    auto* options = new QHBoxLayout;
    options->setSpacing(10);
    options->addWidget(build_units_frame());
    // Only the scale frame stretches; the other two keep their natural width.
    options->addWidget(build_scale_frame(), 1);
    options->addWidget(build_output_options_frame());
    body->addLayout(options);
    body->addSpacing(8);
}

QWidget* App::build_units_frame() {
    auto* units = make_frame(this, "Step 3 - Output units");
    auto* units_box = new QVBoxLayout(units);
    mm_radio = make_radio(units, "&Millimetres (default)");
    in_radio = make_radio(units, "&Inches");
    mm_radio->setToolTip("One drawing unit is one millimetre");
    in_radio->setToolTip("One drawing unit is one inch");
    // The QButtonGroup below keeps the two units exclusive, with millimetres checked at the start.
    mm_radio->setChecked(true);
    units_box->addWidget(mm_radio);
    units_box->addWidget(in_radio);
    units_box->addStretch(1);
    auto* units_group = new QButtonGroup(this);
    units_group->addButton(mm_radio);
    units_group->addButton(in_radio);
    return units;
}

QWidget* App::build_scale_frame() {
    auto* scale = make_frame(this, "Step 4 - Drawing scale");
    auto* scale_box = new QVBoxLayout(scale);
    detected_radio = make_radio(scale, "Use the scale &detected in each drawing (confirm per file)");
    custom_radio = make_radio(scale, "Apply my &own scale  1 :");
    detected_radio->setToolTip("Each drawing is converted at the scale recorded in it (such as 1:100);\n"
                               "you confirm or change it for each file before the run starts");
    custom_radio->setToolTip("Every file is converted at the scale typed here, without questions");
    detected_radio->setChecked(true);
    custom_scale_entry = make_entry(scale);
    custom_scale_entry->setText("1");
    custom_scale_entry->setToolTip("A number such as 50, or 1:50");
    // The field is wide enough for eight zero digits plus 12 pixels.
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
    return scale;
}

QWidget* App::build_output_options_frame() {
    auto* frame = make_frame(this, "Speed and CAD output");
    auto* box = new QVBoxLayout(frame);
    box->setSpacing(2);  // three rows in the height of the frames beside it
    auto* jobs_label = make_label(frame, "Files converted at o&nce:", ui_font(9), TEXT, PANEL);
    jobs_spin = new QSpinBox(frame);
    // setValue clamps to this range, so a machine with more than 64 cores starts at 64.
    // default_jobs turns an unknown core count of 0 into 1.
    jobs_spin->setRange(1, 64);
    jobs_spin->setValue(default_jobs());
    jobs_spin->setFont(ui_font(9));
    jobs_spin->setToolTip("How many files are converted at the same time (default: one per processor core)");
    jobs_label->setToolTip(jobs_spin->toolTip());
    jobs_label->setBuddy(jobs_spin);
    auto* jobs_row = new QHBoxLayout;
    jobs_row->addWidget(jobs_label);
    jobs_row->addWidget(jobs_spin);
    jobs_row->addStretch(1);
    box->addLayout(jobs_row);
    blocks_box = new QCheckBox("Repeated &symbols as blocks", frame);
    blocks_box->setFont(ui_font(9));
    // Blocks start checked; separate background pages start unchecked.
    blocks_box->setChecked(true);
    blocks_box->setToolTip("Each repeated Visio symbol becomes one block inserted many times, its shape data as "
                           "attributes;\nunchecked: loose lines, arcs and fills");
    box->addWidget(blocks_box);
    backgrounds_box = new QCheckBox("Separate background &pages", frame);
    backgrounds_box->setFont(ui_font(9));
    backgrounds_box->setToolTip("Checked: each Visio background page is a DXF of its own;\nunchecked: it is drawn "
                                "beneath the pages that use it, as a block on its own layer");
    box->addWidget(backgrounds_box);
    box->addStretch(1);
    return frame;
}

void App::add_run_panel(QVBoxLayout* body) {
    auto* run_row = new QHBoxLayout;
    run_row->setSpacing(10);
    convert_btn = button(this, "&Convert now", [this] { run_conversion(); }, "primary");
    convert_btn->setToolTip("Convert the selected files (Ctrl+Enter)");
    // Convert is two text lines plus 10 pixels high, and Cancel copies that height.
    convert_btn->setMinimumHeight(QFontMetrics(convert_btn->font()).lineSpacing() * 2 + 10);
    cancel_btn = button(this, "Cancel", [this] { cancel_run(); });
    cancel_btn->setToolTip("Stop the run (Esc); files already converted are kept");
    cancel_btn->setMinimumHeight(convert_btn->minimumHeight());
    // Cancel starts disabled, since no run is active.
    cancel_btn->setEnabled(false);
    run_row->addWidget(convert_btn, 1);
    run_row->addWidget(cancel_btn);
    body->addLayout(run_row);
    body->addSpacing(8);

    progress = new QProgressBar(this);
    progress->setObjectName("progress");
    // The range 0 to 1 at 0 with an empty format shows an empty bar with no text.
    progress->setRange(0, 1);
    progress->setValue(0);
    progress->setTextVisible(true);
    progress->setFormat("");
    progress->setFont(ui_font(9));
    body->addWidget(progress);
    body->addSpacing(3);
    progress_lbl = make_label(this, " ", ui_font(9), DIM);
    progress_lbl->setObjectName("progress_text");
    // A long file name in the progress text must not widen the window.
    progress_lbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_row_ = new QHBoxLayout;
    status_row_->setSpacing(6);
    // Stretch factor 1 lets the label take the row's width.
    status_row_->addWidget(progress_lbl, 1);
    body->addLayout(status_row_);
    body->addSpacing(4);
}

void App::install_shortcuts() {
    // These shortcuts use Qt's default window context, so they work wherever focus is in the
    // window.
    auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* s = new QShortcut(keys, this);
        // action is captured by value because the std::function parameter is gone once the helper
        // returns.
        connect(s, &QShortcut::activated, this, [action] { action(); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { pick_input_files(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { run_conversion(); });
    // Both Ctrl+Return and Ctrl+Enter (the keypad key) start a run.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { run_conversion(); });
    shortcut(QKeySequence(Qt::Key_F1), [this] { open_user_guide(); });
    // Esc does nothing unless a run is active.
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (run_active_) cancel_run();
    });
}
}  // namespace gui
