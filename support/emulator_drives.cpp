// Reading the drives out of a DOSBox configuration or a dosemu2 batch file.
#include "support/emulator_drives.h"

#include <algorithm>
#include <initializer_list>

// Longer lines are not read: a configuration line has no reason to be this
// long, and a hostile file must not cost more than a bounded copy a line.
constexpr std::size_t LongestLine = 4096;

enum class Command { Other, Mount, ImgMount, Lredir };

static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

static std::string LowerAsciiText(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) c = LowerAscii(c);
    return lower;
}

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

static std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

static bool StartsWithLower(std::string_view text, std::string_view lowerPrefix)
{
    return text.size() >= lowerPrefix.size() && LowerAsciiText(text.substr(0, lowerPrefix.size())) == lowerPrefix;
}

// The lines of `text`, each without its LF or CR LF.
static std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// True when `line` is a section header "[name]", with `name` set in lower case.
static bool SectionHeader(std::string_view line, std::string& name)
{
    line = Trimmed(line);
    if (line.empty() || line.front() != '[') return false;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    name = LowerAsciiText(Trimmed(line.substr(1, close - 1)));
    return true;
}

// The command of a line, however it is spelled: `@lredir2`,
// `C:\DOSEMU\LREDIR2.EXE` and `Z:\MOUNT.COM` all name the program.
// `argumentsAt` is set to where its words begin.
static Command CommandOf(std::string_view line, std::size_t& argumentsAt)
{
    std::size_t at = 0;
    while (at < line.size() && (IsBlank(line[at]) || line[at] == '@')) ++at;
    std::size_t end = at;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    argumentsAt = end;
    std::string name = LowerAsciiText(line.substr(at, end - at));
    const std::size_t folderEnd = name.find_last_of("\\/:");
    if (folderEnd != std::string::npos) name.erase(0, folderEnd + 1);
    if (name.ends_with(".com") || name.ends_with(".exe")) name.resize(name.size() - 4);
    if (name == "mount") return Command::Mount;
    if (name == "imgmount") return Command::ImgMount;
    if (name == "lredir" || name == "lredir2") return Command::Lredir;
    return Command::Other;
}

// The words of a command line split at blanks; double quotes hold blanks in
// a word and are taken off. False when a quote is left open, as then where
// the folder ends is a guess.
static bool Words(std::string_view arguments, std::vector<std::string>& words)
{
    std::size_t at = 0;
    for (;;) {
        while (at < arguments.size() && IsBlank(arguments[at])) ++at;
        if (at == arguments.size()) return true;
        std::string word;
        bool quoted = false;
        for (; at < arguments.size() && (quoted || !IsBlank(arguments[at])); ++at) {
            if (arguments[at] == '"')
                quoted = !quoted;
            else
                word += arguments[at];
        }
        if (quoted) return false;
        words.push_back(std::move(word));
    }
}

// 'C' for "c" or "C:"; 0 for anything else.
static char DriveLetterOf(std::string_view word)
{
    if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':')) return 0;
    const char letter = LowerAscii(word[0]);
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 32) : 0;
}

// The emulator fills these in when it runs the line, with values that are
// not in the file: %VAR% in a batch file, ${VAR} in a dosemu resource.
static bool UsesVariable(std::string_view word)
{
    return word.find('%') != std::string_view::npos || word.find("${") != std::string_view::npos;
}

static bool Removed(EmulatorDrives& result, char letter)
{
    const auto at = std::find_if(result.Drives.begin(), result.Drives.end(), [&](const EmulatorDrive& d) { return d.Letter == letter; });
    if (at == result.Drives.end()) return false;
    result.Drives.erase(at);
    return true;
}

// The emulators refuse to mount a letter that is in use ("Drive C already
// mounted"): the first mount stands until the letter is unmounted. Gives
// why the line is passed over, empty when it is taken.
static std::string Take(EmulatorDrives& result, char letter, std::string folder, int lineNumber)
{
    for (const EmulatorDrive& drive : result.Drives)
        if (drive.Letter == letter) return std::string(1, letter) + ": is mounted already";
    result.Drives.push_back(EmulatorDrive{letter, std::move(folder), lineNumber});
    return "";
}

static std::string DriveText(char letter) { return std::string(1, letter) + ":"; }

static bool IsOneOf(std::string_view word, std::initializer_list<std::string_view> choices)
{
    return std::find(choices.begin(), choices.end(), word) != choices.end();
}

// A mount line's drive taken into `result`; otherwise why not.
static std::string ReadMount(const std::vector<std::string>& words, const std::string& home, int lineNumber, EmulatorDrives& result)
{
    std::vector<std::string_view> places;  // the letter, the folder, and any stray words after
    bool unmount = false;
    std::string type = "dir";
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string option = LowerAsciiText(words[i]);
        if (option.size() < 2 || option[0] != '-') {
            places.push_back(words[i]);
        } else if (option == "-u") {
            unmount = true;
        } else if (IsOneOf(option, {"-t", "-freesize", "-size", "-label", "-usecd"})) {
            if (++i == words.size()) return "an option without its value";
            if (option == "-t") type = LowerAsciiText(words[i]);
        } else if (!IsOneOf(option, {"-ioctl", "-noioctl", "-aspi", "-ioctl_dx", "-ioctl_dio", "-ioctl_mci", "-ro",
                                     "-nocachedir", "-cd"})) {
            // It may take a value, which would then be read as the letter or the folder.
            return "an unknown option";
        }
    }
    if (std::any_of(places.begin(), places.end(), UsesVariable)) return "uses a variable";
    if (places.empty()) return unmount ? "no drive letter" : "lists the drives";
    const char letter = DriveLetterOf(places[0]);
    if (unmount) {
        if (!letter) return "no drive letter";
        Removed(result, letter);
        return "unmounts " + DriveText(letter);
    }
    if (type == "cdrom") return "a CD-ROM drive";
    if (type == "floppy") return "a floppy drive";
    if (type == "overlay") return "an overlay";
    if (type != "dir") return "an unknown drive type";
    if (!letter) return "no drive letter";
    if (places.size() < 2 || places[1].empty()) return "no folder";
    std::string folder(places[1]);
    if (folder[0] == '~') {
        if (folder.size() > 1 && folder[1] != '/') return "another user's home folder";
        if (home.empty()) return "no home folder for ~";
        const bool doubled = home.back() == '/' && folder.size() > 1;
        folder = home + folder.substr(doubled ? 2 : 1);
    }
    return Take(result, letter, std::move(folder), lineNumber);
}

// The host folder a dosemu resource names: "linux\fs/opt/bbs", with or
// without the leading \\ of the network name, "/opt/bbs". False when it
// names no host folder (a network share, say).
static bool HostFolderOf(std::string_view resource, std::string& folder)
{
    if (resource.starts_with("\\\\")) resource.remove_prefix(2);
    if (!StartsWithLower(resource, "linux\\fs") && !StartsWithLower(resource, "linux/fs")) return false;
    resource.remove_prefix(8);
    if (resource.empty()) {
        folder = "/";
        return true;
    }
    if (resource[0] != '/' && resource[0] != '\\') return false;
    folder = resource;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return true;
}

// An lredir line's drive taken into `result`; otherwise why not.
static std::string ReadLredir(const std::vector<std::string>& words, int lineNumber, EmulatorDrives& result)
{
    std::vector<std::string_view> places;  // the letter, the resource, and any words after
    bool remove = false;
    for (const std::string& word : words) {
        const std::string option = LowerAsciiText(word);
        if (option == "-d")
            remove = true;
        else if (option.size() < 2 || option[0] != '-')
            places.push_back(word);
        // The others (-n, -C, -R, -w, -nC) say how, not where.
    }
    if (!remove && !places.empty() && LowerAsciiText(places[0]) == "del") {
        remove = true;
        places.erase(places.begin());
    }
    if (std::any_of(places.begin(), places.end(), UsesVariable)) return "uses a variable";
    if (places.empty()) return remove ? "no drive letter" : "lists the drives";
    const char letter = DriveLetterOf(places[0]);
    if (!letter) return "no drive letter";
    if (remove) {
        Removed(result, letter);
        return "removes " + DriveText(letter);
    }
    if (places.size() < 2) return "no folder";
    std::string folder;
    if (!HostFolderOf(places[1], folder)) return "not a host folder";
    return Take(result, letter, std::move(folder), lineNumber);
}

EmulatorDrives ReadEmulatorDrives(std::string_view configuration, const std::string& home)
{
    // DOS stops reading a batch file at its end-of-file mark; editors of the
    // day left one after the last line, or on it.
    configuration = configuration.substr(0, configuration.find('\x1A'));
    if (configuration.starts_with("\xEF\xBB\xBF")) configuration.remove_prefix(3);
    const std::vector<std::string_view> lines = Lines(configuration);

    EmulatorDrives result;
    std::string section;
    const bool dosBox = std::any_of(lines.begin(), lines.end(), [&](std::string_view line) {
        return line.size() <= LongestLine && SectionHeader(line, section) && section == "autoexec";
    });
    result.Recognised = dosBox;

    bool inAutoexec = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const int lineNumber = static_cast<int>(i) + 1;
        if (line.size() <= LongestLine && SectionHeader(line, section)) {
            inAutoexec = section == "autoexec";
            continue;
        }
        if (dosBox && !inAutoexec) continue;
        std::size_t argumentsAt = 0;
        const Command command = CommandOf(line.substr(0, LongestLine), argumentsAt);
        if (command == Command::Other) continue;
        if (command == Command::Lredir && !dosBox) result.Recognised = true;

        std::string reason;
        std::vector<std::string> words;
        if (line.size() > LongestLine)
            reason = "too long";
        else if (command == Command::Lredir && dosBox)
            reason = "a dosemu2 command";
        else if (command != Command::Lredir && !dosBox)
            reason = "not in [autoexec]";
        else if (command == Command::ImgMount)
            reason = "a disk or CD image";
        else if (!Words(line.substr(argumentsAt), words))
            reason = "an unclosed quote";
        else if (command == Command::Mount)
            reason = ReadMount(words, home, lineNumber, result);
        else
            reason = ReadLredir(words, lineNumber, result);
        if (!reason.empty())
            result.PassedOver.push_back(PassedOverLine{lineNumber, std::string(line.substr(0, LongestLine)), std::move(reason)});
    }
    return result;
}
