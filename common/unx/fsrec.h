// Description of one file system (fioStatFSInfo), which the platform fills, and the
// basic-type numbers.
#pragma once

#include <cstdint>

// Basic file-system types sent to the server with the file space.
enum : uint32_t {
  FS_BASIC_NONE = 0,
  FS_BASIC_NFS = 2,
  FS_BASIC_CDROM = 5,
  FS_BASIC_UFS = 31,
  FS_BASIC_VXFS = 32,
  FS_BASIC_PCFS = 33,
  FS_BASIC_TMPFS = 34,
  FS_BASIC_UDFS = 43,
  FS_BASIC_QFS = 46,
  FS_BASIC_ZFS = 59,
  FS_BASIC_UNKNOWN = 0xFFFF
};

enum : unsigned { FSINFO_NAME_LEN = 1025, FSINFO_TYPE_LEN = 33 };

// Cleared by the caller before it is filled; fields this platform never sets stay 0.
struct fioStatFSInfo {
  char dirDelimiter;              // '/'
  uint16_t codeSetType;           // 0
  uint64_t fsCapacity;            // total bytes
  uint64_t fsOccupancy;           // used bytes
  double capacityKB;              // capacity / 1024 + 0.5
  uint32_t blockSize;             // fragment size (512 for a raw volume)
  uint32_t fsPercntUsed;
  char driveLetter;               // 0
  uint32_t hasOwnName;            // 1 for real file systems and raw volumes
  uint32_t volumeKnown;           // 1 for real file systems and raw volumes
  uint32_t driveLetterKnown;      // 0
  uint32_t Remote;                // 1 for NFS
  uint32_t Removable;             // 1 for CD-ROM
  char volumeLabel[FSINFO_NAME_LEN];
  char fsName[FSINFO_NAME_LEN];   // the path asked for
  char fsTypeName[FSINFO_TYPE_LEN];
  char mountPath[FSINFO_NAME_LEN];
  uint64_t inode;                 // of the mount point
  uint64_t devId;                 // of the mount point
  uint32_t basicType;
  uint32_t automounted;
  uint32_t belowAutomount;
  uint32_t platformWord1;         // 0
  uint32_t isVmp;
  uint32_t noDevIdCheck;
  uint32_t platformWord2;         // 0
  char driveLetter2;              // other platforms only
  uint32_t platformWord3;         // 0
  uint32_t clusterVolume;         // 0
  uint32_t bIsFSCaseSensitive;    // 1
  uint32_t fsIsMSDfs;             // distributed-file-system volume: 0 on this platform
};
