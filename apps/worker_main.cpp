// linaform-worker: the worker role alone, without the window, for batches and scripts.
#include <string_view>
#include <vector>

#include "engine/worker.hpp"

int main(int argc, char** argv) {
    // Accepted for symmetry with `linaform --worker ...`, so a caller may use either program.
    if (argc > 1 && std::string_view(argv[1]) == "--worker") {
        std::vector<char*> rest{argv[0]};
        rest.insert(rest.end(), argv + 2, argv + argc);
        rest.push_back(nullptr);
        return engine::worker_main(argc - 1, rest.data());
    }
    return engine::worker_main(argc, argv);
}
