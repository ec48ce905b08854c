// gui/run_state.hpp — what one run shares between the window and its background thread.
#pragma once
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <thread>

#include "gui/app.hpp"

namespace gui {
// Lives as long as either the window's run or the background thread holds it.
struct App::RunState {
    std::thread thread;
    std::atomic<bool> cancel{false};
    QElapsedTimer clock;       // the whole run, questions included
    QElapsedTimer converting;  // from the first worker's start: the estimate's clock
    QTimer ticker;
    long long total = 0, started = 0;
    long long finished = 0;    // files with a result other than "cancelled": what the bar counts
    long long conversions_done = 0;  // of the files whose worker ran
    QString current;
};
}  // namespace gui
