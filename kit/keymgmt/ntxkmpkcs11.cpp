// PKCS#11 tokens as key databases over the core's token interfaces.  The module list
// is one process-wide object behind its own lock; a listing of labels drops the
// managers first, and an open token keeps its own slot manager (which shares the
// module binding with the plug-in), so it stays usable.
#include "kit/keymgmt/ntxkmpkcs11.h"

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxslotdatastore.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmdb.h"
#include "kit/keymgmt/ntxkmframe.h"

namespace {

// The loaded modules, one manager per module file name as the caller wrote it.
class QEMPKCS11MgrList {
 public:
  virtual ~QEMPKCS11MgrList() {
    while (!d_managers.empty()) {
      NTXPKCS11Manager* m = d_managers.front();
      KMDebugLog_Mark("MLDS50_before delete (*tmpitr);  DLLName=%s", m->getDLLName().c_str());
      delete m;
      d_managers.pop_front();
    }
  }
  virtual NTXPKCS11Manager* findByModuleName(const char* name) {
    for (NTXPKCS11Manager* m : d_managers)
      if (std::strcmp(m->getDLLName().c_str(), name) == 0) return m;
    return nullptr;
  }
  // 0 loaded now, -1 loaded before; the manager in *out.  Failures are thrown.
  virtual int addMgrByModuleName(const char* name, NTXPKCS11Manager** out) {
    if (!name) return NTXKM_ERR_NULL_PARAMETER;
    if ((*out = findByModuleName(name))) return -1;
    std::unique_ptr<NTXPKCS11Manager> m(NTXPKCS11Manager::connectPKCS11(NTXString(name)));
    if (!m) throw NTXPKCS11Exception(NTX_SRC, __LINE__, NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED, name);
    KMDebugLog_Mark("QEMPKCS11MgrList::addMgrByModuleName 8500, pkcs11Mgr=%p", static_cast<void*>(m.get()));
    d_managers.push_back(m.get());
    *out = m.release();
    return NTXKM_OK;
  }
  // The slot manager of the present token with the label, owned by the caller: 0, or
  // 137 when no token has it.  The caller holds the list lock.  Failures are thrown.
  virtual int GetSlotManager(const char* moduleName, const char* tokenLabel, NTXSlotManager** out);
  int size() const { return static_cast<int>(d_managers.size()); }

 private:
  std::deque<NTXPKCS11Manager*> d_managers;
};

int QEMPKCS11MgrList::GetSlotManager(const char* moduleName, const char* tokenLabel, NTXSlotManager** out) {
  NTXPKCS11Manager* m = nullptr;
  const int rc = addMgrByModuleName(moduleName, &m);
  if (rc != NTXKM_OK && rc != -1) return rc;
  std::vector<unsigned long> ids;
  m->getSlotIds(ids);
  for (unsigned long id : ids) {
    std::unique_ptr<NTXSlotManager> s(m->getSlotManager(id, 1));
    if (s && s->isTokenPresent() && std::strcmp(s->getLabel().c_str(), tokenLabel) == 0) {
      *out = s.release();
      return NTXKM_OK;
    }
  }
  KMDebugLog_Mark("QEMPKCS11MgrList::GetSlotManager() 0500");
  return NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_LABEL_NOT_EXIST;
}

std::mutex g_listLock;
QEMPKCS11MgrList* g_list = nullptr;

QEMPKCS11MgrList& list() {
  if (!g_list) g_list = new QEMPKCS11MgrList;
  return *g_list;
}

void dropList() {
  delete g_list;
  g_list = nullptr;
}

// The return code of a failure caught in a token operation.
int tokenCode(const char* what) {
  try {
    throw;
  } catch (const NTXPKCS11Exception& e) {
    KMCMS_DumpException(e);
    KMDebugLog_Mark("%s 8000, errCode=%d", what, e.getError());
    if (e.getError() == NTXPKCS11_ERR_INVALID_PIN) return NTXKM_ERR_DATABASE_INVALID_PASSWORD;
    if (e.getError() == NTXPKCS11_ERR_TOKENFUNCTION_FAILED) return NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_FUNCTION_FAILED;
    return NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED;
  } catch (const NTXException& e) {
    // The registry's failure to load the plug-in or the module is a token library's.
    if (e.getError() == 571011 || e.getError() == NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED) {
      KMCMS_DumpException(e);
      return NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED;
    }
    return KMCMS_GetErrorCode(e);
  } catch (const std::bad_alloc&) {
    return NTXKM_ERR_MEMORY_ALLOCATE;
  } catch (int code) {
    return code;
  } catch (...) {
    return NTXKM_ERR_UNKNOWN;
  }
}

}  // namespace

int KMPKCS11_ModuleCount() {
  std::lock_guard<std::mutex> lock(g_listLock);
  return g_list ? g_list->size() : 0;
}

void KMPKCS11_CleanAll() {
  KM_SCOPE("KMPKCS11_CleanAll()");
  std::lock_guard<std::mutex> lock(g_listLock);
  dropList();
}

int GetSlotDataStore(NTXSlotManager* slotManager, NTXSlotDataStore** out) {
  if (!slotManager || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = new NTXSlotDataStore(*slotManager);
  return NTXKM_OK;
}

int KMPKCS11_GetSlotManager(const char* moduleName, const char* tokenLabel, NTXSlotManager** out) {
  KM_SCOPE("QEMPKCS11MgrList::GetSlotManager()");
  if (!moduleName || !tokenLabel || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  std::lock_guard<std::mutex> lock(g_listLock);
  try {
    return list().GetSlotManager(moduleName, tokenLabel, out);
  } catch (...) {
    return tokenCode("QEMPKCS11MgrList::GetSlotManager()");
  }
}

int KMPKCS11_GetCryptoTokenLabelList(const char* moduleName, NTXKM_LabelList** labels) {
  KM_SCOPE("KMPKCS11_GetCryptoTokenLabelList()");
  if (!moduleName || !labels) return NTXKM_ERR_NULL_PARAMETER;
  *labels = nullptr;
  std::lock_guard<std::mutex> lock(g_listLock);
  dropList();
  NTXKM_LabelList* head = nullptr;
  NTXKM_LabelList** tail = &head;
  try {
    NTXPKCS11Manager* m = nullptr;
    KMDebugLog_Mark("KMPKCS11_GetCryptoTokenLabelList() 0100");
    const int rc = list().addMgrByModuleName(moduleName, &m);
    if (rc != NTXKM_OK && rc != -1) return rc;
    std::vector<unsigned long> ids;
    m->getSlotIds(ids);
    for (unsigned long id : ids) {
      std::unique_ptr<NTXSlotManager> s(m->getSlotManager(id, 0));
      if (!s || !s->isTokenPresent()) continue;
      const NTXString label = s->getLabel();
      auto* node = static_cast<NTXKM_LabelList*>(NTXKM_Calloc(1, sizeof(NTXKM_LabelList)));
      if (!node) throw std::bad_alloc();
      *tail = node;
      tail = &node->next;
      node->label = NTXKM_Strdup(label.c_str());
      if (!node->label) throw std::bad_alloc();
    }
  } catch (...) {
    NTXKM_FreeLabelList(head);
    return tokenCode("KMPKCS11_GetCryptoTokenLabelList()");
  }
  if (!head) return NTXKM_ERR_NO_TOKEN_PRESENT;
  *labels = head;
  return NTXKM_OK;
}

int KMPKCS11_IsPasswordRequiredCryptoToken(const char* moduleName, const char* tokenLabel, bool* required) {
  KM_SCOPE("KMPKCS11_IsPasswordRequiredCryptoToken()");
  if (!moduleName || !tokenLabel || !required) return NTXKM_ERR_NULL_PARAMETER;
  *required = false;
  NTXSlotManager* found = nullptr;
  if (int rc = KMPKCS11_GetSlotManager(moduleName, tokenLabel, &found)) return rc;
  std::unique_ptr<NTXSlotManager> slot(found);
  try {
    *required = slot->isPasswordRequired();
    return NTXKM_OK;
  } catch (...) {
    return tokenCode("KMPKCS11_IsPasswordRequiredCryptoToken()");
  }
}

int KMPKCS11_OpenCryptoToken(const char* moduleName, const char* tokenLabel, const char* password, int* handle) {
  KM_SCOPE("KMPKCS11_OpenCryptoToken()");
  if (!moduleName || !tokenLabel || !handle) return NTXKM_ERR_NULL_PARAMETER;
  *handle = 0;
  NTXSlotManager* found = nullptr;
  if (int rc = KMPKCS11_GetSlotManager(moduleName, tokenLabel, &found)) return rc;
  std::unique_ptr<NTXSlotManager> slot(found);
  std::unique_ptr<NTXSlotDataStore> store;
  try {
    store.reset(new NTXSlotDataStore(*slot));
    if (slot->isPasswordRequired()) {
      KMDebugLog_Mark("KMPKCS11_OpenCryptoToken() 0150");
      store->login(NTXKRYUtility::getPasswordAsBuffer(password ? password : ""));
    }
  } catch (...) {
    return tokenCode("KMPKCS11_OpenCryptoToken()");
  }
  // The store's provider: the token attached to a composite (the login holds).  A
  // token that offers no provider leaves the store with the default one.
  try {
    std::unique_ptr<NTXKRYCompositeAlgorithmFactory> provider(new NTXKRYCompositeAlgorithmFactory);
    NTXKRYAttachInfo::PKCS11 info(NTXString(moduleName), slot->getSlotId(), NTXBuffer());
    info.setSlotId(static_cast<uint32_t>(slot->getSlotId()));
    if (provider->attachImpl(info)) store->setAlgorithmFactory(provider.release());
  } catch (const NTXException& e) {
    KMCMS_DumpException(e);
    KMTrace("the token offers no algorithm provider: the default one serves the store");
  }
  KMDebugLog_Mark("KMPKCS11_OpenCryptoToken() 0200");
  const int rc = DBList_add(2, nullptr, password, 0, nullptr, nullptr, false, false, nullptr, moduleName, tokenLabel,
                            store.get(), slot.get(), handle);
  if (rc != NTXKM_OK) {
    KMDebugLog_Mark("KMPKCS11_OpenCryptoToken() 0220");
    return rc;
  }
  store.release();
  slot.release();
  return NTXKM_OK;
}

int KMPKCS11_ChangeCryptoTokenPassword(const char* moduleName, const char* tokenLabel, const char* oldPassword,
                                       const char* newPassword) {
  KM_SCOPE("KMPKCS11_ChangeCryptoTokenPassword()");
  if (!moduleName || !tokenLabel || !oldPassword || !newPassword) return NTXKM_ERR_NULL_PARAMETER;
  NTXSlotManager* found = nullptr;
  if (int rc = KMPKCS11_GetSlotManager(moduleName, tokenLabel, &found)) return rc;
  std::unique_ptr<NTXSlotManager> slot(found);
  try {
    if (!slot->isPasswordRequired()) {
      KMDebugLog_Mark("KMPKCS11_ChangeCryptoTokenPassword() 0030");
      return NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_PASSWORD_NOT_REQUIRED;
    }
    NTXSlotDataStore store(*slot);
    const NTXBuffer oldPin = NTXKRYUtility::getPasswordAsBuffer(oldPassword);
    store.login(oldPin);
    store.setPassword(oldPin, NTXKRYUtility::getPasswordAsBuffer(newPassword));
    KMDebugLog_Mark("KMPKCS11_ChangeCryptoTokenPassword() 0500");
    return NTXKM_OK;
  } catch (...) {
    return tokenCode("KMPKCS11_ChangeCryptoTokenPassword()");
  }
}
