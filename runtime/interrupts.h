// What arrives between the program's steps: Ctrl-Break (or the end of the
// keyboard input, which counts as one), termination, a resized window.
#pragma once

#include <csignal>

extern volatile std::sig_atomic_t BreakRequested;
extern volatile std::sig_atomic_t TerminationSignal;  // 0, or the signal number
extern volatile std::sig_atomic_t WindowResized;
extern volatile std::sig_atomic_t ResumedFromStop;
