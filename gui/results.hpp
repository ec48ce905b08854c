// gui/results.hpp — what the results table says of one file of a run: its status in a word, and
// the reason or note in plain words.
#pragma once
#include <QString>

#include "engine/run.hpp"

namespace gui {
// A row's state. WARNINGS: converted, with shapes left for review or shape errors.
enum class RowStatus { WAITING, CONVERTING, CONVERTED, WARNINGS, FAILED, SKIPPED, CANCELLED };

// "Converted", "Warnings", "Failed" ... as the status column shows it.
QString row_status_text(RowStatus status);

// The status of a file's result; `already_done` marks a skip because the file was converted
// before and is unchanged since.
RowStatus row_status(const engine::FileResult& result);

// The last column: what a person needs to know of the result, in plain words.
QString row_message(const engine::FileResult& result, bool already_done);
}  // namespace gui
