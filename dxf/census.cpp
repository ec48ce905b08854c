/*
 * Counts what an existing DXF document holds and turns the counts into one line of prose.
 * take_census reads the table, block and attribute totals from the document and walks its
 * model-space entities once; describe formats the resulting Census, using count to pick singular
 * or plural.
 */
#include "dxf/census.hpp"

#include <string_view>

namespace dxf {
namespace {
/// "1 layer" / "3 layers".
std::string count(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}
}  // namespace

Census take_census(const ExistingDocument& doc) {
    Census c;
    c.layers = doc.layer_names().size();
    c.hidden_layers = doc.hidden_layer_names().size();
    c.blocks = doc.block_names().size();
    c.attributes = doc.attribute_count();
    // Every model-space entity adds to the total, but only INSERT, HATCH, TEXT/MTEXT and IMAGE
    // also add to a kind, so a LINE counts only in entities.
    for (const EntityInfo& e : doc.model_space_entities()) {
        ++c.entities;
        const std::string& t = e.type;
        if (t == "INSERT") ++c.inserts;
        else if (t == "HATCH") ++c.hatches;
        else if (t == "TEXT" || t == "MTEXT") ++c.texts;
        else if (t == "IMAGE") ++c.images;
    }
    return c;
}

std::string describe(const Census& c) {
    std::string line = count(c.layers, "layer", "layers");
    // The off count, inserts and attributes appear only when nonzero; the other kinds are always
    // written, e.g. "0 hatches".
    if (c.hidden_layers > 0) line += " (" + std::to_string(c.hidden_layers) + " off)";
    line += ", " + count(c.blocks, "block", "blocks");
    if (c.inserts > 0) line += " inserted " + count(c.inserts, "time", "times");
    if (c.attributes > 0) line += " with " + count(c.attributes, "attribute", "attributes");
    line += ", " + count(c.hatches, "hatch", "hatches");
    line += ", " + count(c.texts, "text", "texts");
    line += ", " + count(c.images, "image", "images");
    line += "; " + count(c.entities, "entity", "entities");
    return line;
}
}  // namespace dxf
