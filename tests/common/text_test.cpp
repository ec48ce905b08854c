#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/limits.hpp"
#include "common/text.hpp"

TEST(NaturalOrder, DigitsByValueLettersWithoutCase) {
    std::vector<std::string> names{"plan10.vsdx", "plan2.vsdx", "Plan1.vsd", "b.vsdx", "A.vsdx", "a.vsdx",
                                   "plan02.vsdx", "plan2.vsd", "x99999999999999999999999.vsdx", "x100.vsdx",
                                   "_z.vsdx", "\xc3\xa4.vsdx", "", "plan"};
    std::sort(names.begin(), names.end(), common::natural_less);
    const std::vector<std::string> want{"",
                                        "_z.vsdx",
                                        "A.vsdx",  // level with "a.vsdx" but for case: ordered by bytes
                                        "a.vsdx",
                                        "b.vsdx",
                                        "plan",
                                        "Plan1.vsd",
                                        "plan2.vsd",
                                        "plan02.vsdx",  // level with "plan2.vsdx" but for the zero: by bytes
                                        "plan2.vsdx",
                                        "plan10.vsdx",
                                        "x100.vsdx",
                                        "x99999999999999999999999.vsdx",  // longer than any integer type
                                        "\xc3\xa4.vsdx"};
    EXPECT_EQ(names, want);
    EXPECT_FALSE(common::natural_less("a", "a"));
    EXPECT_FALSE(common::natural_less("plan10", "plan9"));
}

// A path named by UTF-8 text holds those characters in the system's own form (UTF-16 on
// Windows, where std::filesystem would otherwise read the bytes by a code page or as Latin-1).
TEST(Utf8Paths, TextIsReadAsUtf8WhateverTheCodePage) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    for (const auto& c : {Case{"plan.vsdx", L"plan.vsdx"}, {"Grundri\xc3\x9f \xc3\xa4", L"Grundri\u00df \u00e4"},
                          {"\xe5\x9b\xb3\xe9\x9d\xa2", L"\u56f3\u9762"}, {"\xf0\x9f\x93\x90", L"\U0001F4D0"}}) {
        const std::filesystem::path p = common::utf8_path(c.utf8);
#ifdef _WIN32
        EXPECT_EQ(p.native(), c.wide) << c.utf8;
#else
        EXPECT_EQ(p.native(), c.utf8);
#endif
        EXPECT_EQ(common::path_utf8(p), c.utf8);
    }
}

// What a worker wrote is named relative to its output folder, also below a Windows long path.
TEST(Utf8Paths, RelativeNamesAlsoBelowALongPathPrefix) {
    namespace fs = std::filesystem;
    struct Case {
        fs::path path, base;
        std::string want;
    };
    std::vector<Case> cases{{fs::path("out") / "a" / "x.dxf", "out", "a/x.dxf"},
                            {fs::path("out") / "x.dxf", fs::path("out") / "a", "../x.dxf"}};
#ifdef _WIN32
    cases.push_back({L"\\\\?\\Z:\\out dir\\a\\x.dxf", L"\\\\?\\Z:\\out dir", "a/x.dxf"});
    cases.push_back({L"\\\\?\\Z:\\out\\x.dxf", L"\\\\?\\Z:\\out\\a", "../x.dxf"});
#endif
    for (const auto& c : cases) EXPECT_EQ(common::relative_path_to(c.path, c.base).generic_string(), c.want) << c.want;
}

// A drawing name too long for the file system still gives an output file: shortened on a
// character boundary, with a hash of the whole name so that two long names stay apart and the
// same input gives the same name on a rerun.
TEST(FileNames, LongNamesAreShortenedStablyOnCharacterBoundaries) {
    struct Case {
        std::string stem;
        bool shortened;
    };
    const std::string long_ascii(250, 'a');
    std::string long_umlauts;
    for (int i = 0; i < 150; ++i) long_umlauts += "\xC3\xA4";  // ä, two bytes each
    for (const Case& c : {Case{"plan", false}, Case{std::string(196, 'b'), false}, Case{std::string(197, 'b'), true},
                          Case{long_ascii, true}, Case{long_umlauts, true}}) {
        const std::string name = common::fit_file_name(c.stem, ".dxf");
        EXPECT_LE(name.size(), common::MAX_FILE_NAME_BYTES) << c.stem.size();
        EXPECT_TRUE(name.ends_with(".dxf"));
        EXPECT_EQ(common::is_shortened_file_name(name), c.shortened) << name;
        EXPECT_EQ(common::drop_invalid_utf8(name), name) << "cut inside a character";
        EXPECT_EQ(common::fit_file_name(c.stem, ".dxf"), name) << "not the same on a rerun";
        if (!c.shortened) EXPECT_EQ(name, c.stem + ".dxf");
    }
    EXPECT_NE(common::fit_file_name(long_ascii, ".dxf"), common::fit_file_name(long_ascii + "b", ".dxf"));
}
