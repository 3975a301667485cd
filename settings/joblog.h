#pragma once
// The two plain-text job logs of the log folder, in code page 932 with CR LF line ends.
//
//   joblog1.log  "YYYY/MM/DD hh:mm:ss  text"; once it is over 8192 bytes the next line first
//                moves it to joblog2.log (replacing the older part) and starts a new one
//   csvjob.log   "YYYY-MM-DD hh:mm:ss<TAB>text"; never rotated
//
// Several threads (and the command-line modes of a second process) write them: each line is
// written whole under one lock, so no line is lost to a collision or mixed with another.
// A line that cannot be written at all is dropped without a message, except that a job log
// whose fresh part cannot be created after a roll-over shows message 1026.

#include <QString>

constexpr qint64 kJobLogRollOverBytes = 8192;

void WriteJobLog(const QString& text);
void WriteCsvJobLog(const QString& text);
