// linaform-census FILE.dxf... — one line per DXF: layers, blocks and their inserts, hatches,
// texts and images, read with the project's own DXF reader.
#include <exception>
#include <filesystem>
#include <iostream>

#include "dxf/census.hpp"
#include "dxf/reader.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: linaform-census FILE.dxf...\n";
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        try {
            auto doc = dxf::ExistingDocument::read(path);
            std::cout << path.filename().string() << ": " << dxf::describe(dxf::take_census(doc)) << "\n";
        } catch (const std::exception& e) {
            std::cerr << path.filename().string() << ": " << e.what() << "\n";
            status = 1;
        }
    }
    return status;
}
