#pragma once
// Profile writes of the settings commands: one pass per command, a failure told to the operator
// (CommitOrReport, platform/profile.h).

#include <QString>

#include "platform/profile.h"

inline const QString kSettingsSection = QStringLiteral("Settings");
