// The snapshot-backup product's helper: every call says it is not here.
#include "common/unx/fs/pskestrane.h"

#include <cstdio>

#include "common/nls/nlmsg.h"
#include "common/ut/base/rc.h"

namespace {
constexpr unsigned kNotSupportedMsg = 1184;

int notHere() {
  nlfprintf(stderr, kNotSupportedMsg, "BACKUP KESTRANE");
  return RC_NOT_AVAILABLE;
}
}  // namespace

psKestraneHlpr* psKestraneHlpr::instance(int* rc) {
  nlfprintf(stderr, kNotSupportedMsg, "BACKUP KESTRANE");
  if (rc) *rc = -1;
  return nullptr;
}
int psKestraneHlpr::getHubLocations(void*) { return notHere(); }
int psKestraneHlpr::getHubRepositories(void*) { return notHere(); }
int psKestraneHlpr::getKestraneInformation(void*) { return notHere(); }
int psKestraneHlpr::createKvtScripts(void*) { return notHere(); }
int psKestraneHlpr::executeKestraneMountVolume(void*) { return notHere(); }
int psKestraneHlpr::getKestraneCredentials(void*) { return notHere(); }
int psKestraneHlpr::disMountKestraneVolume(void*) { return notHere(); }
int psKestraneHlpr::disMountKestraneVolume(void*, void*) { return notHere(); }
int psKestraneHlpr::getStagingDirectory(void*) { return notHere(); }
