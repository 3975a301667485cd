#include "helper/velmoraprogram.h"

#include "helper/contdlg.h"
#include "helper/tessalinemodule.h"
#include "helper/velmoraresult.h"
#include "platform/filesystemname.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void PrintLine(const char* format, const std::string& text) {
  std::printf(format, text.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

void PrintLine(const char* format, int value) {
  std::printf(format, value);
  std::printf("\n");
  std::fflush(stdout);
}

int Deskew(const std::string& path, CContDlg* host) {
  try {
    CTessalineModule module(path, host);
    // A control that cannot be created or an estimation that cannot run is a failure, never
    // "no skew": the caller would otherwise keep a crooked page without a word.
    if (!module.IsInitialized()) return kVelmoraFailed;
    const std::optional<double> angle = module.EstimateDeskewAngle();
    return angle ? EncodeDeskewAngle(*angle) : kVelmoraFailed;
  } catch (...) {
    return kVelmoraFailed;
  }
}

int Despeckle(const std::string& path, int level, CContDlg* host) {
  try {
    CTessalineModule module(path, host);
    return module.DespeckelManual(level) == 1 ? kVelmoraOk : kVelmoraFailed;
  } catch (...) {
    return kVelmoraFailed;
  }
}

int Test(const std::string& path, CContDlg* host) {
  try {
    CTessalineModule module(path, host);
    return module.IsInitialized() ? kVelmoraOk : kVelmoraFailed;
  } catch (...) {
    return kVelmoraFailed;
  }
}

}  // namespace

int RunVelmora(int argc, char** argv, bool frameworkStarted) {
  int nRetCode = kVelmoraBadArguments;
  const int args = argc - 1;
  if (!frameworkStarted) {
    std::fprintf(stderr, "Fatal Error: MFC initialization failed\n");
    nRetCode = kVelmoraFrameworkFailed;
  } else if (args >= 2 && !NameFromFileSystem(argv[1])) {
    // The page is read under these bytes, but its result would be written under their text,
    // another name: such a name is refused before anything is done.
    ReportUncarriedName("velmora", argv[1]);
  } else if (args >= 2) {
    const std::string path = argv[1];
    std::string command = argv[2];
    for (char& c : command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int level = 0;
    if (args == 3) {
      const long value = std::strtol(argv[3], nullptr, 10);
      if (value < 1 || value > 30) return kVelmoraBadArguments;  // refused before anything is printed
      level = static_cast<int>(value);
    }
    // Only a regular file is a page: opening a FIFO or a device would wait for a writer that
    // may never come.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK | W_OK) != 0) {
      nRetCode = kVelmoraNoFileAccess;
    } else {
      CContDlg host;
      if (command == "DESKEW") {
        PrintLine("velmora.Deskew begin %s", path);
        nRetCode = Deskew(path, &host);
        PrintLine("velmora.Deskew end %d", nRetCode);
      } else if (command == "DESPECK") {
        PrintLine("velmora.Despeckle begin %s", path);
        nRetCode = Despeckle(path, level, &host);
        PrintLine("velmora.Despeckle end %d", nRetCode);
      } else if (command == "TEST") {
        PrintLine("velmora.Test begin %s", path);
        nRetCode = Test(path, &host);
        PrintLine("velmora.Test end %d", nRetCode);
      } else {
        std::fprintf(stderr, "velmora: unknown command %s\n", argv[2]);
      }
      host.DestroyWindow();
    }
  } else {
    std::fprintf(stderr, "usage: velmora image-path TEST|DESKEW|DESPECK [level 1-30]\n");
  }
  std::printf("%s\n", VelmoraResultLine(nRetCode).constData());
  std::fflush(stdout);
  return nRetCode;
}
