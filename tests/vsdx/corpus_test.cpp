// Every real package of the corpus opens; the only failures are the known non-packages.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/error.hpp"
#include "support.hpp"
#include "vsdx/reader.hpp"

namespace {
namespace fs = std::filesystem;

// Files named .vsdx that are really older XML drawings (.vdx content); they must fail cleanly.
const std::set<std::string> kExpectedFailures = {
    "aspose-diagram__Aspose.Diagram-for-.NET/RetrieveUserDefinedCells_Out.vsdx",
    "aspose-diagram__Aspose.Diagram-for-.NET/SetFillData_Out.vsdx",
};

// Opens every .vsdx under the corpus folder and walks each page's shape trees, so text,
// master-shape and cell lookups all run on real files. Failures are recorded by relative path,
// then the recorded set must equal kExpectedFailures exactly and at least one file must open.
TEST(ReaderCorpus, EveryPackageOpensAndOnlyTheOldXmlDrawingsFail) {
    fs::path corpus = testsupport::corpus_dir();
    // An empty path from corpus_dir means no corpus exists, so the test is skipped rather than
    // failed.
    if (corpus.empty()) GTEST_SKIP() << "no corpus folder beside the repository";
    std::map<std::string, std::string> failures;
    int opened = 0;
    std::size_t pages = 0, shapes = 0, with_text = 0, with_master = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".vsdx") continue;
        // generic_string uses forward slashes, so keys match kExpectedFailures on every platform.
        std::string rel = fs::relative(entry.path(), corpus).generic_string();
        try {
            auto doc = vsdx::Document::open(entry.path());
            ++opened;
            pages += doc->pages().size();
            for (const auto& page : doc->pages()) {
                // Only counts are kept, so the order in which the explicit stack visits shapes
                // does not matter.
                std::vector<const vsdx::Shape*> stack(page.shapes().begin(), page.shapes().end());
                while (!stack.empty()) {
                    const vsdx::Shape* s = stack.back();
                    stack.pop_back();
                    ++shapes;
                    if (s->text()) ++with_text;
                    if (s->master_shape()) ++with_master;
                    (void)s->cell("LineWeight");
                    // Pushing sub-shapes onto the stack keeps the walk iterative, so deep groups
                    // cannot exhaust the call stack.
                    stack.insert(stack.end(), s->sub_shapes().begin(), s->sub_shapes().end());
                }
            }
        } catch (const common::Error& e) {
            // Only common::Error is caught; any other exception escapes and fails the test.
            failures[rel] = e.what();
        }
    }
    // The totals are printed for information and are never asserted.
    for (const auto& [file, why] : failures) std::cout << "[ failed ] " << file << ": " << why << "\n";
    std::cout << "[ corpus ] " << opened << " opened, " << pages << " pages, " << shapes << " shapes, "
              << with_text << " with text, " << with_master << " with a master shape\n";
    std::set<std::string> failed;
    for (const auto& [file, why] : failures) {
        failed.insert(file);
        if (kExpectedFailures.count(file)) {
            // An expected failure must also fail for the stated reason, not merely fail.
            EXPECT_NE(why.find("older Visio XML drawing"), std::string::npos) << file << ": " << why;
        }
    }
    // Set equality fails both on an unexpected failure and on an expected file that opened.
    EXPECT_EQ(failed, kExpectedFailures);
    EXPECT_GT(opened, 0);
}
}  // namespace
