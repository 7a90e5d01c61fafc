#pragma once
// The threads of the program. Every thread the program starts is started here, so that each has a signal
// stack: a signal stack serves the one thread that set it, and without one a thread that overflows its
// stack cannot run the crash handler on it and dies without a report.
#include <functional>
#include <thread>

// A thread running `body` with a signal stack of its own.
std::thread StartProgramThread(std::function<void()> body);
