// The image plug-in's volume layer on Linux: volume attributes, preparing a volume for
// reading or writing, its I/O, and the look-ups in the mount and file-system tables.
// A block device is its own raw device; a regular file can stand for a volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/zorapitypes.h"
#include "common/diskmap/diskmap.h"

struct ImgObjInfo;

enum : int { LV_NAME_LEN = 1025, LV_DEVDATA_LEN = 40, LV_TYPENAME_LEN = 32 };

// File-system type codes of the stored image.
enum : int32_t {
  LV_FS_UNKNOWN = -1,
  LV_FS_RAW = 0,
  LV_FS_UFS = 31,
  LV_FS_VXFS = 32,
  LV_FS_UDFS = 43,
};

struct lvAttrib {
  char devName[LV_NAME_LEN];
  char fsName[LV_NAME_LEN];
  int32_t restoreToFile;
  uint8_t devData[LV_DEVDATA_LEN];
  dsStruct64_t size;
  int32_t accessMode;  // 1 mounted read-only
  int32_t fsType;
  uint32_t volValues[4];
  int32_t raw;
  DmUsedBlkList* usedBlocks;
  uint32_t extentCount;  // physical extents mapped for the used blocks
  int32_t snapshot;
  char subType;
  // The mount's own type and options, kept to mount it again.
  char fsTypeName[LV_TYPENAME_LEN];
  int32_t mounted;  // 1 while the file system is mounted
};

// Open flags of ImgFileHandle.
enum : int32_t { IMG_OPEN_READ = 0, IMG_OPEN_RDWR = 2, IMG_OPEN_CREATE = 258 };

struct ImgFileHandle {
  int32_t openFlags;
  int32_t fd;  // -1 when not open
  uint8_t extra[16];
};

void psInitFileHandle(ImgFileHandle* h);

// The paths the layer reads; a test points them at a fixture root.
struct psVolumePaths {
  std::string mounts = "/proc/self/mounts";
  std::string fstab = "/etc/fstab";
  std::string mdCf = "/etc/lvm/md.cf";
  std::string mdCfOld = "/etc/opt/SUNWmd/md.cf";
  std::string root;  // prefix of the device directories scanned; empty: the host's
};
psVolumePaths& psPaths();

// One line of a mount or file-system table.
struct psMountEntry {
  std::string special, dir, type, opts;
};
// Reads a table through getmntent_r; -1 when it cannot be opened.
int psReadMountTable(const std::string& path, std::vector<psMountEntry>* out);
// The same over text (used by the table readers' checks).
int psParseMountTable(const char* data, size_t len, std::vector<psMountEntry>* out);
// True when opts (comma-separated) holds "ro".
bool psHasReadOnlyOption(const std::string& opts);
// The stored type code of a type text: ufs 31, vxfs 32, udf/udfs 43, else -1.
int32_t psFsTypeCode(const std::string& type);
// The Linux type name for a stored code, or the recorded name for -1.
const char* psLinuxFsType(int32_t code, const char* recorded);

// Errno by name to a plug-in code; text names the failed step in the trace.  In a
// namespace of its own: the client's TransErrno takes the same arguments and gives client
// codes, and a program may hold both.
namespace img {
int16_t TransErrno(int err, const char* text);
}  // namespace img

// Size of a volume: BLKGETSIZE64 for a block device, the size of a regular file.  With
// raw 0 a name holding "dsk" is sized through its raw twin ("r" before "dsk").
int16_t psDeviceSize(const char* device, int raw, dsStruct64_t* size);
int16_t psGetRawName(const char* device, char* rawName);
// The device of a mount point, from the mount table and then the file-system table.
int16_t psFsName2DevName(const char* fsName, char* device);
// The mount point of a device from the file-system table; 4158 when it lists none.
int16_t psDevName2FsName(const char* device, char* fsName);
// The mount point of a device in the mount table; 4158 when it is not mounted.
int16_t psMountedAt(const char* device, char* fsName);
int16_t psMount(const char* device, const char* mountPoint, int flags, int32_t fsType, const char* typeName);
int16_t psUnmount(const lvAttrib* attr);
// Remounts a mounted file system read-only (1) or read-write (0) in place.
int16_t psRemount(const lvAttrib* attr, int readOnly);

// The name a snapshot is taken of, into name (LV_NAME_LEN bytes): the volume itself for a
// raw volume, else the device of the file system mounted or listed at volume (name is
// left as it was when neither table knows it).  4169 for a missing argument or when no
// name results.
int16_t psGetVolNameToSnapshot(const char* volume, char* name, const lvAttrib* attr);
// The file-space information of an image file space: "DISK_DUMP????", 13 bytes.
void psinitFSAttrib(kvtFSAttr* attr);
// Reads what this platform keeps of an image information record older than the common
// form; nothing on this platform, info stays as given.  Always 0.
int16_t psGetImgObjInfo(ImgObjInfo* info, const uint8_t* bytes, size_t length);

int16_t psGetLvAttrib(const char* device, lvAttrib* attr);
int16_t psGetFsAttrib(const char* mountPoint, const char* device, lvAttrib* attr);
int16_t psSetLvAttrib(lvAttrib* attr, int mode);

// The backup's volume: a raw volume (from the device tables when asked) or the device of
// a mounted or listed file system.
int16_t psGetVolAttr(const char* volume, int rawFlag, int buildTables, lvAttrib* attr);
// The restore's destination: a mount point, or a device ("/dev/...") that no file system
// of the tables or of the mount table holds; 4185 when it does not suit the source.
// With buildTables the device tables are built first (4169 when they cannot be).
int16_t psGetVolAttrRcv(const char* destination, const lvAttrib* source, lvAttrib* dest, int buildTables);

int16_t psOpen(const char* path, ImgFileHandle* h, int readFlag, int shareFlag);
// One read of up to size bytes: the count, or -1 with errno.
long psRead(int flag, const char* volume, int fd, uint8_t* buffer, uint32_t size);
int16_t psClose(ImgFileHandle* h);
// Reads up to *size bytes: 4123 with the count, 4129 at the end, 4161 on failure.
int16_t psGetBuffer(int flag, const char* volume, ImgFileHandle* h, uint8_t* buffer, uint32_t* size);
// Writes all length bytes: 0, 4175 without space, 4162 otherwise.
int16_t psPutBuffer(ImgFileHandle* h, const uint8_t* data, uint32_t length);
int16_t psSetFilePtr(ImgFileHandle* h, int64_t offset, int method);
int16_t psGetFilePtr(ImgFileHandle* h, int64_t* position);
void* psAlignedMalloc(size_t size);
void psAlignedFree(void* block, size_t size);

int16_t psInitForSend(ImgFileHandle* h, int isStatic, lvAttrib* attr);
int16_t psTerminateSend(ImgFileHandle* h, lvAttrib* attr, int isStatic);
int16_t psInitForRcv(ImgFileHandle* h, lvAttrib* source, lvAttrib* dest, int force);
int16_t psTerminateRcv(ImgFileHandle* h, lvAttrib* dest);

// This platform's answers to the snapshot questions: no volume can be snapshotted here,
// so no old-block files are sent and no status thread runs.  Tests of the snapshot path change them in-process.
struct psPlatformAnswers {
  bool snapshotSupported = false;
  bool needObf = false;
  bool needStatusThread = false;
  unsigned statusPollMs = 1000;  // the wait between looks at a status thread's record
  unsigned busyRetrySeconds = 30;  // the wait before a busy snapshot call is repeated
};
psPlatformAnswers& psPlatform();

inline int16_t psEnvSetUp() { return 0; }
inline void psEnvCleanUp() {}
inline bool psSnapshotOfVolumeSupported() { return psPlatform().snapshotSupported; }
inline bool psNeedToSendObf() { return psPlatform().needObf; }
inline bool psNeedsSnapshotCallbackThread() { return psPlatform().needStatusThread; }
inline void psGetSkipAmount(uint32_t*) {}
inline const char* getSubTypeString(char) { return nullptr; }
