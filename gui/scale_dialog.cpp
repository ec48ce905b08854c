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

#include "common/numbers.hpp"
#include "gui/style.hpp"

namespace gui {
std::optional<double> usable_scale(const QString& text) {
    const auto value = common::parse_number(text.toStdString());
    if (!value || !std::isfinite(*value) || *value <= 0.0) return std::nullopt;
    return value;
}

ScaleDialog::ScaleDialog(QWidget* parent, const QString& file_name, const common::ScaleInfo& info)
    : QDialog(parent), info_(info) {
    setObjectName("scale_dialog");
    setWindowTitle("Confirm drawing scale");
    setModal(true);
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

    detected_radio = new QRadioButton("Apply the detected scale (" + label + ")", this);
    detected_radio->setFont(ui_font(9));
    detected_radio->setChecked(true);
    box->addWidget(detected_radio);

    auto* row = new QHBoxLayout;
    other_radio = new QRadioButton("Apply a different scale   1 :", this);
    other_radio->setFont(ui_font(9));
    scale_entry = new QLineEdit(QString::fromStdString(common::general(info.ratio)), this);
    scale_entry->setFont(default_font());
    scale_entry->setStyleSheet(entry_style());
    scale_entry->setFixedWidth(QFontMetrics(default_font()).horizontalAdvance('0') * 8 + 12);
    row->addWidget(other_radio);
    row->addWidget(scale_entry);
    row->addStretch(1);
    box->addLayout(row);
    box->addSpacing(6);

    for_all_box = new QCheckBox("Use this choice for all remaining files", this);
    for_all_box->setFont(ui_font(9));
    box->addWidget(for_all_box);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 14, 0, 14);
    buttons->setSpacing(12);
    buttons->addStretch(1);
    ButtonLook bigger;
    bigger.font = ui_font(10, true);
    convert_button = button(this, "Convert this file", [this] { accept_choice(); }, "primary", bigger);
    skip_button = button(this, "Skip this file", [this] { reject(); });
    convert_button->setDefault(true);
    buttons->addWidget(convert_button);
    buttons->addWidget(skip_button);
    buttons->addStretch(1);
    box->addLayout(buttons);
    box->setSizeConstraint(QLayout::SetFixedSize);
}

void ScaleDialog::accept_choice() {
    std::optional<double> scale;
    if (detected_radio->isChecked()) {
        scale = info_.ratio;
    } else {
        const auto typed = common::parse_number(scale_entry->text().toStdString());
        scale = usable_scale(scale_entry->text());
        if (!scale) {
            // A number that is zero, negative or infinite would give an empty or absurd drawing,
            // so it is refused like text that is no number.
            QMessageBox::critical(this, "Invalid scale",
                                  typed ? "Enter a number above zero, e.g. 50 or 100."
                                        : "Enter a number, e.g. 50 or 100.");
            return;
        }
    }
    answer_ = ScaleAnswer{scale, for_all_box->isChecked()};
    accept();
}
}  // namespace gui
