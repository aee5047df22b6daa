// Internal to the POSIX file layer: every part of it in one include, for the
// files that use several (files.cpp, text_files.cpp, folder_spelling.cpp,
// terminal.cpp, program_path.cpp and their tests). Each part keeps its own
// header: the walk, the spellings, whom to act as, the folder locks, the
// share's lock file, the opens, and the open folder below them all.
#pragma once

#include "runtime/posix/folder.h"
#include "runtime/posix/folder_locks.h"
#include "runtime/posix/opens.h"
#include "runtime/posix/path_walk.h"
#include "runtime/posix/share_lock.h"
#include "runtime/posix/spellings.h"
#include "runtime/posix/whom_to_act_as.h"
