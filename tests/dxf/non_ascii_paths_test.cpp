// A drawing written, reopened, extended and saved again through a folder and files whose names
// hold characters outside ASCII. On Windows such a name only survives when it reaches the system
// as UTF-16 all the way; a narrow call on the way would turn it into question marks or fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "dxf/document.hpp"
#include "dxf/reader.hpp"
#include "platform/files.hpp"
#include "support.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {
std::string utf8(const fs::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

TEST(NonAsciiPaths, ADrawingGoesThroughFolderAndFileNamesOutsideAscii) {
    // Latin with diacritics, a dash, CJK, Cyrillic, and a character beyond the basic plane
    // (a surrogate pair in UTF-16).
    const std::string folder = "Zeichnungen \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x80\x93 \xe5\x9b\xb3\xe9\x9d\xa2";
    const std::string source = "Grundriss Erdgeschoss \xc3\x9f \xd0\xbf\xd0\xbb\xd0\xb0\xd0\xbd \xf0\x9f\x93\x90.dxf";
    const std::string target = "Bericht \xc3\xa9t\xc3\xa9 \xe5\x9b\xb3.dxf";
    fs::path dir = testsupport::fresh_dir("dxf-names-") / from_utf8(folder);
    fs::create_directory(dir);

    dxf::Document doc;
    doc.add_layer("Ma\xc3\x9f" "e \xe5\xb1\xa4", 3);
    dxf::Attribs on_layer;
    on_layer.layer = "Ma\xc3\x9f" "e \xe5\xb1\xa4";
    doc.add_line({0, 0}, {100, 50}, on_layer);
    doc.add_text("K\xc3\xbc" "che \xe5\x8f\xb0\xe6\x89\x80", {10, 10}, 2.5, 0, dxf::TextAlign::BASELINE_LEFT, on_layer);
    doc.save(dir / from_utf8(source));

    auto existing = dxf::ExistingDocument::read(dir / from_utf8(source));
    ASSERT_EQ(existing.model_space_entities().size(), 2u);
    existing.add_text("Quelle: " + source, {0, -10}, 2.5, 0, dxf::TextAlign::BASELINE_LEFT, {});
    existing.save(dir / from_utf8(target));

    EXPECT_EQ(names_in(dir), (std::vector<std::string>{target, source}));
    std::string saved = platform::read_file(dir / from_utf8(target));
    EXPECT_NE(saved.find("Quelle: " + source), std::string::npos);
    EXPECT_NE(saved.find("K\xc3\xbc" "che"), std::string::npos);

#ifdef _WIN32
    // What the system itself lists: the UTF-16 name, not a code-page guess at it.
    std::wstring pattern = dir.wstring() + L"\\Bericht*";
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW(pattern.c_str(), &found);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_EQ(std::wstring(found.cFileName), L"Bericht \u00e9t\u00e9 \u56f3.dxf");
#endif

    // A damaged file is named in its error in UTF-8, whatever the system's code page.
    platform::write_file_atomically(dir / from_utf8(target), "not a drawing");
    try {
        dxf::ExistingDocument::read(dir / from_utf8(target));
        ADD_FAILURE() << "a damaged file was read";
    } catch (const common::Error& e) {
        EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
    }

    auto check = testsupport::check_dxf_files({dir / from_utf8(source)});
    EXPECT_EQ(check.status, 0) << check.output;
}
