// gui/run.cpp — the conversion run behind "Convert now": the engine's run loop on a background
// thread, its callbacks turned into the log, the progress bar, the scale questions, the report
// file and the closing box.
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QCheckBox>
#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <set>
#include <string_view>

#include "common/numbers.hpp"
#include "common/text.hpp"
#include "engine/inputs.hpp"
#include "engine/resume.hpp"
#include "engine/run.hpp"
#include "gui/app.hpp"
#include "gui/messages.hpp"
#include "gui/report_file.hpp"
#include "gui/run_state.hpp"
#include "gui/widgets.hpp"
#include "platform/files.hpp"

namespace gui {
namespace fs = std::filesystem;
namespace {
// Why a .vsd file was left out of a run the user started without LibreOffice.
constexpr const char* LEGACY_LEFT_OUT = "LibreOffice (needed for .vsd drawings) was not found";

// A failure as people read it (gui/messages.hpp).
std::string plain_reason(const engine::FileResult& result) {
    // The file name is passed so the reason can name the file.
    return plain_failure(result.error_line, from_path(result.file.filename())).toStdString();
}

QString started_line(const engine::FileStart& start, const engine::RunInput& input) {
    const QString name = from_path(input.file.filename());
    // Example: "Converting: a.vsdx  (scale factor 50)". A file with no scale yet shows factor 1.
    QString line = "Converting: " + name + "  (scale factor " + qstr(common::general(start.scale.value_or(1.0))) + ")";
    // The extra line appears only when the engine chose a folder other than the one planned for
    // this input. It names only the last part of that folder.
    if (start.out_dir != input.out_dir)
        line += "\n   (an earlier file has the same name: writing into the sub-folder " + from_path(start.out_dir.filename()) + ")";
    return line;
}

// " in <sub-folder>" for a file written below the output folder, else nothing.
std::string where_written(const engine::FileResult& result, const fs::path& out_dir) {
    // Matches the report's version of this function but without parentheses, for the log's "Done:"
    // line.
    if (result.out_dir == out_dir) return {};
    return " in " + from_path(result.out_dir.lexically_relative(out_dir)).toStdString();
}

QString finished_line(const engine::FileResult& result, const fs::path& out_dir) {
    const QString name = from_path(result.file.filename());
    switch (result.status) {
    case engine::FileStatus::SKIPPED: return "Skipped: " + name + (result.note.empty() ? QString() : " (" + qstr(result.note) + ")");
    case engine::FileStatus::CANCELLED:
        if (result.dxf_count == 0) return "Cancelled: " + name + " (not written)";
        return "Cancelled: " + name + " (" + qstr(whole_number(result.dxf_count)) +
               " complete DXF written before the cancel, kept)";
    case engine::FileStatus::FAILED: return "FAILED: " + name + ": " + qstr(plain_reason(result));
    case engine::FileStatus::CONVERTED: break;
    }
    // Example: "Done: a.vsdx -> 2 DXF in sub  (10 shapes, 1 images, 0 review) - note".
    return "Done: " + name + " -> " + qstr(whole_number(result.dxf_count)) + " DXF" + qstr(where_written(result, out_dir)) +
           "  (" + qstr(whole_number(result.clean)) + " shapes, " + qstr(whole_number(result.images)) + " images" +
           qstr(engine::pictures_text(result.pictures_drawn, result.picture_frames)) + ", " +
           qstr(whole_number(result.review)) + " review)" +
           (result.note.empty() ? QString() : " - " + qstr(result.note));
}

// Appends the run's section to conversion_report.txt; the reason in plain words when it cannot.
// A run cancelled before any file had a result leaves the report as it was.
QString save_report(const fs::path& out_dir, const std::string& when, const std::string& units,
                    const std::vector<std::string>& entries, const RunCounts& counts) {
    // An empty entry stands for a file the run never reached.
    const bool anything = std::any_of(entries.begin(), entries.end(), [](const std::string& e) { return !e.empty(); });
    // A run that was not cancelled writes a section even with no entries, giving just the heading
    // and the outcome.
    if (counts.cancelled && !anything) return {};
    try {
        append_report(out_dir, report_section(when, units, entries, counts));
    } catch (const std::exception& e) {
        // The exception's text is turned into plain words for the log and the summary box. An
        // empty return means the report was saved or there was nothing to save.
        return plain_system_error(qstr(e.what()));
    }
    return {};
}

// The totals are copied field by field; the engine's ok count becomes converted.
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
    // The text goes back to "Cancel" in both states, undoing the "Cancelling..." set by
    // cancel_run.
    cancel_btn->setText("Cancel");
}

std::vector<engine::RunInput> App::run_inputs(const QStringList& files, const fs::path& out_dir) const {
    std::vector<engine::RunInput> inputs;
    for (const QString& f : files) {
        fs::path dir = out_dir;
        // A file found in a sub-folder of the chosen folder writes into the same sub-folder.
        if (const QString root = roots_.value(f); !root.isEmpty()) {
            const auto relative = to_path(f).parent_path().lexically_relative(to_path(root));
            // Only a folder path below the root is copied into the output folder. For root "C:/a"
            // and file "C:/a/b/c.vsdx" the relative path is "b", giving out_dir/b. A file directly
            // in the root, or outside it ("." or ".."), writes into out_dir itself.
            if (!relative.empty() && relative != "." && *relative.begin() != "..") dir /= relative;
        }
        inputs.push_back({to_path(f), dir});
    }
    return inputs;
}

// A scale chosen in the window makes the run FIXED at that number. Without one the run is DETECTED
// and the stored scale is 1.0.
engine::RunOptions App::run_options(std::optional<double> own_scale) const {
    engine::RunOptions options;
    options.units = units_var().toStdString();
    options.jobs = jobs_spin->value();
    options.blocks = blocks_box->isChecked();
    options.separate_backgrounds = backgrounds_box->isChecked();
    options.worker = worker_program;
    options.scale_mode = own_scale ? engine::ScaleMode::FIXED : engine::ScaleMode::DETECTED;
    options.scale = own_scale.value_or(1.0);
    options.read_scales_in_worker = true;  // no package is parsed in the window's process
    return options;
}

void App::run_conversion() {
    if (run_active_) return;
    QStringList files;
    RunPlan plan;
    std::optional<double> own_scale;
    QStringList left_out;
    // Each check that returns false ends the call before the table or the settings are touched.
    if (!checked_inputs(files, plan.out_dir, own_scale, left_out)) return;
    plan.inputs = run_inputs(files, plan.out_dir);
    for (const QString& f : left_out) plan.left_out.insert(to_path(f));
    if (!checked_existing_outputs(plan.inputs, plan.out_dir, plan.skip_converted)) return;
    save_settings();
    plan.options = run_options(own_scale);
    // In a new run, row i of the table belongs to input i.
    for (std::size_t i = 0; i < plan.inputs.size(); ++i) plan.rows.push_back(i);
    reset_results(plan.inputs);
    // Only the inputs are recorded here; the options and the output folder of last_plan_ are set
    // in start_run, which retries also pass through.
    last_plan_.inputs = plan.inputs;
    start_run(std::move(plan));
}

// Only rows whose result is FAILED are retried. Their table rows are kept in plan.rows so the new
// results land back in the same rows.
void App::retry_failed() {
    if (run_active_) return;
    RunPlan plan;
    plan.options = last_plan_.options;
    plan.out_dir = last_plan_.out_dir;
    for (std::size_t row = 0; row < row_results_.size(); ++row) {
        const auto& result = row_results_[row];
        if (!result || result->status != engine::FileStatus::FAILED) continue;
        // Where it was to write the first time, after the same-base-name rule.
        plan.inputs.push_back({result->file, result->out_dir.empty() ? last_plan_.inputs[row].out_dir : result->out_dir});
        // A known scale goes into plan.scales, which ask_scale and unrecorded_scale return before
        // any question is asked.
        if (result->scale) plan.scales[result->file] = *result->scale;
        plan.rows.push_back(row);
    }
    // With no failed row there is no run.
    if (plan.inputs.empty()) return;
    start_run(std::move(plan));
}

void App::start_run(RunPlan plan) {
    // The state is shared by the window and the background thread. run_ then points at this run,
    // and earlier runs' state is no longer reached through it.
    auto run = std::make_shared<RunState>();
    run_ = run;
    run->total = static_cast<long long>(plan.inputs.size());
    set_running(true);
    retry_btn->setEnabled(false);
    log->clear();
    progress->setRange(0, int(plan.inputs.size()));
    progress->setValue(0);
    // %v and %m are QProgressBar's placeholders for the value and the maximum.
    progress->setFormat(plan.inputs.size() == 1 ? "%v of 1 file" : "%v of %m files");
    const bool asks = plan.options.scale_mode == engine::ScaleMode::DETECTED;
    progress_lbl->setText(asks ? "Reading the scales recorded in the drawings..." : "Starting...");
    run->clock.start();
    // The timer belongs to this run's state, so the connection ends with that state.
    connect(&run->ticker, &QTimer::timeout, this, [this] { tick_progress(); });
    run->ticker.start(500);
    // A rows list that does not give one row per input is dropped, and row_of then uses each
    // input's own index.
    if (plan.rows.size() != plan.inputs.size()) plan.rows.clear();
    last_plan_.options = plan.options;
    last_plan_.out_dir = plan.out_dir;
    // The plan is moved into the thread's lambda, so the const references run_in_background takes
    // stay valid for the whole thread.
    run->thread = std::thread([this, run, plan = std::move(plan)] { run_in_background(run, plan); });
}

// "For all" lasts for this run only: with the detected scale it means each file's own, with a
// number that number (for .vsd files too), with "skip" every remaining file skipped. A retried
// file keeps the scale it had. `for_all` lives as long as the run.
void App::answer_scales(engine::RunCallbacks& callbacks, const std::shared_ptr<RunState>& run, const RunPlan& plan,
                        std::optional<ScaleAnswer>& for_all) {
    // The order is: a scale kept from an earlier attempt, then a "for all" answer, then a dialog.
    // The dialog is shown through post while this callback waits in ask_scale.
    callbacks.ask_scale = [this, run, &plan, &for_all](const engine::ScaleQuestion& question) -> std::optional<double> {
        if (auto known = plan.scales.find(question.file); known != plan.scales.end()) return known->second;
        // A "for all" on the detected scale returns each file's own detected ratio; otherwise it
        // returns the number that was chosen.
        if (for_all) return for_all->detected ? question.detected.ratio : for_all->scale;
        const ScaleAnswer answer = ask_scale(from_path(question.file.filename()), question.detected, unrecorded_note(plan.inputs));
        // The flag is also set right here, so the engine sees the cancel before the posted
        // cancel_run runs in the window. A cancel answer is never stored as "for all".
        if (answer.cancel_run) post([this] { cancel_run(); });
        if (answer.cancel_run) run->cancel = true;
        else if (answer.use_for_all) for_all = answer;
        return answer.scale;
    };
    // For a file that records no scale: a kept scale first, then a fixed "for all" number. A
    // detected "for all", or no answer at all, gives 1:1.
    callbacks.unrecorded_scale = [&plan, &for_all](const engine::RunInput& input) -> std::optional<double> {
        if (auto known = plan.scales.find(input.file); known != plan.scales.end()) return known->second;
        if (for_all && !for_all->detected) return for_all->scale;
        return 1.0;
    };
}

// A worker started on a file: the progress text, its row and its log line.
void App::post_started(const std::shared_ptr<RunState>& run, const engine::FileStart& start, const engine::RunInput& input,
                       std::size_t row) {
    const QString name = from_path(input.file.filename());
    const QString line = started_line(start, input);
    // Every value is taken here and captured by copy, since the lambda runs later in the window's
    // thread.
    const long long k = static_cast<long long>(start.k);
    post([this, run, name, line, k, row] {
        // The conversion clock starts at the first file that begins, not at the start of the run.
        if (!run->converting.isValid()) run->converting.start();
        // The maximum keeps the count from falling back when parallel jobs report their starts out
        // of order.
        run->started = std::max(run->started, k);
        run->current = name;
        log_line(line);
        show_started(row);
        tick_progress();
    });
}

// The callbacks capture this function's locals by reference. That holds because run_conversions
// returns before any of those locals are destroyed.
void App::run_in_background(const std::shared_ptr<RunState>& run, const RunPlan& plan) {
    const std::vector<engine::RunInput>& inputs = plan.inputs;
    const fs::path& out_dir = plan.out_dir;
    const engine::RunOptions& options = plan.options;
    // There is one entry per input, indexed by the result's index. An input that never finishes
    // keeps an empty entry, which report_section leaves out.
    std::vector<std::string> entries(inputs.size());
    engine::RunCallbacks callbacks;
    callbacks.cancelled = [run] { return run->cancel.load(); };
    std::optional<ScaleAnswer> for_all;
    answer_scales(callbacks, run, plan, for_all);
    // The record of converted drawings in the output folder: a later run may skip them.
    engine::ResumeRecord record(out_dir);
    std::set<fs::path> already_done;
    if (plan.skip_converted || !plan.left_out.empty())
        callbacks.skip = [&](const engine::RunInput& input, const fs::path&) {
            if (plan.left_out.count(input.file)) return true;
            if (!plan.skip_converted || !record.is_done(input.file)) return false;
            already_done.insert(input.file);
            return true;
        };
    // An index past the rows list maps to itself.
    auto row_of = [&plan](std::size_t index) { return index < plan.rows.size() ? plan.rows[index] : index; };
    // Only inputs that reached the started callback count toward conversions_done. Skipped files
    // never start, so they do not count.
    std::vector<bool> ran(inputs.size(), false);
    callbacks.started = [&](const engine::FileStart& start) {
        ran[start.index] = true;
        post_started(run, start, inputs[start.index], row_of(start.index));
    };
    bool record_failed = false;
    callbacks.finished = [&](const engine::FileResult& finished) {
        // The result is copied so a note can be set on it before it is recorded and shown.
        engine::FileResult result = finished;
        const bool done_before = already_done.count(result.file) > 0;
        const bool left_out = plan.left_out.count(result.file) > 0;
        if (left_out) result.note = LEGACY_LEFT_OUT;
        const std::string name = common::path_utf8(result.file.filename());
        // Files done before and files left out get fixed sentences; every other file gets
        // report_entry's text.
        entries[result.index] = done_before ? name + ": skipped, converted before into this folder and unchanged since."
                                : left_out  ? name + ": skipped, " + LEGACY_LEFT_OUT + "."
                                            : report_entry(result, out_dir, options.units);
        try {
            // Every result goes into the record. After the first failure to save it, the run goes
            // on and later failures are not logged again.
            record.add(result);
        } catch (const std::exception& e) {
            if (!record_failed) post([this, why = plain_system_error(qstr(e.what()))] {
                log_line("The list of converted drawings could not be saved (a later run cannot skip them): " + why);
            });
            record_failed = true;
        }
        const QString line = finished_line(result, out_dir);
        // Cancelled results do not advance the finished count that drives the bar.
        const bool counts = result.status != engine::FileStatus::CANCELLED;
        const bool after_work = ran[result.index];
        post([this, run, line, counts, after_work, result, done_before, row = row_of(result.index)] {
            if (counts) ++run->finished;
            if (after_work) ++run->conversions_done;
            log_line(line);
            show_result(row, result, done_before);
            tick_progress();
        });
    };

    // The time is taken before the run starts, so the report's heading dates the start of the run.
    const QString when = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm");
    // This call blocks until every file has a result or the run is cancelled.
    const engine::RunTotals totals = engine::run_conversions(inputs, options, callbacks);

    const RunCounts counts = counts_of(totals);
    // The report is written here, on the background thread. finish_run is posted as the last step.
    const QString report_failure = save_report(out_dir, when.toStdString(), options.units, entries, counts);
    post([this, counts, out_dir, report_failure] { finish_run(counts, out_dir, report_failure); });
}

void App::cancel_run() {
    if (!run_active_ || !run_) return;
    // A repeated cancel, while the button already shows "Cancelling...", does nothing.
    if (run_->cancel && !cancel_btn->isEnabled()) return;  // already cancelling
    run_->cancel = true;
    // Rejecting an open scale dialog makes it answer, so a thread waiting in ask_scale goes on.
    if (scale_dialog) scale_dialog->reject();
    cancel_btn->setEnabled(false);
    cancel_btn->setText("Cancelling...");
    progress_lbl->setText("Cancelling: ending the conversions under way...");
    log_line("Cancelling...");
}

void App::tick_progress() {
    if (!run_ || !run_active_) return;
    const RunState& run = *run_;
    // The maximum is kept at 1 or more, since a QProgressBar whose range is 0 to 0 shows a busy
    // indicator. The value never goes past the total.
    progress->setMaximum(int(std::max<long long>(run.total, 1)));
    progress->setValue(int(std::min(run.finished, run.total)));
    // While cancelling, and before the first file starts, the label keeps its current text.
    if (run.cancel) return;
    if (run.started == 0) return;
    const long long elapsed = run.clock.elapsed() / 1000;
    const QString counted = "File " + qstr(whole_number(std::min(run.started, run.total))) + " of " + qstr(whole_number(run.total)) + ": ";
    QString times = "    elapsed " + clock_text(elapsed);
    // The estimate counts only the time of conversions, not the minutes spent on questions.
    if (run.conversions_done > 0 && run.finished < run.total && run.converting.isValid()) {
        const long long converting = run.converting.elapsed() / 1000;
        // Example: 120 s of converting, total 10, finished 4, conversions_done 4 gives 120 × 6 / 4
        // = 180 s left. finished also counts skipped files, while conversions_done does not.
        const long long left = converting * (run.total - run.finished) / run.conversions_done;
        times += ", about " + clock_text(left) + " left";
    }
    // A long file name gives way in its middle, so that the times stay in sight.
    const QFontMetrics metrics(progress_lbl->font());
    // The name gets the label's width minus the count and times, less 8 pixels, but never under 40
    // pixels.
    const int room = progress_lbl->width() - metrics.horizontalAdvance(counted + times) - 8;
    const QString text = counted + metrics.elidedText(run.current, Qt::ElideMiddle, std::max(room, 40)) + times;
    progress_lbl->setText(text);
}

// The update is queued onto the event loop of the thread App lives in, so it runs there later,
// even when post is called from that same thread.
void App::post(std::function<void()> update) { QMetaObject::invokeMethod(this, std::move(update), Qt::QueuedConnection); }

// Called from the run's background thread. The dialog is built in the window's thread through
// post, and this thread waits for the answer.
ScaleAnswer App::ask_scale(const QString& file_name, const common::ScaleInfo& info, const QString& note) {
    // Shared, so that a question still open when a cancelled run gives up on it has somewhere
    // to put its answer.
    auto answered = std::make_shared<std::promise<ScaleAnswer>>();
    std::future<ScaleAnswer> answer = answered->get_future();
    auto run = run_;
    post([this, answered, file_name, info, note, run] {
        // A run already cancelled when the post arrives gets a cancel answer and no dialog is
        // opened.
        if (run->cancel) {
            answered->set_value(cancelled_answer());
            return;
        }
        auto* dialog = new ScaleDialog(this, file_name, info);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->set_note(note);
        scale_dialog = dialog;
        // scale_dialog is cleared only while it still points at this dialog, so a newer question's
        // pointer is left alone.
        connect(dialog, &QDialog::finished, this, [this, dialog, answered] {
            if (scale_dialog == dialog) scale_dialog = nullptr;
            answered->set_value(dialog->answer());
        });
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
    // Cancel in the main window closes the open question, which answers "cancel the run"; a
    // window going away answers nothing, so the flag is watched as well.
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (run->cancel) return cancelled_answer();
    return answer.get();
}

// Apart from cancel_run, the answer keeps the default values of ScaleAnswer.
ScaleAnswer App::cancelled_answer() {
    ScaleAnswer answer;
    answer.cancel_run = true;
    return answer;
}

// An input that is not a package name counts as .vsd. With 3 such inputs the note begins "This run
// also holds 3 .vsd file(s)"; with none it is empty.
QString App::unrecorded_note(const std::vector<engine::RunInput>& inputs) {
    long long vsd = 0;
    for (const auto& input : inputs)
        if (!engine::is_package_name(input.file)) ++vsd;
    if (vsd == 0) return {};
    return "This run also holds " + qstr(whole_number(vsd)) +
           " .vsd file(s), which record no scale: they follow a choice for all remaining files, and are "
           "converted at 1:1 otherwise.";
}

void App::finish_run(const RunCounts& counts, const fs::path& out_dir, const QString& report_failure) {
    // The thread posted this call as its last step, so the join waits only for it to return.
    if (run_ && run_->thread.joinable()) run_->thread.join();
    if (run_) run_->ticker.stop();
    // run_active_ goes false here, so tick_progress stops changing the bar and the label after
    // this point.
    set_running(false);
    close_open_rows();
    // The bar counts the files that have a result; a cancelled run leaves it where it stopped.
    if (run_) progress->setValue(int(std::min(run_->finished, run_->total)));
    const QString time = run_ ? clock_text(run_->clock.elapsed() / 1000) : QString();
    progress_lbl->setText((counts.cancelled ? "Cancelled after " : "Finished in ") + time);
    log_closing_lines(counts, report_failure);
    // With close_after_run_ set, the window closes and no summary is shown.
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
    // Branches on whether any DXF was written: the report line either points to both the DXF layer
    // and the text file, or speaks of failures only.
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
    // The warning icon is used for failures, a cancel, or a report that could not be saved. For
    // the title, a cancel comes before a report failure.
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
    // summary_box is cleared only while it still points at this box, so a newer summary's pointer
    // is kept.
    connect(box, &QObject::destroyed, this, [this, box] {
        if (summary_box == box) summary_box = nullptr;
    });
    // The box is window-modal and shown without blocking, so finish_run returns at once. It
    // deletes itself when closed.
    box->setWindowModality(Qt::WindowModal);
    box->show();
    return box;
}
}  // namespace gui
