// SlotManager: the slot state, the session, login and PINs, the token information.
#include "kit/pkcs11/src/slotmanager.h"

#include <cstring>
#include <memory>

#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/kry/ntxpasswordencryptor.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit/pkcs11/src/pkcs11global.h"
#include "kit/pkcs11/src/pkcs11manager.h"
#include "kit/pkcs11/src/pkcs11trace.h"

namespace {
const char kSource[] = "slotmanager";
unsigned currentTid() { return s_pidBroken ? static_cast<unsigned>(ntx_gettid()) : 0; }
}  // namespace

struct SlotManager::State {
  long refCount = 1;
  CK_SLOT_ID slotId = 0;
  NTXString modulePath;
  PKCS11Client* client = nullptr;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  NTXMutex operationMutex;
  NTXMutex sessionMutex;
  int sessionType = 0;
  int pid = 0;
  unsigned tid = 0;
  bool stale = true;
  std::unique_ptr<CK_TOKEN_INFO> cache;
  bool detached = false;
};

// The plug-in without its token crypto provider has no factory to give.
__attribute__((weak)) NTXKRYAlgorithmFactory* newTokenAlgorithmFactory(SlotManager&, const NTXKRYAttachInfo::PKCS11&) {
  throw NTXPKCS11Exception(kSource, __LINE__, NTX_ERR_NOT_SUPPORTED,
                           "getNTXKRYAlgorithmFactory: the plug-in has no token crypto provider");
}

SlotManager::SlotManager(const NTXString& modulePath, CK_SLOT_ID slotId, PKCS11Client* client) : d(new State) {
  P11_TRACE(kSource, "SlotManager::SlotManager");
  d->slotId = slotId;
  d->modulePath = modulePath;
  d->client = client;
  d->pid = ntx_getpid();
  d->tid = currentTid();
}

SlotManager::SlotManager(const SlotManager& other) : NTXSlotManager(), d(other.d) {
  ntx_atomic_swap(&d->refCount, 1);
}

SlotManager::~SlotManager() {
  P11_TRACE(kSource, "SlotManager::~SlotManager");
  const NTXString path = d->modulePath;
  if (ntx_atomic_swap(&d->refCount, -1) == 1) {
    if (d->session != CK_INVALID_HANDLE) d->client->closeSession_NoThrow(&d->session);
    if (!d->detached) {
      PKCS11Manager::deleteSlotManagerCache(d->modulePath, d->slotId);
      PKCS11Manager::unloadLibrary(d->modulePath);
    }
    delete d;
  }
  if (d_holdsModule) PKCS11Manager::unloadLibrary(path);
}

void SlotManager::detach() { d->detached = true; }

NTXSlotManager* SlotManager::duplicate() const {
  P11_TRACE(kSource, "SlotManager::duplicate");
  return const_cast<SlotManager*>(this)->clone();
}

SlotManager* SlotManager::clone() {
  P11_TRACE(kSource, "SlotManager::clone");
  openSession();
  return PKCS11Manager::getRealSlotManager(d->modulePath, d->slotId, d->sessionType);
}

NTXString SlotManager::getClassName() { return "SlotManager"; }
NTXString SlotManager::getInstanceName() const { return getClassName(); }
bool SlotManager::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXSlotManager::isKindOf(name);
}

PKCS11Client* SlotManager::getClient() const { return d->client; }
int SlotManager::getSessionType() const { return d->sessionType; }

CK_SESSION_HANDLE& SlotManager::getSessionHandle() {
  openSession();
  return d->session;
}

SlotManager::OperationGuard* SlotManager::lockOperation() { return new OperationGuard(d->operationMutex); }

NTXPasswordEncryptor* SlotManager::pinHolder() { return PKCS11Manager::getSlotPassword(d->modulePath, d->slotId); }

void SlotManager::openSession() {
  P11_TRACE(kSource, "SlotManager::openSession");
  NTXMutexLocker lock(&d->sessionMutex);
  bool replay = false;
  if (d->session != CK_INVALID_HANDLE) {
    const unsigned tid = currentTid();
    if (ntx_getpid() != d->pid && tid == d->tid) {
      p11Message(kSource, __LINE__, "PID changed. Invalidating session handle.");
      d->session = CK_INVALID_HANDLE;
      replay = true;
    }
  }
  if (d->session == CK_INVALID_HANDLE) {
    CK_SESSION_HANDLE fresh = CK_INVALID_HANDLE;
    d->client->openSession(d->slotId, d->sessionType != 0 ? CKF_RW_SESSION : 0, &fresh);
    d->session = fresh;
    d->pid = ntx_getpid();
    d->tid = currentTid();
  }
  if (replay) {
    NTXPasswordEncryptor* holder = pinHolder();
    if (holder && holder->isSet()) {
      p11Message(kSource, __LINE__, "Login using cached pin");
      NTXBuffer pin = holder->getPassword();
      pin.setSensitiveData();
      d->client->login(&d->session, CKU_USER, pin);
    }
  }
}

// ---- token information

bool SlotManager::getCachedTokenInfo(CK_TOKEN_INFO& out) {
  P11_TRACE(kSource, "SlotManager::getCachedTokenInfo");
  if (d->cache) out = *d->cache;
  return d->stale;
}

void SlotManager::setCachedTokenInfo(const CK_TOKEN_INFO& info, bool stale) {
  P11_TRACE(kSource, "SlotManager::setCachedTokenInfo");
  d->stale = stale;
  if (!stale) {
    if (!d->cache) d->cache.reset(new CK_TOKEN_INFO);
    *d->cache = info;
  } else {
    d->cache.reset();
  }
}

CK_TOKEN_INFO SlotManager::tokenInfo() {
  CK_TOKEN_INFO info;
  std::memset(&info, 0, sizeof info);
  if (!d->stale && d->cache) return *d->cache;
  d->client->getTokenInfo(d->slotId, &info);
  return info;
}

bool SlotManager::isReadOnly() {
  P11_TRACE(kSource, "SlotManager::isReadOnly");
  return (tokenInfo().flags & CKF_WRITE_PROTECTED) != 0;
}

bool SlotManager::isTokenPresent() {
  P11_TRACE(kSource, "SlotManager::isTokenPresent");
  if (!d->stale) return true;
  CK_SLOT_INFO info;
  std::memset(&info, 0, sizeof info);
  d->client->getSlotInfo(d->slotId, &info);
  return (info.flags & CKF_TOKEN_PRESENT) != 0;
}

bool SlotManager::isLoginRequired() {
  P11_TRACE(kSource, "SlotManager::isLoginRequired");
  const CK_TOKEN_INFO t = tokenInfo();
  if (!(t.flags & (CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED))) return false;
  if (t.flags & CKF_PROTECTED_AUTHENTICATION_PATH) return false;
  CK_SESSION_INFO s;
  std::memset(&s, 0, sizeof s);
  d->client->getSessionInfo(&getSessionHandle(), &s);
  return !(s.state == CKS_RO_USER_FUNCTIONS || s.state == CKS_RW_USER_FUNCTIONS);
}

bool SlotManager::isPasswordRequired() {
  P11_TRACE(kSource, "SlotManager::isPasswordRequired");
  return (tokenInfo().flags & CKF_PROTECTED_AUTHENTICATION_PATH) == 0;
}

bool SlotManager::isOpenedForWriting() {
  P11_TRACE(kSource, "SlotManager::isOpenedForWriting");
  if (tokenInfo().flags & CKF_WRITE_PROTECTED) return false;
  CK_SESSION_INFO s;
  std::memset(&s, 0, sizeof s);
  d->client->getSessionInfo(&getSessionHandle(), &s);
  return s.state == CKS_RW_USER_FUNCTIONS;
}

NTXString SlotManager::getLabel() {
  P11_TRACE(kSource, "SlotManager::getLabel");
  const CK_TOKEN_INFO t = tokenInfo();
  return PKCS11Manager::trimField(t.label, sizeof t.label);
}

NTXString SlotManager::getTokenManufacturer() {
  P11_TRACE(kSource, "SlotManager::getTokenManufacturer");
  const CK_TOKEN_INFO t = tokenInfo();
  return PKCS11Manager::trimField(t.manufacturerID, sizeof t.manufacturerID);
}

NTXString SlotManager::getTokenModel() {
  P11_TRACE(kSource, "SlotManager::getTokenModel");
  const CK_TOKEN_INFO t = tokenInfo();
  return PKCS11Manager::trimField(t.model, sizeof t.model);
}

NTXString SlotManager::getTokenSerialNumber() {
  P11_TRACE(kSource, "SlotManager::getTokenSerialNumber");
  const CK_TOKEN_INFO t = tokenInfo();
  return PKCS11Manager::trimField(t.serialNumber, sizeof t.serialNumber);
}

unsigned long SlotManager::getSlotId() {
  P11_TRACE(kSource, "SlotManager::getSlotId");
  return d->slotId;
}

NTXString SlotManager::getDllName() {
  P11_TRACE(kSource, "SlotManager::getDllName");
  return d->modulePath;
}

void SlotManager::setSessionType(int sessionType) {
  P11_TRACE(kSource, "SlotManager::setSessionType");
  if (d->sessionType != 1) d->sessionType = sessionType;
}

// ---- login and PINs

void SlotManager::login(const NTXBuffer& pin) { login(CKU_USER, pin); }

void SlotManager::login(int userType, const NTXBuffer& pin) {
  P11_TRACE(kSource, "SlotManager::login");
  if (!isLoginRequired()) return;
  NTXPasswordEncryptor* holder = pinHolder();
  if (pin.getLength() == 0) {
    if (!holder || !holder->isSet()) return;
    NTXBuffer stored = holder->getPassword();
    stored.setSensitiveData();
    d->client->login(&getSessionHandle(), userType, stored);
    return;
  }
  d->client->login(&getSessionHandle(), userType, pin);
  // Only a PIN the token accepted is kept.
  if (holder) holder->setPassword(pin);
}

void SlotManager::logout() {
  P11_TRACE(kSource, "SlotManager::logout");
  if (!isLoginRequired()) d->client->logout(&getSessionHandle());
}

void SlotManager::setPassword(const NTXBuffer& oldPin, const NTXBuffer& newPin) {
  P11_TRACE(kSource, "SlotManager::setPassword");
  const bool padPath = (tokenInfo().flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
  const NTXBuffer oldOne = padPath ? NTXBuffer() : oldPin;
  const NTXBuffer newOne = padPath ? NTXBuffer() : newPin;
  NTXPasswordEncryptor* holder = pinHolder();
  d->client->login(&getSessionHandle(), CKU_USER, oldOne);
  d->client->setPin(&getSessionHandle(), oldOne, newOne);
  if (holder) holder->setPassword(newOne);
}

void SlotManager::initToken(const NTXBuffer& soPin, const NTXString& label) {
  P11_TRACE(kSource, "SlotManager::initToken");
  std::unique_ptr<OperationGuard> guard(lockOperation());
  const bool padPath = (tokenInfo().flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
  d->client->initToken(d->slotId, padPath ? NTXBuffer() : soPin, label);
  CK_TOKEN_INFO info;
  std::memset(&info, 0, sizeof info);
  const bool removable = PKCS11Manager::getTokenInfo(d->client, d->slotId, &info);
  setCachedTokenInfo(info, removable);
  PKCS11Manager::invalidateTokenInfo(d->modulePath, d->slotId);
}

void SlotManager::initPassword(const NTXBuffer& soPin, const NTXBuffer& userPin) {
  P11_TRACE(kSource, "SlotManager::initPassword");
  const bool padPath = (tokenInfo().flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
  const NTXBuffer so = padPath ? NTXBuffer() : soPin;
  const NTXBuffer user = padPath ? NTXBuffer() : userPin;
  std::unique_ptr<OperationGuard> guard(lockOperation());
  bool openedHere = false;
  if (d->session == CK_INVALID_HANDLE || d->sessionType == 0) {
    if (d->session != CK_INVALID_HANDLE) d->client->closeSession(&d->session);
    d->client->openSession(d->slotId, CKF_RW_SESSION | 0x1, &d->session);
    openedHere = true;
  }
  d->client->login(&d->session, CKU_SO, so);
  d->client->initPin(&d->session, user);
  d->client->logout(&d->session);
  if (openedHere) d->client->closeSession(&d->session);
  CK_TOKEN_INFO info;
  std::memset(&info, 0, sizeof info);
  const bool removable = PKCS11Manager::getTokenInfo(d->client, d->slotId, &info);
  setCachedTokenInfo(info, removable);
  PKCS11Manager::invalidateTokenInfo(d->modulePath, d->slotId);
}

NTXKRYAlgorithmFactory* SlotManager::getNTXKRYAlgorithmFactory(const NTXKRYAttachInfo::PKCS11& info) {
  P11_TRACE(kSource, "SlotManager::getNTXKRYAlgorithmFactory");
  return newTokenAlgorithmFactory(*this, info);
}

// ---- gates

void SlotManager::requireLogin() {
  if (isLoginRequired())
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_LOGIN_REQUIRED, "Login is required to access private keys");
}

void SlotManager::requireWrite() {
  if (!isOpenedForWriting())
    throw NTXPKCS11Exception(kSource, __LINE__, NTXPKCS11_ERR_LOGIN_REQUIRED,
                             "Token is write protected or login is required.");
}
