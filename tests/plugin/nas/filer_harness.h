// The NAS plug-in loaded the way the client loads it (the plug-in folder, the loader's
// table, new_PiObj) against a fresh stand-in server through the real API library: the
// server with node NODE1 and administrator ADM1, an install folder with the catalogue,
// the system options file naming the server and a trace file.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/ut/pinas.h"
#include "common/ut/svc/plugin.h"
#include "tests/client/zorc/zorc_proc.h"
#include "tests/common/test_files.h"

namespace filertest {

class Harness {
 public:
  explicit Harness(const std::string& serverExtra = "") : dir_("filer") {
    namespace fs = std::filesystem;
    const std::string d = dir_.path();
    server_ = std::make_unique<zorctest::Server>(d + "/server", "add_funcbits = 22 37\n" + serverExtra);
    fs::create_directories(d + "/inst/EN_US");
    fs::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", d + "/inst/EN_US/zorclientV3.cat");
    std::ofstream(d + "/inst/zor.sys") << "SERVERNAME STANDIN\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS 127.0.0.1\n"
                                       << "   TCPPORT " << server_->port()
                                       << "\n   NODENAME NODE1\n   PASSWORDACCESS PROMPT\n";
    std::ofstream(d + "/inst/zor.opt") << "SERVERNAME STANDIN\nTRACEFILE " << d << "/log/trace.txt\nTRACEFLAGS APPL\n";
    fs::create_directories(d + "/log");
    fs::create_directories(d + "/plugins");
    chmod((d + "/plugins").c_str(), 0755);
    fs::copy_file(FILER_PLUGIN, d + "/plugins/libPiFiler.so");
    chmod((d + "/plugins/libPiFiler.so").c_str(), 0755);
  }
  ~Harness() { Unload(); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Loads and initialises the plug-in: the loader's code (0 when it is ready).
  int Load() {
    psSetPluginDir((dir_.path() + "/plugins").c_str());
    piInitGlobalPluginTable(nullptr);
    uint16_t handle = 0;
    if (piGetPluginEntries(getPiGlobalTableHandle(), 0, PI_TYPE_NAS, &handle) == 0) return PI_RC_NO_HANDLE;
    piNasInitIn_t in = InitIn();
    piNasInitOut_t out = {};
    int rc = 0;
    obj_ = new_PiObj(getPiGlobalTableHandle(), handle, reinterpret_cast<piInitIn_t*>(&in),
                     reinterpret_cast<piInitOut_t*>(&out), &rc);
    initOut_ = out;
    return obj_ ? 0 : rc;
  }
  void Unload() {
    if (obj_) destroy_PiObj(obj_);
    obj_ = nullptr;
    piGlobalTerminate();
    psSetPluginDir(nullptr);
  }
  piNasInitIn_t InitIn() const {
    piNasInitIn_t in = {};
    in.structVersion = 1;
    in.piVersion = 7;
    in.piRelease = 1;
    in.piLevel = 1;
    const std::string d = dir_.path();
    std::snprintf(in.zorDir, sizeof in.zorDir, "%s/inst", d.c_str());
    std::snprintf(in.zorConfig, sizeof in.zorConfig, "%s/inst/zor.opt", d.c_str());
    std::snprintf(in.zorLog, sizeof in.zorLog, "%s/log", d.c_str());
    std::snprintf(in.errorLogName, sizeof in.errorLogName, "%s/log/zorerror.log", d.c_str());
    return in;
  }
  template <typename Fn>
  Fn Entry(int slot) const {
    return reinterpret_cast<Fn>(obj_->functions.slot[slot]);
  }
  const piInfoBlock& Info() const { return obj_->info; }
  const piNasInitOut_t& InitOut() const { return initOut_; }

  // An ordinary session of NODE1: the plug-in's code, the handle in *handle.
  uint16_t Open(uint32_t* handle, const char* password = "secret1") {
    piNasOpenIn_t in = {};
    in.structVersion = 1;
    std::snprintf(in.clientNodeName, sizeof in.clientNodeName, "NODE1");
    std::snprintf(in.clientOwnerPassword, sizeof in.clientOwnerPassword, "%s", password);
    std::snprintf(in.applicationType, sizeof in.applicationType, "KVTNAS");
    piNasOpenOut_t out = {};
    uint16_t rc = Entry<piNasOpenFn>(PI_NAS_SLOT_OPEN)(&in, &out);
    *handle = out.handle;
    return rc;
  }
  uint16_t Close(uint32_t handle) {
    piNasHandleIn_t in = {1, handle};
    piNasStatusOut_t out = {};
    return Entry<piNasCloseFn>(PI_NAS_SLOT_CLOSE)(&in, &out);
  }
  std::string Trace() const { return testReadFile(dir_.path() + "/log/trace.txt"); }
  std::string ErrorLog() const { return testReadFile(dir_.path() + "/log/zorerror.log"); }
  const std::string& path() const { return dir_.path(); }
  int port() const { return server_->port(); }
  zorctest::Server& server() { return *server_; }

 private:
  TestTempDir dir_;
  std::unique_ptr<zorctest::Server> server_;
  Plugin_t* obj_ = nullptr;
  piNasInitOut_t initOut_ = {};
};

// An output record with guard bytes after it: every byte past the record must stay.
template <typename T>
struct Guarded {
  static constexpr size_t kGuard = 64;
  alignas(16) unsigned char bytes[sizeof(T) + kGuard];
  Guarded() { std::memset(bytes, 0xA5, sizeof bytes); }
  T* get() { return reinterpret_cast<T*>(bytes); }
  bool intact() const {
    for (size_t i = sizeof(T); i < sizeof bytes; ++i)
      if (bytes[i] != 0xA5) return false;
    return true;
  }
};

}  // namespace filertest
