// A large local file read through on a thread of its own, a few windows
// ahead of its reader: the system's copy of the next window out of its cache
// is made while the reader looks at this one. The windows come to the reader
// in the file's order, each as read() gave it to the thread, a failure at
// the point where the read failed. The thread may come to the end of the
// file up to eight windows before the reader does: what is appended after
// that is not read, as it would not be had it been appended a moment later.
#pragma once

#include <cstddef>
#include <memory>
#include <sys/types.h>
#include <vector>

struct ReadAhead;

// Files of at least this many bytes are read ahead; below it, starting the
// thread costs more than it saves. Tests lower it to read small files ahead,
// and count the threads started.
long long ReadAheadFrom();
void SetReadAheadFrom(long long bytes);
unsigned ReadAheadsStarted();

// Starts reading `handle` (a regular file, open for reading, its offset at
// 0) ahead in windows of `window` bytes, from its start to its end. Null
// when no thread can be had, or when the program may run on one processor
// only: the file is then read as it always is. The
// reading goes by offset (pread): the descriptor's own offset is left at 0.
// No signal sent to the program is ever handled on the thread; one of a
// fault of the thread's own (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) is. The reading stops, and the
// thread is gone, when the record is let go of: before the descriptor is
// closed.
std::shared_ptr<ReadAhead> StartReadingAhead(int handle, std::size_t window);

// The next window: its bytes swapped into `buffer` (whose old bytes are
// given to the thread to read into; `buffer` must hold `window` bytes) and
// their count returned; 0 at the end of the file, -1 with errno for a
// failure, as read() returns them. After the end or a failure nothing more
// is read: each later call returns the same.
ssize_t NextWindowAhead(ReadAhead& ahead, std::vector<char>& buffer);
