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
    QElapsedTimer clock;
    QTimer ticker;
    long long total = 0, started = 0, finished = 0;
    QString current;
};
}  // namespace gui
