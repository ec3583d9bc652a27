// CRXKRYAPI and CRXKRYAPIAttrs: attaching the crypto library through the binding,
// sharing and releasing an attachment, the texts of status records and of the
// library's error queue, and the lock table of the random paths.
#include "kit/provider/crxkryapi.h"

#include <stdlib.h>

#include <cstring>
#include <mutex>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/provider/crxkrytrace.h"

namespace {

// Live attachments per mode: [0] standard, [1] FIPS.
std::atomic<long> s_live[2] = {0, 0};

// Before each control call: what a call that never writes the record reports.
void preset(CRX_STATUS_t& st) {
  std::memset(&st, 0, sizeof st);
  st.majRC = -2;
  st.minRC = CRX_NOT_INITIALIZED;
  std::strcpy(st.desc, "CRX is not initialized");
}

NTXString description(const CRX_STATUS_t& st) {
  return NTXString(st.desc, strnlen(st.desc, sizeof st.desc));
}

const char* minorName(int minor) {
  static const char* const kNames[] = {
      "CRX_NULL_PARAMETER",      "CRX_UNSUPPORTED_VALUE_ID", "CRX_UNSUPPORTED_VALUE",
      "CRX_LIBRARY_NOT_FOUND",   "CRX_LIBRARY_VERIFICATION_FAILED", "CRX_INCOMPATIBLE_LIBRARY",
      "CRX_INVALID_STATE",       "CRX_VALUE_NOT_SET",        "CRX_VALUE_TRUNCATED",
      "CRX_INVALID_PARAMETER",   "CRX_NOT_INITIALIZED",      "CRX_DISABLED",
      "CRX_MEMORY_FUNCTIONS",    "CRX_MUTEX_ERROR",          "CRX_UNABLE_TO_SET",
      "CRX_NOT_ENOUGH_MEMORY"};
  return minor >= 0 && minor < 16 ? kNames[minor] : "Unknown";
}

// A global setting made before initialisation; a failure is only traced.
void setGlobal(int id, const void* value, const char* failure, const char* success) {
  CRX_STATUS_t st;
  preset(st);
  CRX_SetValue(nullptr, &st, id, value);
  if (st.majRC != 0) {
    crxMessage(NTX_SRC, __LINE__, NTXString(failure) + CRXKRYAPIAttrs::toString(st, nullptr));
  } else if (success) {
    crxMessage(NTX_SRC, __LINE__, NTXString(success) + CRXKRYAPIAttrs::toString(st, nullptr));
  }
}

// A value read back into a buffer of the given size, or the fallback text.
NTXString readBack(crxContext context, int id, int size, const char* fallback) {
  char buffer[1024];
  CRX_STATUS_t st;
  preset(st);
  std::memset(buffer, 0, sizeof buffer);
  CRX_GetValue(context, &st, id, buffer, size);
  if (st.majRC != 0) return fallback;
  buffer[size - 1] = '\0';
  return buffer;
}

// The processor-capability mask that switches the AES-NI feature off (the binding
// takes it as 16 hexadecimal digits).
const char kNoAesniMask[] = "FFDFFFFFFFFFFFFF";

// The lock table and its guard (the first reference creates it).
std::mutex s_locksGuard;
CRXKRYAPILocks* s_locks = nullptr;

}  // namespace

int64_t crxkrySeedHistory[CRXKRYAPI::kReseedCalls];

// --- lock table ---

void referenceLocks(bool add) {
  std::lock_guard<std::mutex> guard(s_locksGuard);
  if (add) {
    if (!s_locks) {
      s_locks = new CRXKRYAPILocks{0, 0, {}, {}, {1}};
    } else {
      s_locks->references.fetch_add(1);
    }
    return;
  }
  if (!s_locks) return;
  if (s_locks->references.fetch_sub(1) == 1) {
    delete s_locks;
    s_locks = nullptr;
  }
}

CRXKRYAPILocks* crxkryLocks() { return s_locks; }

// --- attachment ---

CRXKRYAPIAttrs::CRXKRYAPIAttrs(bool fipsMode, int prngSelection, int trngSelection, bool aesniDisabled)
    : d_context(nullptr),
      d_fipsMode(fipsMode),
      d_prngSelection(prngSelection),
      d_trngSelection(trngSelection),
      d_aesniDisabled(aesniDisabled),
      d_rng(nullptr),
      d_holders(1) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAPIAttrs::ctor");
  char directory[1024];
  if (ntxcrxs_path(directory, sizeof directory) <= 0) directory[0] = '\0';

  if (prngSelection == 1)
    setGlobal(CRX_VALUE_PRNG, "HMAC-SHA256", "Failed to set alternate PRNG to HMAC-SHA256:  ", nullptr);
  else if (prngSelection == 2)
    setGlobal(CRX_VALUE_PRNG, "AES-256-ECB", "Failed to set alternate PRNG to AES-256-ECB:  ", nullptr);
  if (trngSelection == 1) setGlobal(CRX_VALUE_TRNG, "TRNG_ALT", "Failed to set alternate TRNG:  ", nullptr);
  if (aesniDisabled)
    setGlobal(CRX_VALUE_CAP_MASK, kNoAesniMask, "Failed to set disable AES-NI CPU Feature  ",
              "We have disabled the AES-NI CPU Feature  ");

  CRX_STATUS_t st;
  preset(st);
  d_context = CRX_Init(&st, directory);
  NTXString installDir;
  if (d_context && (st.majRC == 0 || st.majRC == 1)) {
    installDir = directory;
    crxMessage(NTX_SRC, __LINE__, "CRX local install directory: " + installDir);
  }
  try {
    if (!d_context || (st.majRC != 0 && st.majRC != 1))
      throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_RETURN_VALUE, "CRX_Init", st.majRC,
                            toString(st, d_context));
    if (st.majRC == 1) crxMessage(NTX_SRC, __LINE__, toString(st, d_context));

    preset(st);
    if (CRX_SetValue(d_context, &st, CRX_FIPS_APPROVED_MODE, fipsMode ? "on" : "off") != 0 || st.majRC != 0)
      throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_RETURN_VALUE, "CRX_SetValue(CRX_FIPS_APPROVED_MODE)",
                            st.majRC, toString(st, d_context));

    preset(st);
    const int attached = CRX_Attach(d_context, &st);
    const char* modeText = fipsMode ? " in FIPS mode. " : " in standard mode. ";
    if (attached == 1) {
      crxMessage(NTX_SRC, __LINE__, "Warning from CRX_Attach - might not be only attach on CRX.");
    } else if (attached != 0) {
      throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_LOAD_LIBRARY_FAILED,
                            "Failed to attach to CRX library: " + installDir + modeText + toString(st, d_context));
    }

    if (fipsMode) {
      preset(st);
      CRX_GetStatus(d_context, &st);
      if ((st.modeFlags & CRX_MODE_FIPS) == 0)
        throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_RETURN_VALUE,
                              "Failed to attach to CRX library: " + installDir + " in FIPS mode. " +
                                  toString(st, d_context));
    }
  } catch (...) {
    // The context of a failed attach is ended at once, so it holds no library.
    if (d_context) {
      preset(st);
      CRX_Cleanup(d_context, &st);
      d_context = nullptr;
    }
    throw;
  }

  createRandomDataGenCtx();

  const NTXString path = readBack(d_context, CRX_INSTALL_PATH, 1024, "unknown");
  const NTXString version = readBack(d_context, CRX_VERSION, 16, "unknown");
  const NTXString fips = readBack(d_context, CRX_FIPS_APPROVED_MODE, 16, "unknown");
  const NTXString prng = readBack(d_context, CRX_VALUE_PRNG, 32, "default");
  const NTXString trng = readBack(d_context, CRX_VALUE_TRNG, 32, "default");
  const NTXString mask = readBack(d_context, CRX_VALUE_CAP_MASK, 32, "default");
  const char* ignore = secure_getenv("CRX_IGNORE_FIPS");
  crxMessage(NTX_SRC, __LINE__,
             "CRX version:          " + version + "\nLoaded from:         " + path + "\nFips mode:           " + fips +
                 "\nEnvironment varible: " + NTXString(ignore ? ignore : "not set") +
                 "\nPRNG used:           " + prng + "\nTRNG used:           " + trng +
                 "\nCPU mask:            " + mask);
  referenceLocks(true);
  s_live[fipsMode ? 1 : 0].fetch_add(1);
}

CRXKRYAPIAttrs::~CRXKRYAPIAttrs() {}

long CRXKRYAPIAttrs::liveAttachments(bool fipsMode) { return s_live[fipsMode ? 1 : 0].load(); }

void CRXKRYAPIAttrs::cleanup() {
  // The library keeps generator contexts apart from the library context: CRX_Cleanup
  // does not free them, so the attachment frees its own first (else every attachment
  // leaks it).
  if (d_rng) CRX_RNG_CTX_free(d_context, d_rng);
  d_rng = nullptr;
  CRX_STATUS_t st;
  preset(st);
  CRX_Cleanup(d_context, &st);
  d_context = nullptr;
  if (st.majRC != 0) {
    // The context is gone: its error queue cannot be read any more.
    const NTXCRXException e(NTX_SRC, __LINE__, NTX_ERR_INVALID_RETURN_VALUE, "CRX_Cleanup", st.majRC,
                            toString(st, nullptr));
    crxTraceException(e);
  }
}

void CRXKRYAPIAttrs::destroy(CRXKRYAPIAttrs*& attrs) {
  if (!attrs) return;
  CRXKRYAPIAttrs* a = attrs;
  attrs = nullptr;
  // Every holder counts on this record, so only the last release ends it.  A count
  // per mode that each new attachment set to 1 would let the first release of two
  // attachments end a context the other still uses.
  if (a->d_holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAPIAttrs::destroy");
  const bool fips = a->d_fipsMode;
  try {
    a->cleanup();
  } catch (...) {
  }
  delete a;
  s_live[fips ? 1 : 0].fetch_sub(1);
  referenceLocks(false);
}

NTXString CRXKRYAPIAttrs::toString(const CRX_STATUS_t& st, crxContext context) {
  const NTXString desc = description(st);
  switch (st.majRC) {
    case 0:
      return "CRX_OK";
    case 1:
      return desc + "CRX_WARNING=" + minorName(st.minRC);
    case 2:
      return desc + "CRX_ERROR=" + minorName(st.minRC);
    case 3:
      return desc + " CRX_OPENSSL_ERROR=" + getErrorString(context);
    case 4:
      return desc + " CRX_OS_ERROR=" + NTXUtility::numToString(st.minRC);
    default:
      return desc + " Unknown majRC";
  }
}

NTXString CRXKRYAPIAttrs::getErrorString(crxContext context) {
  NTXString text;
  if (!context) return text;
  // Without an attached build the binding answers -3 rather than an empty queue: the
  // loop stops there too, else it would never end.
  for (;;) {
    const uint64_t code = CRX_ERR_get_error(context);
    if (code == 0 || code == static_cast<uint64_t>(-2) || code == static_cast<uint64_t>(-3)) break;
    char buffer[256];
    buffer[0] = '\0';
    CRX_ERR_error_string_n(context, static_cast<unsigned long>(code), buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    text += "  ";
    text += buffer;
  }
  return text;
}

void CRXKRYAPIAttrs::createRandomDataGenCtx() {
  d_rng = nullptr;
  const char* name = nullptr;
  switch (d_prngSelection) {
    case 0:
    case 2:
      name = "AES-256-ECB";
      break;
    case 1:
      name = "HMAC-SHA256";
      break;
    default:
      return;
  }
  const CRX_RNG_TYPE* type = CRX_get_RNGbyname(d_context, name);
  if (!type) return;
  CRX_RNG_CTX* rng = CRX_RNG_CTX_new(d_context);
  if (!rng) return;
  if (CRX_RNG_CTX_Init(d_context, rng, type, nullptr, 0, nullptr, 0) != 1) {
    CRX_RNG_CTX_free(d_context, rng);
    return;
  }
  d_rng = rng;
}

// --- handle ---

CRXKRYAPI::CRXKRYAPI(bool fipsMode, int prngSelection, int trngSelection, bool aesniDisabled)
    : d_attrs(new CRXKRYAPIAttrs(fipsMode, prngSelection, trngSelection, aesniDisabled)) {}

CRXKRYAPI::CRXKRYAPI(const CRXKRYAPI& other) : d_attrs(other.d_attrs) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAPI::copyCtor");
  d_attrs->reference();
}

CRXKRYAPI& CRXKRYAPI::operator=(const CRXKRYAPI& other) {
  if (this == &other || d_attrs == other.d_attrs) return *this;
  other.d_attrs->reference();
  CRXKRYAPIAttrs::destroy(d_attrs);
  d_attrs = other.d_attrs;
  return *this;
}

CRXKRYAPI::~CRXKRYAPI() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAPI::dtor");
  CRXKRYAPIAttrs::destroy(d_attrs);
}

NTXString CRXKRYAPI::getErrorString() const { return CRXKRYAPIAttrs::getErrorString(d_attrs->d_context); }
