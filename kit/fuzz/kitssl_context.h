// An environment context over an empty key database made once per process in a
// folder of its own (removed at exit): the providers, session cache and random
// source a connection's handle reaches through its context.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "kit/core/keystore/ntxdbconnectinfo.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/ssl/sslcontext.h"

inline NTXContext* fuzzSslContext() {
  static std::string folder;
  static NTXContext* context = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sslfuzz.XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    const std::string base = folder + "/keys";
    const std::string password = "fuzz-store-pw";
    const NTXASNCBuffer pw(reinterpret_cast<const unsigned char*>(password.data()),
                           static_cast<unsigned>(password.size()));
    delete NTXDBManager::connectDB(NTXDBConnectInfo::FILE(NTXConstString(base.c_str()), pw,
                                                          NTXDBConnectInfo::CREATE, NTXDBConnectInfo::READ_WRITE,
                                                          nullptr));
    NTXContext::KeyStoreSettings settings;
    settings.keyringFile = base + ".kdb";
    settings.password = NTXBuffer(reinterpret_cast<const unsigned char*>(password.data()),
                                  static_cast<unsigned long>(password.size()));
    NTXContext* c = new NTXContext(settings);
    std::atexit([] {
      for (const char* ext : {".kdb", ".rdb", ".crl", ".sth"}) ::unlink((folder + "/keys" + ext).c_str());
      ::rmdir(folder.c_str());
    });
    return c;
  }();
  return context;
}
