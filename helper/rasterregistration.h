#pragma once
// The registration of the raster-processing control: an entry under the control's class id in
// the system scope of the profile store that names the control's library and its threading
// model. The install step writes it, velmora creates the control through it, and the start-up
// check requires it.

#include <QString>
#include <optional>

// The class id of the raster control, as the registration spells it.
QString RasterControlClassId();

// The profile section of the registration (system scope).
QString RasterRegistrationSection();

// The value names inside that section: the library's path and the threading model.
inline constexpr const char* kRegistrationServerValue = "Default";
inline constexpr const char* kRegistrationThreadingModelValue = "ThreadingModel";

struct CRasterRegistration {
  QString libraryPath;
  // The threading model as stored; nullopt when the value is missing. An empty value is
  // still a value: the start-up check asks only whether it is there.
  std::optional<QString> threadingModel;
};

// Writes the registration; false when the profile store could not be written.
[[nodiscard]] bool WriteRasterRegistration(const QString& libraryPath, const QString& threadingModel = QStringLiteral("Apartment"));

// The registration, or nullopt when it names no library.
std::optional<CRasterRegistration> ReadRasterRegistration();

// Removes the registration.
[[nodiscard]] bool DeleteRasterRegistration();

// Where an installation keeps the control's library: its "vlm" folder.
QString RasterControlLibraryPath(const QString& installFolder);

// The install step: registers the library of the installation in `installFolder` with the
// threading model "Apartment". False, with the reason in `*error`, when the store cannot be
// written.
[[nodiscard]] bool RegisterRasterControl(const QString& installFolder, QString* error);
