// Internal to the Windows file layer: the move that puts a rewritten file in
// the old one's place, which Windows refuses while another program holds the
// old file open.
#pragma once

#include <functional>
#include <string>
#include <windows.h>

// Moves `from` over `to` (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
// tried again for a few seconds while another program holds `to` open, the
// wait said on the bottom row after a second with `shown`, the old file's
// name. False with the code pending; `to` then stands as it was.
bool MoveIntoPlace(const std::wstring& from, const std::wstring& to, const std::string& shown);

// For tests: the call that moves, in place of MoveFileExW; empty for it.
using MoveCall = std::function<BOOL(const wchar_t* from, const wchar_t* to, DWORD flags)>;
void UseMoveCall(MoveCall call);
