/*
 * Tests how the resource folder is found: inside a macOS bundle it is Contents/Resources beside
 * Contents/MacOS, and otherwise it is the executable's own folder.
 */
#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/resources.hpp"

namespace fs = std::filesystem;

// Only an executable directly in Contents/MacOS under a folder ending in .app yields a path. Plain
// installs, a Contents folder with no .app around it and a bare name yield nothing.
TEST(ResourceFolder, ABundleKeepsItsFilesInContentsResources) {
    struct Case { const char* executable; const char* resources; };
    for (auto [executable, resources] :
         {Case{"/Applications/Talvik Linaform.app/Contents/MacOS/linaform",
               "/Applications/Talvik Linaform.app/Contents/Resources"},
          {"/Users/j/Apps/L\u00f6sung.app/Contents/MacOS/linaform", "/Users/j/Apps/L\u00f6sung.app/Contents/Resources"},
          {"/opt/linaform/bin/linaform", nullptr},
          {"/opt/Contents/MacOS/linaform", nullptr},          // no bundle around it
          {"/x/Talvik.app/MacOS/linaform", nullptr},           // not inside Contents
          {"linaform", nullptr}}) {
        auto found = platform::bundle_resources(executable);
        if (resources) EXPECT_EQ(found, std::optional<fs::path>(resources)) << executable;
        else EXPECT_FALSE(found) << executable;
    }
}

// The test program is not inside a bundle, so the fallback to its own folder must apply.
TEST(ResourceFolder, OutsideABundleItIsTheExecutablesFolder) {
    EXPECT_EQ(platform::resource_folder(), platform::executable_path().parent_path());
}
