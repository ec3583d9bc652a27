// The SCSI queries of a disk device through the raw disk layer.
#include "scanner/hardware/ScsiQueries.h"

#include <arpa/inet.h>
#include <limits.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/dkio/dkio.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "hardware/scsiscan";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

enum { kDataSize = 8192, kPageCopy = 24 };

unsigned char g_data[kDataSize];
uscsi_cmd g_uscsi;
unsigned char g_page[kPageCopy];

// POSIX-locale character classes.
bool Space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool Print(unsigned char c) { return c >= 0x20 && c < 0x7f; }
bool Alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

uint32_t Be32(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return ntohl(v);
}
uint16_t Be16(const unsigned char* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return ntohs(v);
}

int Query(SCSIinfo* info, unsigned char* cdb, int length, int (*decode)(void*, SCSIinfo*), bool page) {
  ScsiCmd_t cmd = {cdb, length, info->devName, info->fd, nullptr};
  if (ScsiCmd(&cmd) != 0) return -1;
  if (!page) return decode(cmd.data, info);
  const unsigned char* d = static_cast<const unsigned char*>(cmd.data);
  // The page after the 4-byte header and its block descriptors; the copy never reads past
  // the data buffer.
  size_t at = 4u + d[3];
  memset(g_page, 0, sizeof g_page);
  if (at + 2 <= kDataSize) {
    size_t n = d[at + 1];
    if (n < 2) n = 2;
    if (n > kPageCopy) n = kPageCopy;
    if (at + n > kDataSize) n = kDataSize - at;
    memcpy(g_page, d + at, n);
  }
  return decode(g_page, info);
}

}  // namespace

int SCSIscan(char* devName, SCSIinfo* info) {
  const char* m = "SCSIscan()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s %s", "devName=", devName ? devName : "");
  if (!devName || !*devName || !info) {
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %d", "bad char path name passed into scsiscan.Return=", -1);
    return -1;
  }
  int fd = dkio::open(devName, O_RDWR | O_NDELAY | O_NONBLOCK);
  if (fd < 0) {
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %d", "cannot open device path.Return=", -1);
    return -1;
  }
  memset(info, 0, sizeof *info);
  info->fd = fd;
  info->devName = strdup(devName);
  int result = ScsiQueryInquiry(info) < 0 ? -1 : 0;
  if (result < 0) {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "ScsiQueryInquiry returned error.");
  } else if (info->deviceType == 0) {
    ScsiQueryCapacity(info);
    ScsiQueryFormat(info);
    ScsiQueryGeometry(info);
  }
  dkio::close(fd);
  info->fd = 0;
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %d", "Return =", result);
  return result;
}

int ScsiCmd(ScsiCmd_t* cmd) {
  const char* m = "ScsiCmd()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware");
  // A negative length is refused too: as the one-byte length it would read past the command.
  if (!cmd || !cmd->cdb || cmd->cdbLength <= 0 || cmd->fd < 0 || !cmd->devName) {
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "ScsiCmd: Bad parameters. Return -1");
    return -1;
  }
  memset(g_data, 0, sizeof g_data);
  memset(&g_uscsi, 0, sizeof g_uscsi);
  g_uscsi.uscsi_cdb = cmd->cdb;
  g_uscsi.uscsi_cdblen = static_cast<unsigned char>(cmd->cdbLength);
  g_uscsi.uscsi_bufaddr = g_data;
  g_uscsi.uscsi_buflen = sizeof g_data;
  g_uscsi.uscsi_flags = USCSI_READ | USCSI_ISOLATE | USCSI_SILENT;
  errno = 0;
  // The request's own result is not looked at: a failed request sets errno.
  dkio::ioctl(cmd->fd, USCSICMD, &g_uscsi);
  if (g_uscsi.uscsi_status == 0 && errno <= 0) {
    cmd->data = g_data;
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "return 0");
    return 0;
  }
  int e = errno;
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %s %x %s %i %s", cmd->devName, ": SCSI command 0x", cmd->cdb[0],
                     "failed: e=", e, strerror(e));
  return -1;
}

int ScsiQueryInquiry(SCSIinfo* info) {
  static unsigned char cdb[6];
  memset(cdb, 0, sizeof cdb);
  cdb[0] = 0x12;
  cdb[4] = 0x30;
  return Query(info, cdb, 6, ScsiInquiryDecode, false);
}

int ScsiQueryCapacity(SCSIinfo* info) {
  static unsigned char cdb[10];
  memset(cdb, 0, sizeof cdb);
  cdb[0] = 0x25;
  ScsiCmd_t cmd = {cdb, 10, info->devName, info->fd, nullptr};
  if (ScsiCmd(&cmd) != 0) return -1;
  // A last address of 0xFFFFFFFF means "too large for this form": taken as it is, a disk of
  // more than 2 TiB would be reported as 2 TiB, so READ CAPACITY(16) asks again.
  if (Be32(static_cast<unsigned char*>(cmd.data)) != 0xFFFFFFFFu) return ScsiCapacityDecode(cmd.data, info);
  static unsigned char cdb16[16];
  memset(cdb16, 0, sizeof cdb16);
  cdb16[0] = 0x9E;
  cdb16[1] = 0x10;
  cdb16[13] = 32;
  ScsiCmd_t cmd16 = {cdb16, 16, info->devName, info->fd, nullptr};
  if (ScsiCmd(&cmd16) != 0) return -1;
  return ScsiCapacity16Decode(cmd16.data, info);
}

namespace {

// MODE SENSE(6) of one page, current values, allocation length 255.
int ModeSense(SCSIinfo* info, unsigned char* cdb, unsigned char page, int (*decode)(void*, SCSIinfo*)) {
  memset(cdb, 0, 6);
  cdb[0] = 0x1A;
  cdb[2] = page;
  cdb[4] = 0xFF;
  return Query(info, cdb, 6, decode, true);
}

}  // namespace

int ScsiQueryFormat(SCSIinfo* info) {
  static unsigned char cdb[6];
  return ModeSense(info, cdb, 0x03, ScsiFormatDecode);
}

int ScsiQueryGeometry(SCSIinfo* info) {
  static unsigned char cdb[6];
  return ModeSense(info, cdb, 0x04, ScsiGeometryDecode);
}

int ScsiInquiryDecode(void* data, SCSIinfo* info) {
  const char* m = "ScsiInquiryDecode()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware");
  if (!data || !info) {
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", ": Bad parameters Return -1");
    return -1;
  }
  unsigned char* d = static_cast<unsigned char*>(data);
  const char* dev = info->devName ? info->devName : "";
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %s %.*s %s %.*s %s", dev, "SCSI INQUIRY: vendor=<", 8, d + 8,
                     "> product=<", 16, d + 16, ">");
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %s %.*s %s %.*s %s", dev, "SCSI INQUIRY: rev=<", 4, d + 32,
                     "> serial=<", 12, d + 36, ">");
  auto take = [&](int at) { return d[at] != 0 && d[at] != ' ' && Alnum(d[at]); };
  char* text = reinterpret_cast<char*>(d);
  if (take(8)) info->vendor = CleanString(text + 8, 8, 0);
  if (take(16)) info->product = CleanString(text + 16, 16, 0);
  if (take(32)) info->revision = CleanString(text + 32, 4, 0);
  if (take(36)) info->serial = CleanString(text + 36, 12, 3);
  if (info->serial && strlen(info->serial) < 6) {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %s %s", dev, ": Serial value <", info->serial,
                   "> too short.  Ignored.");
    free(info->serial);
    info->serial = nullptr;
  }
  info->deviceType = d[0];
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %i", dev, "Dtype (0=direct access drive, 5=cdrom):",
                 info->deviceType);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", ": Return 0");
  return 0;
}

namespace {

int Capacity(SCSIinfo* info, unsigned long long last, unsigned long block) {
  const char* m = "ScsiCapacityDecode()";
  const char* dev = info->devName ? info->devName : "";
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %d %s %d %s", dev, ": SCSI CAPACITY: Blocks=<",
                 static_cast<int>(last), "> BlockSize=<", static_cast<int>(block), ">");
  info->sizeMB = block == 0 ? 0 : MegaBytes(static_cast<double>(last) * block);
  info->bytesPerSector = static_cast<long>(block);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %lu %s", dev, ": Size in MB: <",
                 static_cast<unsigned long>(info->sizeMB), ">");
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "Return 0");
  return 0;
}

}  // namespace

int ScsiCapacityDecode(void* data, SCSIinfo* info) {
  Hw()->traceMidEntry(__LINE__, kUnit, "ScsiCapacityDecode()", "hardware");
  const unsigned char* d = static_cast<const unsigned char*>(data);
  return Capacity(info, Be32(d), Be32(d + 4));
}

int ScsiCapacity16Decode(void* data, SCSIinfo* info) {
  Hw()->traceMidEntry(__LINE__, kUnit, "ScsiCapacityDecode()", "hardware");
  const unsigned char* d = static_cast<const unsigned char*>(data);
  unsigned long long last = (static_cast<unsigned long long>(Be32(d)) << 32) | Be32(d + 4);
  return Capacity(info, last, Be32(d + 8));
}

int ScsiFormatDecode(void* data, SCSIinfo* info) {
  const char* m = "ScsiFormatDecode()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware");
  const unsigned char* d = static_cast<const unsigned char*>(data);
  info->sectors = Be16(d + 10);
  info->bytesPerSector = Be16(d + 12);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %d %s %d %s", info->devName ? info->devName : "",
                 ": SCSI FORMAT: #sect=<", static_cast<int>(info->sectors), "> secsize=<",
                 static_cast<int>(info->bytesPerSector), ">");
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware");
  return 0;
}

int ScsiGeometryDecode(void* data, SCSIinfo* info) {
  const char* m = "ScsiGeometryDecode()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware");
  const unsigned char* d = static_cast<const unsigned char*>(data);
  info->heads = d[5];
  info->cylinders = d[2] * 65536L + d[3] * 256L + d[4];
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %d %s %d %s", info->devName ? info->devName : "",
                 ": SCSI GEOMETRY: #tracks=<", static_cast<int>(info->heads), "> PhyCyl=<",
                 static_cast<int>(info->cylinders), ">");
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "Return 0");
  return 0;
}

char* CleanString(char* text, int length, int flags) {
  if (!text || length <= 0) return nullptr;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  int skipped = 0;
  while (skipped < length && Space(s[skipped])) ++skipped;
  int n = length - skipped;
  char* out = static_cast<char*>(malloc(static_cast<size_t>(n > 0 ? n : 0) + 1));
  if (!out) return nullptr;
  int k = 0;
  const unsigned char* p = s + skipped;
  for (int i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (flags & 1) {
      if (!Print(c)) break;
      out[k++] = static_cast<char>(c);
    } else if (flags & 2) {
      if (!Alnum(c)) break;
      out[k++] = static_cast<char>(c);
    } else {
      unsigned char before = i > 0 ? p[i - 1] : s[skipped > 0 ? skipped - 1 : 0];
      bool afterSpace = i > 0 ? Space(before) : skipped > 0;
      if (!Print(c)) continue;
      if (Space(c) && afterSpace) continue;
      out[k++] = static_cast<char>(c);
    }
  }
  while (k > 0 && Space(static_cast<unsigned char>(out[k - 1]))) --k;
  out[k] = 0;
  return out;
}

long MegaBytes(double bytes) {
  float mb = static_cast<float>(bytes / 1048576.0);
  if (!(mb >= 0)) return 0;
  if (mb >= static_cast<float>(LONG_MAX)) return LONG_MAX;
  return static_cast<long>(mb);
}

void SCSIfree(SCSIinfo* info) {
  if (!info) return;
  free(info->devName);
  free(info->vendor);
  free(info->product);
  free(info->serial);
  free(info->revision);
  info->devName = info->vendor = info->product = info->serial = info->revision = nullptr;
}
