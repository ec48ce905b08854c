// gui/run.cpp — the conversion run behind "Convert now": the engine's run loop on a background
// thread, its callbacks turned into the log, the progress bar, the scale questions, the report
// file and the closing box.
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QCheckBox>
#include <chrono>
#include <exception>
#include <future>
#include <string_view>

#include "common/numbers.hpp"
#include "engine/run.hpp"
#include "gui/app.hpp"
#include "gui/run_state.hpp"
#include "gui/widgets.hpp"
#include "platform/files.hpp"

namespace gui {
namespace fs = std::filesystem;
namespace {
// A failure as people read it: the worker's line "error: <message>" names no kind worth showing;
// the other kinds ("file error", "out of memory", "internal error") stay.
std::string plain_reason(const std::string& line) {
    constexpr std::string_view generic = "error: ";
    return line.starts_with(generic) ? line.substr(generic.size()) : line;
}

QString started_line(const engine::FileStart& start, const engine::RunInput& input) {
    const QString name = from_path(input.file.filename());
    QString line = "Converting: " + name + "  (scale factor " + qstr(common::general(start.scale.value_or(1.0))) + ")";
    if (start.out_dir != input.out_dir)
        line += "\n   (an earlier file has the same name: writing into the sub-folder " + from_path(start.out_dir.filename()) + ")";
    return line;
}

// " in <sub-folder>" for a file written below the output folder, else nothing.
std::string where_written(const engine::FileResult& result, const fs::path& out_dir) {
    if (result.out_dir == out_dir) return {};
    return " in " + from_path(result.out_dir.lexically_relative(out_dir)).toStdString();
}

QString finished_line(const engine::FileResult& result, const fs::path& out_dir) {
    const QString name = from_path(result.file.filename());
    switch (result.status) {
    case engine::FileStatus::SKIPPED: return "Skipped: " + name;
    case engine::FileStatus::CANCELLED: return "Cancelled: " + name + " (not written)";
    case engine::FileStatus::FAILED: return "FAILED: " + name + ": " + qstr(plain_reason(result.error_line));
    case engine::FileStatus::CONVERTED: break;
    }
    return "Done: " + name + " -> " + qstr(whole_number(result.dxf_count)) + " DXF" + qstr(where_written(result, out_dir)) +
           "  (" + qstr(whole_number(result.clean)) + " shapes, " + qstr(whole_number(result.images)) + " images" +
           qstr(engine::pictures_text(result.pictures_drawn, result.picture_frames)) + ", " +
           qstr(whole_number(result.review)) + " review)";
}

// The file's entry in conversion_report.txt; empty for files skipped or cancelled.
std::string report_entry(const engine::FileResult& result, const fs::path& out_dir, const std::string& units) {
    const std::string plain = from_path(result.file.filename()).toStdString();
    const std::string scale = common::general(result.scale.value_or(1.0));
    if (result.status == engine::FileStatus::FAILED)
        return "=== " + plain + " ===\nFAILED: " + plain_reason(result.error_line) + "\n  (converting " +
               from_path(result.file).toStdString() + " into " + from_path(result.out_dir).toStdString() + ", units " + units +
               ", scale factor " + scale + ")";
    if (result.status != engine::FileStatus::CONVERTED) return {};
    return "=== " + plain + " -> " + whole_number(result.dxf_count) + " DXF" + where_written(result, out_dir) +
           " ===\n  shapes=" + whole_number(result.clean) + " images=" + whole_number(result.images) +
           (result.pictures_drawn ? " pictures_drawn=" + whole_number(result.pictures_drawn) : "") +
           (result.picture_frames ? " picture_frames=" + whole_number(result.picture_frames) : "") +
           " review=" + whole_number(result.review) + " errors=" + whole_number(result.errors) + " scale_factor=" + scale;
}

// The entries in the order of the selection, whatever order the files ended in.
std::string report_text(const std::vector<std::string>& entries) {
    std::string report;
    for (const std::string& entry : entries)
        if (!entry.empty()) report += (report.empty() ? "" : "\n") + entry;
    return report;
}

RunCounts counts_of(const engine::RunTotals& totals) {
    RunCounts counts;
    counts.converted = totals.ok;
    counts.failed = totals.failed;
    counts.skipped = totals.skipped;
    counts.dxf_written = totals.dxf_written;
    counts.cancelled = totals.cancelled;
    return counts;
}
}  // namespace

void App::set_running(bool running) {
    run_active_ = running;
    convert_btn->setEnabled(!running);
    convert_btn->setText(running ? "Converting..." : "&Convert now");
    cancel_btn->setEnabled(running);
    cancel_btn->setText("Cancel");
}

std::vector<engine::RunInput> App::run_inputs(const QStringList& files, const fs::path& out_dir) const {
    std::vector<engine::RunInput> inputs;
    for (const QString& f : files) {
        fs::path dir = out_dir;
        // A file found in a sub-folder of the chosen folder writes into the same sub-folder.
        if (const QString root = roots_.value(f); !root.isEmpty()) {
            const auto relative = to_path(f).parent_path().lexically_relative(to_path(root));
            if (!relative.empty() && relative != "." && *relative.begin() != "..") dir /= relative;
        }
        inputs.push_back({to_path(f), dir});
    }
    return inputs;
}

engine::RunOptions App::run_options(std::optional<double> own_scale) const {
    engine::RunOptions options;
    options.units = units_var().toStdString();
    options.jobs = jobs_spin->value();
    options.blocks = blocks_box->isChecked();
    options.worker = worker_program;
    options.scale_mode = own_scale ? engine::ScaleMode::FIXED : engine::ScaleMode::DETECTED;
    options.scale = own_scale.value_or(1.0);
    return options;
}

void App::run_conversion() {
    if (run_active_) return;
    QStringList files;
    fs::path out_dir;
    std::optional<double> own_scale;
    if (!checked_inputs(files, out_dir, own_scale)) return;
    save_settings();

    const std::vector<engine::RunInput> inputs = run_inputs(files, out_dir);
    const engine::RunOptions options = run_options(own_scale);
    auto run = std::make_shared<RunState>();
    run_ = run;
    run->total = static_cast<long long>(inputs.size());
    set_running(true);
    log->clear();
    progress->setRange(0, int(inputs.size()));
    progress->setValue(0);
    progress->setFormat("%v of %m files");
    progress_lbl->setText(own_scale ? "Starting..." : "Reading the scales recorded in the drawings...");
    run->clock.start();
    connect(&run->ticker, &QTimer::timeout, this, [this] { tick_progress(); });
    run->ticker.start(500);
    run->thread = std::thread([this, run, inputs, options, out_dir] { run_in_background(run, inputs, options, out_dir); });
}

void App::run_in_background(const std::shared_ptr<RunState>& run, const std::vector<engine::RunInput>& inputs,
                            const engine::RunOptions& options, const fs::path& out_dir) {
    std::vector<std::string> entries(inputs.size());
    engine::RunCallbacks callbacks;
    callbacks.cancelled = [run] { return run->cancel.load(); };
    // "For all" lasts for this run only; with the detected scale it means each file's own.
    std::optional<ScaleAnswer> for_all;
    callbacks.ask_scale = [&](const engine::ScaleQuestion& question) -> std::optional<double> {
        if (for_all) return for_all->detected ? question.detected.ratio : for_all->scale;
        const ScaleAnswer answer = ask_scale(from_path(question.file.filename()), question.detected);
        if (answer.use_for_all && answer.scale) for_all = answer;
        return answer.scale;
    };
    callbacks.started = [&](const engine::FileStart& start) {
        const QString name = from_path(inputs[start.index].file.filename());
        const QString line = started_line(start, inputs[start.index]);
        const long long k = static_cast<long long>(start.k);
        post([this, run, name, line, k] {
            run->started = std::max(run->started, k);
            run->current = name;
            log_line(line);
            tick_progress();
        });
    };
    callbacks.finished = [&](const engine::FileResult& result) {
        entries[result.index] = report_entry(result, out_dir, options.units);
        const QString line = finished_line(result, out_dir);
        post([this, run, line] {
            ++run->finished;
            log_line(line);
            tick_progress();
        });
    };

    const engine::RunTotals totals = engine::run_conversions(inputs, options, callbacks);

    const std::string report = report_text(entries);
    QString report_failure;
    if (!totals.cancelled || !report.empty()) {
        try {
            platform::write_file_atomically(out_dir / "conversion_report.txt", report);
        } catch (const std::exception& e) {
            report_failure = qstr(e.what());
        }
    }
    const RunCounts counts = counts_of(totals);
    post([this, counts, out_dir, report_failure] { finish_run(counts, out_dir, report_failure); });
}

void App::cancel_run() {
    if (!run_active_ || !run_) return;
    run_->cancel = true;
    cancel_btn->setEnabled(false);
    cancel_btn->setText("Cancelling...");
    progress_lbl->setText("Cancelling: ending the conversions under way...");
    log_line("Cancelling...");
}

void App::tick_progress() {
    if (!run_ || !run_active_) return;
    const RunState& run = *run_;
    progress->setMaximum(int(std::max<long long>(run.total, 1)));
    progress->setValue(int(std::min(run.finished, run.total)));
    if (run.cancel) return;
    if (run.started == 0) return;
    const long long elapsed = run.clock.elapsed() / 1000;
    QString text = "File " + qstr(whole_number(std::min(run.started, run.total))) + " of " + qstr(whole_number(run.total)) +
                   ": " + run.current + "    elapsed " + clock_text(elapsed);
    if (run.finished > 0 && run.finished < run.total) {
        const long long left = elapsed * (run.total - run.finished) / run.finished;
        text += ", about " + clock_text(left) + " left";
    }
    progress_lbl->setText(text);
}

void App::post(std::function<void()> update) { QMetaObject::invokeMethod(this, std::move(update), Qt::QueuedConnection); }

ScaleAnswer App::ask_scale(const QString& file_name, const common::ScaleInfo& info) {
    // Shared, so that a question still queued when a cancelled run gives up on it has somewhere
    // to put its answer.
    auto answered = std::make_shared<std::promise<ScaleAnswer>>();
    std::future<ScaleAnswer> answer = answered->get_future();
    auto run = run_;
    post([this, answered, file_name, info, run] {
        if (run->cancel) {
            answered->set_value({});
            return;
        }
        answered->set_value(confirm_scale(file_name, info));
    });
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (run->cancel) return {};  // the window is closing: the question is dropped
    return answer.get();
}

ScaleAnswer App::confirm_scale(const QString& file_name, const common::ScaleInfo& info) {
    ScaleDialog dialog(this, file_name, info);
    dialog.exec();
    return dialog.answer();
}

void App::finish_run(const RunCounts& counts, const fs::path& out_dir, const QString& report_failure) {
    if (run_ && run_->thread.joinable()) run_->thread.join();
    if (run_) run_->ticker.stop();
    set_running(false);
    progress->setValue(progress->maximum());
    const QString time = run_ ? clock_text(run_->clock.elapsed() / 1000) : QString();
    progress_lbl->setText((counts.cancelled ? "Cancelled after " : "Finished in ") + time);
    log_closing_lines(counts, report_failure);
    if (close_after_run_) {
        close();
        return;
    }
    show_summary(counts, from_path(out_dir), report_failure);
}

void App::log_closing_lines(const RunCounts& counts, const QString& report_failure) {
    auto count = [](long long n) { return qstr(whole_number(n)); };
    const QString totals = count(counts.converted) + " converted, " + count(counts.failed) + " failed, " +
                           count(counts.skipped) + " skipped; " + count(counts.dxf_written) + " DXF file(s) written.";
    log_line("");
    log_line((counts.cancelled ? "Cancelled. " : "Done. ") + totals);
    if (counts.dxf_written > 0) {
        log_line("Open the .dxf files in AutoCAD LT (File > Open).");
        log_line("A conversion report is embedded in each DXF (CONVERSION_REPORT layer)");
        log_line(report_failure.isEmpty() ? "and also saved as conversion_report.txt in your output folder."
                                          : "but conversion_report.txt could not be saved: " + report_failure);
    } else {
        log_line(counts.failed > 0 ? "No DXF file was written; the reasons are listed above." : "No DXF file was written.");
        if (!report_failure.isEmpty()) log_line("conversion_report.txt could not be saved: " + report_failure);
        else if (counts.failed > 0) log_line("The reasons are also saved in conversion_report.txt in your output folder.");
    }
}

QMessageBox* App::show_summary(const RunCounts& counts, const QString& folder, const QString& report_failure) {
    auto count = [](long long n) { return qstr(whole_number(n)); };
    const bool trouble = counts.failed > 0 || counts.cancelled || !report_failure.isEmpty();
    QString title = counts.cancelled ? "Conversion cancelled" : !report_failure.isEmpty() ? "Report not saved" : "Conversion complete";
    QString text = count(counts.converted) + " converted, " + count(counts.failed) + " failed, " + count(counts.skipped) +
                   " skipped.\n" + count(counts.dxf_written) + " DXF file(s) written.";
    if (!report_failure.isEmpty()) text += "\n\nconversion_report.txt could not be saved:\n" + report_failure;
    auto* box = new QMessageBox(trouble ? QMessageBox::Warning : QMessageBox::Information, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* open_folder = box->addButton("&Open output folder", QMessageBox::ActionRole);
    connect(open_folder, &QPushButton::clicked, this, [this, folder] {
        if (!open_document(folder)) open_failed(folder, "the system cannot open it");
    });
    // Wide enough that the title is never cut short.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(360, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    summary_box = box;
    connect(box, &QObject::destroyed, this, [this, box] {
        if (summary_box == box) summary_box = nullptr;
    });
    box->setWindowModality(Qt::WindowModal);
    box->show();
    return box;
}
}  // namespace gui
