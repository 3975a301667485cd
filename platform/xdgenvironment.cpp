#include "platform/xdgenvironment.h"

#include <cstdlib>
#include <string>

namespace {

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

}  // namespace

void IgnoreRelativeXdgVariables() {
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    if (value && !IsAbsolute(value)) ::unsetenv(name);
  }
  for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
    const char* value = std::getenv(name);
    if (!value) continue;
    const std::string list = value;
    std::string kept;
    for (std::string::size_type start = 0; start <= list.size();) {
      std::string::size_type end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      const std::string entry = list.substr(start, end - start);
      if (IsAbsolute(entry)) kept += (kept.empty() ? "" : ":") + entry;
      start = end + 1;
    }
    if (kept == list) continue;
    if (kept.empty()) ::unsetenv(name);
    else ::setenv(name, kept.c_str(), 1);
  }
}
