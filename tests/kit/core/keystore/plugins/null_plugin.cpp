// A store plug-in "lib<name>_64.so" whose entry answers null, for the connect
// failures of the key stores' tests.  With the word "silent" in NTXKIT_STANDIN_<NAME>
// (name in upper case) it registers no entry; with "provider" the Windows entries
// answer a manager that makes the kit's default provider (through a CSP manager for
// CryptoAPI).  What the entry receives, and the managers' calls and deletions, are
// noted in the file named by NTXKIT_TEST_LOG.
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "fake_stores.h"
#include "kit/core/keystore/ntxwinstores.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"

namespace {

bool has(const char* word) {
  std::string var = "NTXKIT_STANDIN_";
  for (const char* p = PLUGIN_NAME; *p; ++p) var += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  const char* v = getenv(var.c_str());
  return v && (" " + std::string(v) + " ").find(" " + std::string(word) + " ") != std::string::npos;
}
bool silent() { return has("silent"); }

void note(const std::string& line) {
  const char* log = getenv("NTXKIT_TEST_LOG");
  if (!log) return;
  if (FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%s %s\n", PLUGIN_NAME, line.c_str());
    std::fclose(f);
  }
}

FakeContent s_content;

class ProviderCsp : public FakeCspManager {
 public:
  ProviderCsp() : FakeCspManager(s_content) {}
  ~ProviderCsp() override { note("csp deleted"); }
  NTXKRYAlgorithmFactory* createAlgorithmFactory() override {
    note("createAlgorithmFactory");
    return NTXKRYUtility::getDefaultAlgorithmFactory().duplicate();
  }
};

class ProviderCapi : public NTXCAPIManager {
 public:
  ~ProviderCapi() override { note("capi deleted"); }
  void reserved2() override {}
  NTXCspManager* openCspManager(const NTXString& name, int flag) override {
    note(std::string("open ") + name.c_str() + " " + std::to_string(flag));
    return new ProviderCsp;
  }
  void reserved4() override {}
  void reserved5() override {}
};

class ProviderCng : public NTXMSCNGManager {
 public:
  ~ProviderCng() override { note("cng deleted"); }
  void reserved2() override {}
  NTXKRYAlgorithmFactory* makeAlgorithmFactory(const NTXKRYAttachInfo::MSCNG&) override {
    note("makeAlgorithmFactory");
    return NTXKRYUtility::getDefaultAlgorithmFactory().duplicate();
  }
};

void* entry(void* arg) {
  const std::string name = PLUGIN_NAME;
  if (name == "ntx8msca" && arg) {
    const NTXCAPIConnectInfo* info = static_cast<const NTXCAPIConnectInfo*>(arg);
    note(std::string("kind=") + (info->isKindOf("NTXCAPIConnectInfo") ? "yes" : "no") +
         " dll=" + std::to_string(info->getDLLName().length()));
    if (has("provider")) return new ProviderCapi;
  } else if (name == "ntx8mscng" && arg) {
    const NTXMSCNGConnectInfo* info = static_cast<const NTXMSCNGConnectInfo*>(arg);
    note(std::string("kind=") + (info->isKindOf("NTXMSCNGConnectInfo") ? "yes" : "no"));
    if (has("provider")) return new ProviderCng;
  } else {
    note(arg ? "called" : "null");
  }
  return nullptr;
}

struct PluginGlobal {
  PluginGlobal() {
    if (!silent()) NTXLibraryManager::addLibEntry(PLUGIN_NAME, &entry);
  }
  ~PluginGlobal() { NTXLibraryManager::removeLibEntries(&entry); }
};

NTXCMSGlobal s_kitGlobal;
PluginGlobal s_plugin;

}  // namespace
