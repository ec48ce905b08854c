// converter/font_metrics.hpp — advance widths of the faces text is drawn in, read from font files.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "converter/font_index.hpp"

namespace converter {
// One face's horizontal metrics in ems, read from its TrueType file.
class Face {
public:
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    // The advance of a character (Visio lays text out without kerning); a character the face
    // lacks takes estimated_advance, as another face draws it.
    double advance(char32_t c) const;
    // Reads a font file (the first face of a collection); nullptr when it is not one stb_truetype reads.
    static std::unique_ptr<Face> load(const std::filesystem::path& file);
    // A fixed-pitch face known without its file: every character `advance` ems wide, East Asian
    // ones (which such faces lack) estimated_advance.
    static std::unique_ptr<Face> fixed_pitch(double advance);

private:
    Face();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The width a character takes when its face has no metrics: an em for East Asian characters,
// half an em for the others.
double estimated_advance(char32_t c);

// The faces of one conversion: font files looked up by name in the given folders (and their
// subfolders; the index of their names kept in `index_cache` when one is given, see
// index_font_folders), each read once. Where the face itself is missing its metric-compatible twin
// stands in (Carlito for Calibri, Caladea for Cambria, Liberation for Arial, Times New Roman
// and Courier New), and a fixed-pitch face whose pitch is known (Consolas) needs no file.
class FontMetrics {
public:
    explicit FontMetrics(std::vector<std::filesystem::path> folders, std::filesystem::path index_cache = {});
    ~FontMetrics();
    FontMetrics(const FontMetrics&) = delete;
    FontMetrics& operator=(const FontMetrics&) = delete;

    // The face's metrics in the variant asked for (the regular file when the variant has none);
    // nullptr when no file for it was found, and the face is then counted as missing.
    const Face* face(std::string_view name, bool bold, bool italic);
    // Faces asked for since the last forget_missing() that no file was found for, in the
    // order first asked.
    const std::vector<std::string>& missing() const { return missing_; }
    void forget_missing() { missing_.clear(); }

private:
    void note_missing(std::string_view name);
    std::vector<std::filesystem::path> folders_;
    std::filesystem::path index_cache_;
    bool indexed_ = false;
    FontFiles files_;
    std::map<std::string, std::unique_ptr<Face>> faces_;  // face|variant -> metrics (null: none)
    std::vector<std::string> missing_;
};

}  // namespace converter
