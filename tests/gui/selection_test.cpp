// tests/gui/selection_test.cpp — choosing files: folders, choosers, drops, labels, the About box.
#include <QDialog>
#include <QDropEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "gui/app.hpp"
#include "gui/selection.hpp"
#include "gui_testing.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using guitest::q;

namespace {
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}
}  // namespace

class SelectionTest : public QObject {
    Q_OBJECT
private slots:
    void collecting_strips_braces_keeps_visio_names_and_walks_folders() {
        const fs::path root = testsupport::fresh_dir("gui_collect");
        touch(root / "tree" / "deep" / "A.VSDX");
        touch(root / "tree" / "notes.txt");
        const QStringList found = gui::collect_from_paths(
            {"  {" + q(root / "tree") + "}  ", q(root / "missing.Vsd"), "report.pdf", q(root / "missing.Vsd")});
        QCOMPARE(found, QStringList({q(root / "tree" / "deep" / "A.VSDX"), q(root / "missing.Vsd"),
                                     q(root / "missing.Vsd")}));
        // Character-code order: upper case first, and .vsd before .vsdx of the same name.
        QCOMPARE(gui::sorted_unique({"b.vsdx", "a.vsdx", "a.vsd", "B.vsd", "a.vsd"}),
                 QStringList({"B.vsd", "a.vsd", "a.vsdx", "b.vsdx"}));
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
        app.choose_folder = [&](QWidget*, const QString&) { return next; };

        next = q(root);
        app.pick_input_folder();
        QCOMPARE(app.input_paths, QStringList({q(root / "PLAN.VSDX"), q(root / "plan.Vsd"), q(root / "sub" / "deeper" / "b.vsdx")}));
        QCOMPARE(app.input_dir(), q(root));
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
        QCOMPARE(app.file_count_lbl->text(), QString("0 file(s) selected  (0 .vsdx, 0 .vsd)"));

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
        app.choose_files = [&](QWidget*, const QString& title, const QString& filter) {
            if (title != "Select one or more Visio files" ||
                filter != "Visio files (*.vsd *.vsdx);;All files (*)")
                return QStringList();
            return next;
        };
        app.choose_folder = [&](QWidget*, const QString&) { return q(root / "f"); };

        next = {q(root / "a.vsdx")};
        app.pick_input_files();
        QCOMPARE(app.input_dir(), q(root / "a.vsdx"));  // one file: its full path
        QCOMPARE(app.output_dir(), q(root / "converted_dxf"));

        app.output_entry->setText("/typed/by/user");
        next = {q(root / "b.vsd"), q(root / "a.vsdx"), q(root / "notes.txt")};  // overlap; a file under "All files"
        app.pick_input_files();
        QCOMPARE(app.input_paths, QStringList({q(root / "a.vsdx"), q(root / "b.vsd"), q(root / "notes.txt")}));
        QCOMPARE(app.input_dir(), "3 files selected (in " + q(root) + ")");
        QCOMPARE(app.file_count_lbl->text(), QString("3 file(s) selected  (2 .vsdx, 1 .vsd)"));
        QCOMPARE(app.output_dir(), QString("/typed/by/user"));

        // Browse folder replaces; Add files afterwards merges and switches to the summary text.
        app.pick_input_folder();
        QCOMPARE(app.input_dir(), q(root / "f"));
        next = {q(root / "a.vsdx")};
        app.pick_input_files();
        QCOMPARE(app.input_paths, QStringList({q(root / "a.vsdx"), q(root / "f" / "c.vsdx")}));
        QCOMPARE(app.input_dir(), "2 files selected (in " + q(root) + ")");
    }

    void drops_replace_the_selection_or_warn() {
        const fs::path root = testsupport::fresh_dir("gui_drop");
        touch(root / "folder" / "sub" / "x.vsdx");
        touch(root / "folder" / "sub" / "y.VSD");
        touch(root / "single.vsdx");
        touch(root / "other" / "z.vsdx");
        touch(root / "notes.txt");

        struct Case {
            const char* what;
            QStringList dropped;
            QStringList selection;
            QString entry, output;
        };
        const QString folder = q(root / "folder");
        const Case cases[] = {
            {"one folder, files only in sub-folders", {folder},
             {q(root / "folder" / "sub" / "x.vsdx"), q(root / "folder" / "sub" / "y.VSD")}, folder,
             q(root / "folder" / "converted_dxf")},
            {"one file", {q(root / "single.vsdx")}, {q(root / "single.vsdx")}, q(root / "single.vsdx"),
             q(root / "converted_dxf")},
            {"a folder with a file: no folder of origin", {q(root / "other"), q(root / "single.vsdx")},
             {q(root / "other" / "z.vsdx"), q(root / "single.vsdx")}, "2 files selected (in " + q(root / "other") + ")",
             q(root / "other" / "converted_dxf")},
        };
        for (const Case& c : cases) {
            gui::App app;
            app.on_drop(c.dropped);
            QVERIFY2(app.input_paths == c.selection, c.what);
            QVERIFY2(app.input_dir() == c.entry, c.what);
            QVERIFY2(app.output_dir() == c.output, c.what);
        }

        // Only other types: a warning, and the selection stays. Dropped the way the desktop does it.
        gui::App app;
        app.show();  // a window takes drops once it is on the screen
        app.on_drop({q(root / "single.vsdx")});
        guitest::ModalScript script;
        // As the desktop does it: the drag enters the window, then drops.
        auto drop_onto = [&app](const QList<QUrl>& urls) {
            QMimeData mime;
            mime.setUrls(urls);
            const QPoint at = app.drop->geometry().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(app.drop, &enter);
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(app.drop, &drop);
        };
        drop_onto({QUrl::fromLocalFile(q(root / "notes.txt"))});
        QTRY_VERIFY(script.saw_box("No Visio files"));
        QCOMPARE(script.boxes.front().text, QString("No .vsd or .vsdx files found in what you dropped."));
        QCOMPARE(app.input_paths, QStringList({q(root / "single.vsdx")}));

        drop_onto({QUrl::fromLocalFile(folder)});
        QCOMPARE(app.input_paths.size(), 2);
        QCOMPARE(app.input_dir(), folder);
    }

    void drop_box_text_follows_drag_and_drop_availability() {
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
            QCOMPARE(about->pos().x(), origin.x() + std::max(0, (width - about->sizeHint().width()) / 2));
            QCOMPARE(about->pos().y(), origin.y() + 80);
            QVERIFY(about->findChild<QLabel*>("support_link")->text().contains("mailto:support@"));
            QVERIFY(about->findChild<QLabel*>("web_link")->text().contains(".example"));
            about->close();
        }
    }

    void user_guide_that_cannot_be_opened_shows_one_error_box() {
#ifdef _WIN32
        QSKIP("Windows opens documents through the shell, not a program on the search path");
#endif
        // Without the system's opener on the search path, starting it fails.
        const QByteArray saved = qgetenv("PATH");
        qputenv("PATH", testsupport::fresh_dir("gui_nopath").string().c_str());
        gui::App app;
        guitest::ModalScript script;
        app.open_user_guide();
        qputenv("PATH", saved);
        QTRY_VERIFY(!script.boxes.empty());
        QCOMPARE(script.boxes.size(), std::size_t(1));
        QCOMPARE(script.boxes[0].title, QString("User guide"));
        QVERIFY(script.boxes[0].text.startsWith("Could not open the user guide:\n"));
    }
};

QObject* make_selection_test() { return new SelectionTest; }

#include "selection_test.moc"
