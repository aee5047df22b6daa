// Install's scan of LORD's add-on list against an in-process read of the same
// file in the same 64 KiB windows: each round runs both, in turn first, and
// gives the ratio of the two; the medians of the rounds are printed.
//   list_scan_bench [entries [rounds [folder]]]
// The list is that of bench.py's case 4 (1,000,000 entries by default,
// CR LF lines, no entry of the add-on, so the scan reads it to its end),
// written twice into `folder` (a new temporary folder by default): in
// writes of 8 KiB, as bench.py writes it, and of 1 MiB. The system keeps a
// file written in larger pieces in larger pages of its cache, which it
// copies out about twice as fast, so the same scan stands higher against
// that read. Both lie in the page cache once an uncounted first round has
// read them.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/display_writer.h"
#include "hostfiles/module_list.h"
#include "installer/program_state.h"
#include "runtime/console.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/screen.h"
#include "runtime/text_file_system.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The lines of bench.py's module_list_lines, in writes of `piece` bytes.
long long WriteList(const std::filesystem::path& path, long entries, std::size_t piece)
{
    std::string text;
    char line[128];
    for (long n = 1; n <= entries; ++n) {
        std::snprintf(line, sizeof line, "C:\\DOORS\\IGM%06ld\\START.EXE *\r\n`2The `%%Forest Den `2number %ld\r\n", n, n);
        text += line;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::size_t at = 0; fd >= 0 && at < text.size(); at += piece)
        if (write(fd, text.data() + at, std::min(piece, text.size() - at)) < 0) break;
    if (fd < 0 || close(fd) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return static_cast<long long>(std::filesystem::file_size(path));
}

// The floor: the file opened, read through in windows of ReadWindow bytes
// into one buffer, closed; the bytes read, so that no read is left out.
long long ReadInWindows(const std::string& name)
{
    static std::vector<char> buffer(ReadWindow);
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(name.c_str());
        std::exit(1);
    }
    long long total = 0;
    for (;;) {
        const ssize_t count = read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            std::perror("read");
            std::exit(1);
        }
        if (count == 0) break;
        total += count;
    }
    close(fd);
    return total;
}

// Install's scan as the command from a script runs it: the screen in
// memory only, the list read in bulk to its end.
bool Scan(const std::string& folder)
{
    ResetProgramState();
    IoResult();
    State.HostDir = folder;
    ResetScreen(Screen);
    InitDisplayWriter();
    MoveCursor(1, ScreenRows);
    const bool found = FindModuleEntry(ListReading::InBulk);
    if (IoResult() != 0) {
        std::fprintf(stderr, "the scan failed\n");
        std::exit(1);
    }
    return found;
}

double ProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    std::vector<double> Reads, Scans, Ratios, ReadProcessor, ScanProcessor;
};

// One round: the read and the scan of `folder`'s list, the one first that
// `readFirst` says.
void Round(const std::string& folder, long long size, bool readFirst, Figures* figures)
{
    double read = 0, scan = 0, readProcessor = 0, scanProcessor = 0;
    for (int turn = 0; turn < 2; ++turn) {
        const bool readNow = (turn == 0) == readFirst;
        const double processor = ProcessorSeconds();
        const Clock::time_point start = Clock::now();
        if (readNow) {
            if (ReadInWindows(folder + "3RDPARTY.DAT") != size) {
                std::fprintf(stderr, "the read missed bytes\n");
                std::exit(1);
            }
            read = SecondsSince(start);
            readProcessor = ProcessorSeconds() - processor;
        } else {
            if (Scan(folder)) {
                std::fprintf(stderr, "the scan found the add-on's entry, which the list does not hold\n");
                std::exit(1);
            }
            scan = SecondsSince(start);
            scanProcessor = ProcessorSeconds() - processor;
        }
    }
    if (figures == nullptr) return;
    figures->Reads.push_back(read);
    figures->Scans.push_back(scan);
    figures->Ratios.push_back(scan / read);
    figures->ReadProcessor.push_back(readProcessor);
    figures->ScanProcessor.push_back(scanProcessor);
}

}  // namespace

int main(int argc, char** argv)
{
    const long entries = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
    std::filesystem::path folder;
    bool ownFolder = false;
    if (argc > 3) {
        folder = argv[3];
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "list_scan.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
        ownFolder = true;
    }
    struct Layout {
        const char* Name;
        std::size_t Piece;
        std::string Folder;
        long long Size;
        Figures Measured;
    };
    Layout layouts[] = {{"written in 8 KiB writes", 8 * 1024, {}, 0, {}}, {"written in 1 MiB writes", 1024 * 1024, {}, 0, {}}};
    for (Layout& layout : layouts) {
        const std::filesystem::path lord = folder / (layout.Piece < 65536 ? "small" : "large");
        std::filesystem::create_directories(lord);
        layout.Size = WriteList(lord / "3RDPARTY.DAT", entries, layout.Piece);
        layout.Folder = lord.string() + "/";
    }
    UseHeadlessRuntime(true);
    // Round by round, each list in turn, so that a change in the machine's
    // load falls on both alike; the first round is not counted.
    for (int round = -1; round < rounds; ++round)
        for (Layout& layout : layouts) Round(layout.Folder, layout.Size, round % 2 == 0, round < 0 ? nullptr : &layout.Measured);
    if (ownFolder) std::filesystem::remove_all(folder);

    std::printf("Install's scan of a list of %ld entries (%lld bytes) against reading it in %zu KiB windows;"
                " medians of %d rounds:\n",
                entries, layouts[0].Size, ReadWindow / 1024, rounds);
    for (const Layout& layout : layouts) {
        const Figures& f = layout.Measured;
        std::printf("  %s: read %.4f s (processor %.4f s), scan %.4f s (processor %.4f s);"
                    " scan / read, each round's ratio: median %.2f, range %.2f-%.2f\n",
                    layout.Name, Median(f.Reads), Median(f.ReadProcessor), Median(f.Scans), Median(f.ScanProcessor),
                    Median(f.Ratios), *std::min_element(f.Ratios.begin(), f.Ratios.end()),
                    *std::max_element(f.Ratios.begin(), f.Ratios.end()));
    }
    return 0;
}
