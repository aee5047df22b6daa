// Text bound for standard error, where it reaches the SysOp's terminal:
// what files and names hold is shown with its control bytes escaped, so that
// no name can set a window title, clear the screen or fake a message.
#pragma once

#include <string>
#include <string_view>

// `bytes` with every byte that a terminal could take for a control shown as
// a backslash and three octal digits ("\033"): C0 bytes, DEL, the UTF-8 of
// the C1 controls (U+0080 to U+009F), and any byte that is not part of
// well-formed UTF-8. Printable ASCII and the UTF-8 of U+00A0 and above stay
// as they are; so does a backslash, the separator of Windows paths.
std::string EscapeControls(std::string_view bytes);

// Writes `line`, escaped, and a line end to standard error at once.
void WriteErrorLine(std::string_view line);
