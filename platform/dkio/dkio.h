// The raw disk devices of /dev/rdsk and their disk requests over Linux's /sys/block
// (below the host root): one entry per slice in the short form cCtTdDsN (SCSI host,
// target and lun for sd and sr; a controller number of ours for the other disks; slice 0
// the whole disk, slice n partition n), opening the Linux device.  The user SCSI request
// becomes SG_IO through a replaceable transport.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

enum : uint16_t { DKC_CDROM = 1, DKC_SCSI_CCS = 13, DKC_DIRECT = 20 };
enum : int { DK_NSLICES = 16 };

// The disk requests answered by dk_ioctl.
enum : unsigned long {
  DKIOCINFO = (0x04u << 8) | 3,
  DKIOCGGEOM = (0x04u << 8) | 1,
  DKIOCGVTOC = (0x04u << 8) | 11,
  USCSICMD = (0x04u << 16) | (0x04u << 8) | 201
};

struct dk_cinfo {
  char dki_cname[16];  // controller driver: sd, virtio, nvme ...
  uint16_t dki_ctype;
  uint16_t dki_flags;
  uint16_t dki_cnum;
  uint32_t dki_addr;   // target
  uint32_t dki_space;
  uint32_t dki_prio;
  uint32_t dki_vec;
  char dki_dname[16];  // the Linux disk: sda, vda ...
  uint32_t dki_unit;   // lun
  uint16_t dki_slave;
  uint16_t dki_partition;
  uint16_t dki_maxtransfer;
};

struct dk_geom {
  uint32_t dkg_ncyl;
  uint32_t dkg_acyl;
  uint32_t dkg_nhead;
  uint32_t dkg_nsect;
  uint32_t dkg_rpm;
  uint32_t dkg_pcyl;
};

struct dk_slice {
  uint16_t p_tag;
  uint16_t p_flag;
  uint64_t p_start;
  uint64_t p_size;
};

struct dk_vtoc {
  uint32_t v_sectorsz;
  uint16_t v_nparts;
  dk_slice v_part[DK_NSLICES];
  char v_asciilabel[128];  // "<model or DEFAULT> cyl C alt 0 hd H sec S"
};

enum : int { USCSI_WRITE = 0, USCSI_SILENT = 0x1, USCSI_ISOLATE = 0x4, USCSI_READ = 0x8 };

struct uscsi_cmd {
  int uscsi_flags;
  short uscsi_status;   // the SCSI status; 0xff when the host or driver reports a failure
  short uscsi_timeout;  // seconds; 0 and anything above the bound take the bound
  unsigned char* uscsi_cdb;
  unsigned char* uscsi_bufaddr;
  size_t uscsi_buflen;
  size_t uscsi_resid;  // bytes of the buffer not transferred
  unsigned char uscsi_cdblen;
};

namespace dkio {

// The entries of /dev/rdsk, sorted.
std::vector<std::string> rdskEntries();

// The Linux disk and slice of an entry name (a path's last part); false for no entry.
bool lookup(const std::string& entry, std::string& disk, int& slice);

// Opens "/dev/rdsk/<entry>": the Linux device below the host root (the disk for slice 0,
// its partition otherwise).  -1 with errno ENOENT for no such entry.
int open(const char* path, int flags);
int close(int fd);
// DKIOCINFO, DKIOCGGEOM, DKIOCGVTOC and USCSICMD on a descriptor of dkio::open; -1 with
// errno ENOTTY on any other descriptor or request.  A CD or DVD drive (sr) has no label:
// its DKIOCGVTOC fails with EINVAL.
int ioctl(int fd, unsigned long request, void* arg);

// The transport of USCSICMD: the Linux disk, its open descriptor and the command; 0 when
// the command ran, else -1 with errno.  Null restores SG_IO.
using ScsiTransport = std::function<int(const std::string& disk, int fd, uscsi_cmd* cmd)>;
void setScsiTransport(ScsiTransport transport);

// The outcome of an SG_IO answer for the command: its status and the bytes not
// transferred set; 0 when the request went through (a check condition stays in the
// status), -1 (errno EIO, status 0xff unless the device gave one) when the host or the
// driver reports a failure or the kernel flags the answer as not clean.
int sgOutcome(int status, int hostStatus, int driverStatus, unsigned info, int resid, uscsi_cmd* cmd);

// The time-out of one SG_IO command in milliseconds.
enum { kScsiTimeoutMs = 5000 };

}  // namespace dkio
