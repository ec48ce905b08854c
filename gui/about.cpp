// gui/about.cpp — the About dialog: name, version, how to reach the maker, and the licences of
// the libraries shipped with the program.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QVBoxLayout>
#include <exception>

#include "gui/about.hpp"
#include "gui/app.hpp"
#include "gui/widgets.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

#ifndef LINAFORM_VERSION
// When the build defines no version, the dialog reads "Version unknown".
#define LINAFORM_VERSION "unknown"
#endif
#ifndef LINAFORM_SUPPORT_EMAIL
// The built-in contact values, used by setting_or when the settings hold none; contacts() passes
// them through the same checks as a settings value.
#define LINAFORM_SUPPORT_EMAIL ""
#endif
#ifndef LINAFORM_WEB_SITE
#define LINAFORM_WEB_SITE ""
#endif

namespace gui {
namespace {
// The reserved documentation domain stands for "not settled yet": never shown as an address.
bool placeholder(const QString& host) { return host.endsWith(".example", Qt::CaseInsensitive) || host == "example"; }

// The trimmed text must be one whole address: a local part of letters, digits and ._%+-, one @,
// and a host of at least two dot-separated labels; a host without a dot fails, and a host under
// the reserved documentation domain matches but is dropped. Returns the trimmed text, or an empty
// QString.
QString usable_email(const QString& text) {
    static const QRegularExpression address(R"(^[A-Za-z0-9._%+\-]+@([A-Za-z0-9\-]+(\.[A-Za-z0-9\-]+)+)$)");
    const auto match = address.match(text.trimmed());
    return match.hasMatch() && !placeholder(match.captured(1)) ? text.trimmed() : QString();
}

QString usable_web(const QString& text) {
    // Only http or https, a host of at least two labels, an optional numeric port and a path
    // without whitespace, quotes or angle brackets; other schemes and placeholder hosts give an
    // empty QString.
    static const QRegularExpression link(R"(^https?://([A-Za-z0-9\-]+(\.[A-Za-z0-9\-]+)+)(:\d+)?(/[^\s"'<>]*)?$)");
    const auto match = link.match(text.trimmed());
    return match.hasMatch() && !placeholder(match.captured(1)) ? text.trimmed() : QString();
}

// Settings are read afresh at each call; a value of only whitespace counts as unset, so the
// built-in value is used.
QString setting_or(const char* key, const char* built_in) {
    const QSettings settings(SETTINGS_ORG, SETTINGS_APP);
    const QString value = settings.value(key).toString().trimmed();
    return value.isEmpty() ? QString::fromUtf8(built_in) : value;
}

QLabel* link_label(QDialog* dialog, const QString& shown, const QString& target) {
    // Both the target and the shown text are HTML-escaped, so a configured value holding & or a
    // quote cannot break the anchor's markup.
    auto* label = new QLabel(QString("<a href=\"%1\" style=\"color: %2;\">%3</a>")
                                 .arg(target.toHtmlEscaped(), BLUE, shown.toHtmlEscaped()),
                             dialog);
    label->setFont(ui_font(9, false, true));
    label->setCursor(Qt::PointingHandCursor);
    // The dialog is the connection's context, so the handler goes when the dialog is deleted.
    QObject::connect(label, &QLabel::linkActivated, dialog, [](const QString& address) {
        try {
            platform::open_with_system(address.toStdString());
        } catch (const std::exception&) {
            // Without a mail program or browser the address stays readable in the dialog.
        }
    });
    return label;
}
// The support lines: the contacts that are set, or a line saying none is.
void add_contacts(QDialog* dialog, QVBoxLayout* box) {
    // Each contact line gets 4 px above it and is centred.
    auto centred = [&](QWidget* w) {
        box->addSpacing(4);
        box->addWidget(w, 0, Qt::AlignHCenter);
    };
    const Contacts contact = contacts();
    if (!contact.email.isEmpty()) {
        auto* email = link_label(dialog, contact.email, "mailto:" + contact.email);
        email->setObjectName("support_link");
        centred(email);
    }
    if (!contact.web.isEmpty()) {
        auto* web = link_label(dialog, contact.web, contact.web);
        web->setObjectName("web_link");
        centred(web);
    }
    // The fallback line appears only when neither contact is usable.
    if (contact.email.isEmpty() && contact.web.isEmpty()) {
        auto* none = make_label(dialog, "No support contact is set up for this copy;\nask whoever installed it.", ui_font(9), TEXT);
        none->setObjectName("no_contact");
        none->setAlignment(Qt::AlignHCenter);
        centred(none);
    }
}
}  // namespace

// A non-empty setting wins over the built-in value before it is checked, so an unusable setting
// hides a usable built-in value and that contact is left out.
Contacts contacts() {
    return {usable_email(setting_or("contact/email", LINAFORM_SUPPORT_EMAIL)),
            usable_web(setting_or("contact/web", LINAFORM_WEB_SITE))};
}

// The order here is the row order of the licence list: row i shows notices[i].
const std::vector<LicenceNotice>& licence_notices() {
    static const std::vector<LicenceNotice> notices = {
        {"Qt 6 (LGPL 3.0)", "Qt.txt"},
        {"libzip (BSD 3-clause)", "libzip.txt"},
        {"zlib (zlib licence)", "zlib.txt"},
        {"bzip2 (BSD-style)", "bzip2.txt"},
        {"pugixml (MIT)", "pugixml.txt"},
        {"CLI11 (BSD 3-clause)", "CLI11.txt"},
        {"nlohmann-json (MIT)", "nlohmann-json.txt"},
        {"stb (MIT or public domain)", "stb.txt"},
        {"GNU LGPL 3.0 (full text)", "LGPL-3.0.txt"},
        {"GNU GPL 3.0 (full text)", "GPL-3.0.txt"},
    };
    return notices;
}

QDialog* App::show_licences(QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("licences_dialog");
    // The dialog deletes itself when closed; the returned pointer is only good while it is open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle("Licences");
    auto* box = new QVBoxLayout(dialog);
    box->addWidget(make_label(dialog, "Talvik Linaform ships with these libraries, under their own licences:", ui_font(9), TEXT));
    auto* row = new QHBoxLayout;
    auto* names = new QListWidget(dialog);
    names->setObjectName("licence_list");
    names->setFont(ui_font(9));
    auto* text = new QPlainTextEdit(dialog);
    text->setObjectName("licence_text");
    text->setReadOnly(true);
    text->setFont(mono_font());
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    for (const LicenceNotice& notice : licence_notices()) names->addItem(notice.name);
    // The list is as wide as its longest name plus 24 px.
    names->setFixedWidth(names->sizeHintForColumn(0) + 24);
    row->addWidget(names);
    row->addWidget(text, 1);
    box->addLayout(row, 1);
    // Row -1 comes when the list has no current row; the bounds check ignores it and any row past
    // the table.
    connect(names, &QListWidget::currentRowChanged, dialog, [text](int i) {
        if (i < 0 || std::size_t(i) >= licence_notices().size()) return;
        const auto file = resource_dir() / "licences" / licence_notices()[std::size_t(i)].file;
        try {
            text->setPlainText(QString::fromStdString(platform::read_file(file)));
        } catch (const std::exception&) {
            // A missing notice file shows where it was looked for instead of failing.
            text->setPlainText("The notice is missing from this copy of the program; it was expected at\n" + from_path(file));
        }
    });
    // Selecting row 0 fires currentRowChanged, so the first notice shows at once; this must come
    // after the connect.
    names->setCurrentRow(0);
    auto* close = button(dialog, "Close", [dialog] { dialog->close(); });
    close->setDefault(true);
    box->addWidget(close, 0, Qt::AlignRight);
    dialog->resize(820, 520);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    return dialog;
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
    add_contacts(dialog, box);
    box->addSpacing(14);
    auto* buttons = new QHBoxLayout;
    // The licences dialog is parented to the About dialog, so it is destroyed with it.
    auto* licences = button(dialog, "&Licences...", [this, dialog] { show_licences(dialog); });
    licences->setObjectName("licences_button");
    licences->setToolTip("The licences of the libraries shipped with Talvik Linaform");
    auto* close = button(dialog, "Close", [dialog] { dialog->close(); });
    close->setDefault(true);
    buttons->addWidget(licences);
    buttons->addSpacing(8);
    buttons->addWidget(close);
    box->addLayout(buttons);
    box->setAlignment(buttons, Qt::AlignHCenter);
    // The layout fixes the dialog to its size hint.
    box->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

    // Sized first so that sizeHint() below gives the final width.
    dialog->adjustSize();
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    // Centred across the main window, 80 px below its top: window 860 wide and dialog 400 gives x
    // = origin + 230; when the dialog is wider, max keeps it at the window's left edge.
    const int x = origin.x() + std::max(0, (width() - dialog->sizeHint().width()) / 2);
    dialog->move(x, origin.y() + 80);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    // Focus is set after show so Enter or Space closes the dialog at once.
    close->setFocus();
    return dialog;
}
}  // namespace gui
