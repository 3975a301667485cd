#include "app/profilewrites.h"

#include "platform/uiservices.h"

bool CommitOrReport(CProfileWriter& writer) {
  if (writer.Commit()) return true;
  AfxMessageBox(5131, MB_ICONERROR, CProfile::StorePath(ProfileScope::User));
  return false;
}
