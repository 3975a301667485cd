#pragma once
// The form views a scan settings document's child frame shows, made by the factory the shell
// installs, and the hooks of the CSV linkage views into the shell.

class CPellaro6App;

void InstallFormViews(CPellaro6App& app);
// Removes what InstallFormViews installed.
void UninstallFormViews();
