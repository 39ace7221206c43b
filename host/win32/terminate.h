// Ending the program on SIGTERM or SIGINT: the handler only notes the
// signal; the event pump turns it into the quit message, and every wait of
// the program that can be broken looks at TerminationRequested. A wait that
// cannot be broken (a library call blocked on another thread, a main thread
// stuck in one) must not keep the process alive: a watch thread ends the
// process once the grace period after the signal has passed. Files that
// matter are saved by rename, so an end in the middle of a save leaves the
// last whole file.
#pragma once

namespace host {

// Milliseconds from the signal to the forced end.
constexpr int kTerminationGraceMs = 400;

// Installs the handlers and starts the watch thread; once per process,
// later calls do nothing. The game's window back end calls it before SDL
// starts, so SDL keeps its hands off these signals.
void InstallTerminationHandler();
// True once SIGTERM or SIGINT has arrived (safe from any thread).
bool TerminationRequested();

}  // namespace host
