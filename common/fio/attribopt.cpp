// The options of the attribute layer; apart from it so that the option store, which sets
// them, links no file-system or ACL code.
#include "common/fio/attrib.h"

#include <mutex>

namespace {
std::mutex gOptMutex;
fioAttribOptions gOpts{};
}  // namespace

void fioSetAttribOptions(const fioAttribOptions* opts) {
  std::lock_guard<std::mutex> g(gOptMutex);
  gOpts = opts ? *opts : fioAttribOptions{};
}

fioAttribOptions fioGetAttribOptions() {
  std::lock_guard<std::mutex> g(gOptMutex);
  return gOpts;
}
