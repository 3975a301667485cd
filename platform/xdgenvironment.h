#pragma once
// The freedesktop base directory variables hold absolute paths; a relative value is invalid and
// is to be ignored. Qt takes such a value relative to the current folder, so this program would
// put its data, settings and desktop files wherever it was started from.

// Removes from this process's environment every XDG base directory variable whose value is a
// relative path (XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME,
// XDG_RUNTIME_DIR), and the relative entries of the lists XDG_DATA_DIRS and XDG_CONFIG_DIRS
// (the variable goes when none is left), so that the defaults apply. Call it at the start of
// main, before any other thread runs and before anything asks for a standard location.
void IgnoreRelativeXdgVariables();
