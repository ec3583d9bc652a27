// Writing restored files.
#include "common/ba/restwrite.h"

#include <cstdlib>
#include <cstring>

#include "common/ba/restroad.h"
#include "common/enc/digest.h"

// Both pointers start null so that the destructor can run on an object that was never filled.
RestoreData_t::RestoreData_t() {
  symTarget = nullptr;
  md5 = nullptr;
}

RestoreData_t::~RestoreData_t() {
  memset(key, 0, sizeof key);
  // symTarget has to come from malloc or a relative such as strdup, and md5 from new, because each
  // is released in the matching way.
  free(symTarget);
  delete md5;
}

// The answer is rpNotBuilt's code and the output arguments keep the caller's values, so check the
// code before reading them.
int rcParseDataHeader(const unsigned char*, size_t, rcDataHeader_t*, size_t*) { return rpNotBuilt("rcParseDataHeader"); }
int rcSetupRestData(RestorePrivObject_t*, RestoreSpec_t*, RestoreData_t*) { return rpNotBuilt("rcSetupRestData"); }
int rcInitDataTransformer(RestorePrivObject_t*, RestoreData_t*, cmExpand_t*, Crypto**, keyRingObject*) {
  return rpNotBuilt("rcInitDataTransformer");
}
int rcWriteFile(RestorePrivObject_t*, RestoreSpec_t*, RestoreData_t*, Crypto*, keyRingObject*, int) {
  return rpNotBuilt("rcWriteFile");
}
int rcOpenForRestore(RestorePrivObject_t*, RestoreSpec_t*, RestoreData_t*, Attrib*, int) {
  return rpNotBuilt("rcOpenForRestore");
}
int rcCreateZeroLengthFile(RestorePrivObject_t*, RestoreSpec_t*, RestoreData_t*) {
  return rpNotBuilt("rcCreateZeroLengthFile");
}
int rcCloseFileHandle(RestorePrivObject_t*, RestoreData_t*) { return rpNotBuilt("rcCloseFileHandle"); }
// rcOpenForRestore opens nothing, so there is no handle to drop.
void rcAbortFileHandle(RestoreData_t*) {}
int rcSetupParentFileSpec(RestoreData_t*) { return rpNotBuilt("rcSetupParentFileSpec"); }
void rcReleaseParentFileSpec(RestoreData_t*) {}
int rcSetupParentFileSpecNoqry(RestoreData_t*, RestorePrivObject_t*, int) {
  return rpNotBuilt("rcSetupParentFileSpecNoqry");
}
// Every directory counts as needed, whatever names and paths are given.
int rcIsDirectoryNeeded(RestoreSpec_t*, fileSpec_t*, fileSpec_t*, const char*, const char*) { return 1; }
int rcCheckSubFileFinalPath(RestorePrivObject_t*, RestoreSpec_t*, RestoreData_t*, fileSpec_t*) {
  return rpNotBuilt("rcCheckSubFileFinalPath");
}
// Neither int result is written, so a caller has to go by the return code alone.
int CheckKeyValidity(RestorePrivObject_t*, RestoreData_t*, Crypto*, keyRingObject*, int*, int*) {
  return rpNotBuilt("CheckKeyValidity");
}
int CheckKeyValidity2(RestorePrivObject_t*, RestoreData_t*, Crypto*, keyRingObject*, int*) {
  return rpNotBuilt("CheckKeyValidity2");
}
