/*
 * Scans /sys/block afresh for each listing, lookup and open, and matches entry names against the
 * names it builds from that scan. A successful open stores a copy of the disk and slice under the
 * new descriptor; ioctl answers from that copy and from sysfs, and close drops it. A descriptor
 * therefore has to come from the open of this namespace before ioctl accepts it. SCSI commands go
 * to the transport set last or, when none is set, to SgIo, whose kernel answer sgOutcome turns
 * into status, residue and errno. The descriptor table and the transport are shared by the whole
 * process.
 */
#include "platform/dkio/dkio.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/hostroot/hostroot.h"

namespace dkio {

namespace {

// One disk as a scan found it. c, t and d are the numbers of its entry name; without a SCSI
// address, c is handed out by Disks().
struct Disk {
  std::string name;
  bool scsi = false;
  int c = 0, t = 0, d = 0;
  std::map<int, std::string> parts;  // slice -> partition device
};

bool StartsWith(const std::string& s, const char* p) { return s.compare(0, strlen(p), p) == 0; }

// A disk whose name has none of these prefixes, such as a loop or dm device, gets no entry.
bool DiskName(const std::string& n) {
  for (const char* p : {"sd", "sr", "vd", "xvd", "hd", "nvme", "mmcblk"})
    if (StartsWith(n, p)) return n.find('/') == std::string::npos;
  return false;
}

// "H:C:T:L", the last part of the SCSI device link.
bool ScsiAddress(const std::string& disk, int& h, int& t, int& l) {
  char link[512];
  // readlink writes no terminating zero, so one byte of link is kept back for it.
  ssize_t n = readlink(hostroot::path("/sys/block/" + disk + "/device").c_str(), link, sizeof link - 1);
  if (n <= 0) return false;
  link[n] = 0;
  const char* base = strrchr(link, '/');
  base = base ? base + 1 : link;
  int c;
  char tail;
  // tail catches text after the fourth number: "2:0:1:0" converts 4 items and passes, "2:0:1:0x"
  // converts 5 and is refused. The channel c is parsed but not handed back.
  return sscanf(base, "%d:%d:%d:%d%c", &h, &c, &t, &l, &tail) == 4 && h >= 0 && t >= 0 && l >= 0;
}

std::vector<Disk> Disks() {
  std::vector<Disk> out;
  int maxHost = -1;
  for (const std::string& n : hostroot::folder("/sys/block")) {
    if (!DiskName(n)) continue;
    Disk d;
    d.name = n;
    if ((StartsWith(n, "sd") || StartsWith(n, "sr")) && ScsiAddress(n, d.c, d.t, d.d)) {
      d.scsi = true;
      maxHost = std::max(maxHost, d.c);
    }
    for (const std::string& p : hostroot::folder("/sys/block/" + n)) {
      long slice;
      // Only partition folders hold a "partition" file, so queue, holders and the like drop out
      // here. Slice 0 is kept for the whole disk, and numbers from DK_NSLICES up are left out
      // because slices index v_part.
      if (hostroot::readInt("/sys/block/" + n + "/" + p + "/partition", slice) && slice > 0 && slice < DK_NSLICES)
        d.parts[static_cast<int>(slice)] = p;
    }
    out.push_back(d);
  }
  // Needs the finished first pass: numbering starts above the highest SCSI host, so names cannot
  // collide. With hosts 0 and 2 in use, the next disk gets c3; with no SCSI disk, counting starts
  // at 0.
  int next = maxHost + 1;
  for (Disk& d : out)
    if (!d.scsi) d.c = next++;
  return out;
}

// Host 2, target 1, lun 0 and partition 3 give "c2t1d0s3".
std::string EntryName(const Disk& d, int slice) {
  char buf[64];
  snprintf(buf, sizeof buf, "c%dt%dd%ds%d", d.c, d.t, d.d, slice);
  return buf;
}

// Compares whole generated names instead of parsing the entry, so another spelling such as
// "c02t1d0s3" finds nothing. disk and slice are left alone on false.
bool Find(const std::string& entry, Disk& disk, int& slice) {
  for (const Disk& d : Disks()) {
    if (entry == EntryName(d, 0)) {
      disk = d;
      slice = 0;
      return true;
    }
    for (const auto& p : d.parts)
      if (entry == EntryName(d, p.first)) {
        disk = d;
        slice = p.first;
        return true;
      }
  }
  return false;
}

struct Open {
  Disk disk;
  int slice;
};

std::map<int, Open>& Opened() {
  static std::map<int, Open> m;
  return m;
}

// An empty function stands for SgIo.
ScsiTransport& Transport() {
  static ScsiTransport t;
  return t;
}

// Turns control characters into blanks and trims, so "DISK  \n" becomes "DISK"; an unreadable file
// gives "".
std::string Text(const std::string& abs) {
  std::string t;
  if (!hostroot::readFile(abs, t, 256)) return "";
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
  return b == std::string::npos ? "" : t.substr(b, e - b + 1);
}

// Linux counts these sysfs values in 512-byte units whatever the block size of the disk, so
// callers convert them. Missing or non-positive values give 0.
unsigned long long Sectors512(const std::string& abs) {
  long v;
  return hostroot::readInt(abs, v) && v > 0 ? static_cast<unsigned long long>(v) : 0;
}

// Never returns 0, which the divisions by it rely on.
uint32_t BlockSize(const Disk& d) {
  long v;
  if (hostroot::readInt("/sys/block/" + d.name + "/queue/logical_block_size", v) && v >= 512 && v <= 65536)
    return static_cast<uint32_t>(v);
  return 512;
}

void Geometry(int fd, const Disk& d, dk_geom* g) {
  memset(g, 0, sizeof *g);
  hd_geometry h;
  memset(&h, 0, sizeof h);
  // Kept when the device reports no usable geometry; both values stay above 0 for the division
  // below.
  uint32_t heads = 64, sectors = 32;
  if (::ioctl(fd, HDIO_GETGEO, &h) == 0 && h.heads > 0 && h.sectors > 0) {
    heads = h.heads;
    sectors = h.sectors;
  }
  unsigned long long blocks = Sectors512("/sys/block/" + d.name + "/size") * 512 / BlockSize(d);
  // A size of 2097152 sectors with 512-byte blocks and 64 * 32 gives 1024 cylinders; with
  // 4096-byte blocks it is 262144 / 2048 = 128.
  unsigned long long cyl = blocks / (static_cast<unsigned long long>(heads) * sectors);
  g->dkg_nhead = heads;
  g->dkg_nsect = sectors;
  g->dkg_ncyl = cyl > 0xffffffffULL ? 0xffffffffU : static_cast<uint32_t>(cyl);
  g->dkg_pcyl = g->dkg_ncyl;
}

int SgIo(const std::string&, int fd, uscsi_cmd* cmd) {
  sg_io_hdr_t h;
  memset(&h, 0, sizeof h);
  unsigned char sense[32];
  h.interface_id = 'S';
  h.cmd_len = cmd->uscsi_cdblen;
  h.cmdp = cmd->uscsi_cdb;
  h.dxferp = cmd->uscsi_bufaddr;
  h.dxfer_len = static_cast<unsigned>(cmd->uscsi_buflen);
  h.dxfer_direction = (cmd->uscsi_flags & USCSI_READ) && cmd->uscsi_buflen ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
  // Seconds become milliseconds, then the bound applies: 2 gives 2000, 60 gives 5000, and 0 or a
  // negative value gives 5000.
  unsigned timeout = cmd->uscsi_timeout > 0 ? static_cast<unsigned>(cmd->uscsi_timeout) * 1000u : static_cast<unsigned>(kScsiTimeoutMs);
  h.timeout = std::min<unsigned>(timeout, static_cast<unsigned>(kScsiTimeoutMs));
  h.sbp = sense;
  h.mx_sb_len = sizeof sense;
  // The request itself failed: errno is the kernel's, and the status and residue in cmd are not
  // touched.
  if (::ioctl(fd, SG_IO, &h) < 0) return -1;
  return sgOutcome(h.status, h.host_status, h.driver_status, h.info, h.resid, cmd);
}

}  // namespace

std::vector<std::string> rdskEntries() {
  std::vector<std::string> out;
  for (const Disk& d : Disks()) {
    out.push_back(EntryName(d, 0));
    for (const auto& p : d.parts) out.push_back(EntryName(d, p.first));
  }
  // The order is textual, so "c10t0d0s0" comes before "c2t0d0s0".
  std::sort(out.begin(), out.end());
  return out;
}

bool lookup(const std::string& entry, std::string& disk, int& slice) {
  Disk d;
  if (!Find(entry, d, slice)) return false;
  disk = d.name;
  return true;
}

int open(const char* path, int flags) {
  const char* prefix = "/dev/rdsk/";
  Disk d;
  int slice = 0;
  if (!path || strncmp(path, prefix, strlen(prefix)) != 0 || !Find(path + strlen(prefix), d, slice)) {
    errno = ENOENT;
    return -1;
  }
  // Find has matched the slice, so parts[slice] exists and the operator adds no empty entry.
  std::string dev = "/dev/" + (slice == 0 ? d.name : d.parts[slice]);
  int fd = ::open(hostroot::path(dev).c_str(), flags | O_CLOEXEC);
  // Assignment replaces whatever an earlier use of the same descriptor number left behind.
  if (fd >= 0) Opened()[fd] = {d, slice};
  return fd;
}

int close(int fd) {
  // Forgotten before the number is free for reuse. A descriptor not in the table is still closed.
  Opened().erase(fd);
  return ::close(fd);
}

int ioctl(int fd, unsigned long request, void* arg) {
  auto it = Opened().find(fd);
  if (it == Opened().end() || !arg) {
    // An unknown descriptor takes precedence over a null argument.
    errno = it == Opened().end() ? ENOTTY : EFAULT;
    return -1;
  }
  const Disk& d = it->second.disk;
  switch (request) {
    case DKIOCINFO: {
      dk_cinfo* c = static_cast<dk_cinfo*>(arg);
      memset(c, 0, sizeof *c);
      std::string driver = d.scsi ? "sd" : StartsWith(d.name, "vd") ? "virtio" : StartsWith(d.name, "nvme") ? "nvme"
                                                                                                             : "disk";
      snprintf(c->dki_cname, sizeof c->dki_cname, "%s", driver.c_str());
      snprintf(c->dki_dname, sizeof c->dki_dname, "%s", d.name.c_str());
      // The sr test has to come first, since an optical drive with a SCSI address would otherwise
      // count as a SCSI disk.
      c->dki_ctype = StartsWith(d.name, "sr") ? DKC_CDROM : d.scsi ? DKC_SCSI_CCS : DKC_DIRECT;
      c->dki_cnum = static_cast<uint16_t>(d.c);
      c->dki_addr = static_cast<uint32_t>(d.t);
      c->dki_unit = static_cast<uint32_t>(d.d);
      c->dki_partition = static_cast<uint16_t>(it->second.slice);
      c->dki_maxtransfer = 256;
      return 0;
    }
    case DKIOCGGEOM: Geometry(fd, d, static_cast<dk_geom*>(arg)); return 0;
    case DKIOCGVTOC: {
      if (StartsWith(d.name, "sr")) {
        errno = EINVAL;
        return -1;
      }
      dk_vtoc* v = static_cast<dk_vtoc*>(arg);
      memset(v, 0, sizeof *v);
      uint32_t bs = BlockSize(d);
      v->v_sectorsz = bs;
      v->v_nparts = DK_NSLICES;
      std::string base = "/sys/block/" + d.name;
      // Slice 0 starts at 0 and spans the disk. All sizes are converted to blocks of the disk: a
      // start of 2048 sectors becomes 2048 * 512 / 4096 = 256.
      v->v_part[0].p_size = Sectors512(base + "/size") * 512 / bs;
      // The keys run from 1 to DK_NSLICES - 1, as Disks() filtered them, so the index stays inside
      // v_part.
      for (const auto& p : d.parts) {
        v->v_part[p.first].p_start = Sectors512(base + "/" + p.second + "/start") * 512 / bs;
        v->v_part[p.first].p_size = Sectors512(base + "/" + p.second + "/size") * 512 / bs;
      }
      dk_geom g;
      Geometry(fd, d, &g);
      std::string model = Text(base + "/device/model");
      snprintf(v->v_asciilabel, sizeof v->v_asciilabel, "%s cyl %u alt 0 hd %u sec %u",
               model.empty() ? "DEFAULT" : model.c_str(), g.dkg_ncyl, g.dkg_nhead, g.dkg_nsect);
      return 0;
    }
    case USCSICMD: {
      uscsi_cmd* cmd = static_cast<uscsi_cmd*>(arg);
      return Transport() ? Transport()(d.name, fd, cmd) : SgIo(d.name, fd, cmd);
    }
    default: errno = ENOTTY; return -1;
  }
}

int sgOutcome(int status, int hostStatus, int driverStatus, unsigned info, int resid, uscsi_cmd* cmd) {
  // Keeps the residue between 0 and the buffer length: for 96 bytes, -4 becomes 0 and 200 becomes
  // 96.
  cmd->uscsi_resid = resid > 0 ? static_cast<size_t>(resid) : 0;
  if (cmd->uscsi_resid > cmd->uscsi_buflen) cmd->uscsi_resid = cmd->uscsi_buflen;
  cmd->uscsi_status = static_cast<short>(status);
  if (hostStatus != 0 || (driverStatus & 0x07) != 0 || (info & SG_INFO_CHECK)) {
    // A status the device gave is kept; a zero would read as success, so it becomes 0xff.
    if (cmd->uscsi_status == 0) cmd->uscsi_status = 0xff;
    errno = EIO;
    return -1;
  }
  return 0;
}

void setScsiTransport(ScsiTransport transport) { Transport() = std::move(transport); }

}  // namespace dkio
