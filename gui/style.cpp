// gui/style.cpp — palette, fonts, button kinds, icon and resource folder.
#include "gui/style.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QPushButton>
#include <QWidget>
#include <charconv>
#include <clocale>

#include "platform/files.hpp"
#include "platform/resources.hpp"

namespace gui {
namespace {
// A function-local static holds the override that set_resource_dir stores and resource_dir reads
// first; it stays empty until set_resource_dir is called.
std::optional<std::filesystem::path>& resource_override() {
    static std::optional<std::filesystem::path> dir;
    return dir;
}

// Fills every field of a look for the kind, so button() can dereference each optional after
// overrides are applied. Any kind other than "primary" or "blue" gets the normal look, and all
// kinds share the 12 by 5 pixel padding.
ButtonLook kind_look(const QString& kind) {
    ButtonLook look;
    if (kind == "primary") {
        look.face = GREEN;
        look.pressed_face = GREEN_DARK;
#ifdef __APPLE__
        // The system draws its own face on macOS buttons; dark green text and a green outline
        // keep the primary button recognisable there.
        look.text = GREEN_DARK;
        look.pressed_text = GREEN_DARK;
        look.outline = GREEN;
        look.focus_outline = GREEN;
#else
        look.text = "white";
        look.pressed_text = "white";
        look.outline = GREEN;
        look.focus_outline = GREEN_DARK;
#endif
        look.font = ui_font(11, true);
    } else if (kind == "blue") {
        look.face = "#efeafb";
        look.text = BLUE_DARK;
        look.pressed_face = "#e2dcf7";
        look.pressed_text = BLUE_DARK;
        look.outline = BLUE;
        look.focus_outline = BLUE;
        look.font = ui_font(9, true);
    } else {
        look.face = "#f6f6fb";
        look.text = TEXT;
        look.pressed_face = "#edecf7";
        look.pressed_text = TEXT;
        look.outline = BORDER;
        look.focus_outline = BLUE;
        look.font = ui_font(9);
    }
    look.pad_x = 12;
    look.pad_y = 5;
    return look;
}

// Copies only when the override holds a value, so an empty override field keeps the value
// kind_look gave.
template <class T>
void take(std::optional<T>& into, const std::optional<T>& from) {
    if (from) into = from;
}
}  // namespace

QFont ui_font(int points, bool bold, bool underline) {
    // The family is asked for by name; where it is absent, the substitutions from
    // install_font_substitutions decide which family is drawn.
    QFont font("Segoe UI", points, bold ? QFont::Bold : QFont::Normal);
    font.setUnderline(underline);
    return font;
}

QFont default_font() { return ui_font(10); }

QFont mono_font() {
    QFont font("Consolas", 9);
    font.setStyleHint(QFont::Monospace);
    return font;
}

void install_font_substitutions() {
    // Each list is in order of preference for the family it replaces.
    QFont::insertSubstitutions("Segoe UI", {"Noto Sans", "Open Sans", "DejaVu Sans", "Liberation Sans",
                                            "Helvetica Neue", "Arial"});
    QFont::insertSubstitutions("Consolas", {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono",
                                            "Menlo", "Courier New"});
}

void prepare_application() {
    // Resets only the C library's numeric category to "C", so the decimal point stays '.' whatever
    // locale the user has.
    std::setlocale(LC_NUMERIC, "C");
    install_font_substitutions();
}

QPushButton* button(QWidget* parent, const QString& text, std::function<void()> command, const QString& kind,
                  const ButtonLook& overrides) {
    // The kind's look comes first; each field set in `overrides` replaces it in the steps below.
    ButtonLook look = kind_look(kind);
    take(look.face, overrides.face);
    take(look.text, overrides.text);
    take(look.pressed_face, overrides.pressed_face);
    take(look.pressed_text, overrides.pressed_text);
    take(look.outline, overrides.outline);
    take(look.focus_outline, overrides.focus_outline);
    take(look.font, overrides.font);
    take(look.pad_x, overrides.pad_x);
    take(look.pad_y, overrides.pad_y);

    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // kind_look fills every field, so each dereference here finds a value even when no override is
    // given.
    button->setFont(*look.font);
    button->setProperty("kind", kind);
    // Padding numbers are formatted through whole_number, so no locale-specific characters reach
    // the style sheet.
    const QString px = QString::fromStdString(whole_number(*look.pad_x));
    const QString py = QString::fromStdString(whole_number(*look.pad_y));
    // Style-sheet padding takes vertical then horizontal, hence py as %4 and px as %5. The
    // defaults give "padding: 5px 12px". The disabled colours are fixed and no override changes
    // them.
    button->setStyleSheet(
        QString("QPushButton { background: %1; color: %2; border: 1px solid %3; padding: %4px %5px; }"
                "QPushButton:focus { border-color: %6; }"
                "QPushButton:pressed { background: %7; color: %8; }"
                "QPushButton:disabled { background: #c9ccd8; color: #f6f6fb; border-color: #c9ccd8; }")
            .arg(*look.face, *look.text, *look.outline, py, px, *look.focus_outline, *look.pressed_face,
                 *look.pressed_text));
    // No connection is made for an empty command. The button is also the connection's context
    // object, so the connection ends when the button is destroyed.
    if (command) QObject::connect(button, &QPushButton::clicked, button, [command] { command(); });
    return button;
}

QString entry_style() {
    return QString("QLineEdit { background: %1; color: %2; border: 1px solid %3; padding: 4px 3px; }"
                   "QLineEdit:focus { border-color: %4; }")
        .arg(PANEL, TEXT, BORDER, BLUE);
}

// Order of choice: the test override, then the platform's resource folder. If that lookup throws,
// the directory of the running executable is used.
std::filesystem::path resource_dir() {
    if (resource_override()) return *resource_override();
    try {
        return platform::resource_folder();
    } catch (const std::exception&) {
        return to_path(QCoreApplication::applicationDirPath());
    }
}

void set_resource_dir(const std::filesystem::path& dir) { resource_override() = dir; }

void apply_icon(QWidget* window) {
    // resource_dir and the filesystem calls may throw; the catch below leaves the window's icon
    // unchanged.
    try {
        const auto dir = resource_dir();
        std::error_code ec;
#ifdef _WIN32
        // On Windows app.ico wins and is set on this window only. The error_code makes exists()
        // report false instead of throwing.
        if (std::filesystem::exists(dir / "app.ico", ec)) {
            window->setWindowIcon(QIcon(from_path(dir / "app.ico")));
            return;
        }
#endif
        if (std::filesystem::exists(dir / "logo.png", ec)) {
            QIcon icon(from_path(dir / "logo.png"));
            // A PNG that Qt cannot load gives a null icon and leaves both icons as they were.
            if (icon.isNull()) return;
            window->setWindowIcon(icon);
            QApplication::setWindowIcon(icon);  // the default for windows opened later
        }
    } catch (const std::exception&) {
        // The toolkit's own icon is a fine fallback.
    }
}

// to_chars ignores the locale, and 32 bytes hold any long long, which needs at most 20 characters.
// If conversion failed, the empty range [buf, buf) would give "". Example: -1234 gives "-1234".
std::string whole_number(long long value) {
    char buf[32];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, ec == std::errc() ? ptr : buf);
}

// Windows paths go through wide characters; elsewhere they use the local 8-bit encoding, the same
// one from_path decodes, so a name round-trips.
std::filesystem::path to_path(const QString& text) {
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(text.toLocal8Bit().toStdString());
#endif
}

QString from_path(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromLocal8Bit(path.string());
#endif
}
}  // namespace gui
