// gui/scale_dialog.hpp — the modal question "which scale for this drawing?".
#pragma once
#include <QDialog>
#include <optional>

#include "common/scale_info.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QPushButton;

namespace gui {
// The answer: the scale, or none when the file is to be skipped; whether it is the detected one
// (so that "for all" means each later file's own detected scale, not this file's number);
// whether it applies to all remaining files of the run (a skip too); or that the whole run is
// to end, converting nothing.
struct ScaleAnswer {
    std::optional<double> scale;
    bool use_for_all = false;
    bool detected = false;
    bool cancel_run = false;
};

class ScaleDialog : public QDialog {
    Q_OBJECT
public:
    ScaleDialog(QWidget* parent, const QString& file_name, const common::ScaleInfo& info);
    ScaleAnswer answer() const { return answer_; }
    // A line under the question, e.g. which files of the run record no scale.
    void set_note(const QString& text);
    // Esc and the window's close control end the run: the safe way out of a question.
    void reject() override;

    // Held as fields so that tests can answer the dialog the way a user would.
    QRadioButton* detected_radio = nullptr;
    QRadioButton* other_radio = nullptr;
    QLineEdit* scale_entry = nullptr;
    QCheckBox* for_all_box = nullptr;
    QPushButton* convert_button = nullptr;
    QPushButton* skip_button = nullptr;
    QPushButton* cancel_run_button = nullptr;

private:
    void accept_choice();
    void skip_file();
    common::ScaleInfo info_;
    ScaleAnswer answer_{std::nullopt, false, false, true};  // "cancel the run" unless a button says otherwise
    QLabel* note_ = nullptr;
};

// A scale the program can use from what a person types into a "1 :" box: "50" or "1:50" (blanks
// allowed around each part), a finite number above zero. Empty for anything else.
std::optional<double> usable_scale(const QString& text);

// Why a typed scale is refused, as the error box says it; empty when usable_scale accepts it.
QString scale_problem(const QString& text);
}  // namespace gui
