// The Storage table: hard disks and CD-ROM drives of the raw disk devices, a floppy and a
// PCMCIA row, and the check for a running tape-robot backup.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dkio/dkio.h"
#include "platform/hostroot/hostroot.h"
#include "platform/shellcmd/shellcmd.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/hardware/CommandRunners.h"
#include "scanner/hardware/HwUtil.h"
#include "scanner/hardware/ScsiQueries.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "hardware/StorageGroup";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

enum { kPreviousSize = 65536 };
std::string previousDisks;

const unsigned long kOpromGetProp = ('O' << 8) | 7;
const unsigned long kOpromNxtProp = ('O' << 8) | 8;

bool Digit(char c) { return c >= '0' && c <= '9'; }

bool ShortForm(const char* n) {
  return strlen(n) >= 8 && n[0] == 'c' && Digit(n[1]) && n[2] == 't' && Digit(n[3]) && n[4] == 'd' && Digit(n[5]) &&
         n[6] == 's' && Digit(n[7]);
}

// The key "|" + key occurs as a whole entry of the list.  A plain substring test would
// take a disk whose serial begins another's (ABC after ABCD) for one already reported and
// leave it out of the table.
bool Listed(const std::string& key) {
  std::string entry = "|" + key;
  size_t at = 0;
  while ((at = previousDisks.find(entry, at)) != std::string::npos) {
    size_t end = at + entry.size();
    if (end == previousDisks.size() || previousDisks[end] == '|') return true;
    at = end;
  }
  return false;
}

std::string Key(const char* digest, const char* serial) {
  return serial && *serial ? serial : digest ? digest : "";
}

KelTableRow* SimpleRow(int* index, unsigned long type, const char* model, const char* maker, const char* serial) {
  ++*index;
  char* id = md5_checksum("0000");
  KelTableRow* row = new KelTableRow();
  row->addAttrib(new KelTableAttrib(1, static_cast<unsigned long>(*index)));
  row->addAttrib(new KelTableAttrib(2, id));
  row->addAttrib(new KelTableAttrib(3, type));
  row->addAttrib(new KelTableAttrib(4, model));
  row->addAttrib(new KelTableAttrib(5, maker));
  row->addAttrib(new KelTableAttrib(6, serial));
  for (unsigned long a = 7; a <= 10; ++a) row->addAttrib(new KelTableAttrib(a, 0UL));
  free(id);
  return row;
}

}  // namespace

void clearPreviousDisks() { previousDisks.clear(); }

int foundPreviousDisks(char* digest, char* serial) {
  if ((!digest || !*digest) && (!serial || !*serial)) return 0;
  std::string key = Key(digest, serial);
  int found = Listed(key) ? 1 : 0;
  Hw()->traceMidExit(__LINE__, kUnit, "foundPreviousDisks()", "hardware %s %s %s %i", "Was >", key.c_str(),
                     "< found? ", found);
  return found;
}

int addPreviousDisks(char* digest, char* serial) {
  const char* m = "addPreviousDisks()";
  if ((!digest || !*digest) && (!serial || !*serial)) return 0;
  std::string key = Key(digest, serial);
  int result = 0;
  if (!foundPreviousDisks(digest, serial)) {
    if (key.size() + 3 + previousDisks.size() < kPreviousSize) {
      previousDisks += "|" + key;
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %s", "Adding disk >", key.c_str(),
                     "< to list of drives reported.");
      result = 1;
    } else {
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %s", "Not adding >", key.c_str(),
                     "< to list of drives reported.");
    }
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", result ? "Return 1" : "Return 0");
  return result;
}

KelTableRow* reportPhysHardDisk(char* path, int* index, int* reported, int* ioError) {
  const char* m = "reportPhysHardDisk()";
  *reported = 0;
  if (!path) {
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "char_dev_path equal to NULL");
    return nullptr;
  }
  int fd = dkio::open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    const char* err = strerror(errno);
    if (strstr(err, "I/O error")) *ioError = 1;
    Hw()->traceMIN(__LINE__, kUnit, m, "hardware %s %s", "strerr=", err);
    Hw()->traceMIN(__LINE__, kUnit, m, "hardware %s %s %s %s", "open of device", path, "failed :", err);
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "Return NULL");
    return nullptr;
  }
  dk_cinfo info;
  dk_geom geom;
  dk_vtoc vtoc;
  if (dkio::ioctl(fd, DKIOCINFO, &info) != 0) {
    Hw()->traceMIN(__LINE__, kUnit, m, "hardware %s %s %s %s", "ioctl DKIOCINFO of device", path, "failed :",
                   strerror(errno));
    dkio::close(fd);
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "Return NULL");
    return nullptr;
  }
  if (dkio::ioctl(fd, DKIOCGGEOM, &geom) != 0 || dkio::ioctl(fd, DKIOCGVTOC, &vtoc) != 0) {
    dkio::close(fd);
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "Return NULL");
    return nullptr;
  }
  dkio::close(fd);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "dkiocggeom & dkiocgvtoc successful.");
  unsigned long cyl = geom.dkg_ncyl, heads = geom.dkg_nhead, sectors = geom.dkg_nsect;
  unsigned long type = info.dki_ctype == DKC_DIRECT || info.dki_ctype == DKC_SCSI_CCS ? 30 : 1;
  SCSIinfo scsi;
  memset(&scsi, 0, sizeof scsi);
  SCSIscan(path, &scsi);
  std::string model;
  if (scsi.product && *scsi.product) {
    model = scsi.product;
  } else {
    char label[sizeof vtoc.v_asciilabel + 1];
    memcpy(label, vtoc.v_asciilabel, sizeof vtoc.v_asciilabel);
    label[sizeof vtoc.v_asciilabel] = 0;
    char* save = nullptr;
    const char* word = strtok_r(label, " ", &save);
    model = word ? word : "";
  }
  long sizeMB;
  if (scsi.sizeMB >= 1) {
    sizeMB = scsi.sizeMB;
  } else if (vtoc.v_sectorsz == 0) {
    sizeMB = 0;
  } else {
    sizeMB = MegaBytes(static_cast<double>(geom.dkg_ncyl) * geom.dkg_nsect * geom.dkg_nhead * vtoc.v_sectorsz);
  }
  if (scsi.cylinders > 0) cyl = static_cast<unsigned long>(scsi.cylinders);
  if (scsi.heads > 0) heads = static_cast<unsigned long>(scsi.heads);
  if (scsi.sectors > 0) sectors = static_cast<unsigned long>(scsi.sectors);
  std::string maker = scsi.vendor ? scsi.vendor : "", serial = scsi.serial ? scsi.serial : "";
  SCSIfree(&scsi);
  char controller[256];
  snprintf(controller, sizeof controller, "%s|%d|%d|%d|%d|%d|%d|%d|%s|%d|%d", info.dki_cname, info.dki_ctype,
           info.dki_flags, info.dki_cnum, static_cast<int>(info.dki_addr), static_cast<int>(info.dki_space),
           static_cast<int>(info.dki_prio), static_cast<int>(info.dki_vec), info.dki_dname,
           static_cast<int>(info.dki_unit), info.dki_slave);
  char* digest = md5_checksum(controller);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %s %s", "Current DiskInfo=", controller, "Disk_Serial=",
                 serial.c_str());
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %s %s", "Device=", path, "Disk_Id=", digest ? digest : "");
  int added = addPreviousDisks(digest, &serial[0]);
  free(digest);
  if (added == 0) {
    *reported = 1;
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "Return NULL");
    return nullptr;
  }
  char geometry[128];
  snprintf(geometry, sizeof geometry, "%d%d%d%ld", static_cast<int>(cyl), static_cast<int>(heads),
           static_cast<int>(sectors), sizeMB);
  char* id = md5_checksum(geometry);
  ++*index;
  KelTableRow* row = new KelTableRow();
  row->addAttrib(new KelTableAttrib(1, static_cast<unsigned long>(*index)));
  row->addAttrib(new KelTableAttrib(2, id));
  row->addAttrib(new KelTableAttrib(3, type));
  row->addAttrib(new KelTableAttrib(4, model.c_str()));
  row->addAttrib(new KelTableAttrib(5, maker.c_str()));
  row->addAttrib(new KelTableAttrib(6, serial.c_str()));
  row->addAttrib(new KelTableAttrib(7, cyl));
  row->addAttrib(new KelTableAttrib(8, sectors));
  row->addAttrib(new KelTableAttrib(9, heads));
  row->addAttrib(new KelTableAttrib(10, static_cast<unsigned long>(sizeMB)));
  free(id);
  return row;
}

KelTableRow* reportCDROMs(char* name, int* index, const std::vector<std::string>& listing) {
  const char* m = "reportCDROMs()";
  if (!name || !ShortForm(name)) {
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "... path not properly formatted. Return NULL");
    return nullptr;
  }
  std::string key(name, 6);
  int state = 0;
  std::string vendor, product, serial;
  bool haveVendor = false, haveProduct = false, haveSerial = false;
  for (const std::string& whole : listing) {
    std::string line = whole.substr(0, 511);
    if (state == 0) {
      if (line.find(key) == std::string::npos) continue;
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "|", line.c_str());
      state = 1;
      continue;
    }
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "|", line.c_str());
    if (state == 1) {
      size_t from = 0;
      size_t v = line.find("Vendor: ");
      if (v != std::string::npos) {
        size_t b = line.find_first_not_of(' ', v + 8);
        if (b != std::string::npos) {
          size_t e = line.find(' ', b);
          vendor = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
          haveVendor = true;
          from = e == std::string::npos ? line.size() : e + 1;
          Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %s", " -", "Vendor: ", vendor.c_str());
        }
      }
      size_t p = line.find("Product: ", from);
      size_t rest = from;
      if (p != std::string::npos) {
        size_t b = p + 9;
        size_t r = line.find("Revision: ", b);
        product = line.substr(b, r == std::string::npos ? std::string::npos : r - b);
        haveProduct = true;
        rest = r == std::string::npos ? line.size() : r;
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %s", " -", "Product: ", product.c_str());
      }
      size_t s = line.find("Serial No: ", rest);
      if (s != std::string::npos) {
        size_t b = s + 11, e = b;
        while (e < line.size() && static_cast<unsigned char>(line[e]) > 0x20 && static_cast<unsigned char>(line[e]) < 0x80)
          ++e;
        serial = line.substr(b, e - b);
        haveSerial = true;
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %s", " -", "Serial No: ", serial.c_str());
      }
      state = 2;
      continue;
    }
    if (line.find("Size: ") != std::string::npos &&
        (line.find("<-1 bytes>") != std::string::npos || line.find("<0 bytes>") != std::string::npos)) {
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "- done -");
    } else {
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "- not zero or -1, not expected... -");
      haveVendor = haveProduct = haveSerial = false;
    }
    break;
  }
  if (!haveVendor && !haveProduct) return nullptr;
  return SimpleRow(index, 17, haveProduct ? product.c_str() : "", haveVendor ? vendor.c_str() : "",
                   haveSerial ? serial.c_str() : "");
}

KelTableRow* reportFloppy(int* index) { return SimpleRow(index, 29, nullptr, "", ""); }

KelTableRow* reportPCMCIA(int* index) { return SimpleRow(index, 31, nullptr, "", ""); }

int getExactMatch(char* line, const char* word) {
  if (!line || !word) return 0;
  char* at = strstr(line, word);
  if (!at) return 0;
  if (char* nl = strchr(at, '\n')) *nl = 0;
  return strcmp(at, word) == 0 ? 1 : 0;
}

int isUltrium_tape_LT4772_running() {
  const char* m = "isUltrium_tape_LT4772_running()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s ", "running ps -ef");
  // A fixed command text by its full path, with nothing from outside in it.
  FILE* f = shellOpen("/usr/bin/ps -ef");
  if (!f) return 0;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    for (const char* w : {"save", "recover", "nsrclone", "nsrstage"}) {
      if (getExactMatch(line, w)) {
        shellClose(f);
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s ", "Ultrium_tape_LT4772 tape robot is running");
        return 1;
      }
    }
  }
  shellClose(f);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "closed tape");
  return 0;
}

char* getBanner() {
  const char* m = "getBanner()";
  int fd = open(hostroot::path("/dev/openprom").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Hw()->traceMIN(__LINE__, kUnit, m, "hardware %s %s %s %s", "open of device", "/dev/openprom", "failed :",
                   strerror(errno));
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware Return NULL");
    return nullptr;
  }
  char* result = nullptr;
  if (peer(0, fd) != -1) {
    openpromio* r = opp_zalloc(1024);
    while (r) {
      r->oprom_size = 1024;
      if (ioctl(fd, kOpromNxtProp, r) < 0) {
        Hw()->traceMIN(__LINE__, kUnit, m, "hardware %s %s", "ioctl OPROMNXTPROP failed :", strerror(errno));
        break;
      }
      r->oprom_array[1023 < r->oprom_size ? 1023 : r->oprom_size] = 0;
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "openprom node :", r->oprom_array);
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "openprom size :", static_cast<int>(r->oprom_size));
      if (strcmp(r->oprom_array, "banner-name") == 0) {
        Hw()->traceMID(__LINE__, kUnit, m, "hardware Found banner-name");
        r->oprom_size = 1024;
        if (ioctl(fd, kOpromGetProp, r) < 0) {
          Hw()->traceMIN(__LINE__, kUnit, m, "hardware %s %s", "ioctl OPROMGETPROP failed :", strerror(errno));
        } else {
          r->oprom_array[1023 < r->oprom_size ? 1023 : r->oprom_size] = 0;
          result = strdup(r->oprom_array);
          Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "openprom property :", result);
          Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "openprom size :", static_cast<int>(r->oprom_size));
        }
        break;
      }
      if (r->oprom_size == 0) {
        Hw()->traceMIN(__LINE__, kUnit, m, "hardware No more openprom nodes!!!");
        break;
      }
    }
    opp_free(r);
  }
  close(fd);
  if (!result) Hw()->traceMidExit(__LINE__, kUnit, m, "hardware Return NULL");
  return result;
}

KelTable* StorageGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "StorageGroup");
  clearPreviousDisks();
  KelTable* table = new KelTable(getGroupId(), getGroupVersion());
  int index = 0, count = 0;
  if (getenv("CHECK_ULTRIUM_TAPE_RUNNING") && isUltrium_tape_LT4772_running() == 1) return table;
  char* banner = getBanner();
  std::string bannerText = banner ? banner : "";
  free(banner);
  if (!bannerText.empty()) Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "product=", bannerText.c_str());
  // The listing is kept as lines, so every search starts at its first line.
  std::vector<std::string> listing;
  bool haveListing = false;
  if (bannerText.find("Fujitsu Siemens") == std::string::npos) {
    FILE* f = shellOpen("/usr/bin/iostat -En");
    if (!f) f = shellOpen("iostat -En");
    if (f) {
      haveListing = true;
      std::string text;
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      shellClose(f);
      listing = hostroot::lines(text);
    } else {
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "iostat failed - no CD-ROMs will be reported");
    }
  }
  std::vector<std::string> entries = dkio::rdskEntries();
  if (entries.empty()) Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Can't open dierctory", "/dev/rdsk");
  char remembered[3] = {0, 0, 0};
  bool haveRemembered = false;
  for (const std::string& e : entries) {
    std::vector<char> name(e.begin(), e.end());
    name.push_back(0);
    bool shortForm = ShortForm(name.data());
    if (shortForm && haveRemembered && name[1] == remembered[0] && name[3] == remembered[1] &&
        name[5] == remembered[2]) {
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "... skipping", name.data());
      continue;
    }
    std::string path = "/dev/rdsk/" + e;
    int reported = 0, ioError = 0;
    KelTableRow* row = reportPhysHardDisk(&path[0], &index, &reported, &ioError);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "error from reportPhysHardDisk=", ioError);
    if (reported == 0) {
      if (!row && haveListing && ioError == 0) row = reportCDROMs(name.data(), &index, listing);
      if (!row) continue;
      table->addRow(row);
      ++count;
    }
    if (shortForm) {
      remembered[0] = name[1];
      remembered[1] = name[3];
      remembered[2] = name[5];
      haveRemembered = true;
    }
  }
  struct Extra {
    const char* command;
    const char* failed;
    const char* none;
    const char* present;
    const char* built;
    KelTableRow* (*report)(int*);
  };
  const Extra extras[] = {
      {"ls -la /dev/ | grep disk", "unable to execute popen for floppy", "no floppy", "floppy present",
       "floppy kel table", reportFloppy},
      {"ls -la /dev/| grep pcmcia", "unable to execute popen for pcmcia", "no pcmcia", "pcmcia present",
       "pcmcia kel table", reportPCMCIA}};
  for (const Extra& x : extras) {
    FILE* f = shellOpen(x.command);
    if (!f) {
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", x.failed);
      continue;
    }
    char line[512];
    if (fgets(line, sizeof line, f)) {
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", x.present);
      table->addRow(x.report(&index));
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", x.built);
    } else {
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", x.none, errno);
    }
    shellClose(f);
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "StorageGroup");
  if (count == 0) {
    delete table;
    return nullptr;
  }
  return table;
}
