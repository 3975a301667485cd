#pragma once
// Names of the driver library's result and sense codes, as the driver call log and the
// unknown-error box show them.

#include <QString>
#include <cstdint>

// "DAI_OK", "DAI_ERR_IIT_LOCKED", ...; an unknown result as "%08X".
QString GetDaiResultName(uint32_t result);

// Name of a sense code as daiGetIITLastError reports it; an unknown code as "%08X".
QString GetDaiSenseCodeName(uint32_t sense);

// Only device errors above DAI_ERR_IIT_NOTREADY carry a sense code worth naming.
inline bool DaiResultHasSense(uint32_t result) { return result > 0x01000000u; }
