#include "scanner/hardware/Zones.h"

#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "platform/procbind/procbind.h"
#include "scanner/hardware/CommandRunners.h"

namespace {

const char kZoneLibrary[] = "libzonecfg.so.1";

slm_zones_state state;
bool firstCall = true;
std::string libraryForTests;

// The report hooks: this library writes nothing.
void Error(int, const char*, const char*, int, const char*, ...) {}
void Debug(int, const char*, const char*, int, const char*, ...) {}

void CopyCut(char* out, const char* text, size_t size) {
  if (size == 0) return;
  size_t n = strlen(text);
  if (n > size - 1) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

// The first line of the command's output into line; false when it could not be run or
// printed nothing.
bool FirstLine(const wchar_t* command, const String& arguments, std::string& line, bool& ran) {
  ZPopenOutBuf out;
  ran = zp_run(String(command), arguments, out, nullptr) == 0;
  if (!ran) return false;
  char* first = zp_getLine(out);
  if (!first) return false;
  line = first;
  return true;
}

}  // namespace

void slm_zones_setLibraryForTests(const char* library) { libraryForTests = library ? library : ""; }

void slm_zones_resetForTests() { firstCall = true; }

int slm_zones_init() {
  if (!firstCall) return 0;
  firstCall = false;
  memset(&state, 0, sizeof state);
  const char* name = libraryForTests.empty() ? kZoneLibrary : libraryForTests.c_str();
  void* lib = dlopen(name, RTLD_LAZY);
  if (!lib && libraryForTests.empty()) lib = dlopen((std::string("/usr/lib/") + kZoneLibrary).c_str(), RTLD_LAZY);
  if (!lib) return 0;
  dlclose(lib);
  state.supported = 1;
  if (slm_zones_getzonename_and_id(state.zoneName, &state.zoneId, 0) != 0) return 1;
  if (strcmp(state.zoneName, "global") == 0) state.isGlobal = 1;
  return 0;
}

int slm_zones_supported() { return state.supported; }
int slm_zones_isglobal() { return state.isGlobal; }
int slm_zones_getzoneid() { return state.zoneId; }

int slm_zones_getzonename(char* buffer, int size) {
  if (buffer && size > 0) CopyCut(buffer, state.zoneName, static_cast<size_t>(size));
  return 0;
}

int slm_zones_getzonename_and_id(char* name, int* id, int flags) {
  std::string line;
  bool ran = false;
  if (!FirstLine(L"zonename", String(L""), line, ran)) {
    Error(1, __FILE__, __func__, __LINE__, ran ? "Error: reading command result" : "Error: zonename command failed");
    return -1;
  }
  CopyCut(name, line.c_str(), 100);
  char field[512];
  if (slm_zones_getattr(name, 0, field, sizeof field, flags) != 0) return -1;
  if (id) *id = atoi(field);
  return 0;
}

int slm_zones_list(std::vector<std::string>& zones, unsigned int* count, int) {
  ZPopenOutBuf out;
  if (zp_run(String(L"zoneadm"), String(L"list -c"), out, nullptr) != 0) {
    Error(1, __FILE__, __func__, __LINE__, "Error: zoneadm list command failed");
    return -1;
  }
  unsigned int found = 0;
  while (char* line = zp_getLine(out)) {
    char* save = nullptr;
    char* token = strtok_r(line, "\n", &save);
    if (!token) {
      Error(1, __FILE__, __func__, __LINE__, "Error: strtok failed (line=%s, errno=%d)", line, errno);
      return -1;
    }
    char zone[100];
    CopyCut(zone, token, sizeof zone);
    Debug(1, __FILE__, __func__, __LINE__, "Found configured zone: %s ", zone);
    zones.push_back(zone);
    ++found;
  }
  if (found == 0) {
    Error(1, __FILE__, __func__, __LINE__, "Error: No zone found");
    return -1;
  }
  if (count) *count = found;
  return 0;
}

int slm_zones_getattr(char* zone, unsigned int attr, char* out, unsigned int size, int) {
  if (!zone) {
    Error(1, __FILE__, __func__, __LINE__, "Error: slm_zones_getattr bad zone_name");
    return -1;
  }
  if (attr > 3) {
    Error(1, __FILE__, __func__, __LINE__, "Error: bad attr value (%d). Allowed values are >= %d and <= %d", attr, 0, 3);
    return -1;
  }
  const std::string args = std::string("-z ") + zone + " list -p";
  std::string line;
  bool ran = false;
  if (!FirstLine(L"zoneadm", String(args.c_str()), line, ran)) {
    if (ran)
      Error(1, __FILE__, __func__, __LINE__, "Error: fgets failed (errno:%d)", errno);
    else
      Error(1, __FILE__, __func__, __LINE__, "Error: zoneadm command failed");
    return -1;
  }
  char* save = nullptr;
  char* token = strtok_r(&line[0], ":\n", &save);
  unsigned int i = 0;
  for (; i < attr && token; ++i) token = strtok_r(nullptr, ":\n", &save);
  if (!token) {
    Error(1, __FILE__, __func__, __LINE__, "Error: strtok failed (i=%d, errno=%d)", i, errno);
    return -1;
  }
  if (!out || size == 0) return -1;
  memset(out, 0, size);
  CopyCut(out, token, size);
  return 0;
}

int slm_zones_getlparcapacity(long* count) {
  errno = 0;
  int type = 0;
  unsigned n = 0;
  if (pset_info(PS_MYID, &type, &n, nullptr) != 0) {
    Error(1, __FILE__, __func__, __LINE__, "slm_zones_getlparcapacity - pset_info error: %d", errno);
    return -1;
  }
  std::vector<processorid_t> cpus;
  try {
    cpus.resize(n ? n : 1);
  } catch (const std::bad_alloc&) {
    Error(1, __FILE__, __func__, __LINE__, "slm_zones_getlparcapacity - error while allocating cpus list");
    return -1;
  }
  unsigned have = n;
  if (pset_info(PS_MYID, &type, &have, cpus.data()) != 0) {
    Error(1, __FILE__, __func__, __LINE__, "slm_zones_getlparcapacity - pset_info error: %d", errno);
    return -1;
  }
  if (have < n) n = have;
  long online = 0;
  for (unsigned i = 0; i < n; ++i) {
    int s = p_online(cpus[i], P_STATUS);
    if (s == -1) {
      Error(1, __FILE__, __func__, __LINE__, "slm_zones_getlparcapacity - p_online error: %d", errno);
      return -1;
    }
    if (s == P_ONLINE || s == P_NOINTR) ++online;
  }
  if (count) *count = online;
  return 0;
}

int slm_zones_getpoolid(char* out, int size) {
  char args[32];
  snprintf(args, sizeof args, "-q %d", static_cast<int>(getpid()));
  std::string line;
  bool ran = false;
  if (!FirstLine(L"poolbind", String(args), line, ran)) return -1;
  const char* p = line.c_str();
  while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
  while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
  if (out && size > 0) {
    strncpy(out, p, static_cast<size_t>(size));
    out[size - 1] = 0;
  }
  return 0;
}
