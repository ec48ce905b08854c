// The .vsd front: finding LibreOffice, the export call, page files, scale suggestion, and the
// whole corpus through the real LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "fixtures.hpp"
#include "vsd_converter/group_export.hpp"
#include "vsd_converter/svg_to_dxf.hpp"
#include "vsd_converter/vsd_converter.hpp"

namespace {
using namespace vsdtest;
using vsd_converter::detail::SofficeSearch;

// Replaces where LibreOffice is looked for, and the temporary area, for one test.
class FrontTest : public ::testing::Test {
protected:
    // Each test gets its own temporary area: on POSIX, TMPDIR points at a fresh folder so anything
    // the export leaves behind there shows up in leftovers().
    void SetUp() override {
        saved_ = vsd_converter::detail::soffice_search();
        tmp_ = testsupport::fresh_dir("tmpdir_");
#ifndef _WIN32
        if (const char* t = std::getenv("TMPDIR")) old_tmp_ = t;
        setenv("TMPDIR", tmp_.c_str(), 1);
#endif
    }
    // Puts back the search and the 180-second export limit that FailedExportsReportWhyAndCleanUp
    // lowers, and restores TMPDIR, or unsets it when it had no value before.
    void TearDown() override {
        vsd_converter::detail::soffice_search() = saved_;
        vsd_converter::detail::export_time_limit() = std::chrono::seconds(180);
#ifndef _WIN32
        if (old_tmp_) setenv("TMPDIR", old_tmp_->c_str(), 1);
        else unsetenv("TMPDIR");
#endif
    }
    // The PATH lookup answers every name with an empty path, so only the listed candidates, in
    // their order, can be found.
    void use_only(std::vector<fs::path> candidates) {
        vsd_converter::detail::soffice_search() = SofficeSearch{[](const std::string&) { return fs::path(); },
                                                                std::move(candidates)};
    }
    // What is left in the temporary area.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        // An empty result means every profile folder and other temporary file the export made was
        // removed.
        for (const auto& e : fs::directory_iterator(tmp_)) names.push_back(e.path().filename().string());
        return names;
    }

    // The search in force before the test, restored in TearDown.
    SofficeSearch saved_;
    fs::path tmp_;
    // Empty when TMPDIR was unset at SetUp, so TearDown unsets it again instead of leaving the
    // test folder in place.
    std::optional<std::string> old_tmp_;
};

TEST_F(FrontTest, SearchPathComesFirstAndSofficeBeforeLibreoffice) {
    const fs::path dir = testsupport::fresh_dir("cands_");
    std::ofstream(dir / "second");
    std::ofstream(dir / "third");
    auto& search = vsd_converter::detail::soffice_search();

    // Only "libreoffice" is on PATH here, so it wins even though the listed candidate "second"
    // exists: PATH is asked before the candidate list.
    search = {[](const std::string& n) { return n == "libreoffice" ? fs::path("/p/libreoffice") : fs::path(); },
              {dir / "second"}};
    EXPECT_EQ(vsd_converter::find_soffice(), fs::path("/p/libreoffice"));
    // Now PATH answers any name, and the result is /p/soffice, so soffice is asked for before
    // libreoffice.
    search.on_path = [](const std::string& n) { return fs::path("/p/" + n); };
    EXPECT_EQ(vsd_converter::find_soffice(), fs::path("/p/soffice"));

    // A missing candidate is skipped and the first one that exists is taken: "second", not
    // "third".
    use_only({dir / "missing", dir / "second", dir / "third"});
    EXPECT_EQ(vsd_converter::find_soffice(), dir / "second");
    use_only({dir / "missing"});
    EXPECT_EQ(vsd_converter::find_soffice(), std::nullopt);

    // The built-in list has eight entries, from the Windows install path first to the Linux one
    // last.
    const auto defaults = vsd_converter::detail::default_soffice_candidates();
    ASSERT_EQ(defaults.size(), 8u);
    EXPECT_EQ(defaults.front(), fs::path("C:\\Program Files\\LibreOffice\\program\\soffice.exe"));
    EXPECT_EQ(defaults.back(), fs::path("/usr/lib/libreoffice/program/soffice"));
}

TEST_F(FrontTest, WithoutLibreOfficeConvertingFailsAndLeavesNoFolder) {
    // No candidate and no PATH hit: the error comes before anything is made, even though the input
    // file does not exist.
    use_only({});
    const fs::path out = testsupport::fresh_dir("nolo_");
    try {
        vsd_converter::convert_file(out / "plan.vsd", out);
        FAIL() << "no error";
    } catch (const common::Error& e) {
        EXPECT_STREQ(e.what(), "LibreOffice (soffice) not found - required for .vsd files");
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(out));
}

#ifndef _WIN32
// A stand-in for soffice: logs its arguments (and whether the profile folder exists while it
// runs), writes the SVG files named after the input and ends with the given status.
fs::path fake_soffice(const fs::path& dir, const std::vector<std::string>& suffixes, int status) {
    const fs::path script = dir / "fake-soffice";
    std::ofstream s(script);
    s << "#!/bin/sh\n"
      << "log='" << (dir / "args.log").string() << "'\n"
      << "printf '%s\\n' \"$@\" > \"$log\"\n"
      << "profile=$(printf '%s' \"$3\" | sed 's|^-env:UserInstallation=file://||')\n"
      << "[ -d \"$profile\" ] && echo profile-exists >> \"$log\"\n"
      << "prev=; for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=$a; prev=$a; last=$a; done\n"
      << "name=$(basename \"$last\"); base=${name%.*}\n";
    // One SVG per suffix, named after the input's stem, each holding a single two-point path on a
    // 100 mm wide page.
    for (const auto& suffix : suffixes)
        s << "echo '<svg viewBox=\"0 0 1000 1000\" width=\"100mm\"><path d=\"M 0 0 L 10 0\"/></svg>' > "
             "\"$out/${base}"
          << suffix << ".svg\"\n";
    s << "exit " << status << "\n";
    s.close();
    // Gives the owner read, write and execute so the script can be started.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

std::vector<std::string> lines_of(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    // A file that cannot be opened gives an empty vector.
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST_F(FrontTest, ExportPassesTheExactArgumentsAndFindsItsFilesAsPlainText) {
    const fs::path dir = testsupport::fresh_dir("fakelo_");
    // Suffixes "", "10", "2" and "1" produce four page files whose byte order differs from their
    // numeric order.
    use_only({fake_soffice(dir, {"", "10", "2", "1"}, 0)});
    const fs::path work = dir / "work";
    fs::create_directory(work);
    // Decoys: a differently named SVG and a same-stem non-SVG file must not be picked up as pages.
    std::ofstream(work / "other.svg");
    std::ofstream(work / "-plan[2].txt");
    // The name begins with '-' and holds brackets, so it could be taken for an option or a
    // wildcard pattern if passed as given.
    const fs::path input = dir / "-plan[2].vsd";
    std::ofstream(input) << "x";

    const auto svgs = vsd_converter::vsd_to_svgs(fs::relative(input), work);

    std::vector<std::string> names;
    for (const auto& p : svgs) names.push_back(p.filename().string());
    // Byte order: '.' sorts before '1' and '0', so "[2]1.svg" comes before "[2]10.svg", which
    // comes before "[2]2.svg".
    EXPECT_EQ(names, (std::vector<std::string>{"-plan[2].svg", "-plan[2]1.svg", "-plan[2]10.svg", "-plan[2]2.svg"}));
    const auto args = lines_of(dir / "args.log");
    // Eight arguments plus the profile-exists line the script appends.
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(args[0], "--headless");
    EXPECT_EQ(args[1], "--norestore");
    // The profile folder sits in the test's TMPDIR under a name starting with lo_profile_.
    EXPECT_EQ(args[2].rfind("-env:UserInstallation=file://" + tmp_.string() + "/lo_profile_", 0), 0u) << args[2];
    EXPECT_EQ(args[3], "--convert-to");
    EXPECT_EQ(args[4], "svg");
    EXPECT_EQ(args[5], "--outdir");
    EXPECT_EQ(fs::path(args[6]).lexically_normal(), fs::absolute(work).lexically_normal());
    // The relative input given at the call reaches LibreOffice as an absolute path, so a leading
    // '-' cannot start it.
    EXPECT_TRUE(fs::path(args[7]).is_absolute()) << args[7];  // never taken for an option
    EXPECT_EQ(fs::path(args[7]).lexically_normal(), fs::absolute(input).lexically_normal());
    EXPECT_EQ(args[8], "profile-exists");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});  // the profile is gone
}

TEST_F(FrontTest, FailedExportsReportWhyAndCleanUp) {
    const fs::path dir = testsupport::fresh_dir("fakelo_");
    const fs::path input = dir / "plan.vsd";
    std::ofstream(input) << "x";
    const fs::path out = dir / "out";
    fs::create_directory(out);

    // A nonzero exit fails the conversion even though an SVG was written, and the error quotes the
    // status.
    use_only({fake_soffice(dir, {""}, 3)});
    try {
        vsd_converter::convert_file(input, out);
        FAIL() << "no error";
    } catch (const common::Error& e) {
        EXPECT_NE(std::string(e.what()).find("exit status 3"), std::string::npos) << e.what();
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});

    const fs::path slow = dir / "slow-soffice";
    // Sleeps far longer than the 300 ms limit. The 20-second bound below shows the export stops
    // waiting instead of running until the script ends.
    std::ofstream(slow) << "#!/bin/sh\nsleep 30\n";
    fs::permissions(slow, fs::perms::owner_all);
    use_only({slow});
    vsd_converter::detail::export_time_limit() = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    try {
        vsd_converter::convert_file(input, out);
        FAIL() << "no error";
    } catch (const common::Error& e) {
        EXPECT_NE(std::string(e.what()).find("within 0.3 seconds"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});

    // Exit status 0 but no SVG written still counts as a failure.
    use_only({fake_soffice(dir, {}, 0)});
    try {
        vsd_converter::convert_file(input, out);
        FAIL() << "no error";
    } catch (const common::Error& e) {
        EXPECT_STREQ(e.what(), "LibreOffice produced no SVG output");
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});

    // The candidate file exists but is created without execute permission, so starting it fails.
    // The output folder must stay empty.
    use_only({dir / "no-such-program"});
    std::ofstream(dir / "no-such-program") << "not executable";
    EXPECT_THROW(vsd_converter::convert_file(input, out), common::Error);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(out));

    // With a working export, one page gives plan.dxf holding the single path, and the profile is
    // still cleaned up.
    use_only({fake_soffice(dir, {""}, 0)});
    const auto result = vsd_converter::convert_file(input, out);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].first, out / "plan.dxf");
    EXPECT_EQ(result[0].second.paths, 1);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(FrontTest, AGroupExportKeepsEachDrawingApartAndDistrustsAStartThatFailed) {
    const fs::path dir = testsupport::fresh_dir("fakelo_group_");
    // Two drawings of one name from two folders, and one whose name begins the other's (an XML
    // drawing under a package name, handed over as what it is).
    const std::vector<fs::path> vsds{dir / "x/plan.vsd", dir / "y/plan.vsd", dir / "x/plan2.vsdx"};
    // The second input and the .vsdx are given an explicit type. handed_as lists the extension the
    // script sees for each input: the .vsdx arrives as vdx.
    const std::vector<vsd_converter::GroupInput> inputs{{vsds[0]}, {vsds[1], ".vsd"}, {vsds[2], ".vdx"}};
    const std::vector<std::string> handed_as{"vsd", "vsd", "vdx"};
    for (const auto& v : vsds) {
        fs::create_directories(v.parent_path());
        std::ofstream(v) << "drawing " << v.string();
    }
    struct Case {
        const char* name;
        int exported;  // how many inputs LibreOffice writes before it ends
        int status;
        std::vector<bool> want;  // which inputs have their export
    };
    for (const Case& c : {Case{"all exported", 3, 0, {true, true, true}},
                          Case{"a start that fails may have cut its last export short", 2, 3, {true, false, false}}}) {
        const fs::path script = dir / "soffice";
        // The script skips to --outdir, then for the first c.exported inputs writes <stem>.svg
        // holding the input's bytes plus its extension. The two plan.vsd inputs would overwrite
        // each other unless they reach LibreOffice under different names.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "while [ \"$1\" != --outdir ]; do shift; done; out=$2; shift 2\n"
                              << "i=0; for f in \"$@\"; do [ $i -lt " << c.exported
                              << " ] && n=$(basename \"$f\") && { cat \"$f\"; printf ' %s' \"${n##*.}\"; } > \"$out/${n%.*}.svg\";"
                              << " i=$((i+1)); done\n"
                              << "exit " << c.status << "\n";
        fs::permissions(script, fs::perms::owner_all);
        use_only({script});
        const fs::path work = testsupport::fresh_dir("group_work_");
        // One profile across groups. Its first path is kept to see whether a failed run replaced
        // it.
        vsd_converter::ExportProfile profile;
        const fs::path first_profile = profile.path();

        const auto group = vsd_converter::export_group(inputs, work, profile);

        EXPECT_EQ(group.complete, c.status == 0) << c.name;
        ASSERT_EQ(group.svgs.size(), vsds.size()) << c.name;
        for (std::size_t k = 0; k < vsds.size(); ++k) {
            // After exit status 3 with two files written, only the first export is kept: the
            // second may be cut short, and the third was never written.
            ASSERT_EQ(group.svgs[k].size(), c.want[k] ? 1u : 0u) << c.name << " " << k;
            if (c.want[k]) {
                std::ifstream in(group.svgs[k][0]);
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                EXPECT_EQ(text, "drawing " + vsds[k].string() + " " + handed_as[k]) << c.name << " " << k;
            }
        }
        // The profile is kept for the next group, or made afresh after a failed start.
        EXPECT_EQ(fs::exists(first_profile), c.status == 0) << c.name;
        EXPECT_EQ(profile.path() == first_profile, c.status == 0) << c.name;
    }
    // The user's folders get nothing of LibreOffice's (no lock files, no exports).
    for (const char* sub : {"x", "y"})
        for (const auto& e : fs::directory_iterator(dir / sub))
            EXPECT_NE(std::find(vsds.begin(), vsds.end(), e.path()), vsds.end()) << e.path();
}
#endif

std::string svg_with(const std::string& body) {
    // A 100 mm square page over a 1000-unit viewBox, wrapped around the given body.
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000" width="100mm" height="100mm">)" + body +
           "</svg>";
}

TEST(PageFiles, EveryPageBecomesItsOwnNumberedDxf) {
    // LibreOffice's layout: all pages in one file, each a "Slide" group; masters are no pages.
    const std::string multi = svg_with(
        R"(<defs class="ClipPathGroup"><clipPath id="c"><rect width="1000" height="1000"/></clipPath></defs>
        <defs><g class="Slide"><path d="M 0 0 L 1 1"/></g></defs>
        <g><g class="Master_Slide"><g class="Background"/><g class="BackgroundObjects"/></g></g>
        <g class="SlideGroup">
         <g><g id="container-id1"><g id="id1" class="Slide"><g class="Page"><path d="M 0 0 L 10 0"/></g></g></g></g>
         <g><g id="container-id2"><g id="id2" class="Slide"><g class="Page">
           <path d="M 0 0 L 10 0 L 10 10"/><path d="M 5 5 L 6 6"/></g></g></g></g>
         <g visibility="hidden"><g class="Slide"><path d="M 1 1 L 2 2"/></g></g>
         <g><g class="Slide"><text><tspan class="TextPosition" x="1" y="1">p3</tspan></text></g></g>
        </g>)");
    // A file without Slide groups counts as one page.
    const std::string single = svg_with(R"(<path d="M 0 0 L 10 0"/>)");

    struct Case {
        const char* why;
        std::vector<std::string> svgs;  // contents of plan.svg, plan1.svg, ...
        std::vector<std::pair<std::string, std::string>> want;  // DXF name, its entities
    };
    const std::vector<Case> cases = {
        {"one page: the base name alone", {single}, {{"plan.dxf", "LINE@VISIO_IMPORT"}}},
        {"one file of three visible pages",
         {multi},
         {{"plan__page1.dxf", "LINE@VISIO_IMPORT"},
          {"plan__page2.dxf", "LWPOLYLINE@VISIO_IMPORT LINE@VISIO_IMPORT"},
          {"plan__page3.dxf", "TEXT@VISIO_TEXT"}}},
        {"three files of one page each",
         {single, single, single},
         {{"plan__page1.dxf", "LINE@VISIO_IMPORT"}, {"plan__page2.dxf", "LINE@VISIO_IMPORT"},
          {"plan__page3.dxf", "LINE@VISIO_IMPORT"}}},
    };
    for (const auto& c : cases) {
        const fs::path dir = testsupport::fresh_dir("pages_");
        std::vector<fs::path> svgs;
        for (std::size_t i = 0; i < c.svgs.size(); ++i) {
            // Files are named plan.svg, plan1.svg, plan2.svg: the first has no number.
            const std::string n = i ? common::format_shortest(static_cast<double>(i)) : std::string();
            svgs.push_back(dir / ("plan" + n + ".svg"));
            std::ofstream(svgs.back()) << c.svgs[i];
        }
        const auto result = vsd_converter::convert_svgs(svgs, "plan", dir);
        ASSERT_EQ(result.size(), c.want.size()) << c.why;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(result[i].first, dir / c.want[i].first) << c.why;
            const auto es = entities_of(result[i].first);
            EXPECT_EQ(summary(es), c.want[i].second) << c.why << " " << c.want[i].first;
            // Each entity is counted either as a path or as text.
            EXPECT_EQ(result[i].second.paths + result[i].second.text, static_cast<long long>(es.size())) << c.why;
        }
    }
}

TEST(ScaleSuggestion, FollowsThePageWidth) {
    const std::string suggested = " (suggested \u2014 confirm)";
    struct Case {
        std::string root;  // the root element's attributes, or a whole file when it holds no '='
        double ratio;
        std::string label;
        std::optional<double> width, height;
    };
    const std::string one = common::NOT_TO_SCALE_LABEL;
    // The page width picks the ratio: up to 1000 mm it is 1:1, 1000.5 and 4000 mm give 1:20, 8000
    // gives 1:50 and 8000.1 gives 1:100. Inches and malformed or empty values yield no size and
    // 1:1. "20 mm" with a space is read as 20.
    const std::vector<Case> cases = {
        {R"(width="25cm" height="10cm")", 1.0, one, 250, 100},
        {R"(width="1000mm")", 1.0, one, 1000, std::nullopt},
        {R"(width="1000.5mm" height="20 mm")", 20.0, "1:20" + suggested, 1000.5, 20},
        {R"(width="4000mm")", 20.0, "1:20" + suggested, 4000, std::nullopt},
        {R"(width="8000mm")", 50.0, "1:50" + suggested, 8000, std::nullopt},
        {R"(width="8000.1mm")", 100.0, "1:100" + suggested, 8000.1, std::nullopt},
        {R"(width="11in" height="200mm")", 1.0, one, std::nullopt, 200},
        {R"(width="0mm")", 1.0, one, 0, std::nullopt},
        {R"(width="" height="px")", 1.0, one, std::nullopt, std::nullopt},
        {R"(width="1.2.3mm" height="200mm")", 1.0, one, std::nullopt, std::nullopt},
        {"not xml <", 1.0, one, std::nullopt, std::nullopt},
    };
    const fs::path dir = testsupport::fresh_dir("scale_");
    for (const auto& c : cases) {
        const fs::path svg = dir / "p.svg";
        // A case without '=' is written as the whole file, giving content that is not XML.
        std::ofstream(svg) << (c.root.find('=') == std::string::npos ? c.root : "<svg " + c.root + "/>");
        const auto info = vsd_converter::detect_vsd_scale(svg);
        EXPECT_EQ(info.ratio, c.ratio) << c.root;
        EXPECT_EQ(info.label, c.label) << c.root;
        EXPECT_EQ(info.width_mm, c.width) << c.root;
        EXPECT_EQ(info.height_mm, c.height) << c.root;
    }
    // An unreadable file falls back to the not-to-scale label.
    EXPECT_EQ(vsd_converter::detect_vsd_scale(dir / "missing.svg").label, one);
}

// Every .vsd of the corpus through the real LibreOffice; prints the time of each step.
TEST(Corpus, EveryVsdConvertsAndPassesTheCheckers) {
    const fs::path corpus = testsupport::corpus_dir();
    // Skipped rather than failed when the corpus folder or LibreOffice is absent.
    if (corpus.empty()) GTEST_SKIP() << "no corpus folder beside the repository";
    if (!vsd_converter::find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";

    std::vector<fs::path> inputs;
    for (const auto& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file() && e.path().extension() == ".vsd") inputs.push_back(e.path());
    // Sorted so that both the order and the numbered work folders are the same on every run.
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) GTEST_SKIP() << "no .vsd in the corpus";

    using clock = std::chrono::steady_clock;
    // Turns a clock duration into fractional milliseconds for the timing lines.
    const auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const fs::path root = testsupport::fresh_dir("vsdcorpus_");
    std::vector<fs::path> dxfs;
    double lo_total = 0, ours_total = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const fs::path& in = inputs[i];
        const std::string label = fs::relative(in, corpus).string();
        const std::string n = common::format_shortest(static_cast<double>(i));
        // Each input gets its own numbered work and output folders, so drawings with the same name
        // from different corpus folders do not overwrite each other.
        const fs::path work = root / ("work" + n), out = root / ("out" + n);
        fs::create_directories(work);
        fs::create_directories(out);
        const auto t0 = clock::now();
        std::vector<fs::path> svgs;
        // A failing export or conversion is recorded and the loop moves on, so one bad file does
        // not hide the others.
        try {
            svgs = vsd_converter::vsd_to_svgs(in, work);
        } catch (const common::Error& e) {
            ADD_FAILURE() << label << ": " << e.what();
            continue;
        }
        const auto t1 = clock::now();
        std::vector<std::pair<fs::path, vsd_converter::SvgCounts>> result;
        try {
            result = vsd_converter::convert_svgs(svgs, in.stem().string(), out);
        } catch (const common::Error& e) {
            ADD_FAILURE() << label << ": " << e.what();
            continue;
        }
        const auto t2 = clock::now();
        EXPECT_FALSE(result.empty()) << label;
        long long paths = 0, text = 0;
        for (const auto& [dxf, counts] : result) {
            dxfs.push_back(dxf);
            paths += counts.paths;
            text += counts.text;
        }
        lo_total += ms(t1 - t0);
        ours_total += ms(t2 - t1);
        // The last figure is our share of the file's total time. For example, 30 ms for
        // LibreOffice and 10 ms for ours print 25 %.
        std::cout << "[vsd] " << label << ": " << result.size() << " DXF, " << paths << " paths, " << text
                  << " text; LibreOffice " << common::general(ms(t1 - t0)) << " ms, ours "
                  << common::general(ms(t2 - t1)) << " ms ("
                  << common::general(100 * ms(t2 - t1) / (ms(t2 - t1) + ms(t1 - t0))) << " %)" << std::endl;
    }
    std::cout << "[vsd] total: LibreOffice " << common::general(lo_total) << " ms, ours " << common::general(ours_total)
              << " ms (" << common::general(100 * ours_total / (lo_total + ours_total)) << " %)\n";
    // Every DXF made across the corpus is then run through the external checkers at once, and a
    // nonzero status prints their output.
    ASSERT_FALSE(dxfs.empty());
    const auto check = testsupport::check_dxf_files(dxfs);
    EXPECT_EQ(check.status, 0) << check.output;
}
}  // namespace
