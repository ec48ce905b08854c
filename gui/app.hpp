// gui/app.hpp — the main window: file selection, options, the conversion run and its log.
#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/scale_info.hpp"
#include "gui/scale_dialog.hpp"

class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace gui {
// Whether files can be dropped onto the window. Qt carries drag and drop on every platform it
// runs on; the flag stays so that the window's text and registration follow one decision.
inline constexpr bool DND_AVAILABLE = true;

class App : public QWidget {
    Q_OBJECT
public:
    explicit App(bool dnd_available = DND_AVAILABLE);

    // The selection: sorted, without duplicates.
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
    void open_user_guide();
    QDialog* show_about();
    void log_line(const QString& text);

    void run_conversion();
    ScaleAnswer confirm_scale(const QString& file_name, const common::ScaleInfo& info);
    bool run_active() const { return run_active_.load(); }

    // The choosers behind the Browse buttons; tests put answers in place of the system dialogs.
    std::function<QString(QWidget*, const QString& title)> choose_folder;
    std::function<QStringList(QWidget*, const QString& title, const QString& filter)> choose_files;

    // Widgets that other operations change, and that tests drive.
    QLineEdit* input_entry = nullptr;
    QLineEdit* output_entry = nullptr;
    QLineEdit* custom_scale_entry = nullptr;
    QRadioButton* mm_radio = nullptr;
    QRadioButton* in_radio = nullptr;
    QRadioButton* detected_radio = nullptr;
    QRadioButton* custom_radio = nullptr;
    QPushButton* convert_btn = nullptr;
    QPushButton* about_btn = nullptr;
    QPushButton* guide_btn = nullptr;
    QLabel* about_link = nullptr;
    QPlainTextEdit* log = nullptr;
    QLabel* file_count_lbl = nullptr;
    QLabel* drop = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Options {
        QString scale_mode, custom_scale;
    };
    void run_worker(QStringList files, std::filesystem::path out_dir, std::string units);
    Options read_options();
    ScaleAnswer ask_scale(const QString& file_name, const common::ScaleInfo& info);
    void post(std::function<void()> update);
    void post_log(const QString& text);

    std::atomic<bool> run_active_{false};
};
}  // namespace gui
