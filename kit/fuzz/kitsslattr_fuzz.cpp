// A sequence of attribute calls on one environment and one connection of it.  Each
// record: a byte that picks the handle and the call, a byte of the id (added to the
// call's first id), four bytes of value, a length byte and that many bytes of text.
// No call may crash, and a refused number or enumeration changes nothing.  The kit's
// plug-ins are pinned in memory first: an attribute may load one and its release unload
// it, and the fuzzer must never read the coverage of a library that is gone.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/core/keystore/ntxdbconnectinfo.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/ssl/ntxssl.h"

namespace {

std::string g_kdb;

// Every shared library below the kit's library folder (the folder of the library that
// holds NTXDBManager), loaded once more and never unloaded.
void pinKitLibraries(const std::string& dir, int depth) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
      dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE | RTLD_LOCAL);
    else if (depth < 2 && (e->d_type == DT_DIR || e->d_type == DT_LNK))
      pinKitLibraries(path, depth + 1);
  }
  closedir(d);
}

void pinKitLibraries() {
  Dl_info info;
  NTXDBManager* (*connect)(const NTXDBConnectInfo::FILE&) = &NTXDBManager::connectDB;
  if (!dladdr(reinterpret_cast<void*>(connect), &info) || !info.dli_fname) return;
  std::string dir = info.dli_fname;
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return;
  dir.resize(slash);
  pinKitLibraries(dir, 0);
}

// An empty key database in a folder of its own, made once.
void makeKeyDatabase() {
  char dir[] = "/tmp/kitsslattr.XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  const std::string base = std::string(dir) + "/keys";
  const std::string pw = "fuzz-pw";
  NTXDBConnectInfo::FILE info(NTXConstString(base.c_str()),
                              NTXASNCBuffer(reinterpret_cast<const unsigned char*>(pw.data()), pw.size()),
                              NTXDBConnectInfo::CREATE, NTXDBConnectInfo::READ_WRITE, nullptr);
  delete NTXDBManager::connectDB(info);
  g_kdb = base + ".kdb";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pinKitLibraries();
  makeKeyDatabase();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ntx_handle env = nullptr;
  if (ntx_environment_open(&env) != 0) return 0;
  ntx_handle conn = nullptr;
  bool initDone = false;
  size_t pos = 0;
  while (pos + 7 <= size) {
    const uint8_t op = data[pos];
    const int offset = data[pos + 1];
    int32_t value;
    std::memcpy(&value, data + pos + 2, 4);
    const size_t len = data[pos + 6];
    pos += 7;
    const size_t take = len <= size - pos ? len : size - pos;
    const std::string text(reinterpret_cast<const char*>(data + pos), take);
    pos += take;
    // Bit 7: the connection (made on first use, after init).
    if ((op & 0x80) && !conn) {
      if (!initDone) {
        initDone = true;
        ntx_attribute_set_buffer(env, NTX_KEYRING_FILE, g_kdb.c_str(), 0);
        ntx_attribute_set_buffer(env, NTX_KEYRING_PW, "fuzz-pw", 0);
        ntx_environment_init(env);
      }
      if (ntx_secure_soc_open(env, &conn) != 0) conn = nullptr;
    }
    ntx_handle h = (op & 0x80) && conn ? conn : env;
    int before = 0, after = 0;
    const char* out = nullptr;
    int outLen = 0;
    switch (op & 0x7) {
      case 0:
        ntx_attribute_set_buffer(h, 199 + offset % 60, text.data(), static_cast<int>(take) - (op & 0x8 ? 1 : 0));
        break;
      case 1:
        ntx_attribute_get_buffer(h, 199 + offset % 60, &out, &outLen);
        if (out && outLen > 0) {
          volatile char sink = out[outLen - 1];
          (void)sink;
        }
        break;
      case 2: {
        const int id = 299 + offset % 36;
        // A cache size is the calling program's own memory: the cache holds that many entries.
        if ((id == NTX_V3_SIDCACHE_SIZE || id == NTX_CRL_CACHE_SIZE) && value > 0xFFFF) value = 0xFFFF;
        const int got = ntx_attribute_get_numeric_value(h, id, &before);
        if (ntx_attribute_set_numeric_value(h, id, value) != 0 && got == 0 &&
            ntx_attribute_get_numeric_value(h, id, &after) == 0 && after != before)
          __builtin_trap();
        break;
      }
      case 3: {
        const int id = 400 + offset % 85;
        const int got = ntx_attribute_get_enum(h, id, &before);
        const int v = op & 0x8 ? value : 500 + (value & 0x7F);
        if (ntx_attribute_set_enum(h, id, v) != 0 && got == 0 && ntx_attribute_get_enum(h, id, &after) == 0 &&
            after != before)
          __builtin_trap();
        break;
      }
      case 4:
        ntx_attribute_get_enum(h, 400 + offset % 85, &before);
        break;
      case 5:
        ntx_attribute_get_numeric_value(h, 299 + offset % 36, &before);
        break;
      default:
        break;
    }
  }
  if (conn) ntx_secure_soc_close(&conn);
  ntx_environment_close(&env);
  return 0;
}
