// gui/widgets.hpp — the small building blocks the window's panels and dialogs share.
#pragma once
#include <QFont>
#include <QString>
#include <string>

#include "gui/style.hpp"

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace gui {
// A label in the window's palette: `color` text on `background`.
QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const char* color, const char* background = BG);
// The bold blue heading of a step.
QLabel* make_heading(QWidget* parent, const QString& text);
// A text entry in the one entry look; dropped files go to the window, not into its text.
QLineEdit* make_entry(QWidget* parent);
QRadioButton* make_radio(QWidget* parent, const QString& text);
// A white panel with a title in its top border.
QGroupBox* make_frame(QWidget* parent, const QString& title);

// "1:05", "12:30", "1:02:03": minutes and seconds, hours when there are any.
QString clock_text(long long seconds);
// A UTF-8 string as Qt holds text.
inline QString qstr(const std::string& utf8) { return QString::fromStdString(utf8); }
}  // namespace gui
