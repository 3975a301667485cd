#pragma once
// The result protocol between velmora and the programs that start it (the start-up check and
// the image canvas). velmora's results run from -4 to 1500, wider than a process exit status:
// velmora prints its whole result in the line "nRetCode=%d" and exits with the low eight bits of
// it; callers take the result from that line through VelmoraResultFromRun. The encoding of the
// skew angle and its decoding live here too, so both sides keep one rule.

#include <QByteArray>
#include <optional>

// velmora's results besides the encoded angles.
enum : int {
  kVelmoraFrameworkFailed = -4,  // the program could not start its framework
  kVelmoraFailed = -3,           // the command's work failed
  kVelmoraBadArguments = -2,     // too few arguments, a level outside 1..30, an unknown command, or an
                                 // image name that is no valid UTF-8 (it could not be written back)
  kVelmoraNoFileAccess = -1,     // the image is missing or not both readable and writable
  kVelmoraOk = 0,                // TEST or DESPECK succeeded; for DESKEW: no skew
};

// The result of DESKEW for an angle in degrees: 1000 + 100 x angle, rounded, for angles whose
// size lies strictly between 1/16 and 5 degrees (codes 500 to 1500); other angles give the
// angle itself rounded toward zero after adding 0.5 (so small angles give 0).
int EncodeDeskewAngle(double degrees);

// The angle in degrees that a DESKEW result stands for. Only codes 500 to 1500 carry an angle;
// every other code (no skew, an error, an angle of 5 degrees or more) gives nullopt.
std::optional<double> DecodeDeskewAngle(int code);

// The line velmora ends every run with (without its line feed).
QByteArray VelmoraResultLine(int result);

// The process exit status velmora ends with for `result`: its low eight bits.
int VelmoraExitStatus(int result);

// The result of one velmora run from what it printed and how it ended: the last
// "nRetCode=%d" line of `standardOutput`; without one, the exit status read as a signed byte
// (so -4..-1 survive); kVelmoraFailed when there is neither (the program crashed or was killed).
int VelmoraResultFromRun(const QByteArray& standardOutput, std::optional<int> exitStatus);
