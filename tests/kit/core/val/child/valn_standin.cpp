// A stand-in for the path validation plug-in, "libntx8valn_64.so" of a layout: it
// registers under "ntx8valn" an entry that answers null, or (NTXKIT_VALN_STANDIN=throw)
// throws an NTXVALException 575031 "stand-in refuses".
#include <stdlib.h>

#include <cstring>

#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/val/ntxvalidator.h"

namespace {
void* entry(void*) {
  const char* mode = getenv("NTXKIT_VALN_STANDIN");
  if (mode && std::strcmp(mode, "throw") == 0) throw NTXVALException("standin", 1, 575031, "stand-in refuses");
  return nullptr;
}

struct Registration {
  Registration() { NTXLibraryManager::addLibEntry("ntx8valn", &entry); }
  ~Registration() { NTXLibraryManager::removeLibEntries(&entry); }
};

NTXCMSGlobal s_cmsGlobal;
Registration s_registration;
}  // namespace
