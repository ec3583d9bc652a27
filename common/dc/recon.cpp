// Rebuilding a file from its base and a delta.  The delta is outside input: every
// command is checked against the bytes that are there (a Copy must lie inside the
// base, an Add's bytes must be in the delta) before it is carried out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/dc/dcpriv.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorest.h"
#include "common/mem/zormem.h"
#include "common/unx/psdelta.h"
#include "common/unx/psfile.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Rebuilds an output file from a base file and a stream of Copy and Add commands, or from the base
// alone. openTarget prepares both rebuilds: it notes the output's times, may decide to leave an
// encrypted output as it is, opens the output and maps the base. The command loop sends a Copy
// through ReconstructCopy, which writes from a movable window of the base kept in dcFileMapRecon,
// and writes Add bytes straight from the delta. closeTarget releases whatever openTarget got, so
// it runs after success and failure alike.
constexpr uint8_t kEncryptingOrigin = 22;

// The mapping of the base across the Copy commands of one rebuild. With wholeFile 0 the view
// covers windowLength bytes from windowOffset; with wholeFile 1 it starts at byte 0 and
// windowLength is not consulted.
struct dcFileMapRecon {
  int32_t mapHandle;
  uint64_t baseSize;
  uint32_t windowOffset;
  uint32_t windowLength;
  uint32_t wholeFile;
  uint32_t maxWindow;
  const unsigned char* view;
};

// Reads exactly n bytes of the delta: false when it ends first.
bool readDelta(int fd, unsigned char* buf, size_t n) {
  int rc = 0;
  return dcReadAll(fd, buf, n, &rc) == n;
}

// Decodes the operands of a Copy. Bits 5 and 6 of the command byte pick one of four forms, and its
// low five bits are the low bits of the length. Command 0xA3 is form 1 with low bits 3: the
// following bytes 01 00 02 give offset 256 and length (2 << 5) | 3 = 67.
int GetOffsetLength(int fd, unsigned char first, uint32_t* offset, uint32_t* length) {
  unsigned char b[7];
  const int form = (first >> 5) & 3;
  static const size_t kFollow[4] = {2, 3, 4, 7};
  if (!readDelta(fd, b, kFollow[form])) return DC_RC_DELTA_SHORT;
  const uint32_t low = first & 31;
  switch (form) {
    case 0:
      *offset = (static_cast<uint32_t>(b[0]) << 8) | b[1];
      *length = low;
      break;
    case 1:
      *offset = (static_cast<uint32_t>(b[0]) << 8) | b[1];
      *length = (static_cast<uint32_t>(b[2]) << 5) | low;
      break;
    case 2:
      *offset = (static_cast<uint32_t>(b[0]) << 16) | (static_cast<uint32_t>(b[1]) << 8) | b[2];
      *length = (static_cast<uint32_t>(b[3]) << 5) | low;
      break;
    // A 32-bit offset and a 29-bit length, whose three bytes fill bits 5 to 28.
    default:
      *offset = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                (static_cast<uint32_t>(b[2]) << 8) | b[3];
      *length = (static_cast<uint32_t>(b[4]) << 21) | (static_cast<uint32_t>(b[5]) << 13) |
                (static_cast<uint32_t>(b[6]) << 5) | low;
      break;
  }
  return 0;
}

// Rounds down, because a mapping has to start at a multiple of the granularity: with 4096, offset
// 10000 becomes 8192. The test for 0 keeps the modulo from dividing by zero.
uint32_t AdjustOffsetAllocGranularity(uint32_t offset) {
  const uint32_t g = static_cast<uint32_t>(psGetAllocationGranularity());
  const uint32_t r = g > 0 ? offset - offset % g : offset;
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "AdjustOffsetAllocGranularity(): converted %lu to %lu\n",
           static_cast<unsigned long>(offset), static_cast<unsigned long>(r));
  return r;
}

// Chooses the window for a Copy outside the current view. Moving the start down adds bytes in
// front that the length must include: offset 10000 and length 100 with a granularity of 4096 need
// 1908 bytes from 8192.
void GetNewMappingRange(uint32_t offset, uint32_t length, dcFileMapRecon* st) {
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "GetNewMappingRange(): entering with offset<%lu> length<%lu>\n",
           static_cast<unsigned long>(st->windowOffset), static_cast<unsigned long>(st->windowLength));
  const uint32_t start = AdjustOffsetAllocGranularity(offset);
  uint64_t len = static_cast<uint64_t>(length) + (offset - start);
  st->windowOffset = start;
  // A Copy larger than the usual window gets a window of its own size. Otherwise the full
  // maxWindow is taken, cut at the end of the base, so that nearby Copies can reuse the view.
  if (len > st->maxWindow) st->windowLength = static_cast<uint32_t>(len);
  else st->windowLength = static_cast<uint32_t>(std::min<uint64_t>(st->maxWindow, st->baseSize - start));
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "GetNewMappingRange(): returning offset<%lu> length<%lu>\n",
           static_cast<unsigned long>(st->windowOffset), static_cast<unsigned long>(st->windowLength));
}

// A size below the granularity is raised to it, except a test value of 0, which passes through and
// makes ReconstructCopy map the whole base.
inline uint32_t windowDefault() {
  uint32_t w = TEST_DELTARECONMAPSIZE.on ? static_cast<uint32_t>(TEST_DELTARECONMAPSIZE.value) : 0x20000000u;
  const uint32_t g = static_cast<uint32_t>(psGetAllocationGranularity());
  if (g > w && !(TEST_DELTARECONMAPSIZE.on && TEST_DELTARECONMAPSIZE.value == 0)) w = g;
  return w;
}

// Writes length bytes of the base from offset: the bytes written, or 0 with *rc set.
uint32_t ReconstructCopy(int out, uint32_t offset, uint32_t length, dcFileMapRecon* st, int* rc) {
  // A Copy past the end of the base would read beyond the mapping.
  if (static_cast<uint64_t>(offset) + length > st->baseSize) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ReconstructCopy(): copy of %u bytes at %u is beyond the base (%llu).\n",
             length, offset, static_cast<unsigned long long>(st->baseSize));
    *rc = DC_RC_BAD_COPY;
    return 0;
  }
  // The base is viewed at the first Copy, so a delta of Add commands alone makes no view.
  if (st->view == nullptr) {
    st->wholeFile = 0;
    st->maxWindow = windowDefault();
    if (st->maxWindow == 0 || st->baseSize <= st->maxWindow) {
      st->view = static_cast<const unsigned char*>(psFileMapView(st->mapHandle, 0, 0));
      st->wholeFile = 1;
      st->windowOffset = 0;
      st->windowLength = 0;
    } else {
      st->windowOffset = 0;
      st->windowLength = st->maxWindow;
      st->view = static_cast<const unsigned char*>(psFileMapView(st->mapHandle, 0, st->maxWindow));
    }
    if (st->view == nullptr) {
      *rc = DC_RC_MAP;
      return 0;
    }
  }
  // Also right after the first view: a first Copy beyond [0, maxWindow) would
  // otherwise be written from outside the view.
  if (!st->wholeFile &&
             (offset < st->windowOffset ||
              static_cast<uint64_t>(offset) + length > static_cast<uint64_t>(st->windowOffset) + st->windowLength)) {
    GetNewMappingRange(offset, length, st);
    // The old view goes before the new one is made, so two large windows are not mapped at once.
    psFileUnmap(const_cast<unsigned char*>(st->view), 0);
    st->view = static_cast<const unsigned char*>(psFileMapView(st->mapHandle, st->windowOffset, st->windowLength));
    if (st->view == nullptr) {
      *rc = DC_RC_MAP;
      return 0;
    }
  }
  int wrc = 0;
  // offset counts from the start of the base, the view from windowOffset: with the window at 8192,
  // offset 10000 is byte 1808 of the view.
  if (!dcWriteAll(out, st->view + (offset - st->windowOffset), length, &wrc)) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ReconstructCopy(): write error; rc = %d\n", wrc);
    *rc = wrc == RC_DISK_FULL ? RC_DISK_FULL : DC_RC_WRITE;
    return 0;
  }
  return length;
}

// Steps 1 to 6 of both rebuilds: the output opened for writing over its old content
// from offset 0, the base mapped.
struct Target {
  int out = -1;
  int base = -1;
  fileSpec_t* fileSpec = nullptr;
  psFileTimes_t times = {};
  bool timesRead = false;
  dcFileMapRecon map = {};
};

// Returns 0 with the target ready, 0 with *skipped set when the output is to be left alone, or an
// error code. In the last two cases t may be partly filled and still has to go to closeTarget.
int openTarget(const char* prefix, const char* basePath, const char* outPath, Target* t, uint64_t* size, bool* skipped) {
  *skipped = false;
  int fd = open(outPath, O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s: unable to open file %s to get timestamp.\n", prefix, outPath);
    return DC_RC_WRITE;
  }
  // Read before the rebuild writes, because writing changes the modification time; timesRead tells
  // closeTarget to put the times back.
  t->timesRead = psFileGetTime(fd, &t->times) == 0 && psDeltaPlatformOn();
  close(fd);
  *size = 0;
  int rc = 0;
  t->fileSpec = parseBackOperand(outPath, &rc, 0);
  if (t->fileSpec == nullptr) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s: unable to create fileSpec.\n", prefix);
    return rc != 0 ? rc : RC_NO_MEMORY;
  }
  Attrib attr;
  std::memset(&attr, 0, sizeof attr);
  rc = fioGetAttrib(t->fileSpec, &attr, 0);
  if (rc != 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s: unable to obtain attributes for file %s, rc=%d\n", prefix, outPath, rc);
    return rc;
  }
  // Only attributes of the origin that has file-system encryption (22) are skipped.
  if (fioIsEncrypted(t->fileSpec) && attr.os == kEncryptingOrigin) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "Reconstruct skipped because file encrypted via Microsoft EFS.\n");
    *size = attr.size;
    *skipped = true;
    return 0;
  }
  fioResetAttrib(t->fileSpec);
  // No link followed: a link planted at the output's name would have the rebuild overwrite another file.
  t->out = open(outPath, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (t->out < 0) return DC_RC_WRITE;
  t->base = dcOpenRead(basePath);
  t->map.mapHandle = t->base >= 0 ? psCreateFileMap(t->base, 0) : -1;
  if (t->map.mapHandle < 0 || psFileGetFileSize(t->base, &t->map.baseSize) != 0) return DC_RC_MAP;
  return 0;
}

// The times are set after the last write, since a later write would move them again. Resources are
// tested before release, so a Target left half filled by openTarget can be passed.
void closeTarget(Target* t) {
  if (t->out >= 0) {
    if (t->timesRead) psFileSetTime(t->out, &t->times);
    close(t->out);
  }
  if (t->map.view) psFileUnmap(const_cast<unsigned char*>(t->map.view), 0);
  if (t->base >= 0) close(t->base);
  if (t->fileSpec) fmDeleteFileSpec(t->fileSpec);
}

}  // namespace

// The delta is two header bytes, the first 0xC5, then commands: high bit set is a Copy, 1 to 127
// an Add of that many bytes, 0 the end. After the header, 03 61 62 63 00 writes three bytes and
// leaves *size at 3. When the rebuild is skipped, *size is the size from the attributes.
int dcReconstruct(const char* basePath, const char* deltaPath, const char* outPath, uint64_t* size) {
  if (basePath == nullptr || deltaPath == nullptr || outPath == nullptr || size == nullptr) return RC_INVALID_PARM;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dcReconstruct: Reconstructing (%s) from (%s) and (%s).\n", outPath, basePath,
           deltaPath);
  Target t;
  bool skipped = false;
  int rc = openTarget("dcReconstruct", basePath, outPath, &t, size, &skipped);
  int dfd = -1;
  if (rc == 0 && !skipped) {
    dfd = dcOpenRead(deltaPath);
    if (dfd < 0) rc = DC_RC_BAD_DELTA_HEADER;
  }
  if (rc == 0 && !skipped) {
    unsigned char head[2];
    if (!readDelta(dfd, head, 2) || head[0] != 0xC5) rc = DC_RC_BAD_DELTA_HEADER;
  }
  if (rc == 0 && !skipped) {
    unsigned char cmd = 0;
    if (!readDelta(dfd, &cmd, 1)) rc = DC_RC_DELTA_SHORT;
    unsigned char add[127];
    while (rc == 0) {
      if (cmd & 0x80) {
        uint32_t offset = 0, length = 0;
        rc = GetOffsetLength(dfd, cmd, &offset, &length);
        if (rc != 0) break;
        // ReconstructCopy returns 0 for failure, so a Copy of 0 bytes is refused before the call
        // to keep the two apart.
        if (length == 0) {
          rc = DC_RC_BAD_COPY;
          break;
        }
        int crc = 0;
        if (ReconstructCopy(t.out, offset, length, &t.map, &crc) == 0) {
          // A full disk keeps its own code; a mapping failure or another write failure comes out
          // as DC_RC_BAD_COPY.
          rc = crc == RC_DISK_FULL ? RC_DISK_FULL : DC_RC_BAD_COPY;
          break;
        }
        *size += length;
      } else if (cmd == 0) {
        break;
      } else {
        if (!readDelta(dfd, add, cmd)) {
          rc = DC_RC_DELTA_SHORT;
          break;
        }
        int wrc = 0;
        if (!dcWriteAll(t.out, add, cmd, &wrc)) {
          rc = wrc == RC_DISK_FULL ? RC_DISK_FULL : DC_RC_WRITE;
          break;
        }
        *size += cmd;
      }
      if (!readDelta(dfd, &cmd, 1)) rc = DC_RC_DELTA_SHORT;  // no End command
    }
  }
  // The rebuilt bytes replace the old content: a longer old file ends with them.
  if (rc == 0 && !skipped && ftruncate(t.out, static_cast<off_t>(*size)) != 0) rc = DC_RC_WRITE;
  if (dfd >= 0) close(dfd);
  closeTarget(&t);
  return rc;
}

// Writes the base unchanged to the output, one window at a time: 0x30000000 bytes with the default
// window go out as 0x20000000 and then 0x10000000. Views are unmapped within the loop, so
// t.map.view stays null and closeTarget has none to release.
int dcReconstructStub(const char* basePath, const char* outPath, uint64_t* size) {
  if (basePath == nullptr || outPath == nullptr || size == nullptr) return RC_INVALID_PARM;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dcReconstructStub: Reconstructing (%s) from (%s).\n", outPath, basePath);
  Target t;
  bool skipped = false;
  int rc = openTarget("dcReconstructStub", basePath, outPath, &t, size, &skipped);
  if (rc == 0 && !skipped) {
    uint32_t window = TEST_DELTARECONMAPSIZE.on ? static_cast<uint32_t>(TEST_DELTARECONMAPSIZE.value) : 0x20000000u;
    const uint32_t g = static_cast<uint32_t>(psGetAllocationGranularity());
    if (g > window) window = g;
    // A window of 0 would never move through the base.
    if (window == 0) window = 0x20000000u;
    uint64_t done = 0;
    lseek(t.out, 0, SEEK_SET);
    while (done < t.map.baseSize) {
      const size_t len = static_cast<size_t>(std::min<uint64_t>(t.map.baseSize - done, window));
      const auto* v = static_cast<const unsigned char*>(psFileMapView(t.map.mapHandle, done, len));
      if (v == nullptr) {
        rc = DC_RC_MAP;
        break;
      }
      int wrc = 0;
      const bool ok = dcWriteAll(t.out, v, len, &wrc);
      psFileUnmap(const_cast<unsigned char*>(v), len);
      if (!ok) {
        TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ReconstructCopyStub(): write error; rc = %d\n", wrc);
        rc = wrc == RC_DISK_FULL ? RC_DISK_FULL : DC_RC_WRITE;
        break;
      }
      done += len;
    }
    *size = done;
    // Nothing written counts as a bad copy. That covers an empty base and a failure in the first
    // window, whose code is replaced unless the disk was full.
    if (done == 0 && rc != RC_DISK_FULL) rc = DC_RC_BAD_COPY;
  }
  closeTarget(&t);
  return rc;
}

// The template is opened, and so emptied, before the source is. After a failure it stays behind
// empty or partly filled, so the return code decides whether it can be used.
int dcReconCopyToTemplate(const char* sourcePath, const char* templatePath) {
  if (sourcePath == nullptr || templatePath == nullptr) return RC_INVALID_PARM;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dcReconCopyToTemplate: copying (%s) to template (%s)\n", sourcePath,
           templatePath);
  // Truncated: a longer old template would keep stale bytes past the copy and the
  // delta read from it would rebuild a wrong file.  No link followed and owner-only:
  // a link planted at the template's name would make the copy overwrite another file.
  const int out = open(templatePath, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dcReconCopyToTemplate: Unable to open file %s for copy.\n", templatePath);
    return DC_RC_COPY;
  }
  const int in = dcOpenRead(sourcePath);
  if (in < 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dcReconCopyToTemplate: Unable to open file %s for copy.\n", sourcePath);
    close(out);
    return DC_RC_COPY;
  }
  unsigned char buf[4096];
  int rc = 0;
  for (;;) {
    int r = 0;
    const size_t n = dcReadAll(in, buf, sizeof buf, &r);
    if (r != 0) {
      rc = DC_RC_COPY;
      break;
    }
    if (n == 0) break;
    if (!dcWriteAll(out, buf, n, &r)) {
      rc = DC_RC_COPY;
      break;
    }
  }
  close(in);
  // A failed write may be reported as late as close, so its result counts too; an earlier error
  // code is kept.
  if (close(out) != 0 && rc == 0) rc = DC_RC_COPY;
  return rc;
}
