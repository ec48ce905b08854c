// tests/gui/main.cpp — runs the window's test classes; a class name as the first argument runs
// that class alone. "--keep-user-locale" leaves the numeric locale as Qt set it from the
// environment instead of putting it back to "C" as the program does, so a run under a locale
// with a decimal comma shows that no number of the conversion depends on that reset.
#include <QApplication>
#include <QSettings>
#include <QTest>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "gui/style.hpp"
#include "support/support.hpp"

QObject* make_selection_test();
QObject* make_run_test();
QObject* make_close_test();

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool keep_user_locale = argc > 1 && std::strcmp(argv[argc - 1], "--keep-user-locale") == 0;
    if (keep_user_locale) {
        --argc;
        gui::install_font_substitutions();
        std::printf("numeric locale kept: decimal point '%s'\n", std::localeconv()->decimal_point);
    } else {
        gui::prepare_application();  // as the program does right after creating its application
    }
    gui::set_resource_dir(testsupport::source_dir() / "resources");
    // Remembered choices go to a folder of the test's own, never to the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(testsupport::fresh_dir("gui_settings").string()));

    const char* only = argc > 1 ? argv[1] : nullptr;
    std::vector<std::unique_ptr<QObject>> tests;
    tests.emplace_back(make_selection_test());
    tests.emplace_back(make_run_test());
    tests.emplace_back(make_close_test());
    int status = 0;
    for (auto& test : tests) {
        if (only && std::strcmp(only, test->metaObject()->className()) != 0) continue;
        // After a class name, QtTest's own arguments (test function names, -v2 ...) follow.
        std::vector<char*> args{argv[0]};
        if (only) args.insert(args.end(), argv + 2, argv + argc);
        status |= QTest::qExec(test.get(), int(args.size()), args.data());
    }
    return status;
}
