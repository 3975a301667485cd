#pragma once
// The body of the helper program velmora: one command (TEST, DESKEW or DESPECK) on one image,
// the begin and end lines around it, and "nRetCode=%d" at the end. See velmoraresult.h for the
// results and how callers read them.

// Runs velmora with the program's arguments (argv[0] is the program) and returns its result
// (-4 .. 1500). `frameworkStarted` is false when the program's framework could not start. An
// image name that cannot be carried as text is refused with a message on standard error.
int RunVelmora(int argc, char** argv, bool frameworkStarted);
