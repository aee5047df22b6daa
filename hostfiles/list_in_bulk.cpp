// The add-on list's plain lines taken a window at a time, in place: counted
// by their line feeds, copied as they stand, and of a run of them only the
// last that can still be seen handed to the screen; and the look for the
// program's name, from one Z to the next.
#include "hostfiles/list_in_bulk.h"

#include <algorithm>
#include <string_view>

#include "console/held_back_lines.h"
#include "hostfiles/list_window.h"
#include "installer/program_state.h"
#include "runtime/failure.h"
#include "runtime/text_file_system.h"

namespace {

ListWindow Window;

// A run of plain lines of the window, each ending with a line feed in
// [From, To), and where they stand in the list.
struct Run {
    std::string_view Text;  // the window
    std::size_t From;       // the start of the run's first line
    std::size_t To;         // just past the run's last line feed
};

// The line whose line feed is at `feed`, starting at `start`, without its line end.
std::string_view LineText(std::string_view window, std::size_t start, std::size_t feed)
{
    const std::size_t end = feed > start && window[feed - 1] == '\r' ? feed - 1 : feed;
    return window.substr(start, end - start);
}

// Where the line that ends at `feed` starts: after the line feed before it
// in the run.
std::size_t LineStart(const Run& run, std::size_t feed)
{
    const std::size_t before = LastLineFeed(Window, run.From, feed);
    return before == feed ? run.From : before + 1;
}

std::int16_t Advanced(std::int16_t number, std::size_t by)
{
    return static_cast<std::int16_t>(number + static_cast<int>(by % 65536));
}

// Shows the lines of `run` as the line-by-line path shows them, one after
// another: every line, or with `alternate` every second one, the first
// shown when `showFirst`. While the screen cannot hold lines back they are
// drawn one by one; of the rest only the last that can be seen are handed
// over. `showFirst` says, after, whether the line after the run would be.
void ShowRun(Run run, bool alternate, bool& showFirst)
{
    std::int16_t number = State.EntryNumber;
    while (run.From < run.To && !NextLineCanBeHeldBack()) {
        const std::size_t feed = NextLineFeed(Window, run.From, run.To);
        if (showFirst) {
            number = Advanced(number, 1);
            ShowNumberedLine(number, LineText(run.Text, run.From, feed));
        }
        if (alternate) showFirst = !showFirst;
        run.From = feed + 1;
    }
    const std::size_t lines = CountLineFeeds(Window, run.From, run.To);
    if (lines == 0) {
        State.EntryNumber = number;
        return;
    }
    // Line i of the rest is shown when (i + first) is odd: the first of them when `showFirst`.
    const std::size_t first = showFirst ? 1 : 0;
    const std::size_t toShow = alternate ? (lines + first) / 2 : lines;
    constexpr std::size_t kept = HeldBackRows + 1;
    ListedLine last[kept];
    const std::size_t count = std::min(toShow, kept);
    // From the end of the run backwards: the line feeds of the last lines.
    std::size_t feed = LastLineFeed(Window, run.From, run.To);
    std::size_t index = lines - 1;
    for (std::size_t taken = 0; taken < count;) {
        const std::size_t start = LineStart(run, feed);
        if (!alternate || (index + first) % 2 == 1) {
            ++taken;
            last[count - taken] = {Advanced(number, toShow - taken + 1), LineText(run.Text, start, feed)};
        }
        if (start == run.From) break;
        feed = start - 1;
        --index;
    }
    HoldBackLastLines(last, count, toShow > count);
    State.EntryNumber = Advanced(number, toShow);
    if (alternate && lines % 2 == 1) showFirst = !showFirst;
}

}  // namespace

bool ScanInBulk(TextFile& list, bool& awaitingMenuText, ListTaken& taken)
{
    const std::string_view window = UnreadWindow(list);
    if (window.empty()) return false;
    FindPlainLines(window, PlainFor::Scan, Window);
    // The run ends with the last whole plain line.
    const std::size_t lastFeed = LastLineFeed(Window, 0, Window.Plain);
    if (lastFeed == Window.Plain) return false;
    const Run run{window, 0, lastFeed + 1};
    // Without a comment line among them, the lines are command lines and
    // menu texts by turns.
    ShowRun(run, true, awaitingMenuText);
    PassUnread(list, run.To);
    taken.Bytes += static_cast<long long>(run.To);
    taken.LineFeeds += static_cast<long long>(CountLineFeeds(Window, 0, run.To));
    taken.Last = '\n';
    State.ListLine.assign(LineText(window, LineStart(run, lastFeed), lastFeed).substr(0, MaxTextLength));
    return true;
}

// The first line end or Ctrl-Z of `text`; its size when there is none.
static std::size_t LineStopIn(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && text[at] != '\r' && text[at] != '\n' && text[at] != CtrlZ) ++at;
    return at;
}

static void Take(TextFile& list, std::string_view window, std::size_t count, ListTaken& taken)
{
    if (count == 0) return;
    PassUnread(list, count);
    taken.Bytes += static_cast<long long>(count);
    taken.Last = window[count - 1];
}

// Passes the line end `end` just met, as the line reading does: CR LF,
// lone CR and lone LF each end the line, a CR LF across the window's edge
// too; a Ctrl-Z stays for AtEndOfFile.
static bool TakeLineEnd(TextFile& list, char end, ListTaken& taken)
{
    if (end == CtrlZ) return true;
    Take(list, std::string_view(&end, 1), 1, taken);
    if (end == '\n') {
        ++taken.LineFeeds;
        return true;
    }
    const std::string_view next = UnreadWindow(list);
    if (!next.empty() && next[0] == '\n') {
        Take(list, next, 1, taken);
        ++taken.LineFeeds;
    }
    return true;
}

bool ReadLinePieceTaken(TextFile& list, std::string& piece, std::size_t max, ListTaken& taken)
{
    piece.clear();
    for (;;) {
        const std::string_view window = UnreadWindow(list);
        if (window.empty()) return true;  // the end, or a failure left pending
        const std::size_t room = max - std::min(max, piece.size());
        const std::size_t stop = LineStopIn(window.substr(0, room));
        piece.append(window.data(), stop);
        Take(list, window, stop, taken);
        if (stop == window.size()) continue;
        const char end = window[stop];
        if (end != '\r' && end != '\n' && end != CtrlZ) return false;  // a full piece; the line goes on
        return TakeLineEnd(list, end, taken);
    }
}

bool PassLinePieceTaken(TextFile& list, ListTaken& taken)
{
    const std::string_view window = UnreadWindow(list);
    if (window.empty()) return true;
    const std::size_t stop = LineStopIn(window);
    Take(list, window, stop, taken);
    return stop != window.size() && TakeLineEnd(list, window[stop], taken);
}

bool CopyInBulk(TextFile& list, TextFile& newList)
{
    const std::string_view window = UnreadWindow(list);
    if (window.empty()) return false;
    std::size_t lines = 0;
    const std::size_t end = CopyableLines(window, lines);
    if (end == 0) return false;
    WriteTextBytes(newList, window.substr(0, end));
    if (PendingIoError() != 0) return true;
    PassUnread(list, end);
    State.EntryNumber = Advanced(State.EntryNumber, lines);
    // The last line, as the line-by-line path would leave it.
    const std::size_t last = window.substr(0, end - 1).find_last_of('\n');
    const std::size_t start = last == std::string_view::npos ? 0 : last + 1;
    State.ListLine.assign(window.substr(start, end - 2 - start));
    return true;
}

bool ListInBulk(TextFile& list, TextFile& newList)
{
    const std::string_view window = UnreadWindow(list);
    if (window.empty()) return false;
    FindPlainLines(window, PlainFor::Listing, Window);
    const std::size_t lastFeed = LastLineFeed(Window, 0, Window.Plain);
    if (lastFeed == Window.Plain) return false;
    const std::size_t end = lastFeed + 1;
    bool every = true;
    // Copied one by one, a line's text and then its CR LF each go into the
    // new list's buffer, which is taken to the file once it is full: the
    // lines up to the one that fills it are shown before that write, for it
    // may fail.
    std::size_t shownTo = 0;
    std::size_t copied = 0;
    for (;;) {
        const std::size_t pending = newList.Pending.size();
        const std::size_t room = pending < WriteWindow ? WriteWindow - pending : 1;
        const std::size_t filling = copied + room - 1;  // the byte that fills the buffer
        if (filling >= end) break;
        // The line that fills it is shown, and handed over whole: the new
        // list takes the first full window of it, as it takes it from the
        // line's text or its CR LF copied one by one.
        const std::size_t next = NextLineFeed(Window, filling, end) + 1;
        ShowRun({window, shownTo, next}, false, every);
        shownTo = next;
        WriteTextBytes(newList, window.substr(copied, next - copied));
        copied = next;
        if (PendingIoError() != 0) return true;
    }
    ShowRun({window, shownTo, end}, false, every);
    WriteTextBytes(newList, window.substr(copied, end - copied));
    PassUnread(list, end);
    const Run run{window, 0, end};
    State.ListLine.assign(LineText(window, LineStart(run, lastFeed), lastFeed));
    return true;
}

bool ListNamesTheProgramInBulk(TextFile& list)
{
    constexpr std::string_view name = "ZORLA.EXE";
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    // How much of the name the last window ended with. The name holds its Z
    // only first, so only the last Z near a window's end can start one that
    // goes on into the next window.
    std::size_t matched = 0;
    for (;;) {
        const std::string_view window = UnreadWindow(list);
        CheckIo();
        if (window.empty()) return false;
        std::size_t at = 0;
        if (matched > 0) {
            while (matched < name.size() && at < window.size() && upper(window[at]) == name[matched]) {
                ++matched;
                ++at;
            }
            if (matched == name.size()) return true;
            if (at == window.size()) {  // a window shorter than the rest of the name
                PassUnread(list, at);
                continue;
            }
            // The bytes that matched hold no Z and no Ctrl-Z: looked at again, they find nothing.
            matched = 0;
            at = 0;
        }
        for (;; ++at) {
            at = NextZOrTextEnd(window, at);
            if (at == window.size()) break;
            if (window[at] == CtrlZ) return false;
            std::size_t i = 1;
            while (i < name.size() && at + i < window.size() && upper(window[at + i]) == name[i]) ++i;
            if (i == name.size()) return true;
            if (at + i == window.size()) {
                matched = i;
                break;
            }
        }
        PassUnread(list, window.size());
    }
}
