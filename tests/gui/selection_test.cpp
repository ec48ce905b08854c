// tests/gui/selection_test.cpp — choosing files: folders, choosers, drops, labels, the About box.
#include <QAbstractButton>
#include <QDialog>
#include <QGroupBox>
#include <QDropEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QApplication>
#include <QCheckBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSettings>
#include <QTreeWidget>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gui/app.hpp"
#include "gui/selection.hpp"
#include "gui_testing.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using guitest::q;

namespace {
// Creates the parent folders, then writes a single "x". The temporary stream closes at the end of
// the statement, so the file exists and is not empty when the call returns.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// A widget's text as shown and the width it needs to show it whole (labels that wrap need none).
std::pair<QString, int> text_and_width(QWidget* w) {
    // A label that wraps can shrink by wrapping, so it yields nothing. A group box's size hint
    // covers its contents and not its title, so its needed width is the title's font advance plus
    // a fixed 16.
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap()) return {label->text(), label->sizeHint().width()};
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return {button->text(), button->sizeHint().width()};
    if (auto* frame = qobject_cast<QGroupBox*>(w))
        return {frame->title(), QFontMetrics(frame->font()).horizontalAdvance(frame->title()) + 16};
    // Any other widget yields an empty text, which the callers skip.
    return {};
}

// Every plain text of the window as long as its German translation might be: short texts
// (buttons) grow most.
void lengthen_texts(gui::App& app) {
    // Short texts grow by 60 % and longer ones by 35 %, in integer arithmetic. Example: "Convert"
    // has 7 characters, so it gains 7*6/10 = 4 'e's and becomes 11 long; a 40-character text gains
    // 40*35/100 = 14.
    auto longer = [](const QString& text) {
        const qsizetype extra = text.size() <= 10 ? text.size() * 6 / 10 : text.size() * 35 / 100;
        return text + QString(extra, QChar(u'e'));
    };
    for (QWidget* w : app.findChildren<QWidget*>()) {
        // Blank labels and rich-text labels containing '<' are left as they are, and so are
        // buttons with no text. An empty group box title stays empty because it gains 0
        // characters.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().trimmed().isEmpty() && !label->text().contains('<'))
            label->setText(longer(label->text()));
        else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty())
            button->setText(longer(button->text()));
        else if (auto* frame = qobject_cast<QGroupBox*>(w))
            frame->setTitle(longer(frame->title()));
    }
}
}  // namespace

// Qt Test runs each private slot as a test function and calls init before each one.
class SelectionTest : public QObject {
    Q_OBJECT
private slots:
    // Each test starts from empty stored settings, as on a first start.
    void init() { QSettings(gui::SETTINGS_ORG, gui::SETTINGS_APP).clear(); }

    void collecting_keeps_braces_and_visio_names_and_walks_folders() {
        const fs::path root = testsupport::fresh_dir("gui_collect");
        touch(root / "Plans {2024}" / "deep" / "A.VSDX");
        touch(root / "Plans {2024}" / "b.vstm");
        touch(root / "Plans {2024}" / "c.vssx");  // a stencil holds no drawing
        touch(root / "Plans {2024}" / "notes.txt");
        // The folder comes padded with spaces, one missing .Vsd path is given twice, and a .pdf is
        // included. The expected result walks the folder into "deep", drops the stencil and the
        // .txt, keeps the missing Visio path although it is not on disk and keeps it twice, and
        // drops the .pdf.
        const QStringList found = gui::collect_from_paths(
            {"  " + q(root / "Plans {2024}") + "  ", q(root / "missing.Vsd"), "report.pdf", q(root / "missing.Vsd")});
        QCOMPARE(found, QStringList({q(root / "Plans {2024}" / "b.vstm"), q(root / "Plans {2024}" / "deep" / "A.VSDX"),
                                     q(root / "missing.Vsd"), q(root / "missing.Vsd")}));
        // With false as the second argument, sub-folders are not walked, so deep/A.VSDX is left
        // out.
        QCOMPARE(gui::collect_from_paths({q(root / "Plans {2024}")}, false), QStringList({q(root / "Plans {2024}" / "b.vstm")}));
        QCOMPARE(gui::clean_path(" {x} "), QString("{x}"));
        for (const char* name : {"a.vsd", "a.VSDX", "a.vsdm", "a.Vstx", "a.vstm"}) QVERIFY2(gui::is_visio_name(name), name);
        for (const char* name : {"a.vssx", "a.vss", "a.vsdx.txt", "vsdx"}) QVERIFY2(!gui::is_visio_name(name), name);
        // Folder by folder, names as people read them; duplicates once.
        QCOMPARE(gui::sorted_unique({"/d/b.vsdx", "/d/plan10.vsdx", "/d/a.vsd", "/d/Plan2.vsd", "/d/a.vsd", "/c/z.vsdx"}),
                 QStringList({"/c/z.vsdx", "/d/a.vsd", "/d/b.vsdx", "/d/Plan2.vsd", "/d/plan10.vsdx"}));
    }

    void browse_folder_selects_the_tree_and_proposes_the_output_folder() {
        const fs::path root = testsupport::fresh_dir("gui_browse");
        touch(root / "PLAN.VSDX");
        touch(root / "plan.Vsd");
        touch(root / "sub" / "deeper" / "b.vsdx");
        touch(root / "sub" / "readme.txt");
        touch(root / "empty" / "x.txt");
        gui::App app;
        QString next;
        // The stub returns whatever `next` holds, so no native dialog opens. An empty string acts
        // as a cancelled chooser.
        app.choose_folder = [&](QWidget*, const QString&, const QString&) { return next; };

        next = q(root);
        app.pick_input_folder();
        // Three Visio files: two at the top and one two levels down. The .txt files and the
        // "empty" folder add nothing.
        QCOMPARE(app.input_paths.size(), 3);
        // Both sides are lower-cased, so only the order is checked, .vsd before .vsdx, and not the
        // case of the names.
        QCOMPARE(app.input_paths.mid(0, 2).join("|").toLower(), (q(root / "plan.vsd") + "|" + q(root / "plan.vsdx")).toLower());
        QCOMPARE(app.input_paths[2], q(root / "sub" / "deeper" / "b.vsdx"));
        // The list shows name, kind and folder of each file.
        QCOMPARE(app.file_list->topLevelItemCount(), 3);
        const QTreeWidgetItem* deep = app.file_list->topLevelItem(2);
        QCOMPARE(deep->text(0), QString("b.vsdx"));
        QCOMPARE(deep->text(1), QString("Visio drawing"));
        QCOMPARE(deep->text(2), q(root / "sub" / "deeper"));
        QCOMPARE(app.input_dir(), q(root));
        // The suggested output is the input folder plus converted_dxf.
        QCOMPARE(app.output_dir(), q(root / "converted_dxf"));
        QCOMPARE(app.file_count_lbl->text(), QString("3 file(s) selected  (2 .vsdx, 1 .vsd)"));

        // A folder without Visio files empties the selection without a word; the output folder
        // already set stays.
        guitest::ModalScript script;
        next = q(root / "empty");
        app.pick_input_folder();
        QVERIFY(app.input_paths.isEmpty());
        QCOMPARE(app.input_dir(), q(root / "empty"));
        QCOMPARE(app.output_dir(), q(root / "converted_dxf"));
        QCOMPARE(app.file_count_lbl->text(), QString("No files selected yet."));
        QCOMPARE(app.file_list->topLevelItemCount(), 0);

        // Cancelling changes nothing.
        next.clear();
        app.pick_input_folder();
        QCOMPARE(app.input_dir(), q(root / "empty"));
        QTest::qWait(50);
        QVERIFY(script.boxes.empty());
    }

    void add_files_merges_with_the_selection_and_keeps_a_typed_output_folder() {
        const fs::path root = testsupport::fresh_dir("gui_add");
        touch(root / "f" / "c.vsdx");
        gui::App app;
        QStringList next;
        // The stub returns an empty pick unless the title and filter match exactly, so this test
        // also fixes the chooser's title and filter text.
        app.choose_files = [&](QWidget*, const QString& title, const QString&, const QString& filter) {
            if (title != "Select one or more Visio files" ||
                filter != "Visio files (*.vsd *.vsdx *.vsdm *.vstx *.vstm *.vdx *.vtx);;All files (*)")
                return QStringList();
            return next;
        };
        app.choose_folder = [&](QWidget*, const QString&, const QString&) { return q(root / "f"); };

        next = {q(root / "a.vsdx")};
        app.pick_input_files();
        // With a single file, the entry shows the file's full path, and the output is suggested
        // beside it.
        QCOMPARE(app.input_dir(), q(root / "a.vsdx"));  // one file: its full path
        QCOMPARE(app.output_dir(), q(root / "converted_dxf"));

        // A typed output is set before the second pick. The last check of this block shows that
        // merging does not replace it.
        app.output_entry->setText("/typed/by/user");
        next = {q(root / "b.vsd"), q(root / "a.vsdx"), q(root / "notes.txt")};  // overlap; a file under "All files"
        app.pick_input_files();
        // The result is the sorted union: a.vsdx appears once, and notes.txt stays because the
        // "All files" filter let it in.
        QCOMPARE(app.input_paths, QStringList({q(root / "a.vsdx"), q(root / "b.vsd"), q(root / "notes.txt")}));
        // All three files share one folder, so the entry names that folder.
        QCOMPARE(app.input_dir(), "3 files selected (in " + q(root) + ")");
        QCOMPARE(app.file_count_lbl->text(), QString("3 file(s) selected  (2 .vsdx, 1 .vsd)"));
        QCOMPARE(app.output_dir(), QString("/typed/by/user"));

        // Browse folder replaces; Add files afterwards merges and switches to the summary text.
        app.pick_input_folder();
        QCOMPARE(app.input_dir(), q(root / "f"));
        next = {q(root / "a.vsdx")};
        app.pick_input_files();
        QCOMPARE(app.input_paths, QStringList({q(root / "a.vsdx"), q(root / "f" / "c.vsdx")}));
        // The files now lie in two different folders, so the entry shows a count instead of a
        // path.
        QCOMPARE(app.input_dir(), QString("2 files selected (in 2 folders)"));
    }

    void drops_replace_the_selection_or_warn() {
        const fs::path root = testsupport::fresh_dir("gui_drop");
        touch(root / "folder" / "sub" / "x.vsdx");
        touch(root / "folder" / "sub" / "y.VSD");
        touch(root / "single.vsdx");
        touch(root / "other" / "z.vsdx");
        touch(root / "notes.txt");

        // Each case gives what is dropped, the expected selection, the expected entry text and the
        // expected output folder.
        struct Case {
            const char* what;
            QStringList dropped;
            QStringList selection;
            QString entry, output;
        };
        const QString folder = q(root / "folder");
        // The third case mixes a folder and a file. The file in root sorts before other/z.vsdx,
        // and the output is suggested in root.
        const Case cases[] = {
            {"one folder, files only in sub-folders", {folder},
             {q(root / "folder" / "sub" / "x.vsdx"), q(root / "folder" / "sub" / "y.VSD")}, folder,
             q(root / "folder" / "converted_dxf")},
            {"one file", {q(root / "single.vsdx")}, {q(root / "single.vsdx")}, q(root / "single.vsdx"),
             q(root / "converted_dxf")},
            {"a folder with a file: no folder of origin", {q(root / "other"), q(root / "single.vsdx")},
             {q(root / "single.vsdx"), q(root / "other" / "z.vsdx")}, "2 files selected (in 2 folders)",
             q(root / "converted_dxf")},
        };
        for (const Case& c : cases) {
            // Each case gets a new App, so no selection carries over from the case before.
            gui::App app;
            app.on_drop(c.dropped);
            QVERIFY2(app.input_paths == c.selection, c.what);
            QVERIFY2(app.input_dir() == c.entry, c.what);
            QVERIFY2(app.output_dir() == c.output, c.what);
        }

        // Only other types: a warning, and the selection stays. Dropped the way the desktop does it.
        gui::App app;
        app.show();  // a window takes drops once it is on the screen
        // Seeds the selection by calling on_drop directly, so the rejected drop below can be shown
        // to leave it unchanged.
        app.on_drop({q(root / "single.vsdx")});
        guitest::ModalScript script;
        // As the desktop does it: the drag enters the window, then drops.
        auto drop_onto = [&app](const QList<QUrl>& urls) {
            QMimeData mime;
            mime.setUrls(urls);
            // The mime data lives on the stack and outlives both events, because sendEvent
            // delivers them synchronously to the drop box's centre.
            const QPoint at = app.drop->geometry().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(app.drop, &enter);
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(app.drop, &drop);
        };
        drop_onto({QUrl::fromLocalFile(q(root / "notes.txt"))});
        // Polls until the box shows up, because it may only appear once the event loop runs.
        QTRY_VERIFY(script.saw_box("No Visio files"));
        QCOMPARE(script.boxes.front().text, QString("No Visio files found in what you dropped."));
        QCOMPARE(app.input_paths, QStringList({q(root / "single.vsdx")}));

        // A folder drop replaces the single file with the two files in its sub-folder, and the
        // entry shows the dropped folder.
        drop_onto({QUrl::fromLocalFile(folder)});
        QCOMPARE(app.input_paths.size(), 2);
        QCOMPARE(app.input_dir(), folder);
    }

    void drop_box_text_follows_drag_and_drop_availability() {
        // The constructor's flag turns drag-and-drop on or off and changes the drop box text with
        // it.
        gui::App with(true), without(false);
        QCOMPARE(with.drop->text(), QString("...or drag a folder or one/many Visio files onto this box"));
        QVERIFY(with.acceptDrops());
        QCOMPARE(without.drop->text(), QString("(drag-and-drop unavailable - use the buttons above)"));
        QVERIFY(!without.acceptDrops());
        QCOMPARE(with.windowTitle(), QString::fromUtf8("Talvik Linaform  \u2014  Visio (.vsd / .vsdx) to AutoCAD (.dxf)"));
        QCOMPARE(with.file_count_lbl->text(), QString("No files selected yet."));
    }

    void about_dialog_is_modal_and_placed_over_the_main_window() {
        for (int width : {800, 200}) {  // 200: narrower than the dialog, so at the left edge
            gui::App app;
            // Lifting the minimum size and the layout constraint lets the window really shrink to
            // 200 wide.
            app.setMinimumSize(0, 0);
            app.layout()->setSizeConstraint(QLayout::SetNoConstraint);
            app.resize(width, 680);
            app.move(100, 50);
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
            QDialog* about = app.show_about();
            QCOMPARE(about->windowTitle(), QString("About Talvik Linaform"));
            QVERIFY(about->isModal());
            const QPoint origin = app.mapToGlobal(QPoint(0, 0));
            QCOMPARE(app.width(), width);
            // The dialog is centred over the window using its size hint and clamped at the
            // window's left edge. For example, at width 200 a wider dialog gives max(0, negative)
            // = 0, so x equals the origin. y is always 80 below the window's top.
            QCOMPARE(about->pos().x(), origin.x() + std::max(0, (width - about->sizeHint().width()) / 2));
            QCOMPARE(about->pos().y(), origin.y() + 80);
            about->close();
        }
    }

    // The contacts come from the settings (or the build); a placeholder or anything that is not
    // a plain address or web link is never shown as if it were one.
    void about_shows_only_real_contacts_from_the_settings() {
        struct Case {
            const char* what;
            QString email, web;
            QString shown_email, shown_web;  // empty: no link
        };
        const Case cases[] = {
            {"nothing set", "", "", "", ""},
            {"both set", "help@talvik.eu", "https://talvik.eu/linaform", "help@talvik.eu", "https://talvik.eu/linaform"},
            {"placeholders", "support@linaform.example", "https://www.linaform.example/", "", ""},
            {"not an address or a link", "x@y", "javascript:alert(1)", "", ""},
            {"markup is not a link", "a@b.eu\"><b>", "file:///etc/passwd", "", ""},
        };
        for (const Case& c : cases) {
            // The values are written and synced before the App and its About box are created.
            QSettings settings(gui::SETTINGS_ORG, gui::SETTINGS_APP);
            settings.setValue("contact/email", c.email);
            settings.setValue("contact/web", c.web);
            settings.sync();
            gui::App app;
            QDialog* about = app.show_about();
            auto* email = about->findChild<QLabel*>("support_link");
            auto* web = about->findChild<QLabel*>("web_link");
            // A link label exists exactly when a value is expected to be shown, and the
            // "no_contact" label exists exactly when neither link does.
            QVERIFY2((email != nullptr) == !c.shown_email.isEmpty(), c.what);
            QVERIFY2((web != nullptr) == !c.shown_web.isEmpty(), c.what);
            if (email) QVERIFY2(email->text().contains("mailto:" + c.shown_email), c.what);
            if (web) QVERIFY2(web->text().contains(">" + c.shown_web + "<"), c.what);
            QVERIFY2((about->findChild<QLabel*>("no_contact") != nullptr) == (!email && !web), c.what);
            // No label may show the placeholder domain, whether as a link or as plain text.
            for (QLabel* label : about->findChildren<QLabel*>()) QVERIFY2(!label->text().contains(".example"), c.what);
            about->close();
        }
    }

    // Every shipped library has its notice, and the Licences page shows it.
    void the_licences_page_lists_each_shipped_library_with_its_text() {
        gui::App app;
        QDialog* about = app.show_about();
        // The test holds no pointer to the Licences page, so it finds the page among the top-level
        // widgets by object name and visibility.
        about->findChild<QPushButton*>("licences_button")->click();
        QDialog* page = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "licences_dialog" && w->isVisible()) page = qobject_cast<QDialog*>(w);
        QVERIFY(page);
        auto* list = page->findChild<QListWidget*>("licence_list");
        auto* text = page->findChild<QPlainTextEdit*>("licence_text");
        QStringList names;
        for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
        // filter() matches substrings, so each library only has to appear somewhere in an entry's
        // name.
        for (const char* library : {"Qt", "libzip", "zlib", "pugixml", "CLI11", "nlohmann-json", "stb", "GNU LGPL 3.0"})
            QVERIFY2(!names.filter(library).isEmpty(), library);
        for (int i = 0; i < list->count(); ++i) {
            list->setCurrentRow(i);
            // Every entry must show more than 300 characters and no "missing". A failure prints
            // the first 200 characters.
            QVERIFY2(text->toPlainText().size() > 300, qPrintable(names[i] + ": " + text->toPlainText().left(200)));
            QVERIFY2(!text->toPlainText().contains("missing"), qPrintable(names[i]));
        }
        // Selects the MIT entry by its exact item text, and its notice must contain the MIT grant
        // sentence.
        list->setCurrentRow(int(names.indexOf("pugixml (MIT)")));
        QVERIFY(text->toPlainText().contains("Permission is hereby granted"));
        page->close();
        about->close();
    }

    void user_guide_that_cannot_be_opened_shows_one_error_box() {
#ifdef _WIN32
        QSKIP("Windows opens documents through the shell, not a program on the search path");
#endif
        // Without the system's opener on the search path, starting it fails.
        const QByteArray saved = qgetenv("PATH");
        // PATH points at a new empty folder, so no opener can be found. It is restored right after
        // the call and before the wait, so the rest of the test sees the normal PATH.
        qputenv("PATH", testsupport::fresh_dir("gui_nopath").string().c_str());
        gui::App app;
        guitest::ModalScript script;
        app.open_user_guide();
        qputenv("PATH", saved);
        QTRY_VERIFY(!script.boxes.empty());
        // Exactly one box is expected, and its text ends with a newline followed by the guide's
        // path in the source resources.
        QCOMPARE(script.boxes.size(), std::size_t(1));
        QCOMPARE(script.boxes[0].title, QString("User guide"));
        QVERIFY(script.boxes[0].text.startsWith("Could not open the user guide: "));
        QVERIFY(script.boxes[0].text.endsWith("\n" + q(testsupport::source_dir() / "resources" / "Talvik-Linaform-User-Manual.html")));
    }

    void the_list_removes_and_clears_and_enter_applies_a_typed_path() {
        const fs::path root = testsupport::fresh_dir("gui_list");
        touch(root / "Plans {2024}" / "a.vsdx");
        touch(root / "Plans {2024}" / "b.vsd");
        touch(root / "Plans {2024}" / "c.vstx");
        touch(root / "empty" / "x.txt");
        gui::App app;
        guitest::ModalScript script;

        struct Case {
            const char* what;
            QString typed;
            int files;            // selected afterwards
            QString warning;      // title of the box, if any
        };
        // The cases run in order against one App. The first selects 3 files, the second replaces
        // them with 1, and the three failing cases warn and keep that 1.
        const Case cases[] = {
            {"a folder whose name has braces", "  " + q(root / "Plans {2024}") + " ", 3, ""},
            {"one file", q(root / "Plans {2024}" / "b.vsd"), 1, ""},
            {"a folder without Visio files keeps the selection", q(root / "empty"), 1, "No Visio files"},
            {"a path that does not exist", q(root / "nowhere"), 1, "Not found"},
            {"a file that is no Visio file", q(root / "empty" / "x.txt"), 1, "Not a Visio file"},
        };
        for (const Case& c : cases) {
            // The boxes are cleared for each case, so saw_box only sees this case's warning.
            script.boxes.clear();
            app.input_entry->setText(c.typed);
            // Return in the entry applies the typed path, with the spaces around it trimmed, as
            // the first case shows.
            QTest::keyClick(app.input_entry, Qt::Key_Return);
            QVERIFY2(app.input_paths.size() == c.files, c.what);
            if (c.warning.isEmpty()) {
                QTest::qWait(50);
                QVERIFY2(script.boxes.empty(), c.what);
            } else {
                QTRY_VERIFY2(script.saw_box(c.warning), c.what);
            }
        }

        app.input_entry->setText(q(root / "Plans {2024}"));
        // Keypad Enter applies the path the same way Return does.
        QTest::keyClick(app.input_entry, Qt::Key_Enter);
        QCOMPARE(app.file_list->topLevelItemCount(), 3);
        QCOMPARE(app.output_dir(), q(root / "Plans {2024}" / "converted_dxf"));
        // Remove stays disabled until a row is selected. Rows 0 and 2 are a.vsdx and c.vstx in
        // sorted order, so b.vsd remains.
        QVERIFY(!app.remove_btn->isEnabled());
        app.file_list->topLevelItem(0)->setSelected(true);
        app.file_list->topLevelItem(2)->setSelected(true);
        QVERIFY(app.remove_btn->isEnabled());
        app.remove_btn->click();
        QCOMPARE(app.input_paths, QStringList({q(root / "Plans {2024}" / "b.vsd")}));
        QCOMPARE(app.file_list->topLevelItemCount(), 1);
        // A .vsd row gets its own kind text, different from the "Visio drawing" shown for newer
        // files.
        QCOMPARE(app.file_list->topLevelItem(0)->text(1), QString("Visio drawing (2003-2010)"));
        QCOMPARE(app.file_count_lbl->text(), QString("1 file(s) selected  (0 .vsdx, 1 .vsd)"));
        // Clear empties the list and the entry, then disables its own button.
        app.clear_btn->click();
        QVERIFY(app.input_paths.isEmpty());
        QCOMPARE(app.file_list->topLevelItemCount(), 0);
        QCOMPARE(app.input_dir(), QString());
        QVERIFY(!app.clear_btn->isEnabled());
    }

    // One project's DXFs must never land in another project's folder: the suggestion follows
    // each new selection until the user chooses a folder, also after a restart.
    void the_suggested_output_follows_the_selection_until_the_user_chooses_one() {
        const fs::path root = testsupport::fresh_dir("gui_follow");
        touch(root / "in1" / "a.vsdx");
        touch(root / "other" / "b.vsdx");
        touch(root / "third" / "c.vsdx");
        auto type_input = [](gui::App& app, const fs::path& folder) {
            app.input_entry->setText(q(folder));
            QTest::keyClick(app.input_entry, Qt::Key_Return);
        };
        {
            gui::App app;
            // Before any selection the output has no origin.
            QCOMPARE(app.output_origin(), gui::OutputOrigin::NONE);
            type_input(app, root / "in1");
            QCOMPARE(app.output_dir(), q(root / "in1" / "converted_dxf"));
            QCOMPARE(app.output_origin(), gui::OutputOrigin::SUGGESTED);
            type_input(app, root / "other");
            QCOMPARE(app.output_dir(), q(root / "other" / "converted_dxf"));
            // Typed without Enter and converted at once: the run takes the new suggestion too.
            app.input_paths.clear();
            app.input_entry->setText(q(root / "third"));
            app.custom_radio->setChecked(true);
            app.custom_scale_entry->setText("abc");  // stops the run after the input checks
            guitest::ModalScript script;
            app.run_conversion();
            QCOMPARE(app.output_dir(), q(root / "third" / "converted_dxf"));
            QVERIFY(script.saw_box("Invalid scale"));
            // A folder the user chose stays, whatever is selected next.
            app.output_entry->setText(q(root / "mine"));
            QCOMPARE(app.output_origin(), gui::OutputOrigin::CHOSEN);
            type_input(app, root / "in1");
            QCOMPARE(app.output_dir(), q(root / "mine"));
            // Writes the chosen folder so that the App built after the block finds it.
            app.save_settings();
        }
        // After a restart the remembered folder is shown as the last used one and gives way to
        // the suggestion of the next selection; the note offers it back.
        gui::App app;
        QCOMPARE(app.output_dir(), q(root / "mine"));
        QCOMPARE(app.output_origin(), gui::OutputOrigin::REMEMBERED);
        QVERIFY(app.output_note->text().contains("Last used"));
        // A new selection replaces the remembered folder and the note changes its wording.
        // use_last_output brings the folder back, and a selection after that leaves it in place.
        type_input(app, root / "other");
        QCOMPARE(app.output_dir(), q(root / "other" / "converted_dxf"));
        QVERIFY(app.output_note->text().contains("last used"));
        app.use_last_output();
        QCOMPARE(app.output_dir(), q(root / "mine"));
        type_input(app, root / "in1");
        QCOMPARE(app.output_dir(), q(root / "mine"));
    }

    // At its default size the window fits a 1366x768 screen, and a 1920x1080 one at 150 %
    // (1280x720 in the window's own pixels) with room for a title bar and a task bar; no text
    // is cut off; no two controls answer the same Alt key. German texts run up to a third longer
    // than English ones (short ones more): with every text that much longer, nothing is cut
    // either and the window still fits.
    void the_window_fits_small_screens_with_whole_texts_and_unique_keys() {
        // Runs once with the normal texts and once with every text lengthened.
        for (const bool longer : {false, true}) {
            gui::App app;
            if (longer) lengthen_texts(app);
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
            const QString size = QString("%1x%2%3").arg(app.width()).arg(app.height()).arg(longer ? " with longer texts" : "");
            // Only when the window is too wide, logs every visible widget whose size hint is over
            // 500, to show which one widens it before the assertion fails.
            if (app.width() > 1280)
                for (QWidget* w : app.findChildren<QWidget*>())
                    if (w->isVisible() && w->sizeHint().width() > 500)
                        qInfo("%s %s %d: %s", w->metaObject()->className(), qPrintable(w->objectName()), w->sizeHint().width(),
                              qPrintable(text_and_width(w).first));
            // 720 - 80 leaves 640 in height, which is the room for a title bar and a task bar
            // named above.
            QVERIFY2(app.width() <= 1280 && app.height() <= 720 - 80, qPrintable(size));
            QStringList cut, keys;
            for (QWidget* w : app.findChildren<QWidget*>()) {
                if (!w->isVisible()) continue;
                const auto [text, needed] = text_and_width(w);
                if (text.trimmed().isEmpty()) continue;
                if (w->width() < needed) cut << text;
                // "&&" is a literal ampersand and is removed first. The character after the first
                // remaining '&' is the Alt key, lower-cased: "&Convert now" gives "c".
                const qsizetype amp = QString(text).replace("&&", "").indexOf('&');
                if (amp >= 0 && amp + 1 < text.size()) keys << QString(text).replace("&&", "").mid(amp + 1, 1).toLower();
            }
            QVERIFY2(cut.isEmpty(), qPrintable("cut off: " + cut.join(" | ") + " at " + size));
            // Collects each key that appears more than once, listing it only once.
            QStringList repeated;
            for (const QString& key : keys)
                if (keys.count(key) > 1 && !repeated.contains(key)) repeated << key;
            QVERIFY2(repeated.isEmpty(), qPrintable("Alt keys used twice: " + repeated.join(", ") + " of " + keys.join("")));
        }
    }

    void choices_are_remembered_for_the_next_start() {
        const fs::path root = testsupport::fresh_dir("gui_remember");
        touch(root / "in" / "a.vsdx");
        {
            gui::App first;
            // The default number of jobs is the hardware thread count, raised to 1 because
            // hardware_concurrency may return 0.
            QCOMPARE(first.jobs_spin->value(), std::max(1, int(std::thread::hardware_concurrency())));
            QVERIFY(first.recursive_box->isChecked());
            QVERIFY(first.blocks_box->isChecked());
            first.choose_folder = [&](QWidget*, const QString&, const QString&) { return q(root / "in"); };
            first.pick_input_folder();
            first.output_entry->setText(q(root / "dxf"));
            // Both radios are set and both are still checked after the restart, so they belong to
            // separate choices.
            first.in_radio->setChecked(true);
            first.custom_scale_entry->setText("1:75");
            first.custom_radio->setChecked(true);
            first.jobs_spin->setValue(3);
            first.recursive_box->setChecked(false);
            first.blocks_box->setChecked(false);
            first.resize(900, 850);
            first.show();
            QVERIFY(QTest::qWaitForWindowExposed(&first));
            first.close();  // closing writes the choices
        }
        gui::App second;
        QVERIFY(second.input_paths.isEmpty());  // no file lists
        QCOMPARE(second.output_dir(), q(root / "dxf"));
        QVERIFY(second.in_radio->isChecked());
        QVERIFY(second.custom_radio->isChecked());
        QCOMPARE(second.custom_scale(), QString("1:75"));
        QCOMPARE(second.jobs_spin->value(), 3);
        QVERIFY(!second.recursive_box->isChecked());
        QVERIFY(!second.blocks_box->isChecked());
        QCOMPARE(second.size(), QSize(900, 850));
        QString started_in;
        // The stub records the folder the chooser would start in and returns empty, so the
        // selection does not change. The expected start is the input folder used before the
        // restart.
        second.choose_folder = [&](QWidget*, const QString&, const QString& start) { started_in = start; return QString(); };
        second.pick_input_folder();
        QCOMPARE(started_in, q(root / "in"));
    }

    void keys_reach_the_main_actions_and_focus_starts_in_step_one() {
        gui::App app;
        int chooser_calls = 0;
        QStringList opened;
        // Stubs for the file chooser and the document opener let the shortcuts be counted without
        // any native window opening.
        app.choose_files = [&](QWidget*, const QString&, const QString&, const QString&) { ++chooser_calls; return QStringList(); };
        app.open_document = [&](const QString& document) { opened << document; return true; };
        app.show();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(app.input_entry));
        // Ctrl+O opens the file chooser, F1 opens the user guide from the source resources, and
        // Ctrl+Return starts a conversion, which warns when nothing is chosen.
        QTest::keyClick(&app, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(chooser_calls, 1);
        QTest::keyClick(&app, Qt::Key_F1);
        QCOMPARE(opened, QStringList({q(testsupport::source_dir() / "resources" / "Talvik-Linaform-User-Manual.html")}));
        guitest::ModalScript script;
        QTest::keyClick(&app, Qt::Key_Return, Qt::ControlModifier);  // Convert now, with nothing chosen
        QTRY_VERIFY(script.saw_box("No files"));
        // Each main button carries an '&', so it has an Alt key.
        for (QPushButton* b : {app.convert_btn, app.remove_btn, app.clear_btn, app.guide_btn, app.about_btn})
            QVERIFY2(b->text().contains('&'), qPrintable(b->text()));

        QDialog* about = app.show_about();
        // LINAFORM_TEST_VERSION comes from outside this file, and the version label must show
        // exactly that value after "Version ".
        QCOMPARE(about->findChild<QLabel*>("version")->text(), QString("Version ") + LINAFORM_TEST_VERSION);
        about->close();
    }
};

// Returns a new test object that the caller owns. The .moc include below is needed because a
// Q_OBJECT class is defined in this .cpp file.
QObject* make_selection_test() { return new SelectionTest; }

#include "selection_test.moc"
