// gui/scale_dialog.cpp — the scale confirmation dialog.
#include "gui/scale_dialog.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <string>
#include <string_view>

#include "common/numbers.hpp"
#include "gui/style.hpp"

namespace gui {
namespace {
// A number above zero and finite, or nothing.
std::optional<double> positive(std::string_view text) {
    // common::parse_number gives an optional; a missing value, NaN, either infinity, zero or a
    // negative all become nothing, so every value returned here is a finite positive number that
    // can be divided by.
    const auto value = common::parse_number(text);
    if (!value || !std::isfinite(*value) || *value <= 0.0) return std::nullopt;
    return value;
}
}  // namespace

std::optional<double> usable_scale(const QString& text) {
    const std::string typed = text.toStdString();
    // Only the first colon splits the text; anything after it, further colons included, goes to
    // positive as one part, and positive decides whether that part is a number.
    const auto colon = typed.find(':');
    if (colon == std::string::npos) return positive(typed);
    // "1:50" as a drawing's scale is written; "2:100" reads as the same 50.
    const auto paper = positive(std::string_view(typed).substr(0, colon));
    const auto real = positive(std::string_view(typed).substr(colon + 1));
    if (!paper || !real) return std::nullopt;
    // For "2:100", paper is 2 and real is 100, so the ratio is 50, the same as "1:50" or plain
    // "50".
    const double ratio = *real / *paper;
    // Two finite positive parts can still divide to infinity or to zero, for example a huge real
    // part over a tiny paper part, so the quotient is checked again.
    if (!std::isfinite(ratio) || ratio <= 0.0) return std::nullopt;
    return ratio;
}

QString scale_problem(const QString& text) {
    if (usable_scale(text)) return {};
    // A number that is zero, negative or infinite would give an empty or absurd drawing, so it is
    // refused like text that is no number, with its own words.
    const std::string typed = text.toStdString();
    const auto colon = typed.find(':');
    // The split is repeated only to choose the message. "0", "-5" or "1:0" parse as numbers but
    // fail usable_scale, so they get the "above zero" words. "abc" or "1:x" do not parse, so they
    // get "Enter a number".
    const bool numbers = colon == std::string::npos
                             ? common::parse_number(typed).has_value()
                             : common::parse_number(std::string_view(typed).substr(0, colon)) &&
                                   common::parse_number(std::string_view(typed).substr(colon + 1));
    return numbers ? "Enter a number above zero, e.g. 50 or 100." : "Enter a number, e.g. 50 or 100.";
}

ScaleDialog::ScaleDialog(QWidget* parent, const QString& file_name, const common::ScaleInfo& info)
    : QDialog(parent), info_(info) {
    setObjectName("scale_dialog");
    setWindowTitle("Confirm drawing scale");
    // Not modal: the main window's Cancel stays usable while a question is open; the run
    // waits for the answer.
    setModal(false);
    setStyleSheet(QString("QDialog { background: %1; }"
                          "QRadioButton, QCheckBox { color: %2; background: %1; }")
                      .arg(BG, TEXT));
    apply_icon(this);
    const QString label = QString::fromStdString(info.label);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 14, 16, 0);
    box->setSpacing(0);

    auto* name = new QLabel(file_name, this);
    name->setObjectName("file_name");
    name->setFont(ui_font(10, true));
    name->setStyleSheet(QString("color: %1;").arg(BLUE_DARK));
    name->setWordWrap(true);
    name->setMaximumWidth(420);
    box->addWidget(name);
    box->addSpacing(8);

    auto* detected = new QLabel("Scale detected in this drawing:  " + label, this);
    detected->setFont(ui_font(10));
    detected->setStyleSheet(QString("color: %1;").arg(TEXT));
    box->addWidget(detected);
    box->addSpacing(4);

    detected_radio = new QRadioButton("&Apply the detected scale:  " + label, this);
    detected_radio->setFont(ui_font(9));
    detected_radio->setChecked(true);
    box->addWidget(detected_radio);

    auto* row = new QHBoxLayout;
    other_radio = new QRadioButton("Apply a &different scale   1 :", this);
    other_radio->setFont(ui_font(9));
    // The entry starts with the detected ratio, so choosing a different scale begins from the
    // detected number.
    scale_entry = new QLineEdit(QString::fromStdString(common::general(info.ratio)), this);
    scale_entry->setFont(default_font());
    scale_entry->setStyleSheet(entry_style());
    // The entry is wide enough for eight digits of the default font plus 12 pixels of padding.
    scale_entry->setFixedWidth(QFontMetrics(default_font()).horizontalAdvance('0') * 8 + 12);
    // Typing a scale means choosing it.
    connect(scale_entry, &QLineEdit::textEdited, other_radio, [this] { other_radio->setChecked(true); });
    // Choosing "a different scale" (Alt+D too) puts the cursor where the number goes.
    connect(other_radio, &QRadioButton::toggled, scale_entry, [this](bool on) {
        // toggled fires on uncheck too. When typing checked the radio, the entry already has
        // focus, so selectAll is skipped; otherwise the next keystroke would replace everything
        // typed so far.
        if (!on || scale_entry->hasFocus()) return;
        scale_entry->setFocus(Qt::OtherFocusReason);
        scale_entry->selectAll();
    });
    row->addWidget(other_radio);
    row->addWidget(scale_entry);
    row->addStretch(1);
    box->addLayout(row);
    box->addSpacing(6);

    for_all_box = new QCheckBox("&Use this choice for all remaining files", this);
    for_all_box->setFont(ui_font(9));
    for_all_box->setToolTip("Converts or skips every later file of this run the same way, without asking again");
    box->addWidget(for_all_box);
    note_ = new QLabel(this);
    note_->setObjectName("note");
    note_->setFont(ui_font(9));
    note_->setStyleSheet(QString("color: %1;").arg(DIM));
    note_->setWordWrap(true);
    note_->setMaximumWidth(420);
    // The note stays hidden until set_note receives non-empty text.
    note_->hide();
    box->addSpacing(6);
    box->addWidget(note_);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 14, 0, 14);
    buttons->setSpacing(12);
    buttons->addStretch(1);
    ButtonLook bigger;
    bigger.font = ui_font(10, true);
    convert_button = button(this, "&Convert this file", [this] { accept_choice(); }, "primary", bigger);
    convert_button->setToolTip("Convert this drawing at the chosen scale");
    skip_button = button(this, "&Skip this file", [this] { skip_file(); });
    skip_button->setToolTip("Leave this drawing out of the run");
    cancel_run_button = button(this, "Cancel the &run", [this] { reject(); });
    cancel_run_button->setToolTip("End the run now; nothing is converted (Esc)");
    convert_button->setDefault(true);
    buttons->addWidget(convert_button);
    buttons->addWidget(skip_button);
    buttons->addWidget(cancel_run_button);
    buttons->addStretch(1);
    box->addLayout(buttons);
    // A fixed size constraint makes the dialog resize to its contents, so showing or hiding the
    // note grows or shrinks the window.
    box->setSizeConstraint(QLayout::SetFixedSize);
}

void ScaleDialog::set_note(const QString& text) {
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
}

void ScaleDialog::reject() {
    // Any earlier choice and the "for all" tick are dropped. Only cancel_run is set, so a
    // cancelled run never carries a scale.
    answer_ = ScaleAnswer{};
    answer_.cancel_run = true;
    QDialog::reject();
}

void ScaleDialog::skip_file() {
    answer_ = ScaleAnswer{std::nullopt, for_all_box->isChecked(), false};
    // done(Rejected) is used instead of reject(), because the override would turn the skip into
    // cancelling the whole run.
    done(QDialog::Rejected);
}

void ScaleDialog::accept_choice() {
    if (detected_radio->isChecked()) {
        // The detected flag lets "for all" apply each later file's own detected scale rather than
        // this file's number.
        answer_ = ScaleAnswer{info_.ratio, for_all_box->isChecked(), true};
        accept();
        return;
    }
    const auto scale = usable_scale(scale_entry->text());
    if (!scale) {
        // On a refused scale the dialog stays open and answer_ keeps its previous value, so
        // closing it afterwards still cancels the run.
        QMessageBox::critical(this, "Invalid scale", scale_problem(scale_entry->text()));
        return;
    }
    // A typed scale is marked as not detected even when it equals the detected ratio, so "for all"
    // then repeats this exact number.
    answer_ = ScaleAnswer{scale, for_all_box->isChecked(), false};
    accept();
}
}  // namespace gui
