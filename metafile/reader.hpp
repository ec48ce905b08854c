// metafile/reader.hpp — EMF and WMF pictures read into the picture model.
//
// The readers walk the records Windows metafiles hold (Visio's stencil art is EMF, usually
// "dual": EMF+ records in comments beside plain EMF records that draw the same; the plain ones
// are read, the comments skipped). Limits from common/limits.hpp bound the time and memory a
// crafted file can cost. Both throw common::Error with a readable reason when the file is
// damaged, past a limit, or draws nothing this reader can show.
#pragma once
#include <cstddef>
#include <string_view>

#include "metafile/picture.hpp"

namespace metafile {
enum class Format { emf, wmf, other };

// What the first bytes say the file is; it reads no more than SNIFF_BYTES of them.
constexpr std::size_t SNIFF_BYTES = 44;
Format sniff(std::string_view bytes);

Picture read_emf(std::string_view bytes);
Picture read_wmf(std::string_view bytes);
// By what sniff() says; throws common::Error for a file that is neither.
Picture read(std::string_view bytes);
}  // namespace metafile
