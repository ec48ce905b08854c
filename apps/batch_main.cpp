// linaform-batch: converts every Visio file directly in a folder, one worker process per file.
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "common/numbers.hpp"
#include "engine/batch.hpp"
#include "platform/files.hpp"

namespace {
constexpr const char* USAGE =
    "usage: linaform-batch IN_DIR OUT_DIR [--units mm|in] [--scale N|detected]\n";

constexpr const char* HELP =
    "Converts every .vsdx and .vsd file directly in IN_DIR into DXF files in OUT_DIR,\n"
    "each file in a worker process of its own (at most 30 minutes per file).\n"
    "\n"
    "  --units mm|in        output units of .vsdx drawings (default mm); .vsd files are\n"
    "                       always written in millimetres at the size of their export\n"
    "  --scale N            convert every .vsdx at 1:N (N > 0)\n"
    "  --scale detected     convert each .vsdx at the scale recorded in it, so a 1:50 plan\n"
    "                       comes out at real-world size\n"
    "                       (without --scale: drawings come out at paper size)\n"
    "  -h, --help           show this text\n"
    "\n"
    "Exit status: 0 when no file failed, 1 when at least one did, 2 for wrong arguments.\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "linaform-batch: %s\n%s", message.c_str(), USAGE);
    return 2;
}

void print_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string units = "mm";
    engine::BatchOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            std::fputs("\n", stdout);
            std::fputs(HELP, stdout);
            return 0;
        }
        if (arg == "--units" || arg == "--scale") {
            if (i + 1 >= argc) return usage_error(std::string(arg) + " needs a value");
            std::string value = argv[++i];
            if (arg == "--units") {
                if (value != "mm" && value != "in") return usage_error("--units must be mm or in");
                units = value;
            } else if (value == "detected") {
                options.scale.mode = engine::BatchScale::Mode::DETECTED;
            } else {
                auto n = common::parse_number(value);
                if (!n || !std::isfinite(*n) || *n <= 0) return usage_error("--scale must be a number above 0 or 'detected'");
                options.scale.mode = engine::BatchScale::Mode::FIXED;
                options.scale.value = *n;
            }
            continue;
        }
        if (arg.size() > 1 && arg.front() == '-') return usage_error("unknown option " + std::string(arg));
        positional.emplace_back(arg);
    }
    if (positional.size() != 2) return usage_error("expected IN_DIR and OUT_DIR");

    platform::install_interrupt_cleanup();
    try {
        engine::BatchTotals t = engine::convert_folder(positional[0], positional[1], units, print_line, options);
        print_line("Totals: " + std::to_string(t.files) + " file(s), " + std::to_string(t.ok) + " converted, " +
                   std::to_string(t.failed) + " failed, " + std::to_string(t.dxf_written) + " DXF, " +
                   std::to_string(t.clean) + " shapes, " + std::to_string(t.images) + " images, " +
                   std::to_string(t.review) + " for review, " + std::to_string(t.errors) + " shape errors");
        for (const auto& [name, reason] : t.failures) print_line("  failed: " + name + ": " + reason);
        return t.failed == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "linaform-batch: %s\n", e.what());
        return 1;
    }
}
