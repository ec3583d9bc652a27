// Answers of this platform to file questions only other platforms serve.
#pragma once

#include <cstdint>

struct Attrib;
struct fileSpec_t;

int fioGetLegacyAcl(fileSpec_t* fspec, Attrib* attrib);
int fioPathCase(fileSpec_t* fspec);
int fioNameCase(fileSpec_t* fspec);
int fioGetName(fileSpec_t* fspec);
int fioSetFileShortName(fileSpec_t* fspec);
int fioIsUnknownAttribFormat(const Attrib* attrib);
int fioCheckEFSFile(fileSpec_t* fspec);
int fioIsEncrypted(fileSpec_t* fspec);
int fioIsPathVolMountPoint(const char* path);
int fioIsPathMSDfsJunction(const char* path);
int fioGetDriveLetter(const char* path);
int fioUnixNumToName(uint32_t id, char* out);
int createDfsMountPoint(const char* path);
// The next object of a scan: 0 with *object set (this platform's scans give none).
int fioGetNextObj(void* scan, fileSpec_t** object, Attrib* attrib);
int getAfsMountPoint(const char* path, int* flag);
int getDfsMountPoint(const char* path, int* flag);
// A scan of the objects of a type; null when none starts (always here).
void* fioObjScanBegin(int type, int flags);
void fioObjScanClose(void* scan);
int fioGetObjectAttrib(fileSpec_t* fspec, Attrib* attrib);     // 906
int fioSetGroupAttrib(fileSpec_t* fspec, Attrib* attrib);      // 906
int fioResetArchiveAttribute(fileSpec_t* fspec);               // 906
int fioCheckObjAccess(fileSpec_t* fspec);                      // 126
int fioIsStagingDirSecure(const char* path);                  // 1
// 1 when a file of size bytes can be held: every file system here holds any size a
// file offset reaches; else 0.
int fioIsFilesizeSupported(fileSpec_t* fspec, uint64_t size);
const char* fioGetAltName(fileSpec_t* fspec);                  // ""
int fioSkipOsCompressedFile(fileSpec_t* fspec);                // 0
int fioSkipOsEncryptedFile(fileSpec_t* fspec);                 // 0
