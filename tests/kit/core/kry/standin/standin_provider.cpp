// A stand-in provider plug-in "lib<name>_64.so" for the crypto layer's tests.  It
// holds its own NTXCMSGlobal and registers its entry from its static initialisation.
// The entry hands out recording providers (kry_recording.h).  What it does is read
// from the environment variable NTXKIT_STANDIN_<NAME> (name in upper case), a list of
// words:
//   silent       register no entry
//   null         the entry answers null
//   refuse-fips  (crypto-library stand-in) refuse descriptors in FIPS mode
//   refuse-all   refuse every descriptor
//   none         the providers answer no make operation
//   throw        the providers throw from every make operation
// Every descriptor the entry receives is noted in the file named by NTXKIT_TEST_LOG.
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kry_recording.h"

namespace {

std::string settings() {
  std::string var = "NTXKIT_STANDIN_";
  for (const char* p = PLUGIN_NAME; *p; ++p) var += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  const char* v = getenv(var.c_str());
  return v ? " " + std::string(v) + " " : std::string();
}

bool has(const char* word) { return settings().find(" " + std::string(word) + " ") != std::string::npos; }

void note(const std::string& line) {
  const char* log = getenv("NTXKIT_TEST_LOG");
  if (!log) return;
  if (FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%s %s\n", PLUGIN_NAME, line.c_str());
    std::fclose(f);
  }
}

kitrec::Mode mode() {
  if (has("throw")) return kitrec::THROW_ALL;
  if (has("none")) return kitrec::ANSWER_NONE;
  return kitrec::ANSWER_ALL;
}

void* entry(void* arg) {
  if (has("null")) return nullptr;
  const NTXKRYAttachInfo::OBJECT* d = static_cast<const NTXKRYAttachInfo::OBJECT*>(arg);
#ifdef PLUGIN_CRX
  if (!d || !d->isKindOf("NTXKRYAttachInfo::CRX"))
    throw NTXCRXException(PLUGIN_NAME, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args is invalid");
  const NTXKRYAttachInfo::CRX& crx = *static_cast<const NTXKRYAttachInfo::CRX*>(d);
  note("CRX only=" + std::to_string(crx.inOnlyFIPSMode()) + " fips=" + std::to_string(crx.inFIPSMode()) +
       " nb=" + std::to_string(crx.isNonBlinding()) + " prng=" + std::to_string(crx.getPrngSelection()) +
       " trng=" + std::to_string(crx.getTrngSelection()) + " aesni=" + std::to_string(crx.isAESNIDisabled()));
  if (has("refuse-all") || (has("refuse-fips") && crx.inFIPSMode()))
    throw NTXCRXException(PLUGIN_NAME, __LINE__, NTX_ERR_LOAD_LIBRARY_FAILED, "stand-in refuses the descriptor");
  return new kitrec::KitRecordingFactory(crx.inFIPSMode() ? "CRXFIPSKRYAlgorithmFactory" : "CRXKRYAlgorithmFactory",
                                         mode());
#else
  note(d ? std::string(d->getInstanceName().c_str()) : std::string("null"));
  if (has("refuse-all")) throw NTXKRYException(PLUGIN_NAME, __LINE__, NTX_ERR_LOAD_LIBRARY_FAILED, "refused");
  return new kitrec::KitRecordingFactory(PLUGIN_PROVIDER, mode());
#endif
}

struct StandinGlobal {
  StandinGlobal() {
    if (!has("silent")) NTXLibraryManager::addLibEntry(PLUGIN_NAME, &entry);
  }
  ~StandinGlobal() { NTXLibraryManager::removeLibEntries(&entry); }
};

NTXCMSGlobal s_kitGlobal;
StandinGlobal s_standin;

}  // namespace
