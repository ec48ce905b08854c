// gui/scale_dialog.hpp — the modal question "which scale for this drawing?".
#pragma once
#include <QDialog>
#include <optional>

#include "common/scale_info.hpp"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QPushButton;

namespace gui {
// The answer: the scale, or none when the file is to be skipped; whether it is the detected one
// (so that "for all" means each later file's own detected scale, not this file's number); and
// whether it applies to all remaining files of the run.
struct ScaleAnswer {
    std::optional<double> scale;
    bool use_for_all = false;
    bool detected = false;
};

class ScaleDialog : public QDialog {
    Q_OBJECT
public:
    ScaleDialog(QWidget* parent, const QString& file_name, const common::ScaleInfo& info);
    ScaleAnswer answer() const { return answer_; }

    // Held as fields so that tests can answer the dialog the way a user would.
    QRadioButton* detected_radio = nullptr;
    QRadioButton* other_radio = nullptr;
    QLineEdit* scale_entry = nullptr;
    QCheckBox* for_all_box = nullptr;
    QPushButton* convert_button = nullptr;
    QPushButton* skip_button = nullptr;

private:
    void accept_choice();
    common::ScaleInfo info_;
    ScaleAnswer answer_;  // stays "skip" unless "Convert this file" accepts a scale
};

// A scale the program can use from what a person types into a "1 :" box: "50" or "1:50" (blanks
// allowed around each part), a finite number above zero. Empty for anything else.
std::optional<double> usable_scale(const QString& text);

// Why a typed scale is refused, as the error box says it; empty when usable_scale accepts it.
QString scale_problem(const QString& text);
}  // namespace gui
