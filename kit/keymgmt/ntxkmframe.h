// What every function of the library shares: its two trace scopes (the debug log and
// the kit trace under component 0x80), the mapping of a caught failure to a return
// code, and the wiped 129-byte password copy.
#pragma once

#include <cstring>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/keymgmt/ntxkmerr.h"
#include "kit/keymgmt/ntxkmutil.h"

class NTXException;

// The library's trace component.
inline constexpr unsigned KM_TRACE_COMPONENT = NTXTRACE_COMP_QEM;

// The two scopes of a call, named by its trace text (a literal).
#define KM_SCOPE(text)                    \
  KMDebugScope kmDebugScope_(text);       \
  NTXTraceSentry kmTraceSentry_(NTX_SRC, __LINE__, KM_TRACE_COMPONENT, text)

// Writes the exception to the kit trace (component 0x80) and returns its return code.
int KMCMS_GetErrorCode(const NTXException& e);
// Only writes the exception to the kit trace.
void KMCMS_DumpException(const NTXException& e);
// The return code of a kit error code by the library's table (1 for one without a row).
int KMCMS_MapKitError(int kitCode);
// Inside a catch handler: the code of the exception being handled, by the four
// clauses: a kit exception mapped, std::bad_alloc 79, a thrown int itself, else 1.
int KMCMS_CaughtCode();
// The same inside a catch handler of the password change or the expiry read, except
// that a kit exception without a code of its own (1) is a damaged password record (19).
int KMCMS_CaughtPasswordCode();
// A message line under component 0x80.
void KMTrace(const char* text);

// The 129-byte password buffer: at most 128 characters, wiped when it goes.
class KMPassword {
 public:
  static constexpr unsigned kSize = 129;
  KMPassword() { ntx_memset(d_text, 0, sizeof d_text, nullptr); }
  ~KMPassword() { ntx_memset(d_text, 0, sizeof d_text, nullptr); }
  KMPassword(const KMPassword&) = delete;
  KMPassword& operator=(const KMPassword&) = delete;
  // Copies the first 128 characters of text.
  void set(const char* text) {
    ntx_memset(d_text, 0, sizeof d_text, nullptr);
    if (text) std::strncpy(d_text, text, kSize - 1);
  }
  char* buffer() { return d_text; }
  const char* c_str() const { return d_text; }

 private:
  char d_text[kSize];
};

class NTXASNObject;
// The DER bytes read into the object: a copy (const bytes) or in place.  A non-zero
// result of the read throws NTXASNException with that code.  Traced under the ASN
// component.
void setDEREncoding(const unsigned char* der, unsigned length, NTXASNObject& object);
void setDEREncoding(unsigned char* der, unsigned length, NTXASNObject& object);
