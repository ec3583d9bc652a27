// Set-up of the API benchmarks: the installation folder the library reads and the
// records of a session start as the bench node.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/zorapi.h"

namespace apibench {

// Points the library's folder, options file (dir/zor.opt) and log folder at dir.
inline void UseFolder(const std::string& dir) {
  setenv("ZORI_DIR", dir.c_str(), 1);
  setenv("ZORI_CONFIG", (dir + "/zor.opt").c_str(), 1);
  setenv("ZORI_LOG", dir.c_str(), 1);
}

// dir with the message catalogue, a system options file for the stand-in on port
// (node BENCH, password prompted, large buffers, then sysExtra) and an options file of
// SERVERNAME STANDIN then optExtra; the library pointed at it. False when the
// catalogue cannot be copied.
inline bool InstallFolder(const std::string& dir, int port, const std::string& sysExtra,
                          const std::string& optExtra = "") {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir + "/EN_US", ec);
  fs::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", dir + "/EN_US/zorclientV3.cat",
                fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  std::ofstream(dir + "/zor.sys") << "SERVERNAME STANDIN\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS 127.0.0.1\n"
                                  << "   TCPPORT " << port << "\n   NODENAME BENCH\n   PASSWORDACCESS PROMPT\n"
                                  << "   LARGECOMMBUFFERS YES\n"
                                  << sysExtra;
  std::ofstream(dir + "/zor.opt") << "SERVERNAME STANDIN\n" << optExtra;
  UseFolder(dir);
  return true;
}

// The records of a session start at the library's level with the password and the
// application type APIBENCH; the caller adds its own fields to in.
struct InitRecords {
  kvtApiVersionEx ver;
  kvtInitExIn_t in;
  kvtInitExOut_t out;

  explicit InitRecords(char* password) {
    memset(&ver, 0, sizeof ver);
    ver.stVersion = kvtApiVersionExVersion;
    ver.version = ZOR_API_VERSION;
    ver.release = ZOR_API_RELEASE;
    ver.level = ZOR_API_LEVEL;
    memset(&in, 0, sizeof in);
    in.stVersion = kvtInitExInVersion;
    in.callerApiVersion = &ver;
    in.password = password;
    in.applType = const_cast<char*>("APIBENCH");
    memset(&out, 0, sizeof out);
    out.stVersion = kvtInitExOutVersion;
  }
  InitRecords(const InitRecords&) = delete;
  InitRecords& operator=(const InitRecords&) = delete;

  int16_t Start(kvtUint32_t* h) { return kvtInitEx(h, &in, &out); }
};

// A file object's name: filespace, high and low level.
inline kvtObjName FileName(const char* fsName, const char* hl, const char* ll) {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", fsName);
  snprintf(name.hl, sizeof name.hl, "%s", hl);
  snprintf(name.ll, sizeof name.ll, "%s", ll);
  name.objType = ZOR_OBJ_FILE;
  return name;
}

// An empty answer record of a management class binding.
inline kvtBindMCResult BindRecord() {
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  return bind;
}

// An object's attributes with the size estimate; the rest zero.
inline kvtObjAttr ObjectAttr(uint64_t size) {
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.hi = static_cast<uint32_t>(size >> 32);
  attr.sizeEst.lo = static_cast<uint32_t>(size);
  return attr;
}

}  // namespace apibench
