#include "engine/worker.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "engine/engine.hpp"
#include "platform/files.hpp"

namespace engine {
namespace {
// The last line of standard error must name the failure, so a message never spans lines.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

int fail(const std::string& kind, const std::string& message) {
    std::string line = kind + ": " + one_line(message) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return 1;
}

double scale_argument(const char* text) {
    auto v = common::parse_number(text);
    if (!v || !std::isfinite(*v)) throw common::Error(std::string("Scale is not a finite number: ") + text);
    return *v;
}
}  // namespace

namespace {
// "--detect-scale FILE": the scale question's reading of one package, in a process of its own so
// that a file that crashes or hangs the reader never takes the window with it. One JSON line:
// {"ratio": 100, "label": "1:100", "drawing_scale": 100, "page_scale": 1}; an unreadable file
// fails as a conversion does (status 1, the reason as the last line of standard error).
int detect_scale_main(const char* file) {
    const ScaleReading reading = read_scale_for_question(common::utf8_path(file));
    if (!reading.error.empty()) return fail("error", reading.error);
    std::string line = scale_reading_line(reading.info) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : fail("error", "cannot write the scale line");
}
}  // namespace

int worker_main(int argc, char** argv) {
    // Process groups do not nest: when a batch ends this worker past its time limit, only the
    // worker's own handler can end the LibreOffice it started.
    platform::install_interrupt_cleanup();
    if (argc == 3 && std::string_view(argv[1]) == "--detect-scale") return detect_scale_main(argv[2]);
    // Positional arguments first, then named flags.
    std::vector<const char*> positional;
    bool blocks = true, separate_backgrounds = false;
    const char* svg_dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--no-blocks") blocks = false;
        else if (a == "--svg-dir" && i + 1 < argc) svg_dir = argv[++i];
        else if (a == "--background-pages" && i + 1 < argc && std::string_view(argv[i + 1]) == "separate")
            separate_backgrounds = true, ++i;
        else if (a == "--background-pages" && i + 1 < argc && std::string_view(argv[i + 1]) == "under") ++i;
        else if (a.size() > 2 && a.substr(0, 2) == "--") return fail("error", "unknown option " + std::string(a));
        else positional.push_back(argv[i]);
    }
    // Words after the scale are ignored, as they always were: callers may pass more.
    if (positional.size() < 3) {
        std::fputs("usage: linaform-worker INPUT OUTPUT_DIR UNITS [SCALE] [--no-blocks] [--svg-dir DIR]\n"
                   "                       [--background-pages under|separate]\n",
                   stderr);
        return fail("error", "expected an input file, an output folder and the units");
    }
    try {
        // A temporary folder of this worker's own for everything it and its children (LibreOffice
        // and its lu*.tmp files) put in the temporary location: removed when the worker ends,
        // and by the interrupt clean-up when a cancelled run ends it.
        // Without a usable temporary location a .vsdx converts all the same (only a .vsd needs one).
        std::optional<platform::TempDir> own_temp;
        try {
            own_temp.emplace("linaform_worker_");
            platform::use_as_temp_location(own_temp->path());
        } catch (const std::exception&) {
        }
        double scale = positional.size() > 3 ? scale_argument(positional[3]) : 1.0;
        // The arguments are UTF-8 (on Windows through the manifest's code page).
        const std::filesystem::path out_dir = common::utf8_path(positional[1]);
        const std::filesystem::path input = common::utf8_path(positional[0]);
        std::vector<std::filesystem::path> written;
        ResultList results = convert_one(input, out_dir, positional[2], scale, blocks,
                                         svg_dir ? common::utf8_path(svg_dir) : std::filesystem::path(), &written,
                                         separate_backgrounds);
        std::string line = worker_summary_line(results, written, out_dir, content_note(input)) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        if (std::fflush(stdout) != 0) return fail("error", "cannot write the summary line");
        return 0;
    } catch (const common::Error& e) {
        return fail("error", e.what());
    } catch (const std::filesystem::filesystem_error& e) {
        return fail("file error", e.what());
    } catch (const std::bad_alloc&) {
        return fail("out of memory", "the drawing is too large to convert");
    } catch (const std::exception& e) {
        return fail("internal error", e.what());
    }
}
}  // namespace engine
