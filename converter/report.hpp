// converter/report.hpp — what one page's conversion drew, simplified and failed.
#pragma once
#include <string>
#include <vector>

namespace converter {
struct ConvertedEntry {
    std::string shape_id, shape_type, kind;  // kind: "ELLIPSE", "PATH", "PATH (curves tessellated)"
};
struct SimplifiedEntry {
    std::string shape_id, shape_type, reason;
};
struct ErrorEntry {
    std::string shape_id, message;
};

class ConversionReport {
public:
    std::vector<ConvertedEntry> converted;
    std::vector<SimplifiedEntry> simplified;
    std::vector<ErrorEntry> errors;
    int images = 0;            // pictures placed as IMAGE of a raster file
    int picture_geometry = 0;  // metafile pictures drawn as DXF entities
    int picture_frames = 0;    // pictures that could not be drawn: their frame on REVIEW
    // Faces the page's text is drawn in that no font file was found for: their lines are broken
    // with estimated widths (see estimated_advance).
    std::vector<std::string> faces_estimated;
    std::vector<std::string> backgrounds;  // the background pages drawn under the page, nearest first

    // The report as readable text (counts, then the first 200 entries of each list).
    std::string summary_text() const;
};
}  // namespace converter
