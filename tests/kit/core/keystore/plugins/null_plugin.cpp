// A store plug-in "lib<name>_64.so" whose entry answers null, for the connect
// failures of the key stores' tests.  With the word "silent" in NTXKIT_STANDIN_<NAME>
// (name in upper case) it registers no entry.  What the entry receives is noted in the
// file named by NTXKIT_TEST_LOG.
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "kit/core/keystore/ntxwinstores.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"

namespace {

bool silent() {
  std::string var = "NTXKIT_STANDIN_";
  for (const char* p = PLUGIN_NAME; *p; ++p) var += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  const char* v = getenv(var.c_str());
  return v && (" " + std::string(v) + " ").find(" silent ") != std::string::npos;
}

void note(const std::string& line) {
  const char* log = getenv("NTXKIT_TEST_LOG");
  if (!log) return;
  if (FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%s %s\n", PLUGIN_NAME, line.c_str());
    std::fclose(f);
  }
}

void* entry(void* arg) {
  const std::string name = PLUGIN_NAME;
  if (name == "ntx8msca" && arg) {
    const NTXCAPIConnectInfo* info = static_cast<const NTXCAPIConnectInfo*>(arg);
    note(std::string("kind=") + (info->isKindOf("NTXCAPIConnectInfo") ? "yes" : "no") +
         " dll=" + std::to_string(info->getDLLName().length()));
  } else if (name == "ntx8mscng" && arg) {
    const NTXMSCNGConnectInfo* info = static_cast<const NTXMSCNGConnectInfo*>(arg);
    note(std::string("kind=") + (info->isKindOf("NTXMSCNGConnectInfo") ? "yes" : "no"));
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
