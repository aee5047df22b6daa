// The drive map and the DOS names of host folders under it.
#include "support/drive_map.h"

#include <algorithm>
#include <cstring>

// DOS keeps its current directory in 64 bytes: a deeper folder cannot be
// the current directory of a DOS program, nor reliably opened by one.
constexpr std::size_t LongestDosFolder = 64;

// Only a to z change, by the 32 between the two ASCII cases. Bytes above 127 pass through as they
// are, whatever the locale.
static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

static std::string UpperAsciiText(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper) c = UpperAscii(c);
    return upper;
}

char DriveLetter(std::string_view given)
{
    // A second character has to be a colon, so "C1" gives 0, and so does "C:\" with its three
    // characters. Callers that hold a whole path cut it to two characters first.
    if (given.empty() || given.size() > 2 || (given.size() == 2 && given[1] != ':')) return 0;
    const char letter = UpperAscii(given[0]);
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

void SetDrive(DriveMap& map, char letter, const std::string& folder)
{
    // Taking the old entry out first keeps one entry a letter. The new one then goes before the
    // first higher letter, so D put into a map of C and E lands between them.
    RemoveDrive(map, letter);
    const auto at = std::find_if(map.Drives.begin(), map.Drives.end(), [&](const DriveMapping& d) { return d.Letter > letter; });
    map.Drives.insert(at, DriveMapping{letter, folder});
}

bool RemoveDrive(DriveMap& map, char letter)
{
    const auto at = std::find_if(map.Drives.begin(), map.Drives.end(), [&](const DriveMapping& d) { return d.Letter == letter; });
    if (at == map.Drives.end()) return false;
    map.Drives.erase(at);
    return true;
}

// The pointer leads into the map's own vector, so it holds only until SetDrive or RemoveDrive next
// changes the map.
const DriveMapping* DriveOf(const DriveMap& map, char letter)
{
    for (const DriveMapping& drive : map.Drives)
        if (drive.Letter == letter) return &drive;
    return nullptr;
}

std::string DriveMapLine(const DriveMapping& drive) { return std::string(1, drive.Letter) + ":=" + drive.Folder; }

bool ReadDriveMapLine(std::string_view line, DriveMapping& drive)
{
    // Four characters are the least that leave a folder after "C:=", so an empty folder is
    // refused.
    if (line.size() < 4 || line.substr(1, 2) != ":=") return false;
    const char letter = DriveLetter(line.substr(0, 2));
    if (letter == 0) return false;
    // `drive` is written only once the whole line has passed, so a refused line leaves it as it
    // was.
    drive.Letter = letter;
    drive.Folder = std::string(line.substr(3));
    return true;
}

bool LooksLikeDosName(std::string_view name)
{
    // The length is tested first, which makes name[2] valid: "C:" alone is refused and "C:\" is
    // taken.
    return name.size() >= 3 && DriveLetter(name.substr(0, 2)) != 0 && (name[2] == '\\' || name[2] == '/');
}

// Characters that DOS allows in a name besides letters and digits. Bytes
// above 127 are left out: a host name in UTF-8 has no one spelling in the
// emulator's code page.
static bool DosNameCharacter(char c)
{
    // Lower case letters are not accepted here, so the caller has to raise the name first.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the zero that ends its list, so a zero byte has to be ruled out before the
    // call.
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// Names that DOS takes for its devices, whatever the extension.
static bool DeviceName(const std::string& base)
{
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    for (const char* device : devices)
        if (base == device) return true;
    return false;
}

// Why `component` (upper case) is no DOS 8.3 name; empty when it is one.
static std::string NoShortName(const std::string& component)
{
    const std::size_t dot = component.find('.');
    const std::string base = component.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : component.substr(dot + 1);
    // An empty component, as two separators in a row would give, ends here too.
    if (base.empty()) return "it has no name before its dot";
    if (extension.find('.') != std::string::npos) return "it has a second dot";
    if (base.size() > 8 || extension.size() > 3) return "it is longer than DOS's 8.3 names";
    if (dot != std::string::npos && extension.empty()) return "it ends in a dot";
    for (char c : base + extension) {
        if (c == ' ') return "it holds a blank";
        if (!DosNameCharacter(c)) return "it holds a character that DOS does not allow";
    }
    // Only the part before the dot is compared, so CON.TXT is refused just as CON is.
    if (DeviceName(base)) return "DOS takes that name for a device";
    return std::string();
}

static bool SameName(std::string_view a, std::string_view b, bool ignoreCase)
{
    if (!ignoreCase) return a == b;
    return a.size() == b.size() && UpperAsciiText(a) == UpperAsciiText(b);
}

DosNaming DosNameOf(const DriveMap& map, const std::string& folder, char separator, bool ignoreCase)
{
    DosNaming naming;
    const DriveMapping* best = nullptr;
    // The longest matching folder wins: with C:=/opt/ and D:=/opt/bbs/, /opt/bbs/lord/ becomes
    // D:\LORD\. The ending separator is part of the match, so a drive on /opt/bb/ does not claim
    // /opt/bbs/. Of two drives on the same folder, the lower letter stays.
    for (const DriveMapping& drive : map.Drives)
        if (drive.Folder.size() <= folder.size() && SameName(folder.substr(0, drive.Folder.size()), drive.Folder, ignoreCase) &&
            (best == nullptr || drive.Folder.size() > best->Folder.size()))
            best = &drive;
    if (best == nullptr) {
        naming.Refusal = folder + " is on no drive of the drive map";
        return naming;
    }
    // Set before the components are checked, so a refusal further down still carries the drive's
    // folder while Name stays empty.
    naming.DriveFolder = best->Folder;
    std::string name = std::string(1, best->Letter) + ":\\";
    // The drive's folder ends in its separator, so this is the start of the first component below
    // it. When `folder` is the drive's folder itself, the loop does not run and the name is just
    // "C:\".
    std::size_t at = best->Folder.size();
    while (at < folder.size()) {
        std::size_t end = folder.find(separator, at);
        if (end == std::string::npos) end = folder.size();
        const std::string spelled = folder.substr(at, end - at);
        const std::string why = NoShortName(UpperAsciiText(spelled));
        if (!why.empty()) {
            naming.Refusal = "DOS has no name for \"" + spelled + "\" in " + folder + ": " + why;
            return naming;
        }
        name += UpperAsciiText(spelled) + "\\";
        at = end + 1;
    }
    // The count takes in the drive, its colon and the last backslash; exactly 64 still passes.
    if (name.size() > LongestDosFolder) {
        naming.Refusal = "DOS cannot reach " + name + ": its name is longer than 64 characters";
        return naming;
    }
    naming.Name = name;
    return naming;
}

DosNaming HostFolderOf(const DriveMap& map, std::string_view name, char separator)
{
    DosNaming naming;
    const char letter = DriveLetter(name.substr(0, 2));
    const DriveMapping* drive = DriveOf(map, letter);
    if (drive == nullptr) {
        naming.Refusal = "drive " + std::string(1, letter) + ": is not in the drive map";
        return naming;
    }
    // As DOS takes a path: ".." goes up within the drive, never above it.
    std::vector<std::string_view> components;
    // Skips the letter, the colon and the slash, so `name` has to be of the form that
    // LooksLikeDosName accepts.
    std::size_t at = 3;
    while (at < name.size()) {
        std::size_t end = name.find_first_of("\\/", at);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view component = name.substr(at, end - at);
        // With C:=/opt/, "C:\BBS\..\LORD\" drops BBS again and gives /opt/LORD/. A ".." with
        // nothing left to drop is ignored, which keeps the result under the drive's folder.
        if (component == "..") {
            if (!components.empty()) components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        at = end + 1;
    }
    // Components keep the case they were typed in and are not tested as 8.3 names. With none left,
    // the answer is the drive's folder, which already ends in its separator.
    std::string folder = drive->Folder;
    for (std::string_view component : components) {
        folder += component;
        folder += separator;
    }
    naming.Name = folder;
    return naming;
}
