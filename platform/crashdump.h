#pragma once
// The crash dump: when the program is hit by a fatal signal on any thread (the GUI thread, the
// scan thread, the LPR worker), the handler writes a dump file into the data folder, then tells
// the operator where it is, and lets the signal end the process as it would have.
//
// The dump file is "<data folder>/YYYY-MM-DD--hh-mm-CRASH.DMP" (local time); a second crash in
// the same minute replaces it. It holds the signal, the thread and the call stack as text.
// The message (where the dump is, or why it could not be saved) is written to standard error
// and, once a message program is set, shown by that program in a window of its own (the
// crashing process can no longer draw one safely).

#include <QString>
#include <QStringList>

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. `dataFolder` is where
// dumps go (created when missing). May be called again to change the folder.
void InstallCrashHandler(const QString& dataFolder);

// The program started after a crash, with `arguments` followed by the message's text, in a
// process of its own that outlives this one. Empty: no window, only standard error.
void SetCrashMessageProgram(const QString& program, const QStringList& arguments);

// Writes the dump for `signalNumber` now (the handler's body; also usable by a thread that
// catches a fatal condition itself) and shows the message. Returns the dump's path, or null
// when it could not be written. Safe to call from a signal handler once InstallCrashHandler
// has run.
const char* WriteCrashDump(int signalNumber);

// The name the dump gets for a crash at the given local time, e.g. "2024-03-07--14-05-CRASH.DMP".
QString CrashDumpFileName(int year, int month, int day, int hour, int minute);

// The message shown after a dump was written to `dumpPath`.
QString CrashMessageText(const QString& dumpPath);
// The message shown when the dump could not be written, for `reason`.
QString CrashNotSavedText(const QString& reason);
