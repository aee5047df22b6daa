// Internal to the Windows runtime: the program's bytes (code page 437, as
// DOS had them) turned into the UTF-16 of the Windows calls and back, and
// the system's own words for a Windows error.
#pragma once

#include <string>

#include "runtime/dos_errors.h"

// Each byte as the character that code page 437 shows for it; bytes below
// 32 stay the control characters they are.
std::wstring WideFromBytes(const std::string& bytes);
// The code page 437 bytes of `wide`; `exact` is false when a character has
// no byte there (it becomes '?').
std::string BytesFromWide(const std::wstring& wide, bool* exact = nullptr);
// UTF-8 (the presenter's glyphs) as UTF-16.
std::wstring WideFromUtf8(const std::string& utf8);

// FormatMessage's text for a Windows error, without the full stop and line end.
std::string SystemMessage(unsigned long error);

// Leaves the DOS code of GetLastError() pending, with the system's words.
void SetIoErrorFromLastError(IoDirection direction, bool parentMissing = false);
// The same for a given Windows error.
void SetIoErrorFromWindowsError(unsigned long error, IoDirection direction, bool parentMissing = false);
