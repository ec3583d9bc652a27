// A kit plug-in for the tests.  It holds its own NTXCMSGlobal, registers its entry
// from its static initialisation (unless PLUGIN_SILENT), removes it again from its
// finalisation, and notes both in the file named by NTXKIT_TEST_LOG.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"

#ifndef PLUGIN_DELAY_MS
#define PLUGIN_DELAY_MS 0
#endif

namespace {

void* entry(void*) { return const_cast<char*>(PLUGIN_NAME "@" PLUGIN_WHERE); }

void note(const char* what) {
  const char* log = getenv("NTXKIT_TEST_LOG");
  if (!log) return;
  if (FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%s %s\n", what, PLUGIN_NAME);
    std::fclose(f);
  }
}

struct PluginGlobal {
  PluginGlobal() {
    if (PLUGIN_DELAY_MS) usleep(PLUGIN_DELAY_MS * 1000);
    note("loaded");
#ifndef PLUGIN_SILENT
    NTXLibraryManager::addLibEntry(PLUGIN_NAME, &entry);
#endif
  }
  ~PluginGlobal() {
    NTXLibraryManager::removeLibEntries(&entry);
    note("released");
  }
};

NTXCMSGlobal s_kitGlobal;
PluginGlobal s_plugin;

}  // namespace
