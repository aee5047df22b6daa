// The terminal's character set as the program finds it in the locale,
// with locales made by localedef: the tables iconv builds for Latin-1, the
// PC's own set, and the C library's own locale left as it was.
#include "runtime/charset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "test_locales.h"

namespace {

// Sets a variable for one test and puts it back afterwards.
struct ScopedVariable {
    std::string Name;
    std::optional<std::string> Before;
    ScopedVariable(std::string name, const std::string& value) : Name(std::move(name))
    {
        if (const char* old = std::getenv(Name.c_str())) Before = old;
        setenv(Name.c_str(), value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (Before)
            setenv(Name.c_str(), Before->c_str(), 1);
        else
            unsetenv(Name.c_str());
    }
};

std::string CurrentCtype() { return std::setlocale(LC_CTYPE, nullptr); }

TEST(LocaleCharset, Latin1HasTheLettersButNotTheBoxes)
{
    const TestLocale locale = MakeTestLocale("ISO-8859-1");
    if (!locale.Missing.empty()) GTEST_SKIP() << locale.Missing;
    const ScopedVariable path("LOCPATH", locale.Folder.string());
    const ScopedVariable all("LC_ALL", locale.Name);
    const std::string before = CurrentCtype();
    const Charset set = TerminalCharset();
    EXPECT_EQ(CurrentCtype(), before) << "the program's own locale is left as it was";

    EXPECT_TRUE(set.SingleByte);
    const struct {
        std::uint8_t Byte;
        const char* Shown;
    } shown[] = {
        {0x82, "\xE9"}, {0x81, "\xFC"}, {0x90, "\xC9"}, {0xA4, "\xF1"}, {0xE1, "\xDF"}, {0xF8, "\xB0"},
        {0xFF, "\xA0"}, {0x14, "\xB6"}, {0x15, "\xA7"},  // pilcrow and section live on control bytes in the PC set
        {0xC9, "+"}, {0xCD, "="}, {0xB3, "|"}, {0xB0, "#"}, {0xDB, "#"},  // not in Latin-1
        {0xEC, "?"}, {0x1B, "<"}, {'A', "A"},
    };
    for (const auto& c : shown) EXPECT_EQ(set.Glyphs[c.Byte], c.Shown) << "code page 437 byte " << int(c.Byte);
    EXPECT_EQ(set.Typed[0xE9], 0x82);
    EXPECT_EQ(set.Typed[0xFC], 0x81);
    EXPECT_EQ(set.Typed[0xC9], 0x90);
    EXPECT_EQ(set.Typed[0xC0], -1) << "code page 437 has no A grave";
    EXPECT_EQ(set.Typed[0xB6], -1) << "a pilcrow typed would be Ctrl-T";
}

TEST(LocaleCharset, Cp437LocaleIsThePcSetAsItIs)
{
    const TestLocale locale = MakeTestLocale("IBM437");
    if (!locale.Missing.empty()) GTEST_SKIP() << locale.Missing;
    const ScopedVariable path("LOCPATH", locale.Folder.string());
    const ScopedVariable all("LC_ALL", locale.Name);
    const Charset set = TerminalCharset();
    EXPECT_TRUE(set.SingleByte);
    EXPECT_EQ(set.Glyphs[0xC9], "\xC9");
    EXPECT_EQ(set.Typed[0x82], 0x82);
}

TEST(LocaleCharset, Utf8AndTheCLocaleAndAnUnknownLocaleAreUtf8)
{
    for (const char* name : {"C", "POSIX", "xx_YY.NOSUCHSET"}) {
        const ScopedVariable all("LC_ALL", name);
        const Charset set = TerminalCharset();
        EXPECT_FALSE(set.SingleByte) << name;
        EXPECT_EQ(set.Glyphs[0xC9], "\xE2\x95\x94") << name;
    }
    const TestLocale locale = MakeTestLocale("UTF-8");
    if (!locale.Missing.empty()) GTEST_SKIP() << locale.Missing;
    const ScopedVariable path("LOCPATH", locale.Folder.string());
    const ScopedVariable all("LC_ALL", locale.Name);
    EXPECT_FALSE(TerminalCharset().SingleByte);
}

}  // namespace
