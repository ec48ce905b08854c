// dxf/census.hpp — what a DXF file holds, counted the way a CAD user describes a drawing.
#pragma once
#include <cstddef>
#include <string>

#include "dxf/reader.hpp"

namespace dxf {
struct Census {
    std::size_t layers = 0;
    std::size_t hidden_layers = 0;  // off or frozen
    std::size_t blocks = 0;         // insertable block definitions
    std::size_t inserts = 0;        // block references in model space
    std::size_t attributes = 0;     // attributes carried by those references
    std::size_t hatches = 0;
    std::size_t texts = 0;          // TEXT and MTEXT
    std::size_t images = 0;
    std::size_t entities = 0;       // everything in model space
};

Census take_census(const ExistingDocument& doc);

// One line, e.g. "7 layers (1 off), 2 blocks inserted 6 times with 12 attributes, 9 hatches,
// 30 texts, 1 image; 120 entities".
std::string describe(const Census& census);
}  // namespace dxf
