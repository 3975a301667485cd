#pragma once
// Profile writes of the settings commands: one pass per command, a failure told to the operator.

#include <QString>

#include "platform/profile.h"

inline const QString kSettingsSection = QStringLiteral("Settings");

// Commits `writer`; when the store cannot be written, tells the operator (message 5131 with
// the store's path) and returns false.
bool CommitOrReport(CProfileWriter& writer);
