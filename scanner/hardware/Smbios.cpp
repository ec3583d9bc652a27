#include "scanner/hardware/Smbios.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/physmem/physmem.h"

namespace {

const uint32_t kWindow = 0xF0000;
const unsigned kWindowSize = 0x10000;

// A copy of physical memory, or null. This host has no "/dev/xsvc" memory device to
// map: the platform layer shows the firmware tables the kernel exports, or /dev/mem.
unsigned char* readPhysMem_SMBIOS(uint64_t address, uint32_t length) {
  unsigned char* buf = static_cast<unsigned char*>(malloc(length ? length : 1));
  if (!buf) return nullptr;
  PhysicalMemory mem;
  if (!mem.open() || !mem.read(buf, address, length)) {
    free(buf);
    return nullptr;
  }
  return buf;
}

int checksum_SMBIOS(const unsigned char* p, unsigned n) {
  unsigned char sum = 0;
  for (unsigned i = 0; i < n; ++i) sum = static_cast<unsigned char>(sum + p[i]);
  return sum == 0;
}

char* dupOrEmpty_SMBIOS(const char* text) { return strdup(text && *text ? text : ""); }

struct SystemTexts {
  const unsigned char* end;  // of the table
  const char* manufacturer = nullptr;
  const char* product = nullptr;
  const char* version = nullptr;
  const char* serial = nullptr;
};

int systemInfoCallback_SMBIOS(const unsigned char* s, const unsigned char* strings, void* context) {
  if (s[0] != 1) return 0;
  SystemTexts* t = static_cast<SystemTexts*>(context);
  // Text numbers beyond the formatted area are none.
  auto text = [&](int offset) { return getString_SMBIOS(strings, offset < s[1] ? s[offset] : 0); };
  t->manufacturer = text(4);
  t->product = text(5);
  t->version = text(6);
  t->serial = text(7);
  return 0;
}

}  // namespace

extern "C" {

int getInt16_SMBIOS(const unsigned char* p) { return p[0] + 256 * p[1]; }

int getInt32_SMBIOS(const unsigned char* p) {
  return static_cast<int>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// A zero byte where a text would start ends the set: the walk never leaves it.
const char* getString_SMBIOS(const unsigned char* strings, int n) {
  static const char empty[] = "";
  if (n <= 0 || !strings) return empty;
  const unsigned char* p = strings;
  while (n > 1) {
    if (*p == 0) return reinterpret_cast<const char*>(p);
    p += strlen(reinterpret_cast<const char*>(p)) + 1;
    --n;
  }
  return reinterpret_cast<const char*>(p);
}

int find_SMBIOS(SmbiosTableInfo* info) {
  if (!info) return -1;
  memset(info, 0, sizeof *info);
  unsigned char* w = readPhysMem_SMBIOS(kWindow, kWindowSize);
  if (!w) return -1;
  const unsigned char* dmi = nullptr;
  for (unsigned off = 0; off + 16 <= kWindowSize && !dmi; off += 16) {
    const unsigned char* e = w + off;
    if (memcmp(e, "_SM_", 4) == 0) {
      unsigned n = e[5];
      // An entry point running past the window is not read.
      if (off + n <= kWindowSize && checksum_SMBIOS(e, n)) {
        info->smbiosMajor = e[6];
        info->smbiosMinor = e[7];
      }
    } else if (memcmp(e, "_DMI_", 5) == 0 && checksum_SMBIOS(e, 15)) {
      dmi = e;
    }
  }
  uint64_t address = 0;
  if (dmi) {
    info->dmiMajor = dmi[14] >> 4;
    info->dmiMinor = dmi[14] & 0x0F;
    info->tableLength = getInt16_SMBIOS(dmi + 6);
    info->tableAddress = static_cast<uint32_t>(getInt32_SMBIOS(dmi + 8));
    info->structureCount = getInt16_SMBIOS(dmi + 12);
    address = info->tableAddress;
  }
  free(w);
  if (!dmi) return -1;
  info->table = readPhysMem_SMBIOS(address, static_cast<uint32_t>(info->tableLength));
  return 0;
}

int scan_SMBIOS(SmbiosTableInfo* info, SmbiosCallback callback, void* context) {
  if (!info || !info->table) return -1;
  const unsigned char* p = info->table;
  const unsigned char* end = info->table + (info->tableLength > 0 ? info->tableLength : 0);
  for (int i = 0; i < info->structureCount; ++i) {
    if (end - p < 4) break;
    const unsigned char* strings = p + p[1];
    if (strings >= end) break;
    const unsigned char* q = strings;
    while (q + 1 < end && !(q[0] == 0 && q[1] == 0)) ++q;
    if (q + 1 >= end) break;
    if (callback && callback(p, strings, context) != 0) break;
    p = q + 2;
  }
  return 0;
}

char* getTypeFromProd(const char* product, char* type) {
  if (!product || !type) return type;
  if (const char* b = strchr(product, '[')) {
    if (strlen(b + 1) >= 4) {
      memcpy(type, b + 1, 4);
      type[4] = 0;
    } else {
      type[0] = 0;
    }
  } else if (strlen(product) == 7) {
    memcpy(type, product, 4);
    type[4] = 0;
  }
  return type;
}

int getTypeFromProd_Quorvel(const char* manufacturer, const char* product, char* type) {
  if (!manufacturer || !product || !type || strncmp(manufacturer, "QRN", 3) != 0) return 0;
  const char* open = strstr(product, "-[");
  const char* close = strstr(product, "]-");
  if (!open || !close) return 0;
  const char* code = open + 2;
  if (close - code != 7) return 0;
  memcpy(type, code, 4);
  type[4] = 0;
  return 1;
}

int SMBIOS_GetSystemInfo(char** manufacturer, char** product, char** machineType, char** version, char** serial) {
  char type[5] = "";
  SmbiosTableInfo info;
  if (find_SMBIOS(&info) != 0) {
    free(info.table);
    return -1;
  }
  SystemTexts texts;
  texts.end = info.table ? info.table + info.tableLength : nullptr;
  int r = scan_SMBIOS(&info, systemInfoCallback_SMBIOS, &texts);
  if (r != 0) {
    free(info.table);
    return r;
  }
  std::string m = texts.manufacturer ? texts.manufacturer : "";
  std::string p = texts.product ? texts.product : "";
  std::string v = texts.version ? texts.version : "";
  std::string s = texts.serial ? texts.serial : "";
  free(info.table);
  if (manufacturer) *manufacturer = dupOrEmpty_SMBIOS(m.c_str());
  if (product) *product = dupOrEmpty_SMBIOS(p.c_str());
  if (version) *version = dupOrEmpty_SMBIOS(v.c_str());
  if (serial) *serial = dupOrEmpty_SMBIOS(s.c_str());
  const char* t;
  if (getTypeFromProd_Quorvel(m.c_str(), p.c_str(), type)) {
    t = type;
  } else if (m == "QRN") {
    t = getTypeFromProd(p.c_str(), type);
  } else {
    t = v.c_str();
  }
  if (machineType) *machineType = dupOrEmpty_SMBIOS(t);
  return 0;
}

}  // extern "C"
