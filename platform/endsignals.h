#pragma once
// Requests to end the program that come as signals: SIGTERM (a logout, a shutdown, a service
// stop) and SIGHUP (a closed terminal). Their default would end the process where it stands,
// with a run's pages filed but not yet joined; here they are handed to the thread that installs
// the handler, through a pipe that its event loop watches, so the program can end as the
// operator would have ended it. The handler itself only writes one byte: nothing else is safe
// inside it.

#include <functional>
#include <mutex>

// Catches SIGTERM and SIGHUP from now on (a signal caught before is forgotten). `onRequest` runs
// on the calling thread's event loop with the first signal that came; signals that follow while
// the end goes on are noted and not handed over again. Installing again replaces the callback.
// A signal that was ignored when the program started stays ignored: whoever started it (nohup,
// a shell that ignores SIGHUP) asked it to outlive what sends that signal. False when the pipe
// cannot be made (the signals then keep their default).
bool InstallEndSignals(std::function<void(int signalNumber)> onRequest);

// Gives the signals their earlier handling back and drops the callback; a signal noted stays
// noted for EndAsSignalled.
void UninstallEndSignals();

// The first signal caught since the last InstallEndSignals; 0 when none.
int CaughtEndSignal();

// When a signal was caught: ends the process by that signal with its default handling, so its
// parent sees it ended as the signal ends it. Returns only when none was caught.
void EndAsSignalled();

// Held by whoever reads and then changes the handling of SIGTERM or SIGHUP (these functions, the
// child processes' hook that ends their groups with the program): a change another thread makes
// between the read and the write would otherwise be overwritten, and the signal would then end
// the program where it stands.
std::mutex& EndSignalsDispositionMutex();

// Whether the end that the session asked for has begun: from then on nothing may wait for the
// operator. Questions are answered as closing their box answers them, a box that would ask on
// cancel does not, and work that serves the window while it goes on stops as its Cancel stops
// it. Any thread may ask.
bool IsProgramEnding();
void SetProgramEnding(bool ending);
