// Translation lines: the delimiter is one the text does not hold, in the
// installer's order, and a text that holds them all is not written wrong.
#include "tlkexport.h"

#include <gtest/gtest.h>

namespace hd {
namespace {

TEST(TraLine, TakesADelimiterTheTextDoesNotHold) {
    struct Row {
        const char* text;
        const char* sound;
        const char* line;  // nullptr: no delimiter fits
    } rows[] = {
        {"Hail, traveller.", "GREET01", "@7 = ~Hail, traveller.~ [GREET01]\n"},
        {"", "", "@7 = ~~\n"},
        {"Line one\r\nline two", "", "@7 = ~Line one\r\nline two~\n"},
        {"A ~tilde~", "", "@7 = %A ~tilde~%\n"},
        {"~ and 50%", "", "@7 = \"~ and 50%\"\n"},
        {"~, % and \"", "S", "@7 = ~~~~~~, % and \"~~~~~ [S]\n"},
        {"~ % \" then ~~~~~", "", nullptr},
        {"% \" and it ends in ~", "", nullptr},  // ~~~~~ would end one early
        {"~ % \" and ~~~~ is four", "", "@7 = ~~~~~~ % \" and ~~~~ is four~~~~~\n"},
    };
    for (const auto& r : rows) {
        auto line = traLine(7, r.text, r.sound);
        if (r.line) {
            ASSERT_TRUE(line) << r.text;
            EXPECT_EQ(*line, r.line);
        } else {
            EXPECT_FALSE(line) << r.text;
        }
    }
}

}  // namespace
}  // namespace hd
