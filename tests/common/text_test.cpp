#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.hpp"

TEST(NaturalOrder, DigitsByValueLettersWithoutCase) {
    std::vector<std::string> names{"plan10.vsdx", "plan2.vsdx", "Plan1.vsd", "b.vsdx", "A.vsdx", "a.vsdx",
                                   "plan02.vsdx", "plan2.vsd", "x99999999999999999999999.vsdx", "x100.vsdx",
                                   "_z.vsdx", "\xc3\xa4.vsdx", "", "plan"};
    std::sort(names.begin(), names.end(), common::natural_less);
    const std::vector<std::string> want{"",
                                        "_z.vsdx",
                                        "A.vsdx",  // level with "a.vsdx" but for case: ordered by bytes
                                        "a.vsdx",
                                        "b.vsdx",
                                        "plan",
                                        "Plan1.vsd",
                                        "plan2.vsd",
                                        "plan02.vsdx",  // level with "plan2.vsdx" but for the zero: by bytes
                                        "plan2.vsdx",
                                        "plan10.vsdx",
                                        "x100.vsdx",
                                        "x99999999999999999999999.vsdx",  // longer than any integer type
                                        "\xc3\xa4.vsdx"};
    EXPECT_EQ(names, want);
    EXPECT_FALSE(common::natural_less("a", "a"));
    EXPECT_FALSE(common::natural_less("plan10", "plan9"));
}
