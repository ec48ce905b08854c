// gui/style.hpp — the window's palette, fonts, button kinds and icon.
#pragma once
#include <QFont>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QPushButton;
class QWidget;

namespace gui {
// Palette.
inline constexpr const char* BLUE = "#7068BD";
inline constexpr const char* BLUE_DARK = "#4A4380";
inline constexpr const char* GREEN = "#4FAD26";
inline constexpr const char* GREEN_DARK = "#3C8A1E";
inline constexpr const char* BG = "#f3f4f9";
inline constexpr const char* PANEL = "#ffffff";
inline constexpr const char* BORDER = "#e2e3ee";
inline constexpr const char* TEXT = "#232436";
inline constexpr const char* DIM = "#6a6c7e";

// "Segoe UI" at `points`; where the system lacks it, the substitutions installed by
// install_font_substitutions pick the closest family it has.
QFont ui_font(int points, bool bold = false, bool underline = false);
// The font of every text entry: ("Segoe UI", 10).
QFont default_font();
// The log's font: "Consolas" 9, or the system's closest monospaced family.
QFont mono_font();
// Maps "Segoe UI" and "Consolas" to families found on Linux and macOS.
void install_font_substitutions();
// What the program does right after creating its QApplication: Qt has applied the user's
// locale, and conversions run in this process, so the numeric locale goes back to "C"; the
// font substitutions are installed.
void prepare_application();

// Look settings of a button; every field left empty keeps the kind's value.
struct ButtonLook {
    std::optional<QString> face, text, pressed_face, pressed_text, outline, focus_outline;
    std::optional<QFont> font;
    std::optional<int> pad_x, pad_y;
};

// A flat button of the kind "primary", "blue" or "normal" (anything else reads as "normal"),
// with the overrides applied last. `command` runs on a click.
QPushButton* button(QWidget* parent, const QString& text, std::function<void()> command,
                  const QString& kind = "normal", const ButtonLook& overrides = {});

// The one look of every text entry (flat, PANEL, 1-pixel BORDER that turns BLUE with focus).
QString entry_style();

// The folder that holds the program's own files (app.ico, logo.png, the user guide).
std::filesystem::path resource_dir();
// Tests point the window at the repository's resources instead of the folder of their binary.
void set_resource_dir(const std::filesystem::path& dir);

// Sets the window icon from the resource folder; every failure leaves the toolkit's icon.
void apply_icon(QWidget* window);

// A whole number in decimal, independent of the locale (counts in labels, the log, the report).
std::string whole_number(long long value);

// Paths cross from Qt to the standard library in the system's own encoding of file names.
std::filesystem::path to_path(const QString& text);
QString from_path(const std::filesystem::path& path);
}  // namespace gui
