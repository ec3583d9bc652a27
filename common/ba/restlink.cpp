// Restoring hard and symbolic links on the classic road.
#include "common/ba/restlink.h"

#include "common/ba/restroad.h"

// The found argument is optional. It is cleared before the result is fetched, so a caller that
// passes it reads 0 whatever code comes back, and the code itself is handed on from rpNotBuilt
// unchanged.
int createHL(RestorePrivObject_t*, RestoreSpec_t*, uint32_t, const Attrib*, uint32_t*, int* found) {
  if (found) *found = 0;
  return rpNotBuilt("createHL");
}
int SameLink(const RestEntry_t*, const Attrib*, uint32_t) { return 0; }
fileSpec_t* GetDestName(RestEntry_t*) { return nullptr; }
int HardLinkRestore(RestorePrivObject_t*, RestoreSpec_t*, RestEntry_t*, int) { return rpNotBuilt("HardLinkRestore"); }
int RestoreSymLink(RestorePrivObject_t*, RestoreSpec_t*, RestEntry_t*, fileSpec_t*) {
  return rpNotBuilt("RestoreSymLink");
}
int rpCreateSymlink(const char*, const char*, uint32_t, int, size_t) { return rpNotBuilt("rpCreateSymlink"); }
int rpSymlinkErrno(int) { return 115; }
