// The header of LORD.EXE, read as every host file is read.
#include "hostfiles/lord_program.h"

#include <algorithm>
#include <string>

#include "installer/program_state.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "support/file_routines.h"

static unsigned Little16(const unsigned char* bytes) { return bytes[0] | (bytes[1] << 8); }

bool LordIsDosProgram()
{
    const Text name = State.HostDir + "LORD.EXE";
    if (!FilePresent(name)) return false;
    // Read as every file is: a failure stops the program here, told.
    ByteFile file;
    OpenBytesForReading(file, name);
    CheckIo();
    // The header, then the two bytes where a newer header's signature stands.
    unsigned char header[64] = {};
    const std::size_t got = ReadBytes(file, reinterpret_cast<char*>(header), sizeof header);
    CheckIo();
    bool dos = got == sizeof header && header[0] == 'M' && header[1] == 'Z';
    const unsigned long offset = Little16(header + 60) | (static_cast<unsigned long>(Little16(header + 62)) << 16);
    // Only a program whose relocations start at 40h or later has room for
    // the pointer; one that points past 16 MB points at nothing.
    if (dos && Little16(header + 24) >= 0x40 && offset >= sizeof header && offset < 16UL * 1024 * 1024) {
        char skipped[512];
        unsigned long at = sizeof header;
        while (at < offset) {
            const std::size_t count = ReadBytes(file, skipped, std::min<unsigned long>(sizeof skipped, offset - at));
            CheckIo();
            if (count == 0) break;
            at += count;
        }
        char signature[2] = {};
        const std::size_t count = at == offset ? ReadBytes(file, signature, 2) : 0;
        CheckIo();
        const std::string newer(signature, count);
        dos = !(newer == "PE" || newer == "NE" || newer == "LE" || newer == "LX");
    }
    CloseBytes(file);
    CheckIo();
    return dos;
}
