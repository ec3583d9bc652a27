// PKCS#11 tokens as key databases over the core's token interfaces.  The module list
// is one process-wide object behind its own lock; a listing of labels drops the
// managers first, and an open token keeps its own slot manager (which shares the
// module binding with the plug-in), so it stays usable.
#include "kit/keymgmt/ntxkmpkcs11.h"

#include <cstdint>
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

// The debug-log marks of one operation's catch clauses.  A zero number writes no mark;
// an operation that passes allocation failures and thrown codes on has passOn set.
struct CatchMarks {
  const char* name;     // the operation's name as its marks carry it
  const char* token;    // the token-exception mark (its values: module, then code)
  int tokenValues;      // 0 none, 1 the code, 2 the module and the code
  int kit, alloc, thrown, other;
  bool passOn;
};

constexpr CatchMarks kListMarks{"KMPKCS11_GetCryptoTokenLabelList()",
                                "KMPKCS11_GetCryptoTokenLabelList() 8000, module=%s, errCode=%d",
                                2, 8100, 8110, 8120, 8130, false};
constexpr CatchMarks kRequiredMarks{"KMPKCS11_IsPasswordRequiredCryptoToken()",
                                    "KMPKCS11_IsPasswordRequiredCryptoToken() 8000", 0, 8040, 8050, 8060, 8070,
                                    false};
constexpr CatchMarks kOpenMarks{"KMPKCS11_OpenCryptoToken()", "KMPKCS11_OpenCryptoToken() 8000, errCode=%d", 1, 8040,
                                8050, 8060, 8070, false};
constexpr CatchMarks kChangeMarks{"KMPKCS11_ChangeCryptoTokenPassword()",
                                  "KMPKCS11_ChangeCryptoTokenPassword() 8000, errCode=%d", 1, 8100, 8150, 8200, 8250,
                                  false};
constexpr CatchMarks kAddMarks{"QEMPKCS11MgrList::addMgrByModuleName",
                               "QEMPKCS11MgrList::addMgrByModuleName 8000, module name=%s, errCode=%d", 2, 8040, 8050,
                               8060, 8070, false};
constexpr CatchMarks kFindMarks{"QEMPKCS11MgrList::GetSlotManager()", "QEMPKCS11MgrList::GetSlotManager() 8000, errCode=%d",
                                1, 8100, 0, 0, 8200, true};

void stepMark(const char* name, int step) { KMDebugLog_Mark("%s %04d", name, step); }

// The return code of a failure caught in a token operation (called inside a catch).
int tokenCode(const CatchMarks& m, const char* moduleName) {
  try {
    throw;
  } catch (const NTXPKCS11Exception& e) {
    KMCMS_DumpException(e);
    if (m.tokenValues == 2)
      KMDebugLog_Mark(m.token, moduleName ? moduleName : "", e.getError());
    else if (m.tokenValues == 1)
      KMDebugLog_Mark(m.token, e.getError());
    else
      KMDebugLog_Mark("%s", m.token);
    if (e.getError() == NTXPKCS11_ERR_INVALID_PIN) {
      stepMark(m.name, 8010);
      return NTXKM_ERR_DATABASE_INVALID_PASSWORD;
    }
    if (e.getError() == NTXPKCS11_ERR_TOKENFUNCTION_FAILED) {
      stepMark(m.name, 8020);
      return NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_FUNCTION_FAILED;
    }
    stepMark(m.name, 8030);
    return NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED;
  } catch (const NTXException& e) {
    stepMark(m.name, m.kit);
    // The registry's failure to load the plug-in or the module is a token library's.
    if (e.getError() == 571011 || e.getError() == NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED) {
      KMCMS_DumpException(e);
      return NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED;
    }
    return KMCMS_GetErrorCode(e);
  } catch (const std::bad_alloc&) {
    if (m.passOn) throw;
    stepMark(m.name, m.alloc);
    return NTXKM_ERR_MEMORY_ALLOCATE;
  } catch (int code) {
    if (m.passOn) throw;
    stepMark(m.name, m.thrown);
    return code;
  } catch (...) {
    stepMark(m.name, m.other);
    return NTXKM_ERR_UNKNOWN;
  }
}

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
  // 0 loaded now, -1 loaded before (the manager in *out both times), 66 a null name,
  // or a mapped failure code.
  virtual int addMgrByModuleName(const char* name, NTXPKCS11Manager** out) {
    if (!name) return NTXKM_ERR_NULL_PARAMETER;
    try {
      if ((*out = findByModuleName(name))) return -1;
      std::unique_ptr<NTXPKCS11Manager> m(NTXPKCS11Manager::connectPKCS11(NTXString(name)));
      if (!m) throw NTXPKCS11Exception(NTX_SRC, __LINE__, NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED, name);
      // The address as the mark has always shown it: its low 32 bits.
      KMDebugLog_Mark("QEMPKCS11MgrList::addMgrByModuleName 8500, pkcs11Mgr=%d",
                      static_cast<int>(reinterpret_cast<std::uintptr_t>(m.get())));
      d_managers.push_back(m.get());
      *out = m.release();
      return NTXKM_OK;
    } catch (...) {
      return tokenCode(kAddMarks, name);
    }
  }
  // The slot manager of the present token with the label, owned by the caller: 0, 66,
  // 137 when no token has it, or a mapped failure.  Allocation failures and thrown
  // codes go on to the caller.  The caller holds the list lock.
  virtual int GetSlotManager(const char* moduleName, const char* tokenLabel, NTXSlotManager** out);
  int size() const { return static_cast<int>(d_managers.size()); }

 private:
  std::deque<NTXPKCS11Manager*> d_managers;
};

int QEMPKCS11MgrList::GetSlotManager(const char* moduleName, const char* tokenLabel, NTXSlotManager** out) {
  if (!moduleName || !tokenLabel) return NTXKM_ERR_NULL_PARAMETER;
  try {
    NTXPKCS11Manager* m = nullptr;
    const int rc = addMgrByModuleName(moduleName, &m);
    if (rc != NTXKM_OK && rc != -1) return rc;
    std::vector<unsigned long> ids;
    m->getSlotIds(ids);
    for (unsigned long id : ids) {
      std::unique_ptr<NTXSlotManager> s(m->getSlotManager(id, true));
      if (s && s->isTokenPresent() && std::strcmp(s->getLabel().c_str(), tokenLabel) == 0) {
        *out = s.release();
        return NTXKM_OK;
      }
    }
    KMDebugLog_Mark("QEMPKCS11MgrList::GetSlotManager() 0500");
    return NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_LABEL_NOT_EXIST;
  } catch (...) {
    return tokenCode(kFindMarks, moduleName);
  }
}

// Two threads listing labels (each drops every manager) or finding tokens at once
// would delete managers the other is using: the list has a lock of its own.
std::mutex g_listLock;
QEMPKCS11MgrList* g_list = nullptr;

// Makes the process's list when there is none yet; false when it cannot be made.
bool haveList() {
  if (!g_list) g_list = new (std::nothrow) QEMPKCS11MgrList;
  return g_list != nullptr;
}

void dropList() {
  delete g_list;
  g_list = nullptr;
}

// The list made (79 when it cannot be), its step mark, then the token with the label.
int findToken(const char* moduleName, const char* tokenLabel, NTXSlotManager** out, const char* name, int listStep) {
  std::lock_guard<std::mutex> lock(g_listLock);
  if (!haveList()) return NTXKM_ERR_MEMORY_ALLOCATE;
  if (name) stepMark(name, listStep);
  return g_list->GetSlotManager(moduleName, tokenLabel, out);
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
  try {
    return findToken(moduleName, tokenLabel, out, nullptr, 0);
  } catch (const std::bad_alloc&) {
    return NTXKM_ERR_MEMORY_ALLOCATE;
  } catch (int code) {
    return code;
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
    if (!haveList()) return NTXKM_ERR_MEMORY_ALLOCATE;
    stepMark(kListMarks.name, 100);
    NTXPKCS11Manager* m = nullptr;
    const int rc = g_list->addMgrByModuleName(moduleName, &m);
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
    return tokenCode(kListMarks, moduleName);
  }
  if (!head) return NTXKM_ERR_NO_TOKEN_PRESENT;
  *labels = head;
  return NTXKM_OK;
}

int KMPKCS11_IsPasswordRequiredCryptoToken(const char* moduleName, const char* tokenLabel, bool* required) {
  KM_SCOPE("KMPKCS11_IsPasswordRequiredCryptoToken()");
  if (!moduleName || !tokenLabel || !required) return NTXKM_ERR_NULL_PARAMETER;
  *required = false;
  try {
    NTXSlotManager* found = nullptr;
    if (int rc = findToken(moduleName, tokenLabel, &found, kRequiredMarks.name, 100)) return rc;
    std::unique_ptr<NTXSlotManager> slot(found);
    stepMark(kRequiredMarks.name, 120);
    *required = slot->isPasswordRequired();
    if (*required) stepMark(kRequiredMarks.name, 130);
    return NTXKM_OK;
  } catch (...) {
    return tokenCode(kRequiredMarks, moduleName);
  }
}

int KMPKCS11_OpenCryptoToken(const char* moduleName, const char* tokenLabel, const char* password, int* handle) {
  KM_SCOPE("KMPKCS11_OpenCryptoToken()");
  if (!moduleName || !tokenLabel || !handle) return NTXKM_ERR_NULL_PARAMETER;
  *handle = 0;
  std::unique_ptr<NTXSlotManager> slot;
  std::unique_ptr<NTXSlotDataStore> store;
  try {
    NTXSlotManager* found = nullptr;
    if (int rc = findToken(moduleName, tokenLabel, &found, kOpenMarks.name, 100)) return rc;
    slot.reset(found);
    store.reset(new NTXSlotDataStore(*slot));
    if (slot->isPasswordRequired()) {
      stepMark(kOpenMarks.name, 150);
      store->login(NTXKRYUtility::getPasswordAsBuffer(password ? password : ""));
    }
    // The store's provider, the token attached to a composite (the login holds), is
    // given before the add: given after it, a failing attach would answer a failure
    // while the entry and its handle stay in the table.
    std::unique_ptr<NTXKRYCompositeAlgorithmFactory> provider(new NTXKRYCompositeAlgorithmFactory);
    NTXKRYAttachInfo::PKCS11 info(NTXString(moduleName), slot->getSlotId(), NTXBuffer());
    info.setSlotId(static_cast<uint32_t>(slot->getSlotId()));
    provider->attachImpl(info);
    store->setAlgorithmFactory(provider.release());
  } catch (...) {
    return tokenCode(kOpenMarks, moduleName);
  }
  stepMark(kOpenMarks.name, 200);
  try {
    const int rc = DBList_add(2, nullptr, password, 0, nullptr, nullptr, false, false, nullptr, moduleName,
                              tokenLabel, store.get(), slot.get(), handle);
    if (rc != NTXKM_OK) {
      stepMark(kOpenMarks.name, 220);
      return rc;
    }
  } catch (...) {
    return tokenCode(kOpenMarks, moduleName);
  }
  store.release();
  slot.release();
  return NTXKM_OK;
}

int KMPKCS11_ChangeCryptoTokenPassword(const char* moduleName, const char* tokenLabel, const char* oldPassword,
                                       const char* newPassword) {
  KM_SCOPE("KMPKCS11_ChangeCryptoTokenPassword()");
  if (!moduleName || !tokenLabel || !oldPassword || !newPassword) return NTXKM_ERR_NULL_PARAMETER;
  try {
    NTXSlotManager* found = nullptr;
    if (int rc = findToken(moduleName, tokenLabel, &found, kChangeMarks.name, 20)) return rc;
    std::unique_ptr<NTXSlotManager> slot(found);
    if (!slot->isPasswordRequired()) {
      stepMark(kChangeMarks.name, 30);
      return NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_PASSWORD_NOT_REQUIRED;
    }
    stepMark(kChangeMarks.name, 40);
    NTXSlotDataStore store(*slot);
    stepMark(kChangeMarks.name, 50);
    const NTXBuffer oldPin = NTXKRYUtility::getPasswordAsBuffer(oldPassword);
    stepMark(kChangeMarks.name, 60);
    store.login(oldPin);
    stepMark(kChangeMarks.name, 70);
    store.setPassword(oldPin, NTXKRYUtility::getPasswordAsBuffer(newPassword));
    stepMark(kChangeMarks.name, 500);
    return NTXKM_OK;
  } catch (...) {
    return tokenCode(kChangeMarks, moduleName);
  }
}
