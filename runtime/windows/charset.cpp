// The character set on Windows: the console takes UTF-16 cells, and output
// that is not a console (a pipe, a terminal emulator in front of wine) gets
// UTF-8, so the tables are always those of UTF-8.
#include "runtime/charset.h"

Charset TerminalCharset() { return Utf8Charset(); }
