// linaform-batch: converts the Visio files of a folder (or a list), several worker processes at once.
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "engine/batch.hpp"
#include "engine/resume.hpp"
#include "engine/run_report.hpp"
#include "platform/files.hpp"

namespace {
namespace fs = std::filesystem;

// Printed after every argument error and ahead of HELP when help is asked for.
constexpr const char* USAGE =
    "usage: linaform-batch IN OUT [--jobs N] [--recursive] [--skip-existing] [--report FILE.csv|FILE.jsonl]\n"
    "                      [--units mm|in] [--scale N|detected] [--no-blocks]\n"
    "                      [--background-pages under|separate] [--files-from FILE|-] [--vsd-group N]\n";

// Shown only when -h or --help appears anywhere on the command line, and always after USAGE.
constexpr const char* HELP =
    "Converts the Visio drawings in the folder IN (.vsd .vsdx .vsdm .vstx .vstm .vdx .vtx, any\n"
    "case) into DXF files in OUT, each file in a worker process of its own (at most 30 minutes\n"
    "per file).\n"
    "\n"
    "  --jobs N             N worker processes at once (default: the number of cores)\n"
    "  --recursive          sub-folders of IN too; OUT mirrors IN's folders\n"
    "  --skip-existing      resume: an input converted before (see below) is skipped\n"
    "  --report FILE        one record per input (path, status, DXF files, counts, seconds,\n"
    "                       error), CSV for FILE.csv, JSON Lines for FILE.jsonl, written as\n"
    "                       files finish\n"
    "  --units mm|in        output units (default mm)\n"
    "  --scale N            convert every drawing at 1:N (N > 0)\n"
    "  --scale detected     convert each drawing at the scale recorded in it, so a 1:50 plan\n"
    "                       comes out at real-world size\n"
    "                       (without --scale: drawings come out at paper size)\n"
    "                       .vsd files honour --units and --scale N as .vsdx files do;\n"
    "                       with --scale detected they come out at paper size\n"
    "  --no-blocks          repeated Visio symbols as loose lines and fills instead of one\n"
    "                       block inserted per symbol (blocks carry the shape data as attributes)\n"
    "  --background-pages under|separate\n"
    "                       under (default): a background page is drawn beneath each page that\n"
    "                       uses it, as a block on a layer named after it, and gets no DXF of its\n"
    "                       own; separate: every background page is a DXF of its own, as in\n"
    "                       Visio's page list, and drawn under no page\n"
    "  --files-from FILE    convert the files listed in FILE, one path a line (\"-\": standard\n"
    "                       input), instead of the folder's: relative paths are taken from IN\n"
    "                       and keep their sub-folders in OUT; a path outside IN writes into OUT\n"
    "  --vsd-group N        at most N .vsd files exported by one LibreOffice start (default 24;\n"
    "                       1: LibreOffice is started for each file, as before groups)\n"
    "  -h, --help           show this text\n"
    "\n"
    "Files that share a base name in one output folder (a.vsd, a.vsdx) do not overwrite each\n"
    "other: the later one writes into <its file name>_converted/.\n"
    "Every converted input is recorded in OUT/.linaform-record.jsonl (path, size, modification\n"
    "time, files written); with --skip-existing an input whose record matches and whose files\n"
    "all exist is not converted again. Ctrl+C ends the running workers and their LibreOffice\n"
    "processes, keeps the records made so far and exits with status 130.\n"
    "\n"
    "Exit status: 0 when no file failed, 1 when at least one did, 2 for wrong arguments or an\n"
    "unusable output folder, 130 when interrupted.\n";

// Returns 2 so that any caller can hand it straight back as the exit status for wrong arguments,
// with the reason on its own line before the usage text.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "linaform-batch: %s\n%s", message.c_str(), USAGE);
    return 2;
}

// fwrite writes exactly text.size() bytes, and the flush after each line makes progress appear at
// once when stdout is a pipe; convert passes this function to the progress callbacks as their
// printer.
void print_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The lines of a file, or of standard input for "-".
std::optional<std::vector<std::string>> read_lines(const std::string& source) {
    // Lines are kept as read, blank ones included; no trimming happens here, and listed_inputs
    // gets them unchanged.
    std::vector<std::string> lines;
    // The end of input sets eof and fail, which is normal, so only bad() counts as a read failure.
    auto read_all = [&](std::istream& in) {
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return !in.bad();
    };
    if (source == "-") return read_all(std::cin) ? std::optional(lines) : std::nullopt;
    // The argument's bytes are taken as UTF-8 through u8string rather than the native narrow
    // encoding; a file that cannot be opened gives nullopt, like a read error.
    std::ifstream in(fs::path(std::u8string(source.begin(), source.end())), std::ios::binary);
    if (!in || !read_all(in)) return std::nullopt;
    return lines;
}

// The output folder exists and takes a file, before any conversion starts.
std::string output_folder_problem(const fs::path& out) {
    std::error_code ec;
    // The error_code overload reports failure through ec and does not throw, so the message below
    // can include ec.message().
    fs::create_directories(out, ec);
    // is_directory also catches a path that already exists as an ordinary file, where
    // create_directories may set no error.
    if (ec || !fs::is_directory(out)) return "cannot create the output folder " + common::path_utf8(out) + (ec ? ": " + ec.message() : "");
    try {
        // A real file is written and removed so that an unwritable folder is refused with status 2
        // before any worker starts; an error from the removal is ignored through ec.
        const fs::path probe = out / ".linaform-write-test";
        platform::write_file_atomically(probe, "");
        fs::remove(probe, ec);
    } catch (const std::exception& e) {
        return "the output folder " + common::path_utf8(out) + " cannot be written: " + e.what();
    }
    // An empty string means the folder is usable, and gather_inputs tests only for emptiness.
    return {};
}

// Numeric options are kept as text so that read_options can check them and give its own message;
// an empty string means the option was not given, and units and background_pages start at their
// documented defaults.
struct Arguments {
    std::string in, out;
    std::string jobs, units = "mm", scale, report, files_from, vsd_group, background_pages = "under";
    bool recursive = false, skip_existing = false, no_blocks = false;
};

// The command line read into `a`; a status to exit with when the program stops here (help
// shown, or the arguments refused).
std::optional<int> read_arguments(int argc, char** argv, Arguments& a) {
    CLI::App app{"linaform-batch"};
    // Calling this with no arguments removes CLI11's built-in help flag, so -h and --help can be
    // registered below as a plain flag.
    app.set_help_flag();  // -h/--help print HELP below
    bool help = false;
    app.add_flag("-h,--help", help);
    app.add_option("IN", a.in)->required();
    app.add_option("OUT", a.out)->required();
    app.add_option("--jobs", a.jobs);
    app.add_flag("--recursive", a.recursive);
    app.add_flag("--skip-existing", a.skip_existing);
    app.add_flag("--no-blocks", a.no_blocks);
    app.add_option("--report", a.report);
    app.add_option("--units", a.units);
    app.add_option("--scale", a.scale);
    app.add_option("--files-from", a.files_from);
    app.add_option("--vsd-group", a.vsd_group);
    app.add_option("--background-pages", a.background_pages);
    // Help first, so "--help" alone is not refused for the missing IN and OUT.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            std::fputs("\n", stdout);
            std::fputs(HELP, stdout);
            return 0;
        }
    }
    try {
        // Missing IN or OUT, an unknown option or a value without its option throws ParseError,
        // which becomes the message and usage with status 2.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }
    // nullopt tells main to go on to read_options.
    return std::nullopt;
}

// The options of the run, checked; a status to exit with when one is refused.
std::optional<int> read_options(const Arguments& a, engine::BatchOptions& options,
                                std::optional<engine::RunReport::Format>& report_format) {
    options.recursive = a.recursive;
    options.blocks = !a.no_blocks;
    // The comparison is exact and case-sensitive, so "Under" is refused.
    if (a.background_pages != "under" && a.background_pages != "separate")
        return usage_error("--background-pages must be under or separate");
    options.separate_backgrounds = a.background_pages == "separate";
    // The units text is only checked here, not stored in options; convert passes a.units to
    // run_options.
    if (a.units != "mm" && a.units != "in") return usage_error("--units must be mm or in");
    if (!a.jobs.empty()) {
        auto n = common::parse_int(a.jobs);
        // "0", "abc" and "2000" are all refused; when the option is not given, options.jobs keeps
        // the default set by BatchOptions.
        if (!n || *n < 1 || *n > 1024) return usage_error("--jobs must be a whole number from 1 to 1024");
        options.jobs = static_cast<int>(*n);
    }
    if (!a.vsd_group.empty()) {
        auto n = common::parse_int(a.vsd_group);
        if (!n || *n < 1 || *n > 1000) return usage_error("--vsd-group must be a whole number from 1 to 1000");
        options.vsd_group_files = static_cast<std::size_t>(*n);
    }
    // "detected" is tested before any number parsing so that it is not refused as a non-number.
    if (a.scale == "detected") {
        options.scale.mode = engine::BatchScale::Mode::DETECTED;
    } else if (!a.scale.empty()) {
        auto n = common::parse_number(a.scale);
        // isfinite keeps an infinite or NaN parse result out; for example "--scale 50" gives FIXED
        // mode with value 50.
        if (!n || !std::isfinite(*n) || *n <= 0) return usage_error("--scale must be a number above 0 or 'detected'");
        options.scale.mode = engine::BatchScale::Mode::FIXED;
        options.scale.value = *n;
    }
    if (!a.report.empty()) {
        // The format is chosen from the report's file name; the result is nullopt when the name
        // fits neither CSV nor JSON Lines.
        report_format = engine::RunReport::format_for(a.report);
        if (!report_format) return usage_error("--report must name a .csv or a .jsonl file");
    }
    return std::nullopt;
}

// The files to convert, from the list or the folder; a status to exit with when there is no
// usable input or output.
std::optional<int> gather_inputs(const Arguments& a, const fs::path& in, const fs::path& out,
                                 std::vector<engine::RunInput>& inputs) {
    std::error_code ec;
    // IN must be a folder only when no list is given; with --files-from, IN serves as the base for
    // relative paths.
    if (a.files_from.empty() && !fs::is_directory(in, ec))
        return usage_error("the input folder " + a.in + (fs::exists(in, ec) ? " is not a folder" : " does not exist"));
    if (!a.files_from.empty()) {
        auto lines = read_lines(a.files_from);
        if (!lines) return usage_error("cannot read the list " + a.files_from);
        inputs = engine::listed_inputs(in, out, *lines);
    } else {
        inputs = engine::folder_inputs(in, out, a.recursive);
    }
    // The output folder is checked after the inputs are gathered but before anything is converted;
    // this gives status 2 without the usage text, since the arguments themselves were fine.
    if (std::string problem = output_folder_problem(out); !problem.empty()) {
        std::fprintf(stderr, "linaform-batch: %s\n", problem.c_str());
        return 2;
    }
    return std::nullopt;
}

void print_totals(const engine::RunTotals& t) {
    // The completion text from engine comes first, then one totals line; the skipped count is
    // shown only when it is non-zero.
    print_line(engine::complete_text(t));
    print_line("Totals: " + std::to_string(t.files) + " file(s), " + std::to_string(t.ok) + " converted, " +
               std::to_string(t.failed) + " failed, " + (t.skipped ? std::to_string(t.skipped) + " skipped, " : "") +
               std::to_string(t.dxf_written) + " DXF, " + std::to_string(t.clean) + " shapes, " +
               std::to_string(t.images) + " images" + engine::pictures_text(t.pictures_drawn, t.picture_frames) +
               ", " + std::to_string(t.review) + " for review, " +
               std::to_string(t.errors) + " shape errors");
    // Each failure is listed with its reason, in the order RunTotals holds them.
    for (const auto& [name, reason] : t.failures) print_line("  failed: " + name + ": " + reason);
}

// The run itself, with the resume record and the report written as files finish.
int convert(const Arguments& a, const engine::BatchOptions& options,
            const std::optional<engine::RunReport::Format>& report_format, const std::vector<engine::RunInput>& inputs,
            const fs::path& out) {
    // From here on the first Ctrl+C cancels the run; the loop ends the workers politely.
    platform::install_interrupt_request();
    // An exception from the record, the report or the run becomes exit status 1 with its message
    // on stderr.
    try {
        // The resume record lives in OUT and is needed even without --skip-existing, because every
        // finished file is added to it.
        engine::ResumeRecord record(out);
        std::optional<engine::RunReport> report;
        // The report path is read as UTF-8, like IN and OUT.
        if (report_format) report.emplace(fs::path(std::u8string(a.report.begin(), a.report.end())), *report_format, out);

        print_line("Found " + std::to_string(inputs.size()) + " Visio file(s) to convert.");
        // The default callbacks print progress through print_line; the members set below replace
        // or wrap them.
        engine::RunCallbacks callbacks = engine::progress_callbacks(print_line);
        if (a.skip_existing)
            callbacks.skip = [&](const engine::RunInput& input, const fs::path&) { return record.is_done(input.file); };
        // The previous finished callback is captured by value as show, so the new one runs the
        // display first, then adds the result to the report and to the record.
        callbacks.finished = [&, show = callbacks.finished](const engine::FileResult& r) {
            show(r);
            if (report) report->add(r);
            record.add(r);
        };
        // Polled by the run loop, it reports the Ctrl+C request set up by
        // install_interrupt_request.
        callbacks.cancelled = [] { return platform::interrupt_requested(); };

        engine::RunTotals t = engine::run_conversions(inputs, engine::run_options(a.units, options), callbacks);
        print_totals(t);
        // Checked before failures, so an interrupted run exits 130 even when some files failed.
        if (t.cancelled) {
            print_line("Interrupted: the files not yet converted were left for the next run.");
            return 130;
        }
        return t.failed == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "linaform-batch: %s\n", e.what());
        return 1;
    }
}
}  // namespace

// The steps run in a fixed order (arguments, options, inputs, conversion), and each of the first
// three can end the program with the status it returns.
int main(int argc, char** argv) {
    Arguments a;
    if (auto status = read_arguments(argc, argv, a)) return *status;
    engine::BatchOptions options;
    std::optional<engine::RunReport::Format> report_format;
    if (auto status = read_options(a, options, report_format)) return *status;

    // Both paths are built from UTF-8 bytes, matching how the list and the report paths are
    // opened.
    const fs::path in(std::u8string(a.in.begin(), a.in.end())), out(std::u8string(a.out.begin(), a.out.end()));
    std::vector<engine::RunInput> inputs;
    if (auto status = gather_inputs(a, in, out, inputs)) return *status;
    return convert(a, options, report_format, inputs, out);
}
