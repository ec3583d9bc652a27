// The SCSI decoders over hand-built answers (checked with sg_inq),
// the raw disk layer and the Storage table on fixture machines with canned SCSI devices,
// the iostat answer, and on this host against lsblk and lshw.
#include <arpa/inet.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "host_fixture.h"
#include "lshw_nodes.h"
#include "platform/dkio/dkio.h"
#include "platform/shellcmd/shellcmd.h"
#include "scanner/base/Process.h"
#include "scanner/hardware/HwUtil.h"
#include "scanner/hardware/ScsiQueries.h"

namespace hwtest {
namespace {

using scannertest::Shell;

// The text sits in single quotes, so it must not contain one. printf adds no newline, which would
// change the digest; the first 32 characters are the digest, and md5sum's file name follows them.
std::string Md5(const std::string& text) { return Shell("printf '%s' '" + text + "' | md5sum").substr(0, 32); }

// A standard INQUIRY answer of 48 bytes.
std::vector<unsigned char> Inquiry(unsigned char type, const std::string& vendor, const std::string& product,
                                   const std::string& rev, const std::string& serial) {
  std::vector<unsigned char> d(48, ' ');
  d[0] = type;
  d[1] = 0;
  d[2] = 5;
  d[3] = 2;
  // The additional length counts the bytes after byte 4: 43 + 5 gives the 48 bytes of the answer.
  d[4] = 43;
  d[5] = d[6] = d[7] = 0;
  // Fields have a fixed width: a shorter text is padded with blanks, a longer one cut, and no
  // terminator is written. A decoder therefore has to go by the width and not look for a zero
  // byte.
  auto put = [&](size_t at, size_t n, const std::string& s) {
    for (size_t i = 0; i < n; ++i) d[at + i] = i < s.size() ? static_cast<unsigned char>(s[i]) : ' ';
  };
  put(8, 8, vendor);
  put(16, 16, product);
  put(32, 4, rev);
  put(36, 12, serial);
  return d;
}

// Frees the string after copying it, and turns null into "(null)" so that a missing value and an
// empty one compare differently.
std::string Str(char* s) {
  std::string r = s ? s : "(null)";
  free(s);
  return r;
}

TEST(Scsi, CleanStrings) {
  struct Case {
    std::string field;
    int flags;
    std::string want;
  };
  // With flags 0, runs of blanks shrink to one and unprintable bytes are dropped while the text
  // goes on. Flag 1 ends the text at the first unprintable byte, so "ab cd" survives and "ef" does
  // not; flag 2 ends it at the first character that is neither letter nor digit, so "AB-12 x"
  // gives "AB".
  const Case cases[] = {
      {"        ", 0, ""},
      {"TWO  WORDS  \t ", 0, "TWO WORDS"},
      {"  lead x", 0, "lead x"},
      {"ab\x01\x02" "cd", 0, "abcd"},
      {"  \x01\x02\x03", 0, ""},
      {"SER1234567\0xy", 3, "SER1234567"},
      {"AB-12 x", 2, "AB"},
      {"ab cd\x7f" "ef", 1, "ab cd"},
  };
  for (const Case& c : cases) {
    // CleanString takes a writable pointer and the cases are const, hence the copy. Its result is
    // heap memory of its own, which Str frees.
    std::string f = c.field;
    EXPECT_EQ(Str(CleanString(&f[0], static_cast<int>(f.size()), c.flags)), c.want) << c.field;
  }
  char x[] = "abc";
  // No input, or a length of zero, gives null; a field made of blanks gives an empty string, as
  // the first case shows.
  EXPECT_EQ(CleanString(nullptr, 3, 0), nullptr);
  EXPECT_EQ(CleanString(x, 0, 0), nullptr);
}

TEST(Scsi, InquiryDecode) {
  struct Case {
    std::vector<unsigned char> data;
    std::string vendor, product, rev, serial;
    int type;
  };
  std::vector<unsigned char> shortSerial = Inquiry(0, "ATA", "DISK", "1.0", "AB12");
  std::vector<unsigned char> tenSerial = Inquiry(5, "HL-DT-ST", "DVD  RW   GH24", "A101", "");
  // Ten characters, a zero byte and a stray Z fill the twelve-byte serial field. The decoded
  // serial must end at the zero, as K123456789.
  memcpy(&tenSerial[36], "K123456789\0Z", 12);
  // These cases fix when a field counts as missing: a four-character serial does while a
  // six-character one is kept, and a blank vendor or one that starts with a dash becomes null.
  const Case cases[] = {
      {Inquiry(0, "ZORDISK", "ZD146807LC", "0007", "3KS1234567"), "ZORDISK", "ZD146807LC", "0007", "3KS1234567", 0},
      {Inquiry(0, "", "X", "", "ABCDEF"), "(null)", "X", "(null)", "ABCDEF", 0},
      {shortSerial, "ATA", "DISK", "1.0", "(null)", 0},
      {tenSerial, "HL-DT-ST", "DVD RW GH24", "A101", "K123456789", 5},
      {Inquiry(0, "-dash", "", "", ""), "(null)", "(null)", "(null)", "(null)", 0},
  };
  for (const Case& c : cases) {
    SCSIinfo info;
    // Zeroing first means that a pointer the decoder does not set reads as null below, and that
    // SCSIfree meets no stray address.
    memset(&info, 0, sizeof info);
    std::vector<unsigned char> d = c.data;
    ASSERT_EQ(ScsiInquiryDecode(d.data(), &info), 0);
    std::string got = std::string(info.vendor ? info.vendor : "(null)") + "|" + (info.product ? info.product : "(null)") +
                      "|" + (info.revision ? info.revision : "(null)") + "|" + (info.serial ? info.serial : "(null)");
    EXPECT_EQ(got, c.vendor + "|" + c.product + "|" + c.rev + "|" + c.serial);
    EXPECT_EQ(info.deviceType, c.type);
    SCSIfree(&info);
  }
  SCSIinfo info;
  EXPECT_EQ(ScsiInquiryDecode(nullptr, &info), -1);
  // sg_inq decodes the same bytes alike.
  std::vector<unsigned char> d = Inquiry(0, "ZORDISK", "ZD146807LC", "0007", "3KS1234567");
  std::string hex;
  // Two hex digits, a blank and the terminator need exactly four bytes.
  char b[4];
  for (unsigned char c : d) {
    snprintf(b, sizeof b, "%02x ", c);
    hex += b;
  }
  scannertest::TempDir t("inq");
  ASSERT_TRUE(scannertest::WriteFile(t / "inq.hex", hex + "\n"));
  std::string out = Shell(std::string(SGINQ_PATH) + " --inhex=" + t / "inq.hex");
  EXPECT_NE(out.find("Vendor identification: ZORDISK"), std::string::npos) << out;
  EXPECT_NE(out.find("Product identification: ZD146807LC"), std::string::npos) << out;
}

TEST(Scsi, CapacityAndPages) {
  // The size is the last block address times the block length, over 1048576, in single precision.
  // 2097151 * 512 gives 1023.9995 and is cut to 1023; 33554431 needs 25 bits, rounds up to
  // 33554432 as a float and gives 16384. A block length of 0 gives size 0.
  const std::tuple<uint32_t, uint32_t, long> cases[] = {
      {2097151, 512, 1023}, {33554431, 512, 16384}, {2097151, 0, 0}, {268435455, 4096, 1048576}};
  for (const auto& c : cases) {
    unsigned char d[8];
    // The device sends both numbers big-endian, so the host's values are swapped before they go
    // into the answer.
    uint32_t l = htonl(std::get<0>(c)), b = htonl(std::get<1>(c));
    memcpy(d, &l, 4);
    memcpy(d + 4, &b, 4);
    SCSIinfo info;
    memset(&info, 0, sizeof info);
    ScsiCapacityDecode(d, &info);
    EXPECT_EQ(info.sizeMB, std::get<2>(c)) << std::get<0>(c);
    EXPECT_EQ(info.bytesPerSector, static_cast<long>(std::get<1>(c)));
  }
  // The address takes eight bytes here and the block length the next four. 2^32 blocks of 2^9
  // bytes are 2^41 bytes, which is 2^21 = 2097152 MB; such an address does not fit the four bytes
  // of the shorter answer.
  unsigned char c16[32] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0};  // last 2^32 * 512
  SCSIinfo info;
  memset(&info, 0, sizeof info);
  ScsiCapacity16Decode(c16, &info);
  EXPECT_EQ(info.sizeMB, 2097152);
  // Bytes 10 and 11 hold the sectors per track, 0 and 63, and bytes 12 and 13 the sector length, 2
  // * 256 = 512. The top bit of the first byte is not part of the page number, which is 3.
  unsigned char fmt[24] = {0x83, 0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 63, 2, 0};
  ScsiFormatDecode(fmt, &info);
  EXPECT_EQ(info.sectors, 63);
  EXPECT_EQ(info.bytesPerSector, 512);
  // The cylinders are a three-byte number at bytes 2 to 4, 0x010203 = 66051, and the heads the
  // single byte after it.
  unsigned char geo[24] = {0x84, 0x16, 0x01, 0x02, 0x03, 16};
  ScsiGeometryDecode(geo, &info);
  EXPECT_EQ(info.cylinders, 0x010203);
  EXPECT_EQ(info.heads, 16);
}

// A canned SCSI device per Linux disk: its answers by operation code (and mode page).
struct Canned {
  // An answer left empty is served as a check condition, so a test fills in just the commands its
  // device supports.
  std::vector<unsigned char> inquiry, cap10, cap16, page3, page4;
  // Makes the transport itself fail with EIO for the device, unlike an empty answer, where the
  // command arrives and the device refuses it.
  bool fail = false;
};

void Serve(std::map<std::string, Canned> devices) {
  // The map is captured by value because the transport stays installed after Serve has returned
  // and its parameter is gone.
  dkio::setScsiTransport([devices](const std::string& disk, int, uscsi_cmd* cmd) {
    auto it = devices.find(disk);
    if (it == devices.end() || it->second.fail) {
      errno = EIO;
      return -1;
    }
    const Canned& c = it->second;
    const std::vector<unsigned char>* a = nullptr;
    unsigned char op = cmd->uscsi_cdb[0];
    // The operation codes are INQUIRY (0x12), READ CAPACITY(10) (0x25), READ CAPACITY(16) (0x9E)
    // and MODE SENSE(6) (0x1A). For the last one byte 2 of the command picks the page: 3 gets
    // page3, other values get page4.
    if (op == 0x12) a = &c.inquiry;
    if (op == 0x25) a = &c.cap10;
    if (op == 0x9E) a = &c.cap16;
    if (op == 0x1A) a = cmd->uscsi_cdb[2] == 3 ? &c.page3 : &c.page4;
    if (!a || a->empty()) {
      cmd->uscsi_status = 2;  // check condition
      return 0;
    }
    // Copies no more than the caller's buffer holds and reports the unfilled rest: a 48-byte
    // answer to a 200-byte request leaves a residue of 152.
    size_t n = std::min(a->size(), cmd->uscsi_buflen);
    memcpy(cmd->uscsi_bufaddr, a->data(), n);
    cmd->uscsi_resid = cmd->uscsi_buflen - n;
    cmd->uscsi_status = 0;
    return 0;
  });
}

// Writes each word with its high byte first, as SCSI answers have it: {2097151, 512} becomes 00 1F
// FF FF 00 00 02 00.
std::vector<unsigned char> Be(std::initializer_list<uint32_t> words) {
  std::vector<unsigned char> out;
  for (uint32_t w : words)
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(w >> s));
  return out;
}

// A mode sense answer: header with an 8-byte block descriptor, then the page.
std::vector<unsigned char> Mode(std::vector<unsigned char> page) {
  // The page starts at 12, after four header bytes and eight of descriptor. Byte 3 holds the
  // descriptor length, from which a decoder finds the page; without it the descriptor would be
  // taken for the page.
  std::vector<unsigned char> out(12 + page.size(), 0);
  out[3] = 8;
  for (size_t i = 0; i < page.size(); ++i) out[12 + i] = page[i];
  return out;
}

class Storage : public HostGroups {
 protected:
  // A disk of /sys/block with its size in 512-byte sectors, its SCSI address (empty for
  // none), model, partitions and device file.
  void Disk(const std::string& name, unsigned long long sectors, const std::string& scsi, const std::string& model,
            int parts = 0, unsigned block = 512) {
    std::string b = "/sys/block/" + name;
    Put(b + "/size", std::to_string(sectors) + "\n");
    Put(b + "/queue/logical_block_size", std::to_string(block) + "\n");
    // A disk without a SCSI address gets a device folder named after itself, so the link below
    // still has a target but its path holds no host, target or lun.
    std::string dev = scsi.empty() ? name : scsi;
    Folder("/sys/devices/" + dev);
    if (!model.empty()) Put("/sys/devices/" + dev + "/model", model + "\n");
    // The target is relative to /sys/block/<name>, so it resolves inside the fixture root and not
    // in the host's /sys. The size file has to be written before this, since that creates the
    // folder the link goes into.
    ASSERT_EQ(symlink(("../../devices/" + dev).c_str(), (root.path() + b + "/device").c_str()), 0);
    Put("/dev/" + name, "");
    for (int p = 1; p <= parts; ++p) {
      std::string pn = name + std::to_string(p);
      Put(b + "/" + pn + "/partition", std::to_string(p) + "\n");
      // Partitions lie one behind the other in 512-byte sectors: the first covers 2048 to 4095,
      // the second starts at 4096.
      Put(b + "/" + pn + "/start", std::to_string(2048 * p) + "\n");
      Put(b + "/" + pn + "/size", "2048\n");
      Put("/dev/" + pn, "");
    }
  }
  std::string Run(std::map<std::string, Canned> devices, const std::string& iostat = "\x01", const char* floppy = "",
                  const char* pcmcia = "") {
    return InChild([&] {
      // The root, the transport and the canned answers must be in place before the StorageGroup is
      // built, because its table comes out of them.
      hostroot::setRoot(root.path().c_str());
      Serve(devices);
      // The default "\x01" means that the caller gave no listing; iostat then keeps its usual
      // answer. This leaves an empty listing free to be passed as a real one.
      if (iostat != "\x01") shellSetAnswer("iostat", iostat.c_str());
      shellSetAnswer("ls disk", floppy);
      shellSetAnswer("ls pcmcia", pcmcia);
      return Table(new StorageGroup());
    });
  }
};

TEST_F(Storage, RawDiskLayer) {
  Disk("sda", 2097152, "pci0000:00/host0/target0:0:1/0:0:1:0", "ZD146807LC", 2);
  Disk("sdb", 4096, "pci0000:00/host2/target2:0:0/2:0:0:3", "OTHER");
  // 8388608 sectors of 512 bytes are 1048576 blocks of 4096, hence 512 cylinders of 64 * 32 in the
  // label. Partition 1 is converted too: its start and size of 2048 sectors become 256 blocks.
  Disk("vda", 8388608, "", "", 1, 4096);
  Disk("sr0", 0, "pci0000:00/host1/target1:0:0/1:0:0:0", "DVD RW");
  // A loop device is no disk for this layer: the entry list expected below has nothing for it.
  Disk("loop0", 100, "", "");
  std::string out = InChild([&] {
    hostroot::setRoot(root.path().c_str());
    std::string r;
    for (const std::string& e : dkio::rdskEntries()) r += e + " ";
    r += "\n";
    // Slice 0 is the whole disk and slice n is partition n, so c0t1d0s2 is sda's second partition
    // at 4096+2048. The last name belongs to no disk, and opening it must fail.
    for (const char* e : {"c0t1d0s0", "c0t1d0s2", "c3t0d0s1", "c9t9d9s0"}) {
      int fd = dkio::open((std::string("/dev/rdsk/") + e).c_str(), O_RDONLY);
      if (fd < 0) {
        r += std::string(e) + " none\n";
        continue;
      }
      dk_cinfo c;
      dk_geom g;
      dk_vtoc v;
      dkio::ioctl(fd, DKIOCINFO, &c);
      dkio::ioctl(fd, DKIOCGGEOM, &g);
      dkio::ioctl(fd, DKIOCGVTOC, &v);
      char line[400];
      snprintf(line, sizeof line, "%s %s %u %u %s %u/%u/%u %u %llu+%llu [%s]\n", e, c.dki_cname, c.dki_ctype,
               c.dki_cnum, c.dki_dname, g.dkg_ncyl, g.dkg_nhead, g.dkg_nsect, v.v_sectorsz,
               static_cast<unsigned long long>(v.v_part[c.dki_partition].p_start),
               static_cast<unsigned long long>(v.v_part[c.dki_partition].p_size), v.v_asciilabel);
      r += line;
      dkio::close(fd);
    }
    // This descriptor did not come from dkio::open, so a disk request on it must be refused with
    // ENOTTY.
    int fd = ::open("/dev/null", O_RDONLY);
    dk_cinfo c;
    r += dkio::ioctl(fd, DKIOCINFO, &c) == -1 && errno == ENOTTY ? "ENOTTY\n" : "?\n";
    ::close(fd);
    return r;
  });
  // SCSI disks by host, target and lun; the virtio disk on a controller of its own after
  // the highest SCSI host.
  EXPECT_EQ(out,
            "c0t1d0s0 c0t1d0s1 c0t1d0s2 c1t0d0s0 c2t0d3s0 c3t0d0s0 c3t0d0s1 \n"
            "c0t1d0s0 sd 13 0 sda 1024/64/32 512 0+2097152 [ZD146807LC cyl 1024 alt 0 hd 64 sec 32]\n"
            "c0t1d0s2 sd 13 0 sda 1024/64/32 512 4096+2048 [ZD146807LC cyl 1024 alt 0 hd 64 sec 32]\n"
            "c3t0d0s1 virtio 20 3 vda 512/64/32 4096 256+256 [DEFAULT cyl 512 alt 0 hd 64 sec 32]\n"
            "c9t9d9s0 none\n"
            "ENOTTY\n");
}

// A command's outcome is its status and errno: the request's own result does not count,
// and a command of more than sixteen bytes is sent as it is.
TEST_F(Storage, CommandOutcomeIsStatusAndErrno) {
  Disk("sda", 2048, "pci0000:00/host0/target0:0:0/0:0:0:0", "M");
  std::string out = InChild([&] {
    hostroot::setRoot(root.path().c_str());
    std::vector<unsigned char> inq = Inquiry(5, "VENDOR", "DRIVE", "1", "SERIAL99");
    size_t lastLength = 0;
    // lastLength is captured by reference so that the test can see which command length reached
    // the transport after the call.
    dkio::setScsiTransport([inq, &lastLength](const std::string&, int, uscsi_cmd* cmd) {
      memcpy(cmd->uscsi_bufaddr, inq.data(), inq.size());
      lastLength = cmd->uscsi_cdblen;
      cmd->uscsi_status = 0;
      return -1;  // errno left as it was
    });
    char path[] = "/dev/rdsk/c0t0d0s0";
    SCSIinfo info;
    int rc = SCSIscan(path, &info);
    std::string r = std::to_string(rc) + " " + (info.vendor ? info.vendor : "(null)");
    SCSIfree(&info);
    int fd = dkio::open(path, O_RDWR | O_NDELAY | O_NONBLOCK);
    // Twenty bytes is past the sixteen of the longest ordinary command; the 20 in the expected
    // text shows that the length was not cut.
    unsigned char cdb[20] = {0x12};
    ScsiCmd_t cmd = {cdb, 20, path, fd, nullptr};
    rc = ScsiCmd(&cmd);
    r += " " + std::to_string(rc) + " " + std::to_string(lastLength);
    // A command without any bytes is refused with -1, the last value in the expected text.
    cmd.cdbLength = 0;
    rc = ScsiCmd(&cmd);
    r += " " + std::to_string(rc);
    dkio::close(fd);
    return r;
  });
  EXPECT_EQ(out, "0 VENDOR 0 20 -1");
}

TEST_F(Storage, DisksDrivesAndExtras) {
  Disk("sda", 2097152, "pci0000:00/host0/target0:0:0/0:0:0:0", "ZD146807LC", 2);
  Disk("sdb", 2097152, "pci0000:00/host0/target0:0:1/0:0:1:0", "SAME", 0);
  Disk("sr0", 0, "pci0000:00/host1/target1:0:0/1:0:0:0", "DVD RW");
  Canned disk;
  disk.inquiry = Inquiry(0, "ZORDISK", "ZD146807LC", "0007", "3KS1234567");
  disk.cap10 = Be({2097151, 512});
  disk.page3 = Mode({0x03, 0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 63, 2, 0});
  // The cylinder bytes 0x000410 are 1040. The label would give 2097152 / (64 * 32) = 1024, so the
  // number in the row tells which source was used.
  disk.page4 = Mode({0x04, 0x16, 0, 0x04, 0x10, 16});
  Canned same = disk;  // the same disk on a second path: one row
  Canned cd;
  cd.inquiry = Inquiry(5, "HL-DT-ST", "DVD RW", "A101", "");
  std::string iostat =
      "c1t0d0           Soft Errors: 0 Hard Errors: 0 Transport Errors: 0 \n"
      "Vendor: HL-DT-ST Product: DVDRAM GH24NSD1  Revision: LG00 Serial No:  \n"
      "Size: 0.00GB <0 bytes>\n";
  std::string rows = Run({{"sda", disk}, {"sdb", same}, {"sr0", cd}}, iostat, "brw fd0\n", "pcmcia\n");
  // Column 2 is the digest of cylinders, heads, sectors and megabytes written one after the other:
  // 1040, 16, 63 and 1023 become 104016631023. A drive without a medium has four zeros.
  std::string zero = Md5("0000");
  // 1040 cylinders (page 4), 16 heads, 63 sectors, 1023 MB from READ CAPACITY.
  EXPECT_EQ(rows, "1=1 | 2=" + Md5("104016631023") +
                      " | 3=30 | 4=ZD146807LC | 5=ZORDISK | 6=3KS1234567 | 7=1040 | 8=63 | 9=16 | 10=1023\n"
                      "1=2 | 2=" + zero + " | 3=17 | 4=DVDRAM GH24NSD1   | 5=HL-DT-ST | 6= | 7=0 | 8=0 | 9=0 | 10=0\n"
                      "1=3 | 2=" + zero + " | 3=29 | 4= | 5= | 6= | 7=0 | 8=0 | 9=0 | 10=0\n"
                      "1=4 | 2=" + zero + " | 3=31 | 4= | 5= | 6= | 7=0 | 8=0 | 9=0 | 10=0\n");
  // With a medium the drive is no CD-ROM; without SCSI the label gives model and size.
  std::string sized = "c1t0d0 x\nVendor: HL Product: DVD Revision: 1 Serial No: S1\nSize: 0.65GB <650000000 bytes>\n";
  // With no device served, commands fail with EIO. The label's 1024 * 64 * 32 sectors make 1024
  // MB, one more than READ CAPACITY's 1023, which works from the last address. Both disks have the
  // same digest here and still get a row apiece.
  std::string rows2 = Run({}, sized);
  EXPECT_EQ(rows2, "1=1 | 2=" + Md5("102464321024") +
                       " | 3=30 | 4=ZD146807LC | 5= | 6= | 7=1024 | 8=32 | 9=64 | 10=1024\n"
                       "1=2 | 2=" + Md5("102464321024") +
                       " | 3=30 | 4=SAME | 5= | 6= | 7=1024 | 8=32 | 9=64 | 10=1024\n");
}

// READ CAPACITY(10) saturated: READ CAPACITY(16) gives the size; the last-address rule
// stays.  A failing INQUIRY leaves the label's facts.
TEST_F(Storage, LargeDisksAndFailures) {
  // This disk is 1 MB in /sys/block, so the large size expected in its row can only come from the
  // SCSI answers.
  Disk("sda", 2048, "pci0000:00/host0/target0:0:0/0:0:0:0", "BIG");
  Disk("sdb", 4096, "pci0000:00/host0/target0:0:1/0:0:1:0", "LABEL");
  Canned big;
  big.inquiry = Inquiry(0, "VENDOR", "HUGE", "1", "SERIAL99");
  big.cap10 = Be({0xFFFFFFFFu, 512});
  big.cap16 = Be({0x00000001u, 0xFFFFFFFFu, 4096});  // 2^33 - 1: 33554431.996 MB, 33554432 in single precision
  Canned dead;
  dead.fail = true;
  std::string rows = Run({{"sda", big}, {"sdb", dead}}, "");
  EXPECT_EQ(Columns(rows, {4, 5, 6, 10}, "|"), "HUGE|VENDOR|SERIAL99|33554432\nLABEL|||2\n") << rows;
  // A device whose SG_IO answer carries a host or driver failure fails the command; a
  // check condition keeps its status (the caller fails on it); sense alone is no failure.
  const std::tuple<int, int, int, unsigned, int, int, int> cases[] = {
      {0, 0, 0, 0, 0, 0, 0},       {2, 0, 0x08, 0, 0, 0, 2},   {0, 7, 0, 0, 0, -1, 0xff},
      {0, 0, 6, 0, 0, -1, 0xff},   {0, 0, 0, 1, 0, -1, 0xff},  {0, 0, 0x08, 0, 100, 0, 0},
      {2, 0, 0x08, 1, 0, -1, 2}};
  for (const auto& c : cases) {
    unsigned char buf[200];
    uscsi_cmd cmd;
    memset(&cmd, 0, sizeof cmd);
    cmd.uscsi_bufaddr = buf;
    cmd.uscsi_buflen = sizeof buf;
    // A failure with device status 0 sets the status to 0xff, so the caller does not see a good
    // status; a device status of 2 is kept even then. A fourth argument of 1 fails the command by
    // itself. The residue is passed on in both outcomes.
    int rc = dkio::sgOutcome(std::get<0>(c), std::get<1>(c), std::get<2>(c), std::get<3>(c), std::get<4>(c), &cmd);
    EXPECT_EQ(rc, std::get<5>(c));
    EXPECT_EQ(cmd.uscsi_status, std::get<6>(c));
    EXPECT_EQ(cmd.uscsi_resid, static_cast<size_t>(std::get<4>(c)));
  }
}

TEST_F(Storage, ReportedDisks) {
  // The list of reported disks is shared state that outlives a call, so the test empties it before
  // it starts and again at the end.
  clearPreviousDisks();
  char abcd[] = "ABCD", abc[] = "ABC", digest[] = "d1", none[] = "";
  EXPECT_EQ(addPreviousDisks(abcd, abcd), 1);
  // Whole keys: ABC met after ABCD is a disk of its own.
  EXPECT_EQ(foundPreviousDisks(digest, abc), 0);
  EXPECT_EQ(addPreviousDisks(digest, abc), 1);
  // Adding answers 1 for a new disk and 0 for a known one. The same first argument with a
  // different second one is new again, as the next call shows; two empty strings identify no disk
  // and are not recorded.
  EXPECT_EQ(addPreviousDisks(digest, abc), 0);
  EXPECT_EQ(addPreviousDisks(digest, none), 1);
  EXPECT_EQ(foundPreviousDisks(digest, none), 1);
  EXPECT_EQ(addPreviousDisks(none, none), 0);
  // A key of 70000 characters is not taken up: the answer is 0 although no such disk was reported
  // before.
  std::string big(70000, 'k');
  EXPECT_EQ(addPreviousDisks(digest, &big[0]), 0);
  clearPreviousDisks();
  EXPECT_EQ(foundPreviousDisks(abcd, abcd), 0);
}

TEST_F(Storage, CdromSearch) {
  struct Case {
    std::string name, listing, row;
  };
  std::string zero = Md5("0000");
  // The name carries a slice and the listing does not, so c1t0d0s2 has to find c1t0d0. A row
  // appears for a size of 0 or -1 bytes; 1000 bytes mean a medium is in the drive and give null,
  // as does a listing for another device.
  const Case cases[] = {
      {"c1t0d0s2", "c1t0d0 e\nVendor: TSST Product: CDDVDW SH  Revision: SB02 Serial No: R8X \nSize: 0.00GB <-1 bytes>\n",
       "1=1 | 2=" + zero + " | 3=17 | 4=CDDVDW SH   | 5=TSST | 6=R8X | 7=0 | 8=0 | 9=0 | 10=0"},
      {"c1t0d0s2", "c1t0d0 e\nVendor: A Product: B Revision: C Serial No: D\nSize: 1GB <1000 bytes>\n", "null"},
      // Values found before the listing ends without a size line are kept.
      {"c1t0d0s2", "c1t0d0 e\nProduct: ONLY\n", "1=1 | 2=" + zero + " | 3=17 | 4=ONLY | 5= | 6= | 7=0 | 8=0 | 9=0 | 10=0"},
      {"c1t0d0s2", "c2t0d0\nVendor: A Product: B\nSize: <0 bytes>\n", "null"},
      {"c10t0d0s2", "c10t0d0\nVendor: A Product: B\nSize: <0 bytes>\n", "null"},
      {"c1t0d0s2", "c1t0d0\n\n\n", "null"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    // The counter starts over for each case, which is why the rows expected above begin with 1=1.
    int index = 0;
    KelTableRow* row = reportCDROMs(&name[0], &index, hostroot::lines(c.listing));
    KelTable t(5, 1);
    std::string got = "null";
    if (row) {
      t.addRow(row);
      got = TableRows(&t).front();
    }
    EXPECT_EQ(got, c.row) << c.listing;
  }
}

// cat under another name, waiting on a pipe until the object ends.
class TapeWordProcess {
 public:
  explicit TapeWordProcess(const char* name) {
    int fds[2];
    // Close-on-exec keeps the child's copy of the write end from surviving into cat. If cat held
    // it open, it would not see the end of its input when the destructor closes ours, and waitpid
    // would hang.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    d_pid = fork();
    if (d_pid == 0) {
      // The duplicate on descriptor 0 does not inherit close-on-exec, so cat keeps its input.
      dup2(fds[0], 0);
      // The name goes in as the program's own name and there are no further arguments: cat then
      // reads its standard input, and the command line is the bare word.
      execl("/bin/cat", name, static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves without running the exit handlers and buffers
      // copied from the test process.
      _exit(127);
    }
    close(fds[0]);
    d_write = fds[1];
    // The kernel ends each argument in cmdline with a zero byte. Until execl has taken effect the
    // file still shows the test program's own command line, so the loop waits for exactly this
    // text.
    const std::string want = std::string(name) + '\0';
    const std::string cmdline = "/proc/" + std::to_string(d_pid) + "/cmdline";
    // Waits 6000 times 10 ms, about a minute, before giving up and leaving running() false. A
    // failed fork leaves d_pid at -1 and skips the loop.
    for (int i = 0; i < 6000 && d_pid > 0; ++i) {
      if (scannertest::ReadFile(cmdline) == want) {
        d_running = true;
        break;
      }
      usleep(10000);
    }
  }
  ~TapeWordProcess() {
    // The pipe has to be closed before the wait: its end is what makes cat finish.
    if (d_write >= 0) close(d_write);
    if (d_pid > 0) waitpid(d_pid, nullptr, 0);
  }
  // A copy would close the same descriptor and wait for the same child a second time.
  TapeWordProcess(const TapeWordProcess&) = delete;
  TapeWordProcess& operator=(const TapeWordProcess&) = delete;
  bool running() const { return d_running; }

 private:
  pid_t d_pid = -1;
  int d_write = -1;
  bool d_running = false;
};

TEST_F(Storage, TapeCheck) {
  struct Case {
    std::string line;
    const char* word;
    int match;
  };
  const Case cases[] = {{"root 1 0 nsrstage\n", "nsrstage", 1},     {"root 1 0 save -s x\n", "save", 0},
                        {"root 1 0 /usr/sbin/nsrsave\n", "save", 1}, {"root 1 0 recover", "save", 0},
                        {"", "save", 0}};
  for (const Case& c : cases) {
    // The word counts at the end of the line, before the newline: /usr/sbin/nsrsave matches
    // "save", but "save -s x" does not because arguments follow.
    std::string l = c.line;
    EXPECT_EQ(getExactMatch(&l[0], c.word), c.match) << c.line;
  }
  // A process whose command line is the bare word nsrstage, seen by the system's ps -ef:
  // an empty table.
  TapeWordProcess robot("nsrstage");
  // Without the running process the check would find nothing, and the empty table expected below
  // would not appear.
  ASSERT_TRUE(robot.running());
  Disk("sda", 2048, "pci0000:00/host0/target0:0:0/0:0:0:0", "M");
  std::string out = InChild([&] {
    hostroot::setRoot(root.path().c_str());
    // The check depends on this variable. The first table is built with it set and comes out
    // without rows; the second, with the same process still running, lists the disk because the
    // variable is gone.
    setenv("CHECK_ULTRIUM_TAPE_RUNNING", "", 1);
    std::string r = Table(new StorageGroup());
    unsetenv("CHECK_ULTRIUM_TAPE_RUNNING");
    return r + "--\n" + Table(new StorageGroup());
  });
  EXPECT_EQ(out.substr(0, 3), "--\n") << out;
  EXPECT_NE(out.find("3=30 | 4=M"), std::string::npos) << out;
}

TEST_F(Storage, NoDisks) {
  Folder("/sys/block");
  // Floppy and PCMCIA alone give no table.
  EXPECT_EQ(Run({}, "", "fd0\n", "x\n"), "null\n");
  // The table's own answers: a floppy line only with a floppy drive.
  Put("/sys/block/fd0/size", "2880\n");
  Folder("/sys/bus/pcmcia/devices");
  std::string out = InChild([&] {
    hostroot::setRoot(root.path().c_str());
    std::string r;
    // No answers are set for these two commands, so shellOpen makes them from the fixture: fd0 in
    // /sys/block gives a line, and the empty pcmcia folder gives none.
    for (const char* cmd : {"ls -la /dev/ | grep disk", "ls -la /dev/| grep pcmcia"}) {
      FILE* f = shellOpen(cmd);
      char buf[256];
      r += f && fgets(buf, sizeof buf, f) ? "line;" : "none;";
      shellClose(f);
    }
    return r;
  });
  EXPECT_EQ(out, "line;none;");
}

TEST_F(Storage, IostatAnswer) {
  // The unprintable byte in the model must come out as a question mark in the listing.
  Disk("sr0", 0, "pci0000:00/host1/target1:0:0/1:0:0:0", "DVD\x01RW");
  Put("/sys/devices/pci0000:00/host1/target1:0:0/1:0:0:0/vendor", "HL-DT-ST\n");
  Put("/sys/devices/pci0000:00/host1/target1:0:0/1:0:0:0/rev", "A101\n");
  // 1269760 sectors of 512 bytes are 650117120 bytes, shown as 0.65GB since the unit is 10^9
  // bytes. The drive has no vendor or rev file, and those fields stay empty.
  Disk("sr1", 1269760, "pci0000:00/host1/target1:0:1/1:0:1:0", "BD");
  std::string out = InChild([&] {
    hostroot::setRoot(root.path().c_str());
    return Answer("/usr/bin/iostat -En");
  });
  EXPECT_EQ(out,
            "c1t0d0           Soft Errors: 0 Hard Errors: 0 Transport Errors: 0 \n"
            "Vendor: HL-DT-ST Product: DVD?RW Revision: A101 Serial No:  \n"
            "Size: 0.00GB <0 bytes>\n"
            "Media Error: 0 Device Not Ready: 0 No Device: 0 Recoverable: 0 \n"
            "Illegal Request: 0 Predictive Failure Analysis: 0 \n"
            "c1t1d0           Soft Errors: 0 Hard Errors: 0 Transport Errors: 0 \n"
            "Vendor:  Product: BD Revision:  Serial No:  \n"
            "Size: 0.65GB <650117120 bytes>\n"
            "Media Error: 0 Device Not Ready: 0 No Device: 0 Recoverable: 0 \n"
            "Illegal Request: 0 Predictive Failure Analysis: 0 \n");
}

// The disks of this host against lsblk: one hard-disk row per disk that can be opened,
// its size at most lsblk's in MiB and within one cylinder of it; without one (a container
// may forbid opening them) no table.
TEST_F(Storage, ThisHost) {
  std::string rows = OnHost<StorageGroup>();
  std::string listed =
      Shell("lsblk -d -n -b -o NAME,SIZE,TYPE | awk '$3 == \"disk\" && $1 ~ /^(sd|vd|xvd|hd|nvme|mmcblk)/'");
  std::vector<std::string> disks;
  for (const std::string& d : hostroot::lines(listed)) {
    // The table can report a disk only if it can open it, so disks closed to this process are left
    // out of the expected count.
    int fd = ::open(("/dev/" + d.substr(0, d.find(' '))).c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) disks.push_back(d);
    if (fd >= 0) ::close(fd);
  }
  if (disks.empty()) {
    EXPECT_EQ(rows, "null\n") << listed;
    return;
  }
  size_t hard = 0;
  for (const std::string& r : hostroot::lines(rows)) {
    auto a = Attributes(r);
    if (a[3] != "30") continue;
    ++hard;
    unsigned long long mb = Number(a[10]), heads = Number(a[9]), sect = Number(a[8]);
    bool near = false;
    for (const std::string& d : disks) {
      unsigned long long lsMb = strtoull(d.substr(d.find(' ') + 1).c_str(), nullptr, 10) / 1048576;
      // One cylinder in MiB, plus 1 for what the integer division cuts off: 64 heads * 32 sectors
      // * 512 bytes give 1 + 1 = 2, while 16 * 63 * 512 give 0 + 1.
      unsigned long long cylMb = heads * sect * 512 / 1048576 + 1;
      // The tolerance is added on the left because the values are unsigned: lsMb - cylMb would
      // wrap round for a disk smaller than one cylinder.
      near = near || (mb <= lsMb && mb + cylMb >= lsMb);
    }
    EXPECT_TRUE(near) << r << "\n" << listed;
    EXPECT_GT(Number(a[7]), 0U) << r;
  }
  // The count catches what the size comparison cannot, a disk missing from the table or reported
  // twice.
  EXPECT_EQ(hard, disks.size()) << rows << listed;
}

// The whole disks of this host's /sys/block that the table reports and this process can
// open, by device name.
bool StorageOpenableDisk(const std::string& name) {
  static const char* const kPrefixes[] = {"sd", "vd", "xvd", "hd", "nvme", "mmcblk"};
  bool known = false;
  for (const char* p : kPrefixes) known = known || name.compare(0, strlen(p), p) == 0;
  struct stat st;
  // Partitions have no entry directly under /sys/block, so sda1 passes the prefix test but is
  // turned away here. A name with a slash would lead to a path below another device.
  if (!known || name.find('/') != std::string::npos || stat(("/sys/block/" + name).c_str(), &st) != 0) return false;
  int fd = ::open(("/dev/" + name).c_str(), O_RDONLY | O_NONBLOCK);
  // The descriptor is closed at once and just its value is used afterwards: opening was the whole
  // question.
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// The hard-disk rows of a table.
std::vector<std::map<unsigned long, std::string>> StorageHardRows(const std::string& rows) {
  std::vector<std::map<unsigned long, std::string>> out;
  for (const std::string& r : hostroot::lines(rows)) {
    auto a = Attributes(r);
    if (a[3] == "30") out.push_back(a);
  }
  return out;
}

// Every disk lshw lists under a device of /sys/block that can be opened has a hard-disk
// row of its own: its size, where lshw gives one, at most lshw's in MiB and within one
// cylinder of it; its model lshw's product or the first characters of it (the INQUIRY
// field is 16 bytes); its serial lshw's.
TEST_F(Storage, ThisHostAgainstLshw) {
  std::vector<std::pair<std::string, LshwNode>> disks;
  std::string closed;
  for (const LshwNode& n : LshwNodes("disk")) {
    // A node may have several names. The first that can be opened stands for the disk and ends the
    // loop, so one disk is not expected twice; names refused before it are kept for the skip
    // message.
    for (const std::string& name : LshwNames(n)) {
      if (name.compare(0, 5, "/dev/") != 0) continue;
      if (StorageOpenableDisk(name.substr(5))) {
        disks.emplace_back(name.substr(5), n);
        break;
      }
      closed += " " + name;
    }
  }
  if (disks.empty()) {
    GTEST_SKIP() << "lshw lists no disk that this host lets the test open"
                 << (closed.empty() ? std::string(" (none at all)") : "; it lists:" + closed);
  }
  std::string rows = OnHost<StorageGroup>();
  auto hard = StorageHardRows(rows);
  // A row can be claimed by one disk only, so two disks of the same model and size need two rows.
  std::vector<bool> used(hard.size(), false);
  for (const auto& [dev, n] : disks) {
    auto field = [&n](const char* key) {
      auto it = n.find(key);
      return it == n.end() ? std::string() : it->second;
    };
    std::string size = field("size"), product = field("product"), serial = field("serial");
    bool found = false;
    for (size_t i = 0; i < hard.size() && !found; ++i) {
      auto& a = hard[i];
      if (used[i]) continue;
      // A fact that lshw does not give is not compared, so a node without size, product and serial
      // is content with whichever row is still unclaimed.
      bool ok = true;
      if (!size.empty()) {
        unsigned long long mb = Number(a[10]), lsMb = Number(size) / 1048576;
        unsigned long long cylMb = Number(a[9]) * Number(a[8]) * 512 / 1048576 + 1;
        ok = ok && mb <= lsMb && mb + cylMb >= lsMb;
      }
      std::string model = Trimmed(a[4]);
      // The row's model has to be the beginning of lshw's product. An empty model is ruled out
      // first, because it is a prefix of every product and would match them all.
      if (!product.empty()) ok = ok && !model.empty() && product.compare(0, model.size(), model) == 0;
      if (!serial.empty()) ok = ok && Trimmed(a[6]) == serial;
      if (ok) used[i] = found = true;
    }
    EXPECT_TRUE(found) << dev << ": size '" << size << "' product '" << product << "' serial '" << serial << "'\n"
                       << rows;
  }
}

// SCSI disks against lsblk: the kernel keeps their model and vendor from INQUIRY, which
// the rows carry too.
TEST_F(Storage, ThisHostModelsAgainstLsblk) {
  // The fields are joined with tabs because a model may contain blanks. lsblk gives null for an
  // unknown model or vendor, which the script turns into empty text so that strip does not fail.
  std::string listed = Shell(
      "lsblk -J -b -d -o NAME,SIZE,MODEL,VENDOR,TYPE | python3 -c 'import json, sys\n"
      "for d in json.load(sys.stdin)[\"blockdevices\"]:\n"
      "  if d[\"type\"] == \"disk\" and d[\"name\"].startswith(\"sd\"):\n"
      "    print(\"\\t\".join((d[\"name\"], str(d[\"size\"]), (d[\"model\"] or \"\").strip(), "
      "(d[\"vendor\"] or \"\").strip())))\n'");
  std::vector<std::vector<std::string>> disks;
  for (const std::string& l : hostroot::lines(listed)) {
    std::vector<std::string> f;
    size_t at = 0, tab;
    while ((tab = l.find('\t', at)) != std::string::npos) {
      f.push_back(l.substr(at, tab - at));
      at = tab + 1;
    }
    // The text after the last tab is added outside the loop, so an empty vendor still yields a
    // fourth field. Lines with another number of fields are ignored.
    f.push_back(l.substr(at));
    if (f.size() == 4 && StorageOpenableDisk(f[0])) disks.push_back(f);
  }
  if (disks.empty()) GTEST_SKIP() << "no SCSI disk on this host that the test can open:\n" << listed;
  std::string rows = OnHost<StorageGroup>();
  auto hard = StorageHardRows(rows);
  std::vector<bool> used(hard.size(), false);
  for (const auto& d : disks) {
    bool found = false;
    for (size_t i = 0; i < hard.size() && !found; ++i) {
      // Model and vendor must agree in full here, without the prefix rule used for lshw. The size
      // in d[1] takes no part in the match.
      if (!used[i] && Trimmed(hard[i][4]) == d[2] && Trimmed(hard[i][5]) == d[3]) used[i] = found = true;
    }
    EXPECT_TRUE(found) << d[0] << ": model '" << d[2] << "' vendor '" << d[3] << "'\n" << rows;
  }
}

}  // namespace
}  // namespace hwtest
