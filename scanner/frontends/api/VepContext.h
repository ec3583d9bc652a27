// The API context that VEP_init makes: the application's name, its logger, its private
// temporary directory and the folder of the scanner programs.
#pragma once

#include <string>

#include "scanner/frontends/api/vepapi.h"

class VEPlog;
class TemporaryDir;

struct VEPCtx {
  char* exploiterName;   // malloc; null once VEP_free has released it
  VEPlog* log;           // level 1, owned
  TemporaryDir* tempDir; // prefix "vep_", owned
  std::wstring location; // the scanner programs' folder; empty when not found
};

// The version text reported when a context is made.
extern const char kVepVersion[];
