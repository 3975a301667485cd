#include "helper/velmoraresult.h"

#include <QList>

#include <cmath>

namespace {
// The bounds sit a hair above 1/16 and 5 degrees; they are compared as these exact doubles.
constexpr double kSmallestEncoded = 0.06250000106614;
constexpr double kLargestEncoded = 5.0000000852911;
constexpr int kLowestAngleCode = 500;
constexpr int kHighestAngleCode = 1500;
const QByteArray kResultPrefix = QByteArrayLiteral("nRetCode=");
}  // namespace

int EncodeDeskewAngle(double degrees) {
  if (!std::isfinite(degrees) || std::fabs(degrees) > 1e6) return 0;
  double a = degrees;
  if (std::fabs(a) > kSmallestEncoded && std::fabs(a) < kLargestEncoded) a = a * 100 + 1000;
  return static_cast<int>(a + 0.5);  // truncation toward zero
}

std::optional<double> DecodeDeskewAngle(int code) {
  if (code < kLowestAngleCode || code > kHighestAngleCode) return std::nullopt;
  return (code - 1000) / 100.0;
}

QByteArray VelmoraResultLine(int result) { return kResultPrefix + QByteArray::number(result); }

int VelmoraExitStatus(int result) { return result & 0xFF; }

int VelmoraResultFromRun(const QByteArray& standardOutput, std::optional<int> exitStatus) {
  const QList<QByteArray> lines = standardOutput.split('\n');
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    const QByteArray line = it->trimmed();
    if (!line.startsWith(kResultPrefix)) continue;
    bool ok = false;
    const int value = line.mid(kResultPrefix.size()).toInt(&ok);
    if (ok) return value;
  }
  if (!exitStatus) return kVelmoraFailed;
  const int status = *exitStatus & 0xFF;
  return status > 127 ? status - 256 : status;
}
