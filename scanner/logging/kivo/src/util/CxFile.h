// Characters, open files, file names, paths and list growth of the logging library.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "scanner/logging/kivo/src/util/CxStatus.h"

int CxIsASCIIDigit(int byte);
int CxIsLocalDigit(int byte);
int CxIsASCIIAlpha(int byte);
// EBCDIC to ASCII in place: the text is ASCII here already; returns the length.
size_t CxETOA(char* text, size_t length);

struct CxFileInfo {
  int64_t size;
  int64_t changed;
  int64_t modified;
  int64_t accessed;
};

// The name is localised; created files get 0600 (CxFileOpenMode: the given mode).
CxStatus CxFileOpen(int* descriptor, const char* name, int flags);
CxStatus CxFileOpenMode(int* descriptor, const char* name, int flags, int mode);
// count receives the bytes moved, or -1.
CxStatus CxFileRead(int* descriptor, void* buffer, int32_t length, int32_t* count);
CxStatus CxFileWrite(int* descriptor, const void* buffer, int32_t length, int32_t* count);
// The low 32 bits of the offset reach the system.
CxStatus CxFileSeek(int* descriptor, int64_t offset, int whence);
// To 0 bytes, checked by reading the size back.
CxStatus CxFileTrunc(int* descriptor);
CxStatus CxFileGetSize(int* descriptor, int64_t* size);
CxStatus CxFileFlush(int* descriptor);
// Always leaves -1.
CxStatus CxFileClose(int* descriptor);

// Copies with "\" turned into "/"; 0 for a null argument, size 0 or a name that does not
// fit with its terminator.
int CxFileNameLocalize(const char* name, char* buffer, size_t size);
int CxFileNameGetNative(const char* name, char* buffer, size_t size);
CxStatus CxFileNameGetSize(const char* name, int64_t* size);
CxStatus CxFileNameGetInfo(CxFileInfo* info, const char* name);
CxStatus CxFileNameRemove(const char* name);
CxStatus CxFileNameRename(const char* from, const char* to);

struct CxFilePath {
  char text[256];
  int32_t length;     // -1 when not set
  int32_t separator;  // index of the last "/", -1 when none
};

// 1 when the text ended within 255 characters.
int CxInitFilePath(CxFilePath* path, const char* text);
// 0 for a directory, 20 for anything else that exists, errno, or 22.
int CxFilePathIsDir(const CxFilePath* path);
int CxFilePathExists(const CxFilePath* path);
// 1 with the parent filled; 0 when there is none.
int CxFilePathParent(const CxFilePath* path, CxFilePath* parent);
// 0 when the directory exists or was made, else an error number.
int CxFilePathMkdirs(const CxFilePath* path, int mode);

// 1 when the array holds needed elements (16, then 32, 64, ... above needed).
int CxListEnsureCapacity(void** array, int32_t* capacity, int32_t* count, int32_t needed, size_t elementSize);
void CxListDiscard(void** array, int32_t* capacity, int32_t* count);
