// apps/linaform_main.cpp — the program `linaform`: the window, or with "--worker" one conversion.
#include <QApplication>
#include <cstring>
#include <vector>

#include "engine/worker.hpp"
#include "gui/app.hpp"
#include "gui/style.hpp"
#include "platform/files.hpp"

int main(int argc, char** argv) {
    // The worker role never touches Qt, so it starts fast and needs no display.
    if (argc >= 2 && std::strcmp(argv[1], "--worker") == 0) {
        std::vector<char*> args{argv[0]};
        for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        return engine::worker_main(argc - 1, args.data());
    }

    platform::install_interrupt_cleanup();
    QApplication app(argc, argv);
    // Qt has just applied the user's locale; conversions run in this process.
    gui::prepare_application();
    gui::App window;
    window.show();
    return app.exec();
}
