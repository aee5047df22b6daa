// Appending to LORD's news and posting on its bar board.
#include "hostfiles/announcements.h"

#include "installer/program_state.h"
#include "runtime/dry_run.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/textfile.h"
#include "support/file_changes.h"
#include "support/file_routines.h"

constexpr int BoardLinesKept = 16;

void AppendNewsLines(const Text& newsLine)
{
    const Text name = State.HostDir + "LOGNOW.TXT";
    if (!FilePresent(name)) return;
    TextFile news;
    OpenForAppending(news, FileToAppend(name));
    CheckIo();
    WriteText(news, newsLine);
    WriteLineEnd(news);
    WriteText(news, "                                `2-`0=`2-`0=`2-`0=`2-");
    WriteLineEnd(news);
    CheckIo();
    CloseFile(news);
    CheckIo();
    ReportFileChange(name, FileChange::LinesAppended);
}

// One line of the old board onto the new one, a piece at a time however
// long it is; past the end of the board, an empty line.
static void CopyBoardLine(TextFile& board, TextFile& newBoard, std::string& piece)
{
    bool ended;
    do {
        ended = ReadLinePiece(board, piece);
        WriteText(newBoard, piece);
    } while (!ended);
    WriteLineEnd(newBoard);
}

void RotateBarBoard(const Text& messageLine)
{
    const Text boardName = State.HostDir + "bar.txt";
    if (!FilePresent(boardName)) return;
    // The new board is built as BAR1.BAK beside the board it replaces.
    TextFile board;
    TextFile newBoard;
    OpenForReplacing(board, newBoard, FileToChange(boardName), "BAR1.BAK");
    CheckIo();
    // The oldest message goes, read past without keeping any of it; a short
    // board is filled with empty lines.
    ReadLine(board, 0);
    ReadLine(board, 0);
    CheckIo();
    std::string piece;
    for (int i = 0; i < BoardLinesKept; ++i) {
        CopyBoardLine(board, newBoard, piece);
        CheckIo();
    }
    WriteText(newBoard, "  `%Zorla:");
    WriteLineEnd(newBoard);
    WriteText(newBoard, messageLine);
    WriteLineEnd(newBoard);
    CheckIo();
    CloseFile(board);
    CheckIo();
    // One rename over the old board: it is never missing or half written.
    CommitReplacement(newBoard);
    CheckIo();
    ReportFileChange(boardName, FileChange::Rotated);
}

void AnnounceOpening()
{
    AppendNewsLines("  `5Zorla `2was seen hanging an '`%OPEN`2' sign on her bistro door today!");
    RotateBarBoard("  `0Hey, `#everyone`0... Come visit my house sometime.. Mwah!");
}

void AnnounceClosing()
{
    AppendNewsLines("  `5Zorla `2was seen hanging a '`%CLOSED`2' sign on her bistro door today!");
    RotateBarBoard("  `0My crazy cook, `%Brusko`0, smashed my place up today!");
}
