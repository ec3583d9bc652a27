// The file layer's examination of a file space's file system (fioStatFS).
#pragma once

#include <cstdint>

#include "common/unx/fs/psfsinfo.h"  // fioFsIsCaseSensitive
#include "common/unx/fsrec.h"

struct fileSpec_t;

// Fills info for the file system of fspec's file space (GetFSInfo) and stores the
// case sensitivity in fspec; the code of GetFSInfo.
int fioStatFS(fileSpec_t* fspec, fioStatFSInfo* info);

// Loading this layer installs fioStatFS as the file-name object's examination
// (fmInstallStatFS); every program linking the common library links it through this
// symbol.
extern "C" void zorLinkFileSystemExamination();

