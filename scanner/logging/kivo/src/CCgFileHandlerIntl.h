// What the two file handlers share inside the library.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "scanner/logging/kivo/src/CCgFileHandler.h"
#include "scanner/logging/kivo/src/CxStringBuff.h"
#include "scanner/logging/kivo/src/util/CxStatus.h"

CCgFileHandlerVars* FHVars(CCgObject* handler);
// The name of file n (0 the active one) into out (256 bytes).
bool FHFilePath(const CCgFileHandlerVars* v, int32_t n, char* out);
// Opens without following a link and keeps the descriptor only for a regular file.
CxStatus FHOpenRegular(int* fd, const char* path, int flags, int32_t mode);
// The open file's size into the current size.
void FHReadSize(CCgFileHandlerVars* v);
// Creates the directory and its parents (message 32 on failure).
void FHMakeDirectory(CCgFileHandlerVars* v);
// The UTF-8 text in the file's code set.
bool FHEncode(CCgFileHandlerVars* v, const char* text, CxStringBuff* out);
bool FHWriteAll(CCgFileHandlerVars* v, const char* bytes, size_t length);
bool FHWriteText(CCgFileHandlerVars* v, const char* text);
// Removes the last file and renames file i to i + 1 from the second last down to lowest.
void FHRemoveAndShift(CCgFileHandlerVars* v, int32_t lowest);
