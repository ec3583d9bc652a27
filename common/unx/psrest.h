// Answers of this platform to file questions only other platforms serve.
#pragma once

#include <cstdint>

struct Attrib;
struct fileSpec_t;

int fioGetLegacyAcl(fileSpec_t* spec, Attrib* attrib);
int fioPathCase(fileSpec_t* spec);
int fioNameCase(fileSpec_t* spec);
int fioGetName(fileSpec_t* spec);
int fioSetFileShortName(fileSpec_t* spec);
int fioIsUnknownAttribFormat(const Attrib* attrib);
int fioCheckEFSFile(fileSpec_t* spec);
int fioIsEncrypted(fileSpec_t* spec);
int fioIsPathVolMountPoint(const char* path);
int fioIsPathMSDfsJunction(const char* path);
int fioGetDriveLetter(const char* path);
int fioUnixNumToName(uint32_t id, char* out);
int createDfsMountPoint(const char* path);
int fioGetNextObj(void* scan);
int getAfsMountPoint(const char* path, int* flag);
int getDfsMountPoint(const char* path, int* flag);
void* fioObjScanBegin(fileSpec_t* spec);
void fioObjScanClose(void* scan);
int fioGetObjectAttrib(fileSpec_t* spec, Attrib* attrib);     // 906
int fioSetGroupAttrib(fileSpec_t* spec, Attrib* attrib);      // 906
int fioResetArchiveAttribute(fileSpec_t* spec);               // 906
int fioCheckObjAccess(fileSpec_t* spec);                      // 126
int fioIsStagingDirSecure(const char* path);                  // 1
int fioIsFilesizeSupported(fileSpec_t* spec, uint64_t size);  // 1
const char* fioGetAltName(fileSpec_t* spec);                  // ""
int fioSkipOsCompressedFile(fileSpec_t* spec);                // 0
int fioSkipOsEncryptedFile(fileSpec_t* spec);                 // 0
