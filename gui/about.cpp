// gui/about.cpp — the About dialog: name, version and how to reach the maker.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "gui/about.hpp"
#include "gui/app.hpp"
#include "gui/widgets.hpp"
#include "platform/process.hpp"

#ifndef LINAFORM_VERSION
#define LINAFORM_VERSION "unknown"
#endif

namespace gui {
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
}  // namespace gui
