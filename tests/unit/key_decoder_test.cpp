// Tests of the key decoder: what the terminal sends, split as it may come,
// and the PC key codes the program receives.
#include "runtime/key_decoder.h"

#include <gtest/gtest.h>

#include "runtime/charset.h"

#include <string>
#include <vector>

namespace {

constexpr int Up = 72, Down = 80, Left = 75, Right = 77, Home = 71, End = 79;
constexpr int PageUp = 73, PageDown = 81, Insert = 82, Delete = 83;
constexpr int F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F10 = 68;
constexpr int Esc = 27, Enter = 13, Backspace = 8;

// A chunk that stands for the escape wait passing without a byte.
const std::string Wait = "<wait>";

struct DecodeCase {
    const char* Name;
    std::vector<std::string> Chunks;  // as the reads deliver them
    std::vector<int> Codes;
};

// Feeds the chunks, taking keys after each read as the program does, and
// lets the escape wait pass at the end, as it does when the typing stops.
std::vector<int> Decode(const std::vector<std::string>& chunks,
                        const std::array<std::int16_t, 256>* singleByte = nullptr)
{
    KeyDecoder decoder;
    decoder.SingleByte = singleByte;
    std::vector<int> codes;
    const auto take = [&] {
        int code;
        while (DecoderTakeKey(decoder, code)) codes.push_back(code);
    };
    for (const std::string& chunk : chunks) {
        if (chunk == Wait) {
            DecoderTimeout(decoder);
        } else {
            for (char byte : chunk) DecoderFeed(decoder, static_cast<std::uint8_t>(byte));
        }
        take();
    }
    DecoderTimeout(decoder);
    take();
    return codes;
}

void ExpectDecoded(const std::vector<DecodeCase>& cases, const std::array<std::int16_t, 256>* singleByte = nullptr)
{
    for (const DecodeCase& c : cases) EXPECT_EQ(Decode(c.Chunks, singleByte), c.Codes) << c.Name;
}

TEST(KeyDecoder, PlainBytes)
{
    ExpectDecoded({
        {"letter", {"a"}, {'a'}},
        {"several at once", {"Q1 "}, {'Q', '1', ' '}},
        {"Enter as CR", {"\r"}, {Enter}},
        {"Enter as LF", {"\n"}, {Enter}},
        {"Backspace as DEL", {"\x7f"}, {Backspace}},
        {"Backspace as BS", {"\b"}, {Backspace}},
        {"Ctrl-C passes for Ctrl-Break", {"\x03"}, {3}},
        {"tab and other controls pass", {"\t\x01\x1a"}, {9, 1, 26}},
        // As a PC code, 0 would make the program take the next key as a scan code.
        {"Ctrl-Space (NUL) is dropped", {std::string("\0x", 2)}, {'x'}},
    });
}

TEST(KeyDecoder, CursorAndEditingKeys)
{
    ExpectDecoded({
        {"CSI arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {0, Up, 0, Down, 0, Right, 0, Left}},
        {"CSI Home End", {"\x1b[H\x1b[F"}, {0, Home, 0, End}},
        {"SS3 arrows", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {0, Up, 0, Down, 0, Right, 0, Left}},
        {"SS3 Home End", {"\x1bOH\x1bOF"}, {0, Home, 0, End}},
        {"CSI 1~ 7~ Home", {"\x1b[1~\x1b[7~"}, {0, Home, 0, Home}},
        {"CSI 4~ 8~ End", {"\x1b[4~\x1b[8~"}, {0, End, 0, End}},
        {"CSI 2~ Insert", {"\x1b[2~"}, {0, Insert}},
        {"CSI 3~ Delete", {"\x1b[3~"}, {0, Delete}},
        {"CSI 5~ 6~ pages", {"\x1b[5~\x1b[6~"}, {0, PageUp, 0, PageDown}},
        {"Ctrl-Right", {"\x1b[1;5C"}, {0, Right}},
        {"Shift-Up", {"\x1b[1;2A"}, {0, Up}},
        {"Ctrl-Delete", {"\x1b[3;5~"}, {0, Delete}},
        {"rxvt Shift-Delete ends in $", {"\x1b[3$x"}, {0, Delete, 'x'}},
        {"rxvt Ctrl-PageUp", {"\x1b[5^"}, {0, PageUp}},
        {"rxvt Shift-Left", {"\x1b[d"}, {0, Left}},
        {"rxvt Ctrl-Up", {"\x1bOa"}, {0, Up}},
        {"keypad in application mode", {"\x1bOq\x1bOM"}, {'1', Enter}},
    });
}

TEST(KeyDecoder, FunctionKeys)
{
    ExpectDecoded({
        {"SS3 F1-F4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {0, F1, 0, F2, 0, F3, 0, F4}},
        {"CSI 11~-15~", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}, {0, F1, 0, F2, 0, F3, 0, F4, 0, F5}},
        {"CSI 17~-21~", {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"}, {0, F6, 0, 65, 0, 66, 0, 67, 0, F10}},
        {"Linux console", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}, {0, F1, 0, F2, 0, F3, 0, F4, 0, F5}},
        {"xterm Shift-F1", {"\x1b[1;2P"}, {0, F1}},
        {"Ctrl-F5", {"\x1b[15;5~"}, {0, F5}},
        {"SS3 with a modifier", {"\x1bO2S"}, {0, F4}},
    });
}

// A sequence that is no key vanishes whole, and the key after it survives.
TEST(KeyDecoder, UnknownSequencesAreDroppedWhole)
{
    ExpectDecoded({
        {"F12", {"\x1b[24~x"}, {'x'}},
        {"Shift-Tab", {"\x1b[Zx"}, {'x'}},
        {"bracketed paste marks", {"\x1b[200~hi\x1b[201~"}, {'h', 'i'}},
        {"device attributes report", {"\x1b[?1;2c\r"}, {Enter}},
        {"modifyOtherKeys", {"\x1b[27;5;13~q"}, {'q'}},
        {"kitty key", {"\x1b[97;5u\x1b[A"}, {0, Up}},
        {"unknown SS3", {"\x1bOZy"}, {'y'}},
        {"unknown Linux console key", {"\x1b[[Zy"}, {'y'}},
        {"intermediate byte", {"\x1b[1 q7"}, {'7'}},
        {"cut short by a new sequence", {"\x1b[1;5\x1b[B"}, {0, Down}},
        {"cut short by Enter", {"\x1b[3\r"}, {Enter}},
        {"cut short by DEL", {"\x1bO\x7f"}, {Backspace}},
        {"endless parameters", {"\x1b[" + std::string(200, '1') + "~z"}, {'z'}},
        {"endless parameters then a key's final", {"\x1b[" + std::string(40, '1') + ";" + std::string(40, '5') + "Az"},
         {'z'}},
    });
}

TEST(KeyDecoder, EscapeKey)
{
    ExpectDecoded({
        {"lone Escape after the wait", {"\x1b", Wait}, {Esc}},
        {"lone Escape at the end of typing", {"\x1b"}, {Esc}},
        {"Escape then a letter", {"\x1bx"}, {Esc, 'x'}},
        {"Escape then Enter", {"\x1b\r"}, {Esc, Enter}},
        {"Escape then an arrow", {"\x1b\x1b[A"}, {Esc, 0, Up}},
        {"two Escapes", {"\x1b\x1b", Wait}, {Esc, Esc}},
        {"Escape then a UTF-8 character", {"\x1b\xc3\xa9"}, {Esc, 0x82}},
        {"Escape, the wait, then [A is typed", {"\x1b", Wait, "[A"}, {Esc, '[', 'A'}},
        {"unfinished CSI is dropped by the wait", {"\x1b[", Wait, "A"}, {'A'}},
        {"unfinished SS3 is dropped by the wait", {"\x1bO", Wait, "P"}, {'P'}},
        {"unfinished parameters are dropped by the wait", {"\x1b[1;", Wait, "5C"}, {'5', 'C'}},
    });
}

TEST(KeyDecoder, SplitAcrossReads)
{
    ExpectDecoded({
        {"CSI arrow in three reads", {"\x1b", "[", "A"}, {0, Up}},
        {"modified key in pieces", {"\x1b[1", ";5", "C"}, {0, Right}},
        {"tilde key split before the final", {"\x1b[6", "~"}, {0, PageDown}},
        {"Linux console split", {"\x1b[", "[", "E"}, {0, F5}},
        {"SS3 split", {"\x1bO", "S"}, {0, F4}},
        {"UTF-8 split", {"\xe2\x96", "\x91"}, {0xB0}},
        {"four-byte UTF-8 split, then a letter", {"\xf0\x9f", "\x98\x80", "k"}, {'k'}},
    });
}

TEST(KeyDecoder, HoldsBytesOnlyWhileASequenceIsUnfinished)
{
    KeyDecoder decoder;
    int code;
    for (char byte : std::string("\x1b[1;5")) {
        DecoderFeed(decoder, static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(DecoderWaiting(decoder));
        EXPECT_FALSE(DecoderTakeKey(decoder, code)) << "nothing is given before the sequence ends";
    }
    DecoderFeed(decoder, 'C');
    EXPECT_FALSE(DecoderWaiting(decoder));
    ASSERT_TRUE(DecoderTakeKey(decoder, code));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(DecoderTakeKey(decoder, code));
    EXPECT_EQ(code, Right);
    EXPECT_FALSE(DecoderTakeKey(decoder, code));

    DecoderFeed(decoder, 0xC3);
    EXPECT_TRUE(DecoderWaiting(decoder)) << "half a UTF-8 character";
    DecoderFeed(decoder, 0xBC);
    EXPECT_FALSE(DecoderWaiting(decoder));
    ASSERT_TRUE(DecoderTakeKey(decoder, code));
    EXPECT_EQ(code, 0x81);  // ü

    DecoderFeed(decoder, 'a');
    EXPECT_FALSE(DecoderWaiting(decoder));
}

TEST(KeyDecoder, TypedUnicodeCharacters)
{
    ExpectDecoded({
        {"e acute", {"\xc3\xa9"}, {0x82}},
        {"u umlaut and sharp s", {"\xc3\xbc\xc3\x9f"}, {0x81, 0xE1}},
        {"box drawing", {"\xe2\x95\x94"}, {0xC9}},
        {"no-break space", {"\xc2\xa0"}, {0xFF}},
        {"euro sign has no byte", {"\xe2\x82\xac" "a"}, {'a'}},
        {"emoji has no byte", {"\xf0\x9f\x98\x80" "b"}, {'b'}},
        // These glyphs live on control bytes: as keys they would be Ctrl-C,
        // Backspace, Enter and Escape.
        {"glyphs of control bytes are no typed characters", {"♥◘♪←☺x"}, {'x'}},
        {"lone continuation byte", {"\xa9" "c"}, {'c'}},
        {"invalid lead bytes", {"\xc0\xc1\xf5\xff" "d"}, {'d'}},
        {"overlong slash", {"\xc0\xaf" "e"}, {'e'}},
        {"overlong three-byte form", {"\xe0\x80\xaf" "f"}, {'f'}},
        {"surrogate", {"\xed\xa0\x80" "g"}, {'g'}},
        {"beyond Unicode", {"\xf4\x90\x80\x80" "h"}, {'h'}},
        {"cut short by an ASCII letter", {"\xc3" "i"}, {'i'}},
        {"cut short by Escape", {"\xe2\x96\x1b[A"}, {0, Up}},
        {"cut short by another character", {"\xe2\xc3\xa9"}, {0x82}},
        {"unfinished character is dropped by the wait", {"\xc3", Wait, "\xa9" "j"}, {'j'}},
    });
}

// A terminal of one byte a character: bytes above 0x7F are characters of
// its set, never parts of UTF-8 or 8-bit controls, and the keys still decode.
TEST(KeyDecoder, SingleByteTerminal)
{
    std::array<std::int16_t, 256> latin1{};
    latin1.fill(-1);
    latin1[0xE9] = 0x82;  // é
    latin1[0xFC] = 0x81;  // ü
    latin1[0xA0] = 0xFF;  // no-break space
    ExpectDecoded(
        {
            {"accented letters", {"\xe9\xfc"}, {0x82, 0x81}},
            {"a character code page 437 lacks is dropped alone", {"\xc0" "a"}, {'a'}},
            {"no UTF-8: a lead byte holds nothing back", {"\xc3" "b"}, {'b'}},
            {"arrows", {"\x1b[A\x1bOB"}, {0, Up, 0, Down}},
            {"an arrow split across reads", {"\x1b", "[", "C"}, {0, Right}},
            {"Escape then a letter of the set", {"\x1b\xe9"}, {Esc, 0x82}},
            {"a sequence cut short by a letter of the set", {"\x1b[1\xe9"}, {0x82}},
            {"Backspace and Enter", {"\x7f\r"}, {Backspace, Enter}},
        },
        &latin1);

    const Charset cp437 = Cp437Charset();
    ExpectDecoded(
        {
            {"the PC's own bytes", {"\x82\xc9\xff"}, {0x82, 0xC9, 0xFF}},
            {"what would be UTF-8 is two characters", {"\xc3\xa9"}, {0xC3, 0xA9}},
            // 0x9B would be an 8-bit CSI; here it is the cent sign.
            {"cent sign then A is no arrow", {"\x9b" "A"}, {0x9B, 'A'}},
            {"Escape sequences still decode", {"\x1b[3~"}, {0, Delete}},
        },
        &cp437.Typed);

    KeyDecoder decoder;
    decoder.SingleByte = &latin1;
    DecoderFeed(decoder, 0xE9);
    EXPECT_FALSE(DecoderWaiting(decoder)) << "a character of one byte is whole";
}

}  // namespace

// A reader that feeds more before it has taken all keeps every key in order,
// and the queue short: what was taken does not pile up in front of it.
TEST(KeyDecoder, FeedingBeforeTheQueueRunsDryKeepsOrderAndStaysShort)
{
    KeyDecoder decoder;
    std::vector<int> taken;
    std::size_t longest = 0;
    int code;
    for (int round = 0; round < 1000; ++round) {
        for (char byte : std::string("ab\x1b[A")) DecoderFeed(decoder, static_cast<std::uint8_t>(byte));
        for (int key = 0; key < 3; ++key) {
            ASSERT_TRUE(DecoderTakeKey(decoder, code));
            taken.push_back(code);
        }
        longest = std::max(longest, decoder.Ready.size());
    }
    while (DecoderTakeKey(decoder, code)) taken.push_back(code);
    std::vector<int> expected;
    for (int round = 0; round < 1000; ++round) expected.insert(expected.end(), {'a', 'b', 0, Up});
    EXPECT_EQ(taken, expected);
    // One code a round stays behind, so a thousand are pending at the end;
    // the three thousand taken must not stay in front of them.
    EXPECT_LT(longest, 2 * 1000u + 8);
}
