// tests/support/model_values.hpp — what the reader's model answers, as plain strings, so tests
// compare them with a literal.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "vsdx/reader.hpp"

namespace testsupport {
// V of the cell the shape's lookup finds, or nullopt.
inline std::optional<std::string> cell_value(const vsdx::Shape& shape, std::string_view name) {
    auto c = shape.cell(name);
    return c ? std::optional<std::string>(std::string(c->value)) : std::nullopt;
}
// The shape's plain text, or nullopt when it has none.
inline std::optional<std::string> plain_text(const vsdx::Shape& shape) {
    auto t = shape.text();
    return t ? std::optional<std::string>(t->plain) : std::nullopt;
}
}  // namespace testsupport
