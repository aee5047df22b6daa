// The wider passes against the byte rule, window by window.
#include "pass_compare.h"

#include <cstdint>
#include <vector>

namespace {

// Shared by both functions below: each FindPlainLines call overwrites it, so a result needed later
// must be copied out first.
ListWindow Lines;

// Leaves out the byte pass, which is the yardstick. When that is the widest there is, the list is
// empty and the comparison finds no difference.
std::vector<PassWidth> WiderPasses()
{
    std::vector<PassWidth> widths;
    if (WidestPass() != PassWidth::Bytes) widths.push_back(PassWidth::Sixteen);
    if (WidestPass() == PassWidth::ThirtyTwo) widths.push_back(PassWidth::ThirtyTwo);
    return widths;
}

}  // namespace

std::string WiderPassesDifferFromTheByteRule(std::string_view window, PlainFor use)
{
    FindPlainLines(window, use, Lines, PassWidth::Bytes);
    const std::size_t plain = Lines.Plain;
    // One bit for each plain byte, rounded up to whole words: 70 plain bytes take (70 + 63) / 64 =
    // 2 words.
    const std::vector<std::uint64_t> feeds(Lines.LineFeeds, Lines.LineFeeds + (plain + 63) / 64);
    const std::size_t count = CountLineFeeds(Lines, 0, plain);
    for (PassWidth width : WiderPasses()) {
        FindPlainLines(window, use, Lines, width);
        const std::string what = "width " + std::to_string(static_cast<int>(width)) + (use == PlainFor::Scan ? ", scan" : ", listing");
        if (Lines.Plain != plain) return what + ": plain to " + std::to_string(Lines.Plain) + ", not " + std::to_string(plain);
        for (std::size_t word = 0; word < feeds.size(); ++word) {
            const std::size_t room = plain - word * 64;
            // Bits from `plain` on are not compared. With 70 plain bytes, word 1 has room 6 and
            // mask 0x3F; a full word is chosen apart because shifting 64 bits by 64 is undefined.
            const std::uint64_t mask = room >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << room) - 1;
            if ((Lines.LineFeeds[word] & mask) != (feeds[word] & mask))
                return what + ": the line feeds of word " + std::to_string(word);
        }
        if (CountLineFeeds(Lines, 0, plain) != count) return what + ": the count of line feeds";
    }
    return "";
}

std::string WiderPassesDifferOnTheWindowsOf(std::string_view list, PlainFor use)
{
    for (std::size_t at = 0; at < list.size();) {
        const std::string_view window = list.substr(at, ReadWindow);
        if (std::string differs = WiderPassesDifferFromTheByteRule(window, use); !differs.empty())
            return differs + ", the window at " + std::to_string(at);
        // Run again because the comparison leaves the last width's result in Lines.
        FindPlainLines(window, use, Lines, PassWidth::Bytes);
        // On after the line that the plain ones end before, or that stands last in the window.
        const std::size_t end = window.find('\n', Lines.Plain);
        // With 10 plain bytes and the next line feed at 14, this moves on 15.
        at += end == std::string_view::npos ? window.size() : end + 1;
    }
    return "";
}
