// Platform answers of the restore utilities.
#include "common/unx/fs/psrest.h"

#include <cstdint>

#include "common/ut/base/rc.h"

// Answers file questions with fixed results, without touching the file system: mostly 0, and
// RC_NOT_SUPPORTED for the attribute calls. Only the two mount-point queries with a flag and the
// file-size check look at an argument.
int fioGetLegacyAcl(fileSpec_t*, Attrib*) { return 0; }
int fioPathCase(fileSpec_t*) { return 0; }
int fioNameCase(fileSpec_t*) { return 0; }
int fioGetName(fileSpec_t*) { return 0; }
int fioSetFileShortName(fileSpec_t*) { return 0; }
int fioIsUnknownAttribFormat(const Attrib*) { return 0; }
int fioCheckEFSFile(fileSpec_t*) { return 0; }
int fioIsEncrypted(fileSpec_t*) { return 0; }
int fioIsPathVolMountPoint(const char*) { return 0; }
int fioIsPathMSDfsJunction(const char*) { return 0; }
int fioGetDriveLetter(const char*) { return 0; }
int fioUnixNumToName(uint32_t, char*) { return 0; }
int createDfsMountPoint(const char*) { return 0; }
int fioGetNextObj(void*, fileSpec_t**, Attrib*) { return 0; }
// flag may be null; when given it is cleared, so the caller can read it without setting it first.
int getAfsMountPoint(const char*, int* flag) {
  if (flag) *flag = 0;
  return 0;
}
int getDfsMountPoint(const char*, int* flag) {
  if (flag) *flag = 0;
  return 0;
}
// No scan ever starts, so fioObjScanClose has nothing to release.
void* fioObjScanBegin(int, int) { return nullptr; }
void fioObjScanClose(void*) {}
int fioGetObjectAttrib(fileSpec_t*, Attrib*) { return RC_NOT_SUPPORTED; }
int fioSetGroupAttrib(fileSpec_t*, Attrib*) { return RC_NOT_SUPPORTED; }
int fioResetArchiveAttribute(fileSpec_t*) { return RC_NOT_SUPPORTED; }
int fioCheckObjAccess(fileSpec_t*) { return RC_FIO_NOT_DIR; }
int fioIsStagingDirSecure(const char*) { return 1; }
// A size past every file offset cannot be written: the object would be reported
// restored with a wrong size.
int fioIsFilesizeSupported(fileSpec_t*, uint64_t size) { return size > static_cast<uint64_t>(INT64_MAX) ? 0 : 1; }
// The empty text is a string literal: callers can read it without a null check but must not free
// or change it.
const char* fioGetAltName(fileSpec_t*) { return ""; }
int fioSkipOsCompressedFile(fileSpec_t*) { return 0; }
int fioSkipOsEncryptedFile(fileSpec_t*) { return 0; }
