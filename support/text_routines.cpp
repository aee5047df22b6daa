// Small text routines shared by the installer, the line editor and the
// host-file code.
#include "support/text_routines.h"

#include <cstring>

#include "runtime/clock.h"

Text NumberText(std::int32_t n) { return std::to_string(n); }

Text TwoDigitText(std::uint16_t n)
{
    Text text = std::to_string(n);
    if (text.size() == 1) text.insert(text.begin(), '0');
    return text;
}

Text DateStamp()
{
    const DateReading date = ReadDate();
    return TwoDigitText(static_cast<std::uint16_t>(date.Month)) + "/" + TwoDigitText(static_cast<std::uint16_t>(date.Day)) +
           "/" + TwoDigitText(static_cast<std::uint16_t>(date.Year));
}

Text TimeStamp()
{
    const TimeReading time = ReadTime();
    return TwoDigitText(static_cast<std::uint16_t>(time.Hour)) + ":" + TwoDigitText(static_cast<std::uint16_t>(time.Minute)) +
           ":" + TwoDigitText(static_cast<std::uint16_t>(time.Second));
}

void PadToWidth(Text& s, std::int32_t width)
{
    const std::int32_t limit = width > static_cast<std::int32_t>(MaxTextLength) ? static_cast<std::int32_t>(MaxTextLength) : width;
    while (static_cast<std::int32_t>(s.size()) < limit) s += ' ';
}

void StripColourCodesInto(const Text& s, Text& result)
{
    result.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '`') {
            ++i;  // the code character goes with its backquote
            continue;
        }
        result += s[i];
    }
}

Text StripColourCodes(const Text& s)
{
    Text result;
    StripColourCodesInto(s, result);
    return result;
}

static char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

char UpperKey(char c) { return Upper(c); }

Text UpperText(const Text& s)
{
    Text result = s;
    for (char& c : result) c = Upper(c);
    return result;
}

Text LowerText(const Text& s)
{
    Text result = s;
    for (char& c : result) c = Lower(c);
    return result;
}

Text CapitaliseWords(const Text& s)
{
    Text t = LowerText(s);
    if (t.size() <= 2) return t;
    t[0] = Upper(t[0]);
    static const char Separators[] = " (),-.:;_";
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i] != '\0' && std::strchr(Separators, t[i]) != nullptr) t[i + 1] = Upper(t[i + 1]);
    return t;
}

bool UpperTextContains(std::string_view s, std::string_view upperText)
{
    if (upperText.size() > s.size()) return false;
    for (std::size_t start = 0; start + upperText.size() <= s.size(); ++start) {
        std::size_t i = 0;
        while (i < upperText.size() && Upper(s[start + i]) == upperText[i]) ++i;
        if (i == upperText.size()) return true;
    }
    return false;
}
