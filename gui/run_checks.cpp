// gui/run_checks.cpp — the checks "Convert now" makes before a run starts: what fails late
// (no files, an unusable scale, an output folder that refuses files) is said at once, in a box.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <exception>
#include <filesystem>

#include "engine/engine.hpp"
#include "engine/resume.hpp"
#include "gui/app.hpp"
#include "gui/messages.hpp"
#include "gui/selection.hpp"
#include "gui/widgets.hpp"
#include "platform/files.hpp"

namespace gui {
namespace fs = std::filesystem;
namespace {
constexpr const char* WRITE_PROBE = ".linaform-write-test";
}  // namespace

bool App::checked_inputs(QStringList& files, fs::path& out_dir, std::optional<double>& own_scale,
                         QStringList& left_out) {
    if (!checked_files(files)) return false;
    // A typed folder not yet taken with Enter brings its suggestion now: a run never writes into
    // the suggestion of another selection.
    if (output_origin_ != OutputOrigin::NONE) follow_selection(files);  // an emptied field stays empty
    if (!checked_legacy_converter(files, left_out)) return false;
    return checked_own_scale(own_scale) && checked_output_folder(out_dir);
}

bool App::checked_files(QStringList& files) {
    files = input_paths;
    if (!files.isEmpty()) return true;
    const QString typed = input_entry->text().trimmed();
    if (typed.isEmpty()) {
        QMessageBox::critical(this, "No files", "Choose a folder or add Visio files first.");
        return false;
    }
    const fs::path path = to_path(typed);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        files = sorted_unique(collect_from_paths({typed}, recursive_box->isChecked()));
        for (const QString& f : files) roots_[f] = typed;
        if (files.isEmpty()) {
            QMessageBox::critical(this, "No Visio files",
                                  "The folder holds no Visio files (.vsd, .vsdx, .vsdm, .vstx, .vstm)" +
                                      QString(recursive_box->isChecked() ? "" : " directly") + ":\n" + typed);
            return false;
        }
        return true;
    }
    if (fs::is_regular_file(path, ec) && is_visio_name(typed)) {
        files = {typed};
        return true;
    }
    if (!fs::exists(path, ec)) {
        QMessageBox::critical(this, "Input folder not found", "There is no folder at:\n" + typed);
        return false;
    }
    QMessageBox::critical(this, "No files", "Choose a folder or add Visio files first.");
    return false;
}

// .vsd files need LibreOffice: its absence is said before the run, not after it; the other
// files may still be converted, and the .vsd files are then listed as skipped with the reason.
bool App::checked_legacy_converter(const QStringList& files, QStringList& left_out) {
    QStringList others;
    for (const QString& f : files)
        if (!is_vsd_name(f)) others << f;
    if (others.size() == files.size() || engine::can_convert_legacy()) return true;
    const QString count = qstr(whole_number(files.size() - others.size()));
    const QString text = count + " of the selected files are .vsd drawings (Visio 2003-2010), which need LibreOffice, "
                                 "and LibreOffice was not found on this computer.\n\n"
                                 "Install LibreOffice (www.libreoffice.org) and convert again" +
                         QString(others.isEmpty() ? "." : ", or convert the other files now without the .vsd files.");
    QMessageBox box(QMessageBox::Warning, "LibreOffice not found", text,
                    others.isEmpty() ? QMessageBox::Cancel : QMessageBox::Yes | QMessageBox::Cancel, this);
    if (auto* convert_others = box.button(QMessageBox::Yes)) convert_others->setText("Convert the &other files");
    box.setDefaultButton(QMessageBox::Cancel);
    if (box.exec() != QMessageBox::Yes) return false;
    for (const QString& f : files)
        if (is_vsd_name(f)) left_out << f;
    return true;
}

bool App::checked_own_scale(std::optional<double>& own_scale) {
    if (!custom_radio->isChecked()) return true;
    own_scale = usable_scale(custom_scale());
    if (own_scale) return true;
    QMessageBox::critical(this, "Invalid scale", scale_problem(custom_scale()));
    custom_scale_entry->setFocus();
    return false;
}

bool App::checked_output_folder(fs::path& out_dir) {
    const QString out = output_entry->text().trimmed();
    if (out.isEmpty()) {
        QMessageBox::critical(this, "No output folder", "Choose an output folder.");
        return false;
    }
    out_dir = to_path(out);
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec || !fs::is_directory(out_dir)) {
        QMessageBox::critical(this, "Output folder",
                              "Could not create the output folder:\n" + out + "\n" +
                                  (ec ? plain_system_error(qstr(ec.message())) : QString("A file has that name")));
        return false;
    }
    // A folder may exist and still refuse new files (read-only, a full disk, a network share
    // without rights): find out now, not after every file was converted.
    try {
        platform::write_file_atomically(out_dir / WRITE_PROBE, "test");
        fs::remove(out_dir / WRITE_PROBE);
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove(out_dir / WRITE_PROBE, ignored);
        QMessageBox::critical(this, "Output folder",
                              "Files cannot be written into the output folder:\n" + out + "\n" + plain_system_error(qstr(e.what())));
        return false;
    }
    return true;
}
// Drawings converted into this folder before (the record a run keeps there, which linaform-batch
// --skip-existing reads too) and unchanged since: the user chooses to skip them or convert them
// again; the answer is offered first next time.
bool App::checked_existing_outputs(const std::vector<engine::RunInput>& inputs, const fs::path& out_dir,
                                   bool& skip_converted) {
    skip_converted = false;
    const engine::ResumeRecord record(out_dir);
    long long done = 0;
    for (const auto& input : inputs) done += record.is_done(input.file) ? 1 : 0;
    if (done == 0) return true;
    const QString all = qstr(whole_number(static_cast<long long>(inputs.size())));
    const QString text =
        (done == 1 ? QString("1 of the %1 selected drawings was converted into this output folder before and has").arg(all)
                   : QString("%1 of the %2 selected drawings were converted into this output folder before and have")
                         .arg(qstr(whole_number(done)), all)) +
        " not changed since.\n\nSkip them, or convert them again (their DXF files are replaced)?";
    QMessageBox box(QMessageBox::Question, "Drawings already converted", text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.button(QMessageBox::Yes)->setText("&Skip converted");
    box.button(QMessageBox::No)->setText("Convert &again");
    QSettings settings(SETTINGS_ORG, SETTINGS_APP);
    const bool again_last_time = settings.value("output/existing").toString() == "again";
    box.setDefaultButton(again_last_time ? QMessageBox::No : QMessageBox::Yes);
    const int answer = box.exec();
    if (answer != QMessageBox::Yes && answer != QMessageBox::No) return false;
    skip_converted = answer == QMessageBox::Yes;
    settings.setValue("output/existing", skip_converted ? "skip" : "again");
    return true;
}
}  // namespace gui
