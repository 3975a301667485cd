#pragma once
// The installation values: a few settings that the install step writes into the system scope
// of the profile store (the installation key) and that the program only reads.
//
// They are read into an immutable snapshot on first use and again by LoadInstallSettings;
// any thread may take the snapshot and keep it as long as it likes.

#include <QString>
#include <memory>

struct CInstallValues {
  QString installPath;               // "installpath": the installation folder
  int bPreviewEnterKeyForSave = 0;   // "OnPreviewEnterKeyForSave": Enter in the preview saves the page
  int nDaiLogLevel = 0;              // "usbiflog": driver call log, 0 off, 1 failures, 2+ every call
  int nSheetSizeMargin = 0;          // "sheetsizeMargin": paper-size tolerance, 1..30 mm once read
  int nOpenPrefWithCsvOption = 0;    // "openPrefWithCSVoption"
  int bXdwInitiallyAvailable = 0;    // 1 once the installation key was read
};

// The current snapshot (read from the profile store on first use).
std::shared_ptr<const CInstallValues> InstallValues();

// Reads the installation key again and publishes a new snapshot. When the key is missing the
// snapshot stays as it was (at the first start: no folder, margin 0, all flags 0). A value that
// is missing takes its default (margin 5, the others 0); numbers are read as C's atol reads
// them (leading digits; 0 when there are none).
void LoadInstallSettings();

// The installation folder, its "tools" folder and its "system" folder, which holds the LPR
// client (no trailing '/').
QString GetInstallPath();
QString GetToolsFolder();
QString GetSystemFolder();

// A scan settings document takes "openPrefWithCSVoption" from the user's settings each time it
// opens and keeps it here for the rest of the program.
void SetOpenPrefWithCsvOption(int option);

// The install step: writes "installpath" = `installFolder` and gives every other installation
// value its default where it has none yet (an operator's tuning survives a reinstall). False,
// with the reason in `*error`, when the store cannot be written.
[[nodiscard]] bool WriteInstallValues(const QString& installFolder, QString* error);
