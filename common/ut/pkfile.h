// Process-level file helpers: open, remove, rename and copy files by narrow or wide
// path names.  Wide names are converted to the local multibyte code set first; a
// name that does not fit its conversion buffer fails with errno ENAMETOOLONG.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "common/ut/base/rc.h"

// Longest converted wide path: pkFopen and pkRemove, pkRename, pkBinCopyFile.
constexpr size_t PK_OPEN_PATH_MAX = 1024;
constexpr size_t PK_RENAME_PATH_MAX = 255;
constexpr size_t PK_COPY_PATH_MAX = 1279;
// Largest piece pkBinCopyFile moves at a time.
constexpr uint64_t PK_COPY_CHUNK_MAX = 65536;

// The opened stream or null.
FILE* pkFopen(const char* path, const char* mode);
FILE* pkFopen(const wchar_t* path, const char* mode);
FILE* pkFopen(const wchar_t* path, const wchar_t* mode);
// 0 when removed / renamed, non-zero otherwise.
unsigned char pkRemove(const char* path);
unsigned char pkRemove(const wchar_t* path);
unsigned char pkRename(const char* oldPath, const char* newPath);
unsigned char pkRename(const wchar_t* oldPath, const wchar_t* newPath);
// Text copy line by line: 1 when copied, 0 when either file cannot be opened or a
// read, write or flush fails.
int pkCopyFile(const char* source, const char* target);
int pkCopyFile(const wchar_t* source, const wchar_t* target);
// Binary copy in pieces of at most chunkLimit bytes (65,536 at most; 0 means the
// most): 0, or one of the PK_RC_ codes.  The source is opened for update, so it must
// be writable as well as readable.  RC_NO_MEMORY when no copy buffer can be had.
int pkBinCopyFile(const char* source, const char* target, uint64_t chunkLimit);
int pkBinCopyFile(const wchar_t* source, const wchar_t* target, uint64_t chunkLimit);
// Locating files is not supported on this platform: 0 (and *count = 0).
int pkLocateFile(const char* a, const char* b, const char* c, const char* d, int* count);
