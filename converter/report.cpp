#include "converter/report.hpp"

#include <algorithm>

namespace converter {
namespace {
// Long reports stay readable: the counts are exact, the lists stop here.
constexpr std::size_t LISTED = 200;
}  // namespace

std::string ConversionReport::summary_text() const {
    std::string out;
    out += "Converted cleanly : " + std::to_string(converted.size()) + " shapes\n";
    out += "Embedded images   : " + std::to_string(images) + "\n";
    // Metafile pictures and pictures that could not be drawn get a line of their own; a page
    // without any keeps the four lines callers know.
    if (picture_geometry > 0 || picture_frames > 0)
        out += "Pictures          : " + std::to_string(picture_geometry) + " as drawing, " + std::to_string(images) +
               " as images, " + std::to_string(picture_frames) + " as frames\n";
    out += "Simplified (review): " + std::to_string(simplified.size()) + " shapes\n";
    out += "Errors            : " + std::to_string(errors.size()) + " shapes";
    if (!simplified.empty()) {
        out += "\n\nShapes placed on REVIEW layer:";
        for (std::size_t i = 0; i < std::min(simplified.size(), LISTED); ++i) {
            const auto& e = simplified[i];
            out += "\n  - shape " + e.shape_id + " (" + e.shape_type + "): " + e.reason;
        }
    }
    if (!errors.empty()) {
        out += "\n\nShapes that failed to convert:";
        for (std::size_t i = 0; i < std::min(errors.size(), LISTED); ++i) {
            const auto& e = errors[i];
            out += "\n  - shape " + e.shape_id + ": " + e.message;
        }
    }
    if (!faces_estimated.empty()) {
        out += "\n\nText lines broken with estimated widths (no font file for " +
               std::to_string(faces_estimated.size()) + (faces_estimated.size() == 1 ? " face" : " faces") + "):";
        for (std::size_t i = 0; i < std::min(faces_estimated.size(), LISTED); ++i) out += "\n  - " + faces_estimated[i];
    }
    return out;
}
}  // namespace converter
