// gui/widgets.cpp — the small building blocks the window's panels and dialogs share.
#include "gui/widgets.hpp"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace gui {
// The style sheet sets both the text colour and the background, so the label does not show its
// parent's style through; the background defaults to BG.
QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const char* color, const char* background) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QString("color: %1; background: %2;").arg(color, background));
    return label;
}

// Bold 10-point BLUE_DARK text on the BG background.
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

// margin-top leaves room above the border for the title. The title sits in that margin with a
// PANEL background, so it covers the stretch of border line behind it; %1 is used for both
// backgrounds.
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

// Seconds are split by division: h = seconds / 3600, minutes wrap at 60 and seconds at 60.
// Example: 3723 gives h 1, m 2, s 3, so "1:02:03", and 65 gives "1:05". The leading field is never
// padded.
QString clock_text(long long seconds) {
    auto two = [](long long n) { return QString::fromStdString((n < 10 ? "0" : "") + whole_number(n)); };
    const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0) return qstr(whole_number(h)) + ":" + two(m) + ":" + two(s);
    return qstr(whole_number(m)) + ":" + two(s);
}
}  // namespace gui
