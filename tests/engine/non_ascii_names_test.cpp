// A Visio file converted from a folder and a file, into a folder, whose names hold characters
// outside ASCII: in this process and through the worker program, whose arguments carry the names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support.hpp"
#include "vsdx_builder.hpp"

namespace {
namespace fs = std::filesystem;

// Copies the path's UTF-8 form byte for byte into a plain std::string, so names are compared and
// passed to the worker as UTF-8 whatever the platform's native path encoding.
std::string utf8(const fs::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

// Goes through std::u8string so the path reads the string's bytes as UTF-8, not in the platform's
// narrow encoding; this is the inverse of utf8.
fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// Sorts the names because directory iteration order is unspecified; the result can then be
// compared with a sorted list of expected names. A missing directory makes directory_iterator
// throw.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Each name, written as escaped bytes outside ASCII, reaches a different part of the output: the
// source folder, the drawing's stem, one page name (and so a file name) and the output folder.
const std::string kFolder = "Zeichnungen \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x80\x93 \xe5\x9b\xb3\xe9\x9d\xa2";
const std::string kStem = "Grundriss \xc3\x9f \xd0\xbf\xd0\xbb\xd0\xb0\xd0\xbd \xf0\x9f\x93\x90";
const std::string kPage = "Erdgescho\xc3\x9f\xe5\x9b\xb3";
const std::string kOut = "Ausgabe \xc3\xa9t\xc3\xa9";

// Builds the folder under base and a two-page drawing inside it, and returns the .vsdx path. Only
// the first page holds a shape.
fs::path write_drawing(const fs::path& base) {
    fs::path dir = base / from_utf8(kFolder);
    fs::create_directory(dir);
    testsupport::VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec(kPage, "<Shape ID='1' Type='Shape'><Cell N='PinX' V='1'/>"
                                                       "<Cell N='PinY' V='1'/><Cell N='Width' V='1'/>"
                                                       "<Cell N='Height' V='1'/></Shape>"));
    pkg.pages.push_back(testsupport::page_spec("Dach", ""));  // two pages: their names join the file names
    fs::path vsdx = dir / from_utf8(kStem + ".vsdx");
    testsupport::write_vsdx(vsdx, pkg);
    return vsdx;
}
}  // namespace

TEST(NonAsciiNames, ConvertsThroughFoldersAndFilesNamedOutsideAscii) {
    fs::path base = testsupport::fresh_dir("engine-names-");
    fs::path vsdx = write_drawing(base);
    fs::path out = vsdx.parent_path() / from_utf8(kOut);
    // Listed in sorted order, because names_in sorts: the "Dach" name comes first, since 'D' sorts
    // before the 'E' that starts kPage.
    const std::vector<std::string> dxf_names{kStem + "__Dach.dxf", kStem + "__" + kPage + ".dxf"};

    auto results = engine::convert_one(vsdx, out);
    ASSERT_EQ(results.size(), 2u);
    // The first result is the first page's file, so results follow page order, not name order.
    EXPECT_EQ(results[0].first, out / from_utf8(dxf_names[1]));
    EXPECT_EQ(names_in(out), dxf_names);
    // The embedded report names the source file as the user sees it.
    EXPECT_NE(platform::read_file(results[0].first).find(kStem + ".vsdx"), std::string::npos);
    auto check = testsupport::check_dxf_files({results[0].first, results[1].first});
    EXPECT_EQ(check.status, 0) << check.output;

    // Everything above has already been checked in this process before the worker half can be
    // skipped. A skip returns early, so base is not removed.
    fs::path worker = testsupport::program("linaform-worker");
    if (!fs::exists(worker)) GTEST_SKIP() << "the worker program is not built";
    fs::path worker_out = vsdx.parent_path() / from_utf8(kOut + " 2");
    // Every argument goes to the worker as UTF-8 text, so the non-ASCII folder, stem and output
    // names must survive the process boundary.
    auto r = platform::run_process({utf8(worker), utf8(vsdx), utf8(worker_out), "mm"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(names_in(worker_out), dxf_names);
    // The error_code overload keeps a failed cleanup from throwing and failing a test that has
    // already passed.
    std::error_code ec;
    fs::remove_all(base, ec);
}
