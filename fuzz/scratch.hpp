// fuzz/scratch.hpp — a private folder per fuzzing process, and the checks every target shares.
//
// The converters read and write files, so each input goes through a file in a folder of its own;
// the folder is emptied before every input and looked at after it: anything that appears beside
// the output folder was written where the program must never write.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzzing {
namespace fs = std::filesystem;

[[noreturn]] inline void fault(const std::string& what) {
    std::fprintf(stderr, "FAULT: %s\n", what.c_str());
    std::abort();
}

class Scratch {
public:
    explicit Scratch(const std::string& name) {
        root_ = fs::temp_directory_path() / ("linaform-fuzz-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A file holding exactly the input, under `name`.
    fs::path input(std::string_view name, const std::uint8_t* data, std::size_t size) {
        fs::path p = root_ / fs::path(std::string(name));
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return p;
    }
    // The output folder, empty.
    fs::path output() {
        fs::path p = root_ / "out";
        fs::remove_all(p);
        return p;
    }
    // Fails when anything but the input and the output folder lies in the scratch folder.
    void check_nothing_else(std::string_view input_name) const {
        for (const auto& e : fs::directory_iterator(root_)) {
            std::string n = e.path().filename().string();
            if (n != input_name && n != "out") fault("written outside the output folder: " + n);
        }
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

inline std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace fuzzing
