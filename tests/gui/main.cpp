// tests/gui/main.cpp — runs the window's test classes; a class name as the first argument runs
// that class alone (the decimal-comma run uses it).
#include <QApplication>
#include <QTest>
#include <cstring>
#include <memory>
#include <vector>

#include "gui/style.hpp"
#include "support/support.hpp"

QObject* make_selection_test();
QObject* make_run_test();

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    gui::prepare_application();  // as the program does right after creating its application
    gui::set_resource_dir(testsupport::source_dir() / "resources");

    const char* only = argc > 1 ? argv[1] : nullptr;
    std::vector<std::unique_ptr<QObject>> tests;
    tests.emplace_back(make_selection_test());
    tests.emplace_back(make_run_test());
    int status = 0;
    for (auto& test : tests) {
        if (only && std::strcmp(only, test->metaObject()->className()) != 0) continue;
        char* args[] = {argv[0]};
        status |= QTest::qExec(test.get(), 1, args);
    }
    return status;
}
