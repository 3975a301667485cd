#pragma once
// The program's string table: message, status and label texts keyed by numeric id.
// Texts live in resources/strings/*.tsv ("id<TAB>text", with \n, \t and \\ escapes).

#include <QString>

// Returns the text of `id`, or an empty string when the table has no such id.
QString LoadStringRes(int id);

// True when the table holds `id`.
bool HasStringRes(int id);

// The text of `id` with "%1" replaced by `arg1` (all occurrences).
QString FormatStringRes(int id, const QString& arg1);
