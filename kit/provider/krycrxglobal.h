// The provider plug-in's load-time state.  Loading libntx8kcrx_64 constructs, in this
// order, its own core-library global object, the provider mutex and KRYCRXGlobal,
// whose first instance registers libraryFunction under "ntx8kcrx" and references the
// lock table; the last instance's end removes the entry, deletes the two cached
// providers and drops that reference.
#pragma once

#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkryfactory.h"

class KRYCRXGlobal {
 public:
  KRYCRXGlobal();
  ~KRYCRXGlobal();
  KRYCRXGlobal(const KRYCRXGlobal&) = delete;
  KRYCRXGlobal& operator=(const KRYCRXGlobal&) = delete;

  // The entry.  A descriptor that is no NTXKRYAttachInfo::CRX throws NTXCRXException
  // 571002 "args is invalid".  A CRX descriptor gets a new duplicate (the caller's) of
  // the process-wide provider of its mode, made from the first descriptor of that
  // mode; null gets the process-wide FIPS provider itself (else the standard one),
  // which stays the plug-in's.
  static void* libraryFunction(void* args);

  // The cached provider of a mode (created under the provider mutex on first use).
  static NTXKRYAlgorithmFactory* getCachedFactory(bool fipsSlot, const NTXKRYAttachInfo::CRX& descriptor);

 private:
  static void init();
  static void fini();
};

// The resolved path of the file that holds the plug-in, from malloc (the caller frees
// it), or null.
extern "C" char* ntxkcrx_loaded_from();
