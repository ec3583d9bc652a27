// Volume attributes, preparing volumes for an image backup or restore, and their I/O.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"
#include "plugin/image/common/num64.h"
#include "plugin/image/unx/psdevtab.h"
#include "plugin/image/unx/psvolume.h"

// Describes a volume in an lvAttrib and moves its bytes through an ImgFileHandle. A backup takes
// its attributes from psGetVolAttr, then runs psInitForSend, psGetBuffer and psTerminateSend; a
// restore uses psGetVolAttrRcv, psInitForRcv, psPutBuffer and psTerminateRcv. The accessMode and
// mounted fields filled in by the attribute step decide what is remounted or unmounted before the
// I/O and put back after it, so both ends need the same lvAttrib, unchanged. An fd of -1 marks a
// closed handle, which makes a repeated psClose harmless.
void psInitFileHandle(ImgFileHandle* h) {
  if (h == nullptr) return;
  std::memset(h, 0, sizeof *h);
  // -1, not 0, for "not open": 0 is a valid descriptor (standard input), which a close of
  // a handle never opened would then close.
  h->fd = -1;
}

int16_t psDeviceSize(const char* device, int raw, dsStruct64_t* size) {
  // All ones stands for "not known", so a failing return leaves no stale figure in size.
  if (size) *size = d64From(~0ull);
  if (device == nullptr || device[0] == '\0' || size == nullptr) return 4167;
  // A block device given by a name with a "dsk" folder is sized through its raw twin
  // ("r" before "dsk").  Only a whole "dsk" component counts: a folder that merely holds
  // the letters (a temporary folder's name) would point the open at a path that does not
  // exist.  This system's own block devices have no such names and are their own raw
  // devices, so they are sized as named.
  const char* dsk = raw == 0 ? std::strstr(device, "/dsk/") : nullptr;
  // For /dev/dsk/c1t0d0s2 this joins "/dev", "/r" and "dsk/c1t0d0s2" into /dev/rdsk/c1t0d0s2.
  const std::string path =
      dsk == nullptr ? std::string(device) : std::string(device, static_cast<size_t>(dsk - device)) + "/r" + (dsk + 1);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IMG_RC_NOT_LOCAL;
  struct stat st;
  int16_t rc = 0;
  if (fstat(fd, &st) != 0) {
    rc = 4171;
  } else if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    // fstat gives no usable size for a block device, so the byte count is asked of the driver.
    // ENOTTY, a driver that does not know the request, gets a code of its own.
    if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) rc = errno == ENOTTY ? 4119 : 4171;
    else *size = d64From(bytes);
  } else if (S_ISREG(st.st_mode)) {
    *size = d64From(static_cast<uint64_t>(st.st_size));
  } else {
    // Anything else, such as a directory, a pipe or a character device, has no size that could
    // stand for a volume.
    rc = 4109;
  }
  close(fd);
  return rc;
}

int16_t psGetRawName(const char* device, char* rawName) {
  if (device == nullptr || rawName == nullptr) return IMG_RC_NO_MEMORY;
  imgStrCopy(rawName, LV_NAME_LEN, device);
  // A "dsk" component has a raw twin "rdsk" where the system provides one.
  const char* p = std::strstr(device, "/dsk/");
  if (p != nullptr) {
    std::string raw(device, static_cast<size_t>(p - device));
    raw += "/rdsk/";
    raw += p + 5;
    struct stat st;
    // The name as given was stored first and is replaced only when the twin exists, so rawName is
    // filled either way. p + 5 above skips the five characters of "/dsk/".
    if (stat(raw.c_str(), &st) == 0) imgStrCopy(rawName, LV_NAME_LEN, raw.c_str());
  }
  return 0;
}

int16_t psGetVolNameToSnapshot(const char* volume, char* name, const lvAttrib* attr) {
  if (volume == nullptr || name == nullptr || attr == nullptr) return IMG_RC_NO_MEMORY;
  if (attr->raw) {
    imgStrCopy(name, LV_NAME_LEN, volume);
  } else {
    char device[LV_NAME_LEN] = "";
    if (psFsName2DevName(volume, device) == 0 && device[0] != '\0') imgStrCopy(name, LV_NAME_LEN, device);
  }
  return 0;
}

void psinitFSAttrib(kvtFSAttr* attr) {
  static const char kInfo[] = "DISK_DUMP????";
  std::memset(attr->fsInfo, 0, sizeof attr->fsInfo);
  // sizeof counts the ending zero, so 14 - 1 gives the 13 bytes copied here and recorded as the
  // length.
  std::memcpy(attr->fsInfo, kInfo, sizeof kInfo - 1);
  attr->fsInfoLength = static_cast<uint16_t>(sizeof kInfo - 1);
}

int16_t psGetImgObjInfo(ImgObjInfo*, const uint8_t*, size_t) { return 0; }

// Fields not assigned here, such as snapshot, restoreToFile and usedBlocks, keep what the caller
// put there, so the structure has to be initialized beforehand.
int16_t psGetLvAttrib(const char* device, lvAttrib* attr) {
  if (device == nullptr || attr == nullptr) return IMG_RC_NO_MEMORY;
  int16_t rc = psDeviceSize(device, 1, &attr->size);
  if (rc != 0) return rc;
  imgStrCopy(attr->devName, LV_NAME_LEN, device);
  // A raw volume has no mount point, so both names carry the device.
  imgStrCopy(attr->fsName, LV_NAME_LEN, device);
  attr->accessMode = 0;
  attr->fsType = LV_FS_RAW;
  attr->raw = 1;
  attr->mounted = 0;
  return 0;
}

int16_t psGetFsAttrib(const char* mountPoint, const char* device, lvAttrib* attr) {
  if (mountPoint == nullptr || device == nullptr || attr == nullptr) return IMG_RC_NO_MEMORY;
  std::string spaceMan = std::string(mountPoint) + "/.SpaceMan";
  struct stat st;
  // An entry of this name at the top of the mount point ends the call with 4188 before any field
  // of attr is touched.
  if (stat(spaceMan.c_str(), &st) == 0) return 4188;
  int16_t rc = psDeviceSize(device, 0, &attr->size);
  if (rc != 0) return rc;
  imgStrCopy(attr->devName, LV_NAME_LEN, device);
  imgStrCopy(attr->fsName, LV_NAME_LEN, mountPoint);
  // These values stand when neither table lists the mount point; the call still returns 0 then,
  // with the type unknown.
  attr->raw = 0;
  attr->fsType = LV_FS_UNKNOWN;
  attr->accessMode = 0;
  attr->mounted = 0;
  attr->fsTypeName[0] = '\0';
  std::vector<psMountEntry> mounts;
  if (psReadMountTable(psPaths().mounts, &mounts) != 0) {
    imgPlainTrace("psGetFsAttrib(): cannot read %s", psPaths().mounts.c_str());
    return 4167;
  }
  // Searched from the end, as in psFsName2DevName, because a later mount on the same point covers
  // the earlier ones.
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
    if (it->dir == mountPoint) {
      attr->accessMode = psHasReadOnlyOption(it->opts) ? 1 : 0;
      attr->fsType = psFsTypeCode(it->type);
      imgStrCopy(attr->fsTypeName, LV_TYPENAME_LEN, it->type.c_str());
      attr->mounted = 1;
      return 0;
    }
  }
  std::vector<psMountEntry> fstab;
  if (psReadMountTable(psPaths().fstab, &fstab) != 0) {
    imgPlainTrace("psGetFsAttrib(): cannot read %s", psPaths().fstab.c_str());
    return 4167;
  }
  for (const psMountEntry& e : fstab) {
    // An entry without a directory is matched by its type, and one with neither by the fixed word.
    const std::string& key = !e.dir.empty() ? e.dir : (!e.type.empty() ? e.type : std::string("specialdevice"));
    if (key == mountPoint) {
      // mounted stays 0 on this path: the file system is listed but not in use, so the steps
      // before and after the I/O neither unmount nor remount it.
      attr->accessMode = psHasReadOnlyOption(e.opts) ? 1 : 0;
      attr->fsType = psFsTypeCode(e.type);
      imgStrCopy(attr->fsTypeName, LV_TYPENAME_LEN, e.type.c_str());
      break;
    }
  }
  return 0;
}

int16_t psSetLvAttrib(lvAttrib*, int) { return 0; }

int16_t psGetVolAttr(const char* volume, int rawFlag, int buildTables, lvAttrib* attr) {
  if (volume == nullptr || attr == nullptr) return IMG_RC_NO_MEMORY;
  if (buildTables) {
    // The tables live only inside this block. For a file system (rawFlag 0) nothing is taken from
    // them, but a failure to build them still ends the call.
    fsDevObj tables;
    int16_t rc = tables.BuildfsDevTab();
    if (rc != 0) {
      imgPlainTrace("psGetVolAttr(): device tables rc %d", rc);
      return rc;
    }
    // A raw volume is one the tables hold.
    if (rawFlag) {
      rc = tables.GetlvAttrib(volume, attr);
      if (rc != 0) imgPlainTrace("psGetVolAttr(): %s is not in the device tables, rc %d", volume, rc);
      return rc;
    }
  }
  if (rawFlag) return psGetLvAttrib(volume, attr);
  char dev[LV_NAME_LEN];
  int16_t rc = psFsName2DevName(volume, dev);
  if (rc != 0) {
    imgPlainTrace("psGetVolAttr(): no device for %s, rc %d", volume, rc);
    return rc;
  }
  rc = psGetFsAttrib(volume, dev, attr);
  if (rc != 0) imgPlainTrace("psGetVolAttr(): attributes of %s, rc %d", volume, rc);
  return rc;
}

int16_t psGetVolAttrRcv(const char* destination, const lvAttrib* source, lvAttrib* dest, int buildTables) {
  if (destination == nullptr || source == nullptr || dest == nullptr) return IMG_RC_NO_MEMORY;
  if (buildTables) {
    fsDevObj tables;
    const int16_t rc = tables.BuildfsDevTab();
    if (rc != 0) {
      imgPlainTrace("psGetVolAttrRcv(): device tables rc %d", rc);
      // The caller gets one code whatever went wrong; the actual rc is only in the trace.
      return IMG_RC_NO_MEMORY;
    }
  }
  // The prefix alone decides: "/dev/sdb1" is treated as a raw target, "/home" is looked up as a
  // mount point.
  if (std::strncmp(destination, "/dev/", 5) != 0) {
    char dev[LV_NAME_LEN];
    int16_t rc = psFsName2DevName(destination, dev);
    if (rc == 0) rc = psGetFsAttrib(destination, dev, dest);
    // The image of a raw volume is not accepted for a destination that is a file system.
    if (rc == 0 && source->raw) rc = IMG_RC_FSTYPE_MISMATCH;
    if (rc != 0) imgPlainTrace("psGetVolAttrRcv(): destination %s, rc %d", destination, rc);
    return rc;
  }
  // Only IMG_RC_NOT_LOCAL from the file-system table lets the target through; an unreadable table
  // (-1) refuses it as well. The buffer is there because psDevName2FsName rejects a null one; its
  // content is not used.
  char fsName[LV_NAME_LEN];
  // A device with a file system of its own in the tables, or mounted now, is no raw target.
  if (psDevName2FsName(destination, fsName) != IMG_RC_NOT_LOCAL || psMountedAt(destination, fsName) == 0)
    return IMG_RC_NOT_LOCAL;
  int16_t rc = psGetLvAttrib(destination, dest);
  if (rc != 0) return rc;
  if (!source->raw && source->fsType != LV_FS_UNKNOWN) return IMG_RC_FSTYPE_MISMATCH;
  // psInitForRcv compares the two types, so the device takes over the source's and the comparison
  // holds.
  dest->fsType = source->fsType;
  return 0;
}

long psRead(int, const char*, int fd, uint8_t* buffer, uint32_t size) {
  ssize_t n;
  // A read interrupted by a signal before any data arrived is repeated; a short count is handed up
  // as it is, and psGetBuffer collects the rest.
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

int16_t psOpen(const char* path, ImgFileHandle* h, int readFlag, int shareFlag) {
  (void)readFlag;
  (void)shareFlag;
  if (path == nullptr || h == nullptr) return 4170;
  int flags = O_CLOEXEC;
  switch (h->openFlags) {
    case IMG_OPEN_RDWR: flags |= O_RDWR; break;
    // A restore file is made new: never through a link, never over a file made meanwhile.
    case IMG_OPEN_CREATE: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    default: flags |= O_RDONLY; break;
  }
  // The mode matters only with O_CREAT: a new restore file can be read and written by its owner
  // alone.
  int fd = open(path, flags, 0600);
  if (fd < 0) {
    h->fd = -1;
    int16_t rc = img::TransErrno(errno, "read");
    // TransErrno gives 4168 for errnos such as EIO and EMFILE; for an open that becomes 4163,
    // while the other codes pass unchanged.
    return rc == 4168 ? 4163 : rc;
  }
  h->fd = fd;
  return 0;
}

int16_t psClose(ImgFileHandle* h) {
  if (h == nullptr) return 4170;
  if (h->fd < 0) return 0;
  int rc = close(h->fd);
  // Marked closed before the result is checked: Linux releases the descriptor even when close
  // reports an error, and a second close could hit a number already reused by another open.
  h->fd = -1;
  if (rc != 0) {
    imgPlainTrace("psClose(): close failed, errno %d", errno);
    return 4167;
  }
  return 0;
}

int16_t psGetBuffer(int flag, const char* volume, ImgFileHandle* h, uint8_t* buffer, uint32_t* size) {
  if (h == nullptr || buffer == nullptr || size == nullptr) return IMG_RC_BAD_HANDLE;
  uint32_t want = *size, got = 0;
  // Short reads are added up until the buffer is full or read gives 0. With *size 100 and 60 bytes
  // left, the reads give 60 and 0, so the result is IMG_RC_MORE with *size 60; the next call gives
  // IMG_RC_END_OF_DATA with 0. Asking for 0 bytes also gives IMG_RC_END_OF_DATA.
  while (got < want) {
    long n = psRead(flag, volume, h->fd, buffer + got, want - got);
    if (n < 0) {
      imgPlainTrace("%s(%d): psGetBuffer()  read() failed.  errno = %d", __FILE__, __LINE__, errno);
      *size = got;
      // Bytes read before the failure are in buffer and counted in *size.
      return IMG_RC_READ;
    }
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  *size = got;
  return got > 0 ? IMG_RC_MORE : IMG_RC_END_OF_DATA;
}

int16_t psPutBuffer(ImgFileHandle* h, const uint8_t* data, uint32_t length) {
  if (h == nullptr || (data == nullptr && length > 0)) return IMG_RC_WRITE;
  uint32_t done = 0;
  while (done < length) {
    // write may take only part of the data, so the rest is offered again from done onward.
    ssize_t n = write(h->fd, data + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == ENOSPC ? 4175 : IMG_RC_WRITE;
    }
    // A count of 0 makes no progress and would keep the loop running forever, so it counts as a
    // failure.
    if (n == 0) return IMG_RC_WRITE;
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

int16_t psSetFilePtr(ImgFileHandle* h, int64_t offset, int method) {
  if (h == nullptr) return IMG_RC_READ;
  int whence = method == 1 ? SEEK_CUR : (method == 2 ? SEEK_END : SEEK_SET);
  // Adding 1 before negating keeps the lowest int64_t value from overflowing: for -5, -(-4) is 4,
  // and 4 + 1 is 5. The magnitude is used only for the trace, which prints its upper and lower 32
  // bits.
  uint64_t mag = offset < 0 ? static_cast<uint64_t>(-(offset + 1)) + 1 : static_cast<uint64_t>(offset);
  imgTracef(0, IMG_TR_IMAGE_DETAIL, "psSetFilePtr(): moving %u:%u bytes %s from %s",
            static_cast<unsigned>(mag >> 32), static_cast<unsigned>(mag), offset < 0 ? "backward" : "forward",
            whence == SEEK_SET ? "beginning" : (whence == SEEK_CUR ? "current" : "end"));
  if (lseek(h->fd, offset, whence) < 0) return IMG_RC_READ;
  return 0;
}

int16_t psGetFilePtr(ImgFileHandle* h, int64_t* position) {
  if (h == nullptr || position == nullptr) return IMG_RC_READ;
  off_t p = lseek(h->fd, 0, SEEK_CUR);
  if (p < 0) return IMG_RC_READ;
  *position = p;
  return 0;
}

void* psAlignedMalloc(size_t size) {
  void* p = nullptr;
  // For 0 bytes posix_memalign may give a null pointer, which would look like a failed allocation,
  // so at least 1 byte is requested. Blocks start on a 4096-byte boundary.
  if (posix_memalign(&p, 4096, size == 0 ? 1 : size) != 0) return nullptr;
  return p;
}

void psAlignedFree(void* block, size_t) { std::free(block); }

int16_t psInitForSend(ImgFileHandle* h, int isStatic, lvAttrib* attr) {
  if (h == nullptr || attr == nullptr) return IMG_RC_INIT_SEND;
  if (attr->raw == 0) {
    if (!isStatic) {
      // The image is read from the device beneath the file system, so changes still in the cache
      // are flushed to it first.
      sync();
    } else if (attr->accessMode != 1 && !attr->snapshot && attr->mounted) {
      // Read-only for the backup: remounted in place, so open readers keep working.
      int16_t rc = psRemount(attr, 1);
      if (rc != 0) return rc;
      sync();
    }
  } else if (isStatic && attr->accessMode != 2) {
    psSetLvAttrib(attr, 2);
  }
  char raw[LV_NAME_LEN];
  psGetRawName(attr->devName[0] ? attr->devName : attr->fsName, raw);
  h->openFlags = IMG_OPEN_READ;
  // A remount done above is undone by psTerminateSend, so that call is needed even when this open
  // fails.
  return psOpen(raw, h, 1, 0);
}

int16_t psTerminateSend(ImgFileHandle* h, lvAttrib* attr, int isStatic) {
  if (h != nullptr && h->fd >= 0) psClose(h);
  if (attr == nullptr) return 0;
  if (attr->raw || !isStatic || attr->snapshot) return psSetLvAttrib(attr, attr->accessMode);
  // accessMode still holds the state from before the backup, since psRemount does not change attr.
  // A file system that was read-only then must not come back writable.
  if (attr->accessMode == 1 || !attr->mounted) return 0;
  return psRemount(attr, 0);
}

int16_t psInitForRcv(ImgFileHandle* h, lvAttrib* source, lvAttrib* dest, int force) {
  if (h == nullptr || source == nullptr || dest == nullptr) return IMG_RC_INIT_RCV;
  uint64_t srcSize = d64Value(source->size), dstSize = d64Value(dest->size);
  if (dest->restoreToFile) {
    // IMG_OPEN_CREATE opens with O_EXCL and fails on an existing name, so an old file has to go
    // first.
    unlink(dest->fsName);
    h->openFlags = IMG_OPEN_CREATE;
    int16_t rc = psOpen(dest->fsName, h, 0, 0);
    if (rc != 0) return rc;
    // The file gets the image's size before any data is written.
    if (srcSize > 0 && ftruncate(h->fd, static_cast<off_t>(srcSize)) != 0) {
      // The file just made is removed again, so a failed start leaves nothing under that name.
      psClose(h);
      unlink(dest->fsName);
      return 4184;
    }
    rc = psSetFilePtr(h, 0, 0);
    if (rc != 0) {
      psClose(h);
      unlink(dest->fsName);
    }
    return rc;
  }
  if (source->fsType != LV_FS_UNKNOWN && source->fsType != dest->fsType) return IMG_RC_FSTYPE_MISMATCH;
  // A larger target needs force; a smaller one is refused below even with force, as the image
  // would not fit.
  if (dstSize > srcSize && !force) return 4186;
  if (dstSize < srcSize) {
    // A target short by exactly 512 bytes, say 1048064 against 1048576, gets its own code when the
    // subtypes differ.
    if (source->subType != dest->subType && srcSize - dstSize == 512) return 4439;
    return 4184;
  }
  // The type and size checks come before this unmount, so a restore they refuse leaves the file
  // system mounted.
  if (!dest->raw && dest->mounted) {
    int16_t rc = psUnmount(dest);
    if (rc != 0) return rc;
  }
  char raw[LV_NAME_LEN];
  psGetRawName(dest->devName[0] ? dest->devName : dest->fsName, raw);
  h->openFlags = IMG_OPEN_RDWR;
  return psOpen(raw, h, 0, 0);
}

int16_t psTerminateRcv(ImgFileHandle* h, lvAttrib* dest) {
  if (h != nullptr && h->fd >= 0) {
    // Written data is pushed out of the cache before the descriptor is closed and the file system
    // is mounted again.
    fsync(h->fd);
    psClose(h);
  }
  if (dest == nullptr || dest->restoreToFile || dest->raw || !dest->mounted) return 0;
  // psInitForRcv unmounts without clearing mounted, so the field still tells that the file system
  // was in use before; accessMode 1 brings it back read-only.
  return psMount(dest->devName, dest->fsName, dest->accessMode, dest->fsType, dest->fsTypeName);
}
