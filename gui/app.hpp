// gui/app.hpp — the main window: file selection, options, the conversion run, its progress and log.
#pragma once
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/scale_info.hpp"
#include "engine/run.hpp"
#include "gui/scale_dialog.hpp"

class QCheckBox;
class QHBoxLayout;
class QDialog;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace gui {
// Whether files can be dropped onto the window. Qt carries drag and drop on every platform it
// runs on; the flag stays so that the window's text and registration follow one decision.
inline constexpr bool DND_AVAILABLE = true;

// Where the remembered choices are kept (QSettings organisation and application).
inline constexpr const char* SETTINGS_ORG = "Talvik";
inline constexpr const char* SETTINGS_APP = "Linaform";

// The outcome of a run as the closing box and the last log lines tell it.
struct RunCounts {
    long long converted = 0, failed = 0, skipped = 0, dxf_written = 0;
    bool cancelled = false;
};

// Where the folder in the output field came from. A suggestion follows the selection until the
// user chooses or types a folder; a folder remembered from an earlier session is only shown
// ("last used") until a selection brings its own suggestion.
enum class OutputOrigin { NONE, REMEMBERED, SUGGESTED, CHOSEN };

// What the window runs: the inputs with their output folders, the choices, and for a retry the
// scale each file was converted at before (so that no question is asked twice).
struct RunPlan {
    std::vector<engine::RunInput> inputs;
    engine::RunOptions options;
    std::filesystem::path out_dir;
    bool skip_converted = false;  // drawings the output folder's record holds, unchanged, are skipped
    std::map<std::filesystem::path, double> scales;
    std::vector<std::size_t> rows;  // the results table's row of each input
    std::set<std::filesystem::path> left_out;  // .vsd files shown as skipped: LibreOffice was not found
};

class App : public QWidget {
    Q_OBJECT
public:
    explicit App(bool dnd_available = DND_AVAILABLE);
    ~App() override;

    // The selection: in the order the run converts it, without duplicates.
    QStringList input_paths;

    // The texts and choices of the window, as the run reads them.
    QString input_dir() const;
    QString output_dir() const;
    QString units_var() const;     // "mm" or "in"
    QString scale_mode() const;    // "detected" or "custom"
    QString custom_scale() const;  // as typed

    void set_files(const QStringList& files, const QString& from_dir = {});
    void on_drop(const QStringList& paths);
    void pick_input_folder();
    void pick_input_files();
    void pick_output();
    void apply_typed_input();      // Enter in the Step 1 field
    void remove_selected_files();  // the files highlighted in the list
    void clear_files();
    void open_user_guide();
    QDialog* show_about();
    // The licences of the shipped libraries, over `parent` (the About dialog).
    QDialog* show_licences(QWidget* parent);
    void log_line(const QString& text);

    void run_conversion();
    void cancel_run();
    // Converts again the files of the last run that failed, with the same choices and scales.
    void retry_failed();
    // Opens what a row of the results table points at: the DXF of a one-page drawing, the
    // folder of a multi-page one, conversion_report.txt for a file that was not converted.
    void open_result(int row);
    // What the row points at (empty when nothing).
    QString result_target(int row) const;
    // The results table: a row per input, waiting; a row's file started; its result (a skip of
    // a drawing converted before says so); after the run, the rows it never reached.
    void reset_results(const std::vector<engine::RunInput>& inputs);
    void show_started(std::size_t row);
    void show_result(std::size_t row, const engine::FileResult& result, bool already_done);
    void close_open_rows();
    // The closing box of a run: the right icon, the counts and "Open output folder".
    QMessageBox* show_summary(const RunCounts& counts, const QString& out_dir, const QString& report_failure = {});
    // The scale question open while a run waits for its answer (tests answer it).
    QPointer<ScaleDialog> scale_dialog;
    bool run_active() const { return run_active_.load(); }

    OutputOrigin output_origin() const { return output_origin_; }
    void use_last_output();  // the "last used" link under the output field

    // Writes the remembered choices now (also done when a run starts and when the window closes).
    void save_settings() const;

    // The choosers behind the Browse buttons; tests put answers in place of the system dialogs.
    std::function<QString(QWidget*, const QString& title, const QString& start)> choose_folder;
    std::function<QStringList(QWidget*, const QString& title, const QString& start, const QString& filter)> choose_files;
    // Starts the system's opener for a document or folder; false when it cannot be started. A
    // later failure of the opener is reported through open_failed. Tests replace it.
    std::function<bool(const QString& document)> open_document;

    // The folder the choosers open in: the last folder chosen, remembered between sessions.
    QString last_input_folder;

    // Widgets that other operations change, and that tests drive.
    QLineEdit* input_entry = nullptr;
    QLineEdit* output_entry = nullptr;
    QLineEdit* custom_scale_entry = nullptr;
    QRadioButton* mm_radio = nullptr;
    QRadioButton* in_radio = nullptr;
    QRadioButton* detected_radio = nullptr;
    QRadioButton* custom_radio = nullptr;
    QCheckBox* recursive_box = nullptr;
    QSpinBox* jobs_spin = nullptr;
    QCheckBox* blocks_box = nullptr;  // repeated symbols as BLOCK + INSERT (unchecked: --no-blocks)
    QCheckBox* backgrounds_box = nullptr;  // background pages as DXF files of their own
    QTreeWidget* file_list = nullptr;
    QPushButton* remove_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QPushButton* convert_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* about_btn = nullptr;
    QPushButton* guide_btn = nullptr;
    QPlainTextEdit* log = nullptr;  // the run's lines, folded under the results table
    QPushButton* log_btn = nullptr;  // shows and hides the log
    QTreeWidget* results = nullptr;  // one row per file of the last run
    QPushButton* retry_btn = nullptr;
    QLabel* file_count_lbl = nullptr;
    QLabel* output_note = nullptr;  // says where the output folder came from
    QLabel* drop = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* progress_lbl = nullptr;
    // The closing box of the last run while it is open (tests press its buttons).
    QMessageBox* summary_box = nullptr;

    // Tells the user that a document or folder could not be opened; for the guide, where it is.
    void open_failed(const QString& document, const QString& reason);

    // The worker program of a run; empty: the one beside the running program. Tests point it
    // at workers that misbehave on purpose.
    std::filesystem::path worker_program;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct RunState;
    // The panels, top to bottom (gui/panels.cpp).
    QWidget* build_header();
    void add_selection_panel(QVBoxLayout* body, bool dnd_available);
    void add_file_list(QVBoxLayout* body);
    void add_output_panel(QVBoxLayout* body);
    void add_options_panel(QVBoxLayout* body);
    QWidget* build_units_frame();
    QWidget* build_scale_frame();
    QWidget* build_output_options_frame();
    void add_run_panel(QVBoxLayout* body);
    void add_results_panel(QVBoxLayout* body);
    void show_result_menu(const QPoint& at);
    void install_shortcuts();
    std::function<bool(const QString&)> system_opener();

    void load_settings();
    void show_selection();
    QString selection_summary() const;
    // Puts the folder beside the selection into the output field unless the user chose one.
    void follow_selection(const QStringList& files);
    void set_output(const QString& folder, OutputOrigin origin);
    void show_output_note();
    // The checks before a run (gui/run_checks.cpp); each shows its own box when it refuses.
    bool checked_inputs(QStringList& files, std::filesystem::path& out_dir, std::optional<double>& own_scale,
                        QStringList& left_out);
    bool checked_files(QStringList& files);
    bool checked_legacy_converter(const QStringList& files, QStringList& left_out);
    bool checked_own_scale(std::optional<double>& own_scale);
    bool checked_output_folder(std::filesystem::path& out_dir);
    bool checked_existing_outputs(const std::vector<engine::RunInput>& inputs, const std::filesystem::path& out_dir,
                                  bool& skip_converted);

    std::vector<engine::RunInput> run_inputs(const QStringList& files, const std::filesystem::path& out_dir) const;
    engine::RunOptions run_options(std::optional<double> own_scale) const;
    void start_run(RunPlan plan);
    void run_in_background(const std::shared_ptr<RunState>& run, const RunPlan& plan);
    void post_started(const std::shared_ptr<RunState>& run, const engine::FileStart& start, const engine::RunInput& input,
                      std::size_t row);
    void answer_scales(engine::RunCallbacks& callbacks, const std::shared_ptr<RunState>& run, const RunPlan& plan,
                       std::optional<ScaleAnswer>& for_all);
    void set_running(bool running);
    void tick_progress();
    void finish_run(const RunCounts& counts, const std::filesystem::path& out_dir, const QString& report_failure);
    void log_closing_lines(const RunCounts& counts, const QString& report_failure);
    void post(std::function<void()> update);
    ScaleAnswer ask_scale(const QString& file_name, const common::ScaleInfo& info, const QString& note);
    static ScaleAnswer cancelled_answer();
    static QString unrecorded_note(const std::vector<engine::RunInput>& inputs);

    std::atomic<bool> run_active_{false};
    std::shared_ptr<RunState> run_;
    QHash<QString, QString> roots_;  // selected file -> the folder it was found in, for sub-folders
    bool close_after_run_ = false;
    OutputOrigin output_origin_ = OutputOrigin::NONE;
    QString output_set_;        // the text the window itself last put into the output field
    QString remembered_output_; // the output folder of the last session
    QHBoxLayout* status_row_ = nullptr;  // the progress text, then the results table's buttons
    RunPlan last_plan_;         // the last run, for "Retry failed"
    // The result of each row of the results table (none while waiting), and the rows skipped
    // because the file was converted before.
    std::vector<std::optional<engine::FileResult>> row_results_;
};
}  // namespace gui
