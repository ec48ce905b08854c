// The font folders' index and its cache file: a cache is used only while it tells the truth.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "converter/font_index.hpp"
#include "support.hpp"

namespace fs = std::filesystem;

namespace {
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void replace(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Two font folders: `own` (a.ttf, sub/B.TTF, notes.txt) before `system` (a.ttf again, c.otf).
struct Folders {
    fs::path root = testsupport::fresh_dir("font-index");
    fs::path own = root / "own", sub = own / "sub", system = root / "system";
    std::vector<fs::path> both{own, system};

    Folders() {
        for (const char* name : {"a.ttf", "sub/B.TTF", "notes.txt"}) write(own / name, "x");
        for (const char* name : {"a.ttf", "c.otf"}) write(system / name, "x");
        settle(std::chrono::hours(1));
    }
    ~Folders() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Dates every folder `ago`, as a folder looks once its last change is past; a folder
    // changed within the last seconds keeps no cache (a change in the same tick could be missed).
    void settle(std::chrono::seconds ago) const {
        for (const auto& folder : {own, sub, system}) fs::last_write_time(folder, fs::file_time_type::clock::now() - ago);
    }
};

// Lists `folder` (written as `text`, with its true time) as the cache's next folder and moves
// c.otf there.
void point_c_at(std::string& cache, const fs::path& folder, const std::string& text) {
    const auto time = fs::last_write_time(folder).time_since_epoch().count();
    replace(cache, "font\t", "folder\t" + std::to_string(time) + "\t" + text + "\nfont\t");
    replace(cache, "\t2\tc.otf", "\t3\tc.otf");
}

TEST(FontIndex, WalkFindsFontFilesByLowerCaseNameEarlierFolderFirst) {
    Folders f;
    const converter::FontFiles expected{{"a.ttf", common::path_utf8(f.own / "a.ttf")},
                                        {"b.ttf", common::path_utf8(f.sub / "B.TTF")},
                                        {"c.otf", common::path_utf8(f.system / "c.otf")}};
    EXPECT_EQ(converter::walk_font_folders(f.both), expected);
    EXPECT_EQ(converter::index_font_folders(f.both, {}), expected);
}

// A whole, current cache is read instead of the folders (shown by a name only the cache holds).
TEST(FontIndex, CurrentCacheIsUsed) {
    Folders f;
    const fs::path cache = f.root / "cache" / "font-index.txt";
    EXPECT_EQ(converter::index_font_folders(f.both, cache), converter::walk_font_folders(f.both));
    ASSERT_TRUE(fs::exists(cache));
    std::string text = read(cache);
    replace(text, "\tc.otf\n", "\tonly-in-cache.otf\n");
    write(cache, text);
    EXPECT_EQ(converter::index_font_folders(f.both, cache).count("only-in-cache.otf"), 1u);
}

// Each case changes the folders or the cache after a good cache was written; the index must
// then be the folders' own, and the cache rewritten as a fresh one would be.
TEST(FontIndex, StaleOrDamagedCacheIsRebuilt) {
    struct Case {
        const char* what;
        std::function<void(const Folders&, std::string& cache)> change;
        bool only_own_folder = false;
    } cases[] = {
        {"a font added since",
         [](const Folders& f, std::string&) {
             write(f.sub / "new.ttf", "x");
             f.settle(std::chrono::minutes(30));
         }},
        {"a font removed since",
         [](const Folders& f, std::string&) {
             fs::remove(f.system / "c.otf");
             f.settle(std::chrono::minutes(30));
         }},
        {"other folders asked for", [](const Folders&, std::string&) {}, true},
        {"empty", [](const Folders&, std::string& c) { c.clear(); }},
        {"not a cache", [](const Folders&, std::string& c) { c = std::string("\0\xff\x01garbage", 10); }},
        {"another version", [](const Folders&, std::string& c) { replace(c, "index 1\n", "index 9\n"); }},
        {"cut short", [](const Folders&, std::string& c) { c.resize(c.size() / 2); }},
        {"a font line lost", [](const Folders&, std::string& c) { replace(c, "font\t0\ta.ttf\n", ""); }},
        {"a font outside its folder",
         [](const Folders&, std::string& c) { replace(c, "\tc.otf\n", "\t../../elsewhere.otf\n"); }},
        {"a folder number beyond the list", [](const Folders&, std::string& c) { replace(c, "\t2\tc.otf", "\t7\tc.otf"); }},
        {"a folder's time changed", [](const Folders&, std::string& c) { replace(c, "folder\t", "folder\t1"); }},
        {"a folder outside the folders asked for",
         [](const Folders& f, std::string& c) { point_c_at(c, f.root, common::path_utf8(f.root)); }},
        {"a folder leading out of them", [](const Folders& f, std::string& c) {
             point_c_at(c, f.root, common::path_utf8(f.own) + "/..");
         }},
    };
    for (const auto& c : cases) {
        Folders f;
        const fs::path cache = f.root / "cache.txt";
        converter::index_font_folders(f.both, cache);
        std::string text = read(cache);
        ASSERT_FALSE(text.empty()) << c.what;
        c.change(f, text);
        write(cache, text);
        const std::vector<fs::path> asked = c.only_own_folder ? std::vector<fs::path>{f.own} : f.both;
        EXPECT_EQ(converter::index_font_folders(asked, cache), converter::walk_font_folders(asked)) << c.what;
        const fs::path fresh = f.root / "fresh.txt";
        converter::index_font_folders(asked, fresh);
        EXPECT_EQ(read(cache), read(fresh)) << c.what;
    }
}

TEST(FontIndex, NoCacheKeptWhereItCouldMislead) {
    Folders f;
    // A folder changed just now: a file added within the same clock tick would go unseen.
    f.settle(std::chrono::seconds(0));
    const fs::path cache = f.root / "cache.txt";
    EXPECT_EQ(converter::index_font_folders(f.both, cache), converter::walk_font_folders(f.both));
    EXPECT_FALSE(fs::exists(cache));
    // A cache that cannot be written costs only the walk.
    write(f.root / "a-file", "x");
    f.settle(std::chrono::hours(1));
    EXPECT_EQ(converter::index_font_folders(f.both, f.root / "a-file" / "cache.txt"),
              converter::walk_font_folders(f.both));
}
}  // namespace
