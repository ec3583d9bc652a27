// Sessions, the slot's session state, the read-write limit, logins of the user and the SO,
// token initialisation and PINs.  Every login, logout, PIN and initialisation call writes one
// audit line.
#include <cstring>
#include <unordered_map>

#include "crypto-binding/pkcs11/entries.h"
#include "crypto-binding/pkcs11/token.h"

namespace tok {

namespace {

// Session handles: drawn from a counter, never reused, looked up through this table, so a stale
// or forged handle is recognised without touching freed memory.
std::mutex gSessMu;
std::unordered_map<CK_SESSION_HANDLE, TokenSession*> gSessions;
CK_SESSION_HANDLE gNextSession = 1;

}  // namespace

void sessionFree(void* item) {
  TokenSession* s = static_cast<TokenSession*>(item);
  {
    std::lock_guard<std::mutex> g(gSessMu);
    gSessions.erase(s->handle);
  }
  {
    std::lock_guard<std::mutex> g(s->opMutex);
    opReset(s, false, false);
    s->search.clear();
    s->passed.clear();
    s->searchPhase = 0;
  }
  llEmpty(&s->objects);
  sessUnref(s);
}

namespace {

bool isRw(TokenSession* s) { return (s->flags & CKF_RW_SESSION) != 0; }

bool sameBytes(const unsigned char* a, const unsigned char* b, size_t n) {
  unsigned char d = 0;
  for (size_t i = 0; i < n; ++i) d |= a[i] ^ b[i];
  return d == 0;
}

// Saves what a login changed before the login ends (the last session closing, all sessions
// closing, C_Finalize): without it, token objects made since the login would be lost.
void saveBeforeLoginEnds(TokenSlot& slot, int id) {
  if (!loggedIn(slot)) return;
  if (ksSave(slot, id) == CKR_OK) ksLoad(slot, id);
}

}  // namespace

TokenSession* sessRef(CK_SESSION_HANDLE h) {
  std::lock_guard<std::mutex> g(gSessMu);
  auto it = gSessions.find(h);
  if (it == gSessions.end()) return nullptr;
  it->second->refs.fetch_add(1);
  return it->second;
}

void sessUnref(TokenSession* s) {
  if (s->refs.fetch_sub(1) == 1) {
    llDestroy(&s->objects);
    delete s;
  }
}

TokenSlot& slotOf(TokenSession* s) { return lib().slots[s->slot]; }
bool loggedIn(const TokenSlot& slot) { return slot.userIn || slot.soIn; }
bool sessionIsRw(TokenSession* s) { return isRw(s); }

CK_RV lookupSession(CK_SESSION_HANDLE h, bool needLogin, SessRef& out) {
  if (!lib().initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  TokenSession* s = sessRef(h);
  if (s == nullptr) return CKR_SESSION_HANDLE_INVALID;
  out.reset(s);
  if (needLogin) {
    const TokenSlot& slot = slotOf(s);
    if ((slot.tokenInfo.flags & CKF_LOGIN_REQUIRED) && !loggedIn(slot)) return CKR_USER_NOT_LOGGED_IN;
  }
  return CKR_OK;
}

void closeAllSessions(TokenSlot& slot) {
  llEmpty(&slot.sessions);
  slot.sessionCount = slot.rwCount = 0;
}

CK_RV checkPinRules(const unsigned char* pin, CK_ULONG len) {
  if (len < 16) return CKR_PIN_LEN_RANGE;
  if (pin == nullptr) return CKR_ARGUMENTS_BAD;
  unsigned counts[256] = {};
  bool upper = false, lower = false, other = false;
  unsigned run = 0;
  for (CK_ULONG i = 0; i < len; ++i) {
    const unsigned char c = pin[i];
    if (++counts[c] > 3) return CKR_PIN_INVALID;
    run = (i > 0 && pin[i - 1] == c) ? run + 1 : 1;
    if (run > 2) return CKR_PIN_INVALID;
    // Classes of the "C" locale.
    if (c >= 'A' && c <= 'Z')
      upper = true;
    else if (c >= 'a' && c <= 'z')
      lower = true;
    else
      other = true;   // a digit or any other byte
  }
  return upper && lower && other ? CKR_OK : CKR_PIN_INVALID;
}

int auditUserType(const TokenSlot& slot) {
  return (slot.userIn ? kAuditUser : 0) | (slot.soIn ? kAuditSo : 0);
}

CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                    CK_SESSION_HANDLE_PTR phSession) {
  if (phSession != nullptr) *phSession = 0;
  Library& l = lib();
  if (!l.initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (slotID >= l.slotCount) return CKR_SLOT_ID_INVALID;
  TokenSlot& slot = l.slots[slotID];
  if (slot.state == -1) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (phSession == nullptr) return CKR_ARGUMENTS_BAD;
  const bool rw = (flags & CKF_RW_SESSION) != 0;
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  CK_RV rv = (flags & CKF_SERIAL_SESSION) ? CKR_OK : CKR_SESSION_PARALLEL_NOT_SUPPORTED;
  if (rv != CKR_OK && !rw) return rv;
  if (rw) {
    if (slot.state == 4 && slot.rwCount > 0) return CKR_SESSION_READ_WRITE_SO_EXISTS;
    if (l.rwLimit && slot.rwCount > 0) return CKR_SESSION_COUNT;
    if (rv != CKR_OK) return rv;
  }
  if (slot.state == 1 && slot.soIn && rw) return CKR_SESSION_READ_ONLY_EXISTS;
  if ((slot.state == 2 || slot.state == 3) && rw && l.rwLimit) return CKR_SESSION_COUNT;
  if (slot.state == 4) return CKR_SESSION_READ_WRITE_SO_EXISTS;

  TokenSession* s = new (std::nothrow) TokenSession;
  if (s == nullptr) return CKR_FUNCTION_FAILED;
  s->slot = slotID;
  s->flags = flags;
  s->app = pApplication;
  s->notify = Notify;
  llInit(&s->objects, llSameItem, objDestroy);
  {
    std::lock_guard<std::mutex> gm(gSessMu);
    s->handle = gNextSession++;
    gSessions[s->handle] = s;
  }
  llWriteHold(&slot.sessions);
  const bool added = llInsertSecond(&slot.sessions, s);
  llWriteRelease(&slot.sessions);
  if (!added) {
    sessionFree(s);
    return CKR_FUNCTION_FAILED;
  }
  if (rw) {
    slot.state = slot.userIn ? 3 : slot.soIn ? 4 : 2;
    ++slot.rwCount;
  }
  ++slot.sessionCount;
  *phSession = s->handle;
  return CKR_OK;
}

CK_RV C_CloseSession(CK_SESSION_HANDLE hSession) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  TokenSlot& slot = slotOf(s.get());
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  const bool rw = isRw(s.get());
  if (slot.sessionCount == 1) saveBeforeLoginEnds(slot, static_cast<int>(s->slot));
  if (!llRemoveFree(&slot.sessions, s.get())) return CKR_SESSION_HANDLE_INVALID;   // closed meanwhile
  --slot.sessionCount;
  if (rw) --slot.rwCount;
  // Without a read-write session the slot is in the matching read-only state again (a
  // read-write state left behind would refuse every new read-write session under the limit).
  if (rw && slot.rwCount <= 0 && slot.state >= 2) slot.state = slot.state == 2 ? 0 : 1;
  if (slot.sessionCount <= 0) {
    slot.sessionCount = slot.rwCount = 0;
    slot.userIn = slot.soIn = false;
    slot.state = 0;
  }
  return CKR_OK;
}

CK_RV C_CloseAllSessions(CK_SLOT_ID slotID) {
  Library& l = lib();
  if (!l.initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (slotID >= l.slotCount) return CKR_SLOT_ID_INVALID;
  TokenSlot& slot = l.slots[slotID];
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  saveBeforeLoginEnds(slot, static_cast<int>(slotID));
  closeAllSessions(slot);
  slot.userIn = slot.soIn = false;
  if (slot.state != -1) slot.state = 0;
  return CKR_OK;
}

CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  const TokenSlot& slot = slotOf(s.get());
  if (slot.state == -1) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
  pInfo->slotID = s->slot;
  pInfo->flags = s->flags;
  pInfo->ulDeviceError = 0;
  if (isRw(s.get()))
    pInfo->state = static_cast<CK_STATE>(slot.state);
  else
    pInfo->state = (slot.state == 1 || slot.state == 3 || slot.state == 4) ? 1 : 0;
  return CKR_OK;
}

CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  if (!lib().initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) {
    audit(0, kAuditNone, "C_Login", rv);
    return rv;
  }
  const int id = static_cast<int>(s->slot);
  TokenSlot& slot = slotOf(s.get());
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  auto done = [&](CK_RV rv) {
    audit(id, auditUserType(slot), "C_Login", rv);
    return rv;
  };
  if (userType == CKU_USER) {
    if (slot.userIn) return done(slot.soIn ? CKR_USER_ANOTHER_ALREADY_LOGGED_IN : CKR_USER_ALREADY_LOGGED_IN);
    if (slot.soIn) return done(CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
  } else if (userType == CKU_SO) {
    if (slot.userIn) return done(slot.soIn ? CKR_USER_ALREADY_LOGGED_IN : CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
    if (slot.soIn) return done(CKR_USER_ALREADY_LOGGED_IN);
    if (slot.sessionCount > 1) return done(CKR_SESSION_READ_ONLY_EXISTS);
  } else {
    return done(CKR_USER_TYPE_INVALID);
  }
  if (pPin == nullptr && ulPinLen > 0) return done(CKR_ARGUMENTS_BAD);
  if (CK_RV rv = checkPinRules(pPin, ulPinLen)) return done(rv);
  if (ksLockTest(slot, id) != LockState::Unlocked) return done(CKR_CRYPTOKI_NOT_INITIALIZED);
  unsigned char value[kPinValue];
  if (CK_RV rv = pinValueOf(slot, pPin, ulPinLen, value)) return done(rv);
  const bool so = userType == CKU_SO;
  CK_RV rv = ksVerifyPin(slot, id, so, value);
  wipe(value, sizeof value);
  if (rv != CKR_OK) return done(rv);
  // A login holds for every session of the slot: with a read-write session open the slot is
  // in the read-write state.  Deciding by the calling session alone would leave an open
  // read-write session reported read-only and refused every token write while logged in.
  const bool rw = isRw(s.get()) || slot.rwCount > 0;
  const int32_t before = slot.state;
  slot.state = so ? (rw ? 4 : 1) : (rw ? 3 : 1);
  const CK_RV loaded = ksLoad(slot, id);
  // A keystore that does not open leaves nobody logged in: the state is what it was.
  if (loaded != CKR_OK && !loggedIn(slot)) slot.state = before;
  return done(loaded);
}

CK_RV C_Logout(CK_SESSION_HANDLE hSession) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  const int id = static_cast<int>(s->slot);
  TokenSlot& slot = slotOf(s.get());
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  const int before = auditUserType(slot);
  if (!loggedIn(slot)) {
    audit(id, before, "C_Logout", CKR_USER_NOT_LOGGED_IN);
    return CKR_USER_NOT_LOGGED_IN;
  }
  const CK_RV rv = ksSave(slot, id);
  if (rv != CKR_OK) {
    // Nothing was written: the login and every change it made stay, for another try.
    audit(id, before, "C_Logout", rv);
    return rv;
  }
  ksLoad(slot, id);
  if (slot.state == 1)
    slot.state = 0;
  else if (slot.state == 3 || slot.state == 4)
    slot.state = slot.rwCount > 0 ? 2 : 0;
  audit(id, before, "C_Logout", rv);
  return rv;
}

CK_RV C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen, CK_UTF8CHAR_PTR pLabel) {
  Library& l = lib();
  if (!l.initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (slotID >= l.slotCount) return CKR_SLOT_ID_INVALID;
  const int id = static_cast<int>(slotID);
  TokenSlot& slot = l.slots[slotID];
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  int userType = kAuditNone;
  auto done = [&](CK_RV rv) {
    audit(id, userType, "C_InitToken", rv);
    return rv;
  };
  if (slot.sessionCount > 0) return done(CKR_SESSION_EXISTS);
  // The label is taken before the PIN is looked at; only a save writes it to the keystore.
  if (pLabel != nullptr) std::memcpy(slot.tokenInfo.label, pLabel, sizeof slot.tokenInfo.label);
  if (pPin == nullptr && ulPinLen > 0) return done(CKR_ARGUMENTS_BAD);
  if (CK_RV rv = checkPinRules(pPin, ulPinLen)) return done(rv);
  unsigned char value[kPinValue];
  if (pinValueOf(slot, pPin, ulPinLen, value) != CKR_OK) return done(CKR_FUNCTION_FAILED);
  const LockState ls = ksLockTest(slot, id);
  if (ls == LockState::ReadLocked || ls == LockState::WriteLocked) {
    // Another process works on the keystore: nothing is verified, made or written.
    wipe(value, sizeof value);
    return done(CKR_FUNCTION_FAILED);
  }
  if (ls == LockState::Unlocked) {
    CK_RV rv = ksVerifyPin(slot, id, true, value);
    if (rv != CKR_OK) {
      slot.soIn = false;
      wipe(value, sizeof value);
      return done(rv);
    }
    // The result does not stop the call: stopping after a wipe that did not finish
    // would leave the token without a keystore, which the next call could initialise
    // without the SO PIN.  The new keystore is made under the PIN just verified.
    ksWipeAndDelete(slot, id);
    userType = kAuditSo;
  }
  std::memcpy(slot.soPin, value, kPinValue);
  wipe(value, sizeof value);
  slot.haveSoPin = true;
  wipe(slot.userPin, sizeof slot.userPin);
  slot.haveUserPin = false;
  slot.userIn = false;
  slot.soIn = true;
  slot.soFails = slot.userFails = 0;
  slot.oldSections = 0;
  CK_RV rv = ksCreate(slot, id);
  if (rv != CKR_OK) {
    slot.soIn = false;
    wipe(slot.soPin, sizeof slot.soPin);
    slot.haveSoPin = false;
    return done(rv);
  }
  llEmpty(&slot.tokenObjects);
  rv = ksSave(slot, id);
  slot.soIn = false;
  ksLoad(slot, id);
  return done(rv);
}

CK_RV C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  const int id = static_cast<int>(s->slot);
  TokenSlot& slot = slotOf(s.get());
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  auto done = [&](CK_RV rv) {
    audit(id, auditUserType(slot), "C_InitPIN", rv);
    return rv;
  };
  if (!slot.soIn) return done(CKR_USER_NOT_LOGGED_IN);
  if (slot.sessionCount > 1) return done(CKR_SESSION_READ_ONLY_EXISTS);
  if (pPin == nullptr && ulPinLen > 0) return done(CKR_ARGUMENTS_BAD);
  if (CK_RV rv = checkPinRules(pPin, ulPinLen)) return done(rv);
  if (pinValueOf(slot, pPin, ulPinLen, slot.userPin) != CKR_OK) return done(CKR_FUNCTION_FAILED);
  slot.haveUserPin = true;
  slot.userFails = 0;
  unsigned char so[kPinValue];
  std::memcpy(so, slot.soPin, kPinValue);
  CK_RV rv = ksSave(slot, id);
  if (rv == CKR_OK) {
    // Logged in again as SO: the SO's wrapped key is read back by the load.
    slot.soIn = true;
    std::memcpy(slot.soPin, so, kPinValue);
    slot.haveSoPin = true;
    rv = ksLoad(slot, id);
    if (rv != CKR_OK) {
      slot.soIn = false;
      wipe(slot.soPin, sizeof slot.soPin);
      slot.haveSoPin = false;
    }
  }
  wipe(so, sizeof so);
  return done(rv);
}

CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen, CK_UTF8CHAR_PTR pNewPin,
               CK_ULONG ulNewLen) {
  SessRef s;
  if (CK_RV rv = lookupSession(hSession, false, s)) return rv;
  const int id = static_cast<int>(s->slot);
  TokenSlot& slot = slotOf(s.get());
  std::lock_guard<std::recursive_mutex> g(slot.mutex);
  auto done = [&](CK_RV rv) {
    audit(id, auditUserType(slot), "C_SetPIN", rv);
    return rv;
  };
  if (!loggedIn(slot)) return done(CKR_USER_NOT_LOGGED_IN);
  const bool so = slot.soIn;
  unsigned char* role = so ? slot.soPin : slot.userPin;
  if ((pOldPin == nullptr && ulOldLen > 0) || (pNewPin == nullptr && ulNewLen > 0)) return done(CKR_ARGUMENTS_BAD);
  unsigned char oldValue[kPinValue], newValue[kPinValue];
  if (pinValueOf(slot, pOldPin, ulOldLen, oldValue) != CKR_OK) return done(CKR_FUNCTION_FAILED);
  const bool match = sameBytes(oldValue, role, kPinValue);
  wipe(oldValue, sizeof oldValue);
  if (!match) return done(CKR_PIN_INCORRECT);
  if (CK_RV rv = checkPinRules(pNewPin, ulNewLen)) return done(rv);
  if (pinValueOf(slot, pNewPin, ulNewLen, newValue) != CKR_OK) return done(CKR_FUNCTION_FAILED);
  // The keystore key moves from the old PIN value's wrapping to the new one's.
  CK_RV rv = ksUnwrapKey(slot);
  if (rv == CKR_OK) {
    std::memcpy(role, newValue, kPinValue);
    rv = ksWrapKey(slot, role, slot.wrapped);
  }
  wipe(slot.ksKey, sizeof slot.ksKey);
  if (rv == CKR_OK) rv = ksSave(slot, id);
  if (rv == CKR_OK) {
    if (so) {
      slot.soIn = true;
      std::memcpy(slot.soPin, newValue, kPinValue);
      slot.haveSoPin = true;
    } else {
      slot.userIn = true;
      std::memcpy(slot.userPin, newValue, kPinValue);
      slot.haveUserPin = true;
    }
    rv = ksLoad(slot, id);
  }
  if (rv != CKR_OK) {
    slot.userIn = slot.soIn = false;
    wipe(slot.userPin, sizeof slot.userPin);
    wipe(slot.soPin, sizeof slot.soPin);
    slot.haveUserPin = slot.haveSoPin = false;
  }
  wipe(newValue, sizeof newValue);
  return done(rv);
}

}  // namespace tok
