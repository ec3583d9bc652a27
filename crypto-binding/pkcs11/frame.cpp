// The token's frame: the function list, initialisation and finalisation, the two slots and the
// information records, the mechanism queries, and the entries the token does not offer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto-binding/internal.h"
#include "crypto-binding/pkcs11/entries.h"
#include "crypto-binding/pkcs11/token.h"

namespace tok {

// Brings the token up and down and answers the calls that describe it. The shared state hangs off
// the single Library that lib() returns: C_Initialize sets up each slot with a context, a
// mechanism table, information records, lists and a keystore, and C_Finalize takes them apart
// again. The slot and mechanism queries check the initialised flag first and then copy out of that
// state, while C_GetInfo also works before initialisation. A host reaches the entries through the
// table from C_GetFunctionList.
Library& lib() {
  static Library l;
  return l;
}

namespace {

// Copies text into a blank-padded field of width bytes (no terminator).
void padCopy(CK_UTF8CHAR* dst, size_t width, const char* text) {
  std::memset(dst, ' ', width);
  // Text longer than the field is cut. A three-letter name in a 32-byte field becomes 3 letters
  // and 29 blanks, so readers have to go by the width.
  const size_t n = std::min(std::strlen(text), width);
  std::memcpy(dst, text, n);
}

// The crypto library's version text as a number: the integer before the first "." plus each
// later dot-separated integer weighted 0.01, 0.0001, ...: 8.3.44.0 gives 8.0344.
double versionNumber(const char* text, int* major, int* minor) {
  // Text that does not begin with a digit, the empty text included, gives 0 with major and minor
  // 0. Parsing ends at the first character that is neither digit nor dot: 8.3a gives 8 + 3 * 0.01
  // = 8.03.
  double v = 0, weight = 1;
  const char* p = text;
  *major = *minor = 0;
  for (int part = 0; *p >= '0' && *p <= '9'; ++part) {
    long n = 0;
    while (*p >= '0' && *p <= '9') {
      // The cap stops growth but not reading: a long run of digits is still consumed whole, and n
      // stays at 9999999 or below, which fits a 32-bit long.
      if (n < 1000000) n = n * 10 + (*p - '0');
      ++p;
    }
    if (part == 0) *major = static_cast<int>(n);
    if (part == 1) *minor = static_cast<int>(n);
    v += static_cast<double>(n) * weight;
    weight = part == 0 ? 0.01 : weight * 0.01;
    if (*p != '.') break;
    ++p;
  }
  return v;
}

// One slot over the crypto library in normal (slot 0) or FIPS mode (slot 1).  False when the
// slot is not set up; true with or without an operations context.  version gets the crypto
// library's version text ("" without a context).
bool setUpSlot(int id, char (&version)[256]) {
  TokenSlot& slot = lib().slots[id];
  // Cleared first so that an early return leaves no pointer from an earlier set-up behind.
  slot.ops = nullptr;
  slot.ks = nullptr;
  slot.table = nullptr;
  slot.mechTypes.clear();
  version[0] = '\0';
  CRX_STATUS_t st;
  crxContext ctx = CRX_Init(&st, nullptr);
  // Without a context the slot still counts as set up, but ops, ks and table stay null:
  // C_GetSlotInfo then answers CKR_DEVICE_ERROR and the mechanism list is empty.
  if (ctx == nullptr) return true;
  const int rv = CRX_SetValue(ctx, &st, CRX_FIPS_APPROVED_MODE, id == 0 ? "off" : "on");
  // Only slot 1 depends on the mode change. If it fails the slot is given up, since it would
  // otherwise be announced as FIPS without being in that mode.
  if (id == 1 && rv != 0) {
    CRX_Cleanup(ctx, &st);
    return false;
  }
  const int att = CRX_Attach(ctx, &st);
  // Any failed attach has released the builds, not only the result 2: a slot kept on another
  // failure code would answer every operation with -3.
  if (static_cast<unsigned>(att) > 1) {
    // The unsigned cast makes a negative result large, so every value but 0 and 1 ends here.
    CRX_Cleanup(ctx, &st);
    return false;
  }
  slot.ops = ctx;
  if (CRX_GetValue(ctx, &st, CRX_VERSION, version, sizeof version) != 0) version[0] = '\0';
  int major = 0, minor = 0;
  // The small allowance absorbs floating-point error, as 1 + 9 * 0.01 may land just under 1.09.
  // Version 1.9 thus counts as current, while 1.8.12 (1.0812) and an empty version (0) do not.
  const bool current = versionNumber(version, &major, &minor) >= 1.09 - 1e-9;
  if (id == 0) {
    slot.table = &mechanismTable(current ? TableId::A : TableId::C);
    slot.ks = current ? ctx : nullptr;
    lib().info.libraryVersion.major = static_cast<CK_BYTE>(major);
    lib().info.libraryVersion.minor = static_cast<CK_BYTE>(minor);
  } else {
    slot.table = &mechanismTable(current ? TableId::B : TableId::D);
    // With an older library slot 1 borrows slot 0's operations context for its keystore. So slot 0
    // must be set up first, and ks is never released on its own.
    slot.ks = current ? ctx : lib().slots[0].ops;
  }
  // Row order is kept, so the tables have to be sorted before any slot is set up.
  for (const auto& r : slot.table->rows) slot.mechTypes.push_back(r.type);
  return true;
}

// The slot, token and library information of a slot just set up.
void fillInfo(int id, const char* version) {
  TokenSlot& slot = lib().slots[id];
  // The description holds at most 63 characters, the suffix included.
  const char* suffix = id == 1 ? " (FIPS)" : "";
  char desc[64];
  // The leading name and blank take 4 characters and the FIPS suffix 7, so the version may use 59
  // characters, or 52 with the suffix. The precision cuts the version and never the suffix.
  std::snprintf(desc, sizeof desc, "CRX %.*s%s", static_cast<int>(63 - 4 - std::strlen(suffix)), version, suffix);
  padCopy(slot.slotInfo.slotDescription, sizeof slot.slotInfo.slotDescription, desc);
  padCopy(slot.slotInfo.manufacturerID, sizeof slot.slotInfo.manufacturerID, "QRN");
  slot.slotInfo.flags = CKF_TOKEN_PRESENT;
  slot.slotInfo.hardwareVersion = {0, 0};
  slot.slotInfo.firmwareVersion = {0, 0};

  CK_TOKEN_INFO& ti = slot.tokenInfo;
  std::memset(&ti, 0, sizeof ti);
  padCopy(ti.label, sizeof ti.label, id == 0 ? "CRX" : "CRX_FIPS");
  padCopy(ti.manufacturerID, sizeof ti.manufacturerID, "QRN");
  padCopy(ti.model, sizeof ti.model, "CRX Software");
  padCopy(ti.serialNumber, sizeof ti.serialNumber, "00000000");
  ti.flags = CKF_RNG | CKF_RESTORE_KEY_NOT_NEEDED | CKF_DUAL_CRYPTO_OPERATIONS | (id == 1 ? CKF_LOGIN_REQUIRED : 0);
  // Zero is the standard's CK_EFFECTIVELY_INFINITE: no session limit is announced.
  ti.ulMaxSessionCount = 0;
  ti.ulMaxPinLen = 32;
  ti.ulMinPinLen = 16;
  ti.ulTotalPublicMemory = 0;
  ti.ulTotalPrivateMemory = 0;
  ti.ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
  ti.ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;

  // The library record is shared by the slots, so the last one set up decides this text.
  padCopy(lib().info.libraryDescription, sizeof lib().info.libraryDescription, id == 0 ? "CRX" : "CRX (FIPS)");
}

// The error calls need a live context and so come before CRX_Cleanup. Nulling ops makes a second
// call do nothing. A ks that borrowed this context still points at it, so the caller has to null
// that too.
void releaseSlotContexts(TokenSlot& slot) {
  if (slot.ops == nullptr) return;
  CRX_STATUS_t st;
  CRX_ERR_clear_error(slot.ops);
  CRX_ERR_remove_state(slot.ops, 0);
  CRX_Cleanup(slot.ops, &st);
  slot.ops = nullptr;
}

// The body runs once per process. A second run would reset the library version and description
// that setUpSlot and fillInfo write into the same record.
void initInfoRecord() {
  static bool done = false;
  if (done) return;
  done = true;
  CK_INFO& info = lib().info;
  info.cryptokiVersion = {2, 20};
  padCopy(info.manufacturerID, sizeof info.manufacturerID, "QRN");
  info.flags = 0;
  padCopy(info.libraryDescription, sizeof info.libraryDescription, "QRN CRX Software PKCS#11");
  info.libraryVersion = {0, 0};
}

// Returns CKR_OK, which is 0, when the library is initialised, so a caller can test the result as
// a condition and return it.
CK_RV notInitialised() { return lib().initialised ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED; }

// Compares with slotCount, not with setUp: a slot that passes may still have a null ops, which
// C_GetSlotInfo tests for itself.
CK_RV slotCheck(CK_SLOT_ID id) {
  if (!lib().initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (id >= lib().slotCount) return CKR_SLOT_ID_INVALID;
  return CKR_OK;
}

}  // namespace

CK_RV C_Initialize(CK_VOID_PTR) {
  initInfoRecord();
  Library& l = lib();
  // Unset, or beginning with N, n or 0: the read-write limit goes off for good.
  const char* rw = crxs::env("CRX_P11_MAX_RW");
  if (rw == nullptr || rw[0] == 'N' || rw[0] == 'n' || rw[0] == '0') l.rwLimit = false;
  // Comes after the steps above, so a repeated call can still turn the read-write limit off before
  // it is refused.
  if (l.initialised) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  l.initialised = true;
  sortMechanismTables();
  buildTemplates();
  CK_RV result = CKR_OK;
  for (int id = 0; id < kSlots; ++id) {
    TokenSlot& slot = l.slots[id];
    char version[256];
    if (!setUpSlot(id, version)) continue;
    l.slotCount = static_cast<uint32_t>(id + 1);
    slot.setUp = true;
    std::lock_guard<std::recursive_mutex> g(slot.mutex);
    fillInfo(id, version);
    llInit(&slot.sessions, llSameItem, sessionFree);
    llInit(&slot.tokenObjects, llSameItem, objDestroy);
    slot.dir = keystoreDir();
    slot.fd = -1;
    slot.userIn = slot.soIn = false;
    slot.sessionCount = slot.rwCount = 0;
    CK_RV rv = ksLoad(slot, id);
    if (rv == CKR_CRYPTOKI_NOT_INITIALIZED || (id == 0 && rv == CKR_DEVICE_MEMORY)) rv = CKR_OK;
    slot.state = 0;
    result = rv;
  }
  return result;
}

CK_RV C_Finalize(CK_VOID_PTR) {
  Library& l = lib();
  if (!l.initialised) return CKR_OK;
  for (uint32_t id = 0; id < l.slotCount; ++id) {
    TokenSlot& slot = l.slots[id];
    if (!slot.setUp) continue;
    std::lock_guard<std::recursive_mutex> g(slot.mutex);
    // A login ends here: what it changed is saved first, or the token objects made since
    // the login would be lost.
    if (slot.ops != nullptr && loggedIn(slot)) {
      ksSave(slot, static_cast<int>(id));
      ksLoad(slot, static_cast<int>(id));
    }
    closeAllSessions(slot);
    slot.userIn = slot.soIn = false;
    slot.sessionCount = slot.rwCount = 0;
  }
  // Slot 0's mutex, then slot 1's, held until both slots are wound down.
  std::unique_lock<std::recursive_mutex> holds[kSlots];
  for (uint32_t id = 0; id < l.slotCount; ++id)
    if (l.slots[id].setUp) holds[id] = std::unique_lock<std::recursive_mutex>(l.slots[id].mutex);
  // Cleared before anything is released, so that calls starting from here on are refused by
  // slotCheck.
  l.initialised = false;
  for (uint32_t id = 0; id < l.slotCount; ++id) {
    TokenSlot& slot = l.slots[id];
    if (slot.setUp) ksForget(slot);
  }
  // The keystore context of slot 1 may be slot 0's operations context: both go together.
  for (uint32_t id = 0; id < l.slotCount; ++id) {
    TokenSlot& slot = l.slots[id];
    releaseSlotContexts(slot);
    slot.ks = nullptr;
    slot.mechTypes.clear();
    slot.mechTypes.shrink_to_fit();
    slot.table = nullptr;
    slot.state = -1;
    slot.setUp = false;
  }
  freeTemplates();
  for (auto& h : holds)
    if (h.owns_lock()) h.unlock();
  return CKR_OK;
}

CK_RV C_GetInfo(CK_INFO_PTR pInfo) {
  initInfoRecord();
  if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
  *pInfo = lib().info;
  return CKR_OK;
}

// Follows the standard's two-call pattern: a null list asks for the count, and a list that is too
// short gets the needed count with CKR_BUFFER_TOO_SMALL. The first argument is ignored. Slot
// numbers are the indexes into lib().slots.
CK_RV C_GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
  if (CK_RV rv = notInitialised()) return rv;
  if (pulCount == nullptr) return CKR_ARGUMENTS_BAD;
  const CK_ULONG n = lib().slotCount;
  if (pSlotList == nullptr) {
    *pulCount = n;
    return CKR_OK;
  }
  if (*pulCount < n) {
    *pulCount = n;
    return CKR_BUFFER_TOO_SMALL;
  }
  for (CK_ULONG i = 0; i < n; ++i) pSlotList[i] = i;
  *pulCount = n;
  return CKR_OK;
}

CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
  if (CK_RV rv = slotCheck(slotID)) return rv;
  TokenSlot& slot = lib().slots[slotID];
  if (slot.ops == nullptr) return CKR_DEVICE_ERROR;
  if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
  *pInfo = slot.slotInfo;
  return CKR_OK;
}

namespace {
// One failure short of kPinTries sets low and last try; reaching kPinTries sets low and locked,
// but no longer last try.
void pinFlags(CK_FLAGS& f, uint32_t fails, CK_FLAGS low, CK_FLAGS last, CK_FLAGS locked) {
  if (fails > 0) f |= low;
  if (fails == kPinTries - 1) f |= last;
  if (fails >= kPinTries) f |= locked;
}
}  // namespace

CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
  if (CK_RV rv = slotCheck(slotID)) return rv;
  if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
  TokenSlot& slot = lib().slots[slotID];
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  *pInfo = slot.tokenInfo;
  // Counts and PIN flags are live values put into the caller's copy, so slot.tokenInfo keeps what
  // fillInfo wrote. A read-write maximum of 0 again means no limit.
  pInfo->ulMaxRwSessionCount = lib().rwLimit ? 1 : 0;
  pInfo->ulSessionCount = static_cast<CK_ULONG>(slot.sessionCount);
  pInfo->ulRwSessionCount = static_cast<CK_ULONG>(slot.rwCount);
  CK_FLAGS& f = pInfo->flags;
  if (ksLockTest(slot, static_cast<int>(slotID)) == LockState::Absent) f &= ~CKF_LOGIN_REQUIRED;
  pinFlags(f, slot.userFails, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED);
  pinFlags(f, slot.soFails, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED);
  if (slot.userPinInit) f |= CKF_USER_PIN_INITIALIZED;
  if (slot.tokenInit) f |= CKF_TOKEN_INITIALIZED;
  f &= ~CKF_WRITE_PROTECTED;
  return CKR_OK;
}

CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount) {
  if (CK_RV rv = slotCheck(slotID)) return rv;
  if (pulCount == nullptr) return CKR_ARGUMENTS_BAD;
  const TokenSlot& slot = lib().slots[slotID];
  const CK_ULONG n = slot.mechTypes.size();
  if (pMechanismList != nullptr) {
    if (*pulCount < n) {
      *pulCount = n;
      return CKR_BUFFER_TOO_SMALL;
    }
    std::memcpy(pMechanismList, slot.mechTypes.data(), n * sizeof(CK_MECHANISM_TYPE));
  }
  *pulCount = n;
  return CKR_OK;
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
  if (CK_RV rv = slotCheck(slotID)) return rv;
  const MechanismEntry* row = findMechanism(lib().slots[slotID].table, type);
  if (row == nullptr) return CKR_MECHANISM_INVALID;
  if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
  *pInfo = row->info;
  return CKR_OK;
}

// Both bounds are inclusive: for a row of 512 to 4096 both ends pass and 511 is refused. row may
// be null; otherwise it receives the row found, or null for an unknown mechanism, also when the
// size is refused.
CK_RV mechanismRange(const TokenSlot& slot, CK_MECHANISM_TYPE type, CK_ULONG size, const MechanismEntry** row) {
  const MechanismEntry* r = findMechanism(slot.table, type);
  if (row != nullptr) *row = r;
  if (r == nullptr) return CKR_MECHANISM_INVALID;
  if (size < r->info.ulMinKeySize || size > r->info.ulMaxKeySize) return CKR_ATTRIBUTE_VALUE_INVALID;
  return CKR_OK;
}

// Entries the token does not offer.
CK_RV C_GetOperationState(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) { return CKR_FUNCTION_NOT_SUPPORTED; }
// These answer before looking at the session or any argument, so a bad handle gets the same code.
// They have to exist because the function table has a place for each.
CK_RV C_SetOperationState(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
CK_RV C_DigestKey(CK_SESSION_HANDLE, CK_OBJECT_HANDLE) { return CKR_FUNCTION_NOT_SUPPORTED; }
CK_RV C_SignRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) { return CKR_FUNCTION_NOT_SUPPORTED; }
CK_RV C_SignRecover(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) { return CKR_FUNCTION_NOT_SUPPORTED; }
CK_RV C_VerifyRecover(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE) { return CKR_FUNCTION_NOT_SUPPORTED; }
CK_RV C_CancelFunction(CK_SESSION_HANDLE) { return CKR_FUNCTION_NOT_SUPPORTED; }
CK_RV C_WaitForSlotEvent(CK_FLAGS, CK_SLOT_ID_PTR, CK_VOID_PTR) { return CKR_FUNCTION_NOT_SUPPORTED; }

namespace {
// Filled by position, so TOK_ENTRIES must keep the member order of CK_FUNCTION_LIST. A swap of two
// entries with the same signature, such as C_EncryptInit and C_DecryptInit, would compile and send
// calls to the wrong one.
CK_FUNCTION_LIST gFunctions = {
    {2, 20},
#define TOK_LIST_ENTRY(name) tok::name,
    TOK_ENTRIES(TOK_LIST_ENTRY)
#undef TOK_LIST_ENTRY
};
}  // namespace

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
  // Not written through a null pointer.
  if (ppFunctionList == nullptr) return CKR_ARGUMENTS_BAD;
  *ppFunctionList = &gFunctions;
  return CKR_OK;
}

}  // namespace tok

// The global symbol a host looks up after loading the library; the other entries are then reached
// through the returned table.
CRXS_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
  return tok::C_GetFunctionList(ppFunctionList);
}
