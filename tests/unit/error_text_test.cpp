// What reaches standard error: control bytes from names shown escaped,
// printable text and well-formed UTF-8 as they stand.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/error_text.h"

namespace {

using namespace std::string_view_literals;

struct EscapeCase {
    const char* Name;
    std::string_view Input;
    std::string_view Expected;
};

TEST(ErrorText, ControlBytesAreEscapedAndTextIsKept)
{
    const EscapeCase cases[] = {
        {"printable ASCII and the backslash", "C:\\BBS\\ZORLA\\ ~!`{}"sv, "C:\\BBS\\ZORLA\\ ~!`{}"sv},
        {"window title", "a\x1b]0;owned\x07z"sv, "a\\033]0;owned\\007z"sv},
        {"screen cleared", "\x1b[2J\x1b[H"sv, "\\033[2J\\033[H"sv},
        {"NUL, line ends, tab, 0x1F", "\0\r\n\t\x1f"sv, "\\000\\015\\012\\011\\037"sv},
        {"DEL", "a\x7f"sv, "a\\177"sv},
        {"C1 controls in UTF-8: first, CSI, OSC, last", "\xc2\x80\xc2\x9b\xc2\x9d\xc2\x9f"sv,
         "\\302\\200\\302\\233\\302\\235\\302\\237"sv},
        {"first character past the C1 range", "\xc2\xa0"sv, "\xc2\xa0"sv},
        {"two, three and four bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x89"sv, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x89"sv},
        {"highest code point", "\xf4\x8f\xbf\xbf"sv, "\xf4\x8f\xbf\xbf"sv},
        {"raw CSI byte, as code page 437 or Latin-1 holds it", "a\x9b" "2J"sv, "a\\2332J"sv},
        {"lone continuation byte", "\x80"sv, "\\200"sv},
        {"lead byte at the end", "ab\xc3"sv, "ab\\303"sv},
        {"lead byte before ASCII: the ASCII stays", "\xc3" "A"sv, "\\303A"sv},
        {"cut three-byte sequence, then text", "\xe2\x82z"sv, "\\342\\202z"sv},
        {"broken sequence before a good one", "\xe2\xc3\xa9"sv, "\\342\xc3\xa9"sv},
        {"overlong encodings", "\xc0\xaf\xc1\x9b\xe0\x80\x9b"sv, "\\300\\257\\301\\233\\340\\200\\233"sv},
        {"surrogate", "\xed\xa0\x80"sv, "\\355\\240\\200"sv},
        {"above U+10FFFF and bytes no UTF-8 has", "\xf4\x90\x80\x80\xf5\xff"sv, "\\364\\220\\200\\200\\365\\377"sv},
    };
    for (const EscapeCase& c : cases) EXPECT_EQ(EscapeControls(c.Input), c.Expected) << c.Name;
}

}  // namespace
