// Lines read in pieces, and written text taken back, on real files: where a
// piece ends, whether the line ended with it, and what is left on the disk.
#include <gtest/gtest.h>

#include "runtime/failure.h"
#include "runtime/text_file_system.h"
#include "runtime/textfile.h"
#include "scripted_run.h"

namespace {

struct LinePiecesTest : ::testing::Test {
    TempDir Folder;
    std::string Name(const std::string& file) const { return Folder.Slash() + file; }
    void SetUp() override { IoResult(); }
    void TearDown() override { EXPECT_EQ(IoResult(), 0); }

    // Each line as the pieces it came in: every piece but a line's last was
    // reported as going on.
    std::vector<std::vector<std::string>> ReadAllPieces(const std::string& bytes, std::size_t max)
    {
        WriteFileBytes(Folder.Path / "f.txt", bytes);
        TextFile file;
        OpenForReading(file, Name("f.txt"));
        std::vector<std::vector<std::string>> lines;
        std::string piece;
        while (!AtEndOfFile(file)) {
            std::vector<std::string> pieces;
            bool ended;
            do {
                ended = ReadLinePiece(file, piece, max);
                pieces.push_back(piece);
            } while (!ended);
            lines.push_back(pieces);
        }
        EXPECT_TRUE(ReadLinePiece(file, piece, max));  // past the end: an empty line
        EXPECT_EQ(piece, "");
        CloseFile(file);
        return lines;
    }
};

struct PiecesCase {
    std::string Bytes;
    std::vector<std::vector<std::string>> Lines;
};

TEST_F(LinePiecesTest, PiecesEndAtTheLineEndOrWhenFull)
{
    const PiecesCase cases[] = {
        {"", {}},
        {"abcdefghi\r\nj\r\n", {{"abcd", "efgh", "i"}, {"j"}}},
        // A full piece right before the line end, or the end of the text, ends the line.
        {"abcd\r\nefgh\nijkl\rmnop", {{"abcd"}, {"efgh"}, {"ijkl"}, {"mnop"}}},
        {"abcdefgh", {{"abcd", "efgh"}}},
        {"\r\n\nab\r", {{""}, {""}, {"ab"}}},
        {"abcde\x1A" "fg\r\n", {{"abcd", "e"}}},
        {"abcd\x1A", {{"abcd"}}},
    };
    for (const PiecesCase& c : cases) EXPECT_EQ(ReadAllPieces(c.Bytes, 4), c.Lines) << c.Bytes;
}

// Digits that never repeat in step with the pieces or the window.
std::string Numbers(std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; text.size() < length; ++i) text += std::to_string(i) + ",";
    text.resize(length);
    return text;
}

std::vector<std::string> PiecesOf(const std::string& line)
{
    std::vector<std::string> pieces;
    std::size_t at = 0;
    do {
        pieces.push_back(line.substr(at, LinePieceLength));
        at += LinePieceLength;
    } while (at < line.size());
    return pieces;
}

TEST_F(LinePiecesTest, PiecesAcrossTheReadWindow)
{
    // The first line fills its last piece right at a window's end, so that
    // its line end is only found in the next window. The second starts off
    // the window's boundaries, and its CR is a window's last byte.
    const std::string first = Numbers(ReadWindow);
    const std::string second = Numbers(3 * ReadWindow - 1 - (first.size() + 2));
    const std::vector<std::vector<std::string>> expected = {PiecesOf(first), PiecesOf(second), {"z"}};
    EXPECT_TRUE(ReadAllPieces(first + "\r\n" + second + "\r\nz", LinePieceLength) == expected);
}

TEST_F(LinePiecesTest, TextTakenBackWhilePendingOrFromTheFile)
{
    TextFile file;
    OpenForWriting(file, Name("pending.txt"));
    WriteText(file, "kept");
    WriteText(file, "dropped");
    TakeBackWritten(file, 7);
    WriteText(file, ", then more");
    CloseFile(file);
    EXPECT_EQ(ReadFileBytes(Folder.Path / "pending.txt"), "kept, then more");

    // Past the write window the text is on the disk: the file is cut back,
    // and what follows is written right after what is left, with no hole.
    const std::string big(WriteWindow + 1000, 'b');
    OpenForWriting(file, Name("flushed.txt"));
    WriteText(file, big);
    WriteText(file, "pending");
    TakeBackWritten(file, 7 + 1500);
    WriteText(file, "end");
    CloseFile(file);
    EXPECT_TRUE(ReadFileBytes(Folder.Path / "flushed.txt") == big.substr(0, big.size() - 1500) + "end");
}

}  // namespace
