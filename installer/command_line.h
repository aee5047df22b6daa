// The command line: read whole before the terminal is taken over, so that
// --help and --version, the commands run from a script, and a word the
// program does not know, are answered on plain standard output and standard
// error.
#pragma once

#include <string>
#include <vector>

enum class Command { SetUp, Help, Version, Install, Uninstall, Drive };

// An answer that may be given or left to its default.
enum class Choice { Unsaid, Yes, No };

struct CommandLine {
    Command What = Command::SetUp;
    bool Misused = false;
    std::string NotUnderstood;  // when misused: the first argument that is no word or option of the program
    std::string Complaint;      // when misused otherwise: what is wrong with the words and options given

    // install and uninstall
    std::string Folder;  // LORD's folder as given, empty when none is
    std::string BbsName;
    std::string SysopName;
    bool BbsNameGiven = false;
    bool SysopNameGiven = false;
    Choice CleanMode = Choice::Unsaid;
    Choice Announce = Choice::Unsaid;  // unsaid: announced, as Enter answers at the prompt
    bool DeleteFiles = false;
    bool DryRun = false;
    std::vector<std::string> Drives;  // --drive C:=FOLDER: the drive map's drives for this run

    // drive
    std::string DriveGiven;   // the letter as given ("C:"), empty to list the map
    std::string DriveFolder;  // its host folder, as given
    bool RemoveDrive = false;
    std::string DrivesFrom;   // --from FILE: an emulator's configuration
};

// BSD's exit codes, which scripts that call the program can tell from the
// DOS codes of its runtime errors.
constexpr int UsageExitCode = 64;         // EX_USAGE: a word or option not understood
constexpr int DataExitCode = 65;          // EX_DATAERR: a folder DOS cannot name, a configuration that cannot be read
constexpr int NoInputExitCode = 66;       // EX_NOINPUT: no LORD.EXE, no 3RDPARTY.DAT in the folder
constexpr int ConfigurationExitCode = 78;  // EX_CONFIG: no answers to Configure, given or saved

CommandLine ReadCommandLine(int argumentCount, char** arguments);

// Answers a command line that needs no terminal and no file: the usage, the
// version, or what was not understood. Gives the exit code, or -1 when the
// set-up or a command runs.
int AnswerCommandLine(const CommandLine& line);
