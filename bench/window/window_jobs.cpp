// bench/window/window_jobs.cpp — how long the window takes for a folder with 1 and with 2 files
// converted at once, through the window's own run (worker processes), offscreen.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_window_jobs [FOLDER] [JOBS...]
// FOLDER defaults to ../shared/corpus; only its .vsdx files are converted, since the .vsd files
// wait for LibreOffice rather than for the processor. Prints one line per run, with the load of
// the machine, which decides much of the figure on a shared computer.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/numbers.hpp"
#include "gui/app.hpp"
#include "gui/selection.hpp"
#include "gui/style.hpp"
#include "platform/files.hpp"

namespace fs = std::filesystem;

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {
// Processor time of the program's ended children (the workers), in seconds; 0 where unknown.
double worker_cpu_seconds() {
#ifndef _WIN32
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#else
    return 0.0;
#endif
}

// The first figure of /proc/loadavg (processes wanting a processor), or "?".
std::string load_average() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return "?";
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, f) != nullptr;
    std::fclose(f);
    std::string all = read ? text : "?";
    return all.substr(0, all.find(' '));
}
}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    gui::prepare_application();
    const fs::path here = gui::to_path(QCoreApplication::applicationDirPath());
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : here / ".." / ".." / "shared" / "corpus";
    std::vector<int> jobs;
    for (int i = 2; i < argc; ++i)
        if (auto n = common::parse_int(argv[i])) jobs.push_back(int(*n));
    if (jobs.empty()) jobs = {1, 2};

    QStringList files;
    for (const QString& f : gui::collect_from_paths({gui::from_path(folder)}))
        if (f.endsWith(".vsdx", Qt::CaseInsensitive)) files << f;
    if (files.isEmpty()) {
        std::fprintf(stderr, "no Visio package files under %s\n", folder.string().c_str());
        return 1;
    }
    // The settings of a benchmark are not the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, gui::from_path(fs::temp_directory_path() / "linaform-bench-settings"));
    QSettings(gui::SETTINGS_ORG, gui::SETTINGS_APP).clear();

    for (int n : jobs) {
        platform::TempDir out("linaform_bench_");
        gui::App app;
        app.worker_program = here / ".." / "apps" / "linaform-worker";
        app.set_files(files);
        app.output_entry->setText(gui::from_path(out.path()));
        app.custom_radio->setChecked(true);
        app.jobs_spin->setValue(n);
        const double cpu_before = worker_cpu_seconds();
        QElapsedTimer clock;
        clock.start();
        app.run_conversion();
        while (app.run_active() || !app.summary_box) {
            QEventLoop wait;
            QTimer::singleShot(20, &wait, &QEventLoop::quit);
            wait.exec();
        }
        const qint64 ms = clock.elapsed();
        std::printf("%d file(s) at once: %lld files in %.1f s wall, %.1f s worker CPU, load %s; %s\n", n,
                    static_cast<long long>(files.size()), double(ms) / 1000.0, worker_cpu_seconds() - cpu_before,
                    load_average().c_str(), app.summary_box->text().replace('\n', ' ').toStdString().c_str());
        std::fflush(stdout);
        app.summary_box->close();
    }
    return 0;
}
