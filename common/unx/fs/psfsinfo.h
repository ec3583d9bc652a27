// File-system information of a path, and the host's file-system type table.
#pragma once

#include <cstdint>

#include "common/ut/base/rc.h"

struct fioStatFSInfo;
struct fileSpec_t;

// The one host type table: a host file-system type name ("ext4", "nfs4", "overlay")
// or the client's own name ("ufs") -> the client type the mount table and GetFSInfo
// classify ("ufs", "zfs", "tmpfs", "pcfs", "udfs", "hsfs", "nfs", "autofs", "lofs",
// "proc" ...).  A name the table does not know comes back unchanged; null gives "".
const char* psFsClientType(const char* hostType);
// statfs f_type -> client type name, or null when the table does not know it.
const char* psFsTypeFromMagic(long long magic);

// Client type name -> type name, basic type, remote, removable of GetFSInfo.
struct psFsClass_t {
  const char* typeName;  // "UFS", "NFS", ... "UNKNOWN"
  uint32_t basicType;
  uint32_t remote;
  uint32_t removable;
};
psFsClass_t psFsClassify(const char* clientType);

// Fills info (cleared by the caller) for path: 0, 104 for an empty path, or the
// translated system error.
int GetFSInfo(const char* path, fioStatFSInfo* info);

// 196 when the object must never be backed up, else 0.  fsName is the object's file
// space (may be null: the mount table decides).
int psGetFileAccessName(const char* fsName, const char* fullName);
// As psGetFileAccessName with the file space of fspec.
int psGetFileAccess(fileSpec_t* fspec, const char* fullName);

// Whether path may be backed up as an image: 0, 124, 131 or 3007.  fspec unused here.
int psIsValidLVPath(const char* path, fileSpec_t* fspec);
// Raw-volume description: 0 or -1.
int GetLVAttrib(const char* device, fioStatFSInfo* info);
// The raw device of a volume path (Solaris "dsk" names get "rdsk"; a Linux block
// device is its own raw device) into out (outSize bytes): 0, or -1.
int psRawDeviceName(const char* device, char* out, unsigned outSize);
// 1 when device is whole itself or one of its partitions or slices, else 0.
int psDeviceHoldsDevice(const char* whole, const char* device);
// 1 when the file-system table lists device, 0 when not, -1 when it cannot be read.
int psFsTabHasDevice(const char* device);

int psIsFsSubvolume(const char* path);  // 0
// A restored file's tag byte, mode and tag words: 0, no effect here.
int setExtendedAttributes(const char* path, uint8_t tagByte, uint32_t mode, uint16_t tagWord1, uint16_t tagWord2);

// 1: every file system of this platform is case sensitive.
int fioFsIsCaseSensitive(uint32_t basicType);
