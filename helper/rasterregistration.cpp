#include "helper/rasterregistration.h"

#include "platform/profile.h"

#include <QDir>
#include "platform/rastercontrol.h"

QString RasterControlClassId() { return QString::fromLatin1(vlm::kVelmoraBasicClsidText); }

QString RasterRegistrationSection() {
  return QStringLiteral("CLSID/%1/InprocServer32").arg(RasterControlClassId());
}

bool WriteRasterRegistration(const QString& libraryPath, const QString& threadingModel) {
  const QString section = RasterRegistrationSection();
  return CProfile::WriteString(ProfileScope::System, section, QLatin1String(kRegistrationServerValue), libraryPath) &&
         CProfile::WriteString(ProfileScope::System, section, QLatin1String(kRegistrationThreadingModelValue),
                               threadingModel);
}

std::optional<CRasterRegistration> ReadRasterRegistration() {
  const QString section = RasterRegistrationSection();
  CRasterRegistration reg;
  reg.libraryPath = CProfile::GetString(ProfileScope::System, section, QLatin1String(kRegistrationServerValue));
  if (reg.libraryPath.isEmpty()) return std::nullopt;
  const QString model = QLatin1String(kRegistrationThreadingModelValue);
  if (CProfile::HasValue(ProfileScope::System, section, model))
    reg.threadingModel = CProfile::GetString(ProfileScope::System, section, model);
  return reg;
}

bool DeleteRasterRegistration() {
  return CProfile::DeleteSection(ProfileScope::System, QStringLiteral("CLSID/%1").arg(RasterControlClassId()));
}

QString RasterControlLibraryPath(const QString& installFolder) {
  return QDir(installFolder).filePath(QStringLiteral("vlm/velmorabasic.so"));
}

bool RegisterRasterControl(const QString& installFolder, QString* error) {
  if (WriteRasterRegistration(RasterControlLibraryPath(installFolder))) return true;
  if (error) *error = QStringLiteral("cannot write %1").arg(CProfile::StorePath(ProfileScope::System));
  return false;
}
