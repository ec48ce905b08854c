// On Windows the locale names differ ("German_Germany.1252", "de-DE"), so the decimal-comma check
// is repeated here with them; the window's process runs under the user's locale there too.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "common/numbers.hpp"

TEST(WindowsNumbers, KeepTheirPointUnderAGermanLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "German_Germany.1252") && !std::setlocale(LC_ALL, "de-DE"))
        GTEST_SKIP() << "no German locale on this system";
    // The runtime's own number functions use a comma now, so the checks below are not vacuous.
    EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
    EXPECT_EQ(common::format_shortest(0.5), "0.5");
    EXPECT_EQ(common::general(33.333333), "33.3333");
    EXPECT_DOUBLE_EQ(*common::parse_number("0.5"), 0.5);
    EXPECT_FALSE(common::parse_number("0,5").has_value());
    std::setlocale(LC_ALL, saved.c_str());
}
#endif
