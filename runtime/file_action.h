// What the file layer is doing, so that a failure can say what failed in the
// system's words: "cannot write /opt/bbs/lord/ZORLA.CFG: Permission denied".
#pragma once

#include <string>

// The operation under way: a verb ("write") and the file's path.
void NoteFileAction(const char* verb, std::string path);
// A more exact path for the operation under way, once the walk has found it.
void NoteFilePath(std::string path);
// Leaves `code` pending with "cannot <verb> <path>: <why>".
void FailFileAction(int code, const std::string& why);
