// PKCS11Manager and the module table.
#include "kit/pkcs11/src/pkcs11manager.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kit/core/runtime/ntxmutex.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit/pkcs11/src/pkcs11trace.h"
#include "kit/pkcs11/src/slotmanager.h"

namespace {

const char kSource[] = "pkcs11manager";

// The table and its lock live as long as the process; they are never destroyed: as static
// objects of the plug-in they would be gone before a manager or slot manager that a program
// releases later in its exit, which would then lock a destroyed mutex and crash.
NTXMutex& tableLock() {
  // Initialisation of a function-local static runs once even when several threads arrive together,
  // so every caller gets the same mutex.
  static NTXMutex* lock = new NTXMutex;
  return *lock;
}

std::list<std::unique_ptr<PKCS11Manager::LibInfo>>& table() {
  static auto* t = new std::list<std::unique_ptr<PKCS11Manager::LibInfo>>;
  return *t;
}

// Zeroed before the call, so a text field the module leaves untouched trims to an empty string.
CK_INFO moduleInfo(PKCS11Client* client) {
  CK_INFO info;
  std::memset(&info, 0, sizeof info);
  client->getInfo(&info);
  return info;
}

// A record taken out of the table: its cached slot managers, then its binding.  The cached
// slot managers go first and detached (they count in no table any more): left alive, no
// one could reach them again, so every connect-and-release cycle of a module would lose
// its slot managers with their slot state for good (memory that grows without bound in
// a long-running process), each holding a pointer to the binding freed right after.
void destroyRecord(std::unique_ptr<PKCS11Manager::LibInfo> record) {
  for (auto& entry : record->slotManagers) {
    SlotManager* cached = entry.second->slotManager;
    entry.second->slotManager = nullptr;
    cached->detach();
    delete cached;
  }
  record->slotManagers.clear();
  delete record->client;
  record->client = nullptr;
}

}  // namespace

// PKCS#11 text fields are blank-padded and need not end in a null, so the width bounds the read. A
// null inside the field cuts it there first, then white space goes from both ends: "  Token A   "
// gives "Token A", and a field of blanks only gives "".
NTXString PKCS11Manager::trimField(const unsigned char* field, size_t width) {
  std::string s(reinterpret_cast<const char*>(field), width);
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  const char* ws = " \t\n\v\f\r";
  const size_t first = s.find_first_not_of(ws);
  if (first == std::string::npos) return NTXString("");
  const size_t last = s.find_last_not_of(ws);
  return NTXString(s.substr(first, last - first + 1).c_str());
}

PKCS11Manager::PKCS11Manager(const NTXPKCS11ConnectInfo& info) {
  P11_TRACE(kSource, "PKCS11Manager::PKCS11Manager()");
  const NTXConstString& name = info.getDLLName();
  LibInfo* record = loadLibrary(NTXString(name.data(), name.length()));
  d_dllName = record->dllName;
  d_client = record->client;
}

// The other manager still holds its reference, so loadLibrary finds the existing record and only
// raises its count; both managers then share one binding.
PKCS11Manager::PKCS11Manager(const PKCS11Manager& other) : NTXPKCS11Manager() {
  P11_TRACE(kSource, "PKCS11Manager::PKCS11Manager()");
  LibInfo* record = loadLibrary(other.d_dllName);
  d_dllName = record->dllName;
  d_client = record->client;
}

// Gives back the reference taken by the constructor. If it was the last one besides the cached
// slot managers, the binding behind d_client is deleted here.
PKCS11Manager::~PKCS11Manager() {
  P11_TRACE(kSource, "PKCS11Manager::~PKCS11Manager()");
  unloadLibrary(d_dllName);
}

NTXPKCS11Manager* PKCS11Manager::duplicate() const {
  P11_TRACE(kSource, "PKCS11Manager::duplicate()");
  return new PKCS11Manager(*this);
}

NTXSlotManager* PKCS11Manager::getSlotManager(unsigned long slotId, int sessionType) {
  P11_TRACE(kSource, "PKCS11Manager::getSlotManager()");
  return getRealSlotManager(d_dllName, slotId, sessionType);
}

unsigned long PKCS11Manager::getSlotCount() {
  P11_TRACE(kSource, "PKCS11Manager::getSlotCount()");
  std::vector<unsigned long> ids;
  getSlotIds(ids);
  return static_cast<unsigned long>(ids.size());
}

// False asks for slots without a token too, so getSlotCount, which counts this list, includes
// empty readers.
void PKCS11Manager::getSlotIds(std::vector<unsigned long>& slotIds) {
  P11_TRACE(kSource, "PKCS11Manager::getSlotIds()");
  d_client->getSlotList(false, slotIds);
}

NTXString PKCS11Manager::getLibraryDescription() {
  P11_TRACE(kSource, "PKCS11Manager::getLibraryDescription()");
  const CK_INFO info = moduleInfo(d_client);
  return trimField(info.libraryDescription, sizeof info.libraryDescription);
}

NTXString PKCS11Manager::getManufacturer() {
  P11_TRACE(kSource, "PKCS11Manager::getManufacturer()");
  const CK_INFO info = moduleInfo(d_client);
  return trimField(info.manufacturerID, sizeof info.manufacturerID);
}

NTXString PKCS11Manager::getDLLName() {
  P11_TRACE(kSource, "PKCS11Manager::getDLLName()");
  return d_dllName;
}

NTXString PKCS11Manager::getVersion() {
  P11_TRACE(kSource, "PKCS11Manager::getVersion()");
  const CK_INFO info = moduleInfo(d_client);
  char text[96];
  // The minor Cryptoki number is padded to two digits and the library's is not: minor 5 prints as
  // "05" in the first and "5" in the second. Version parts are single bytes, so the text takes at
  // most 51 characters and fits the buffer.
  std::snprintf(text, sizeof text, "Cryptoki version: %u.%02u  Library version: %u.%u", info.cryptokiVersion.major,
                info.cryptokiVersion.minor, info.libraryVersion.major, info.libraryVersion.minor);
  return NTXString(text);
}

NTXString PKCS11Manager::getClassName() { return "PKCS11Manager"; }
NTXString PKCS11Manager::getInstanceName() const { return getClassName(); }
bool PKCS11Manager::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXPKCS11Manager::isKindOf(name);
}

// ---- the table

PKCS11Manager::LibInfo* PKCS11Manager::findLibrary(const NTXString& path) {
  P11_TRACE(kSource, "PKCS11Manager::findLibrary()");
  for (auto& record : table())
    if (record->dllName.compare(path) == 0) return record.get();
  return nullptr;
}

PKCS11Manager::LibInfo* PKCS11Manager::getLibInfo(const NTXString& path) {
  P11_TRACE(kSource, "PKCS11Manager::getLibInfo()");
  return findLibrary(path);
}

PKCS11Manager::LibInfo* PKCS11Manager::loadLibrary(const NTXString& path) {
  P11_TRACE(kSource, "PKCS11Manager::loadLibrary()");
  // Held over both the search and the insertion, so two threads asking for a new path cannot add
  // two records for it.
  NTXMutexLocker lock(&tableLock());
  if (LibInfo* found = findLibrary(path)) {
    ++found->refCount;
    return found;
  }
  std::unique_ptr<LibInfo> record(new LibInfo);
  // If the binding's constructor throws, nothing has been added to the table yet and the exception
  // reaches the caller.
  record->client = new PKCS11Client(path.c_str());
  record->refCount = 1;
  record->dllName = path;
  LibInfo* added = record.get();
  table().push_back(std::move(record));
  return added;
}

void PKCS11Manager::unloadLibrary(const NTXString& path) {
  P11_TRACE(kSource, "PKCS11Manager::unloadLibrary()");
  std::unique_ptr<LibInfo> removed;
  {
    NTXMutexLocker lock(&tableLock());
    for (auto it = table().begin(); it != table().end(); ++it) {
      if ((*it)->dllName.compare(path) != 0) continue;
      LibInfo& record = **it;
      --record.refCount;
      // Each cached slot manager is counted in refCount too, so equality means that no outside
      // user is left. With one manager and one cached slot the count is 2; dropping the manager
      // makes it 1, equal to the map's size of 1, and the record goes. A test against 0 would
      // never succeed once a slot had been cached.
      if (record.refCount == static_cast<long>(record.slotManagers.size())) {
        removed = std::move(*it);
        table().erase(it);
      }
      // Paths are unique in the table, and after the erase the iterator is no longer valid, so the
      // loop must not go on.
      break;
    }
  }
  // Runs after the lock's scope has ended, so the destructors of the slot managers and the binding
  // do not run under the table lock; lookups can no longer find the record by then.
  if (removed) destroyRecord(std::move(removed));
}

PKCS11Manager::SlotManagerInstance* PKCS11Manager::getSlotManagerCache(const NTXString& path, CK_SLOT_ID slotId) {
  P11_TRACE(kSource, "PKCS11Manager::getSlotManagerCache()");
  LibInfo* record = getLibInfo(path);
  if (!record) return nullptr;
  auto found = record->slotManagers.find(slotId);
  return found == record->slotManagers.end() ? nullptr : found->second.get();
}

// Takes no lock; getRealSlotManager calls it with the table lock held. A slot that already has an
// instance gets that one back, with its counts, PIN and flag unchanged.
PKCS11Manager::SlotManagerInstance* PKCS11Manager::createSlotManagerCache(const NTXString& path, CK_SLOT_ID slotId) {
  P11_TRACE(kSource, "PKCS11Manager::createSlotManagerCache()");
  LibInfo* record = getLibInfo(path);
  if (!record) return nullptr;
  auto found = record->slotManagers.find(slotId);
  if (found != record->slotManagers.end()) return found->second.get();
  std::unique_ptr<SlotManagerInstance> instance(new SlotManagerInstance);
  instance->slotManager = new SlotManager(record->dllName, slotId, record->client);
  // Must go up by one for each entry added to slotManagers, because unloadLibrary compares the two
  // numbers.
  ++record->refCount;
  SlotManagerInstance* added = instance.get();
  record->slotManagers[slotId] = std::move(instance);
  added->slotManager->setSessionType(1);
  return added;
}

// Only lowers the count of shared states, which lets getRealSlotManager create another within the
// token's limit; the instance and its cached slot manager stay until the record is destroyed. An
// unknown path or slot gives 0, the same value as a count that has just reached 0.
long PKCS11Manager::deleteSlotManagerCache(const NTXString& path, CK_SLOT_ID slotId) {
  P11_TRACE(kSource, "PKCS11Manager::deleteSlotManagerCache()");
  NTXMutexLocker lock(&tableLock());
  SlotManagerInstance* instance = getSlotManagerCache(path, slotId);
  if (!instance) return 0;
  return --instance->sessionCount;
}

void PKCS11Manager::invalidateTokenInfo(const NTXString& path, CK_SLOT_ID slotId) {
  P11_TRACE(kSource, "PKCS11Manager::invalidateTokenInfo()");
  NTXMutexLocker lock(&tableLock());
  // The token is not read here; the next getRealSlotManager for the slot does it. An unknown path
  // or slot is ignored.
  if (SlotManagerInstance* instance = getSlotManagerCache(path, slotId)) instance->tokenInfoInvalid = true;
}

NTXPasswordEncryptor* PKCS11Manager::getSlotPassword(const NTXString& path, CK_SLOT_ID slotId) {
  P11_TRACE(kSource, "PKCS11Manager::getSlotPassword()");
  NTXMutexLocker lock(&tableLock());
  SlotManagerInstance* instance = getSlotManagerCache(path, slotId);
  // Points into the slot's instance, so it dies with the record; the caller must keep a module
  // reference while using it.
  return instance ? &instance->password : nullptr;
}

size_t PKCS11Manager::tableSize() {
  NTXMutexLocker lock(&tableLock());
  return table().size();
}

bool PKCS11Manager::getTokenInfo(PKCS11Client* client, CK_SLOT_ID slotId, CK_TOKEN_INFO* info) {
  P11_TRACE(kSource, "PKCS11Manager::getTokenInfo()");
  CK_SLOT_INFO slot;
  std::memset(&slot, 0, sizeof slot);
  client->getSlotInfo(slotId, &slot);
  const bool removable = (slot.flags & CKF_REMOVABLE_DEVICE) != 0;
  client->getTokenInfo(slotId, info);
  return removable;
}

bool PKCS11Manager::getTokenInfo(SlotManager* slotManager, CK_TOKEN_INFO* info) {
  P11_TRACE(kSource, "PKCS11Manager::getTokenInfo()");
  // The stale flag doubles as the removable flag: a removable token is never cached.
  const bool removable = slotManager->getCachedTokenInfo(*info);
  if (removable) slotManager->getClient()->getTokenInfo(slotManager->getSlotId(), info);
  return removable;
}

// Chooses between a slot manager with a state of its own and a share of the cached one, by
// comparing the token's session limit with the live states of the slot. The caller owns the
// result.
SlotManager* PKCS11Manager::getRealSlotManager(const NTXString& path, CK_SLOT_ID slotId, int sessionType) {
  P11_TRACE(kSource, "PKCS11Manager::getRealSlotManager()");
  // A temporary reference that keeps the record in the table during the work below; both ways out
  // give it back.
  loadLibrary(path);
  std::unique_ptr<SlotManager> result;
  try {
    NTXMutexLocker lock(&tableLock());
    SlotManagerInstance* instance = createSlotManagerCache(path, slotId);
    LibInfo* record = getLibInfo(path);
    const long count = instance->sessionCount;
    CK_TOKEN_INFO info;
    std::memset(&info, 0, sizeof info);
    bool removable = true;
    bool present = true;
    try {
      if (instance->tokenInfoInvalid) {
        removable = getTokenInfo(record->client, slotId, &info);
        instance->slotManager->setCachedTokenInfo(info, removable);
        // Reached only after a successful read, so a missing token leaves the flag set and the
        // next request tries again.
        instance->tokenInfoInvalid = false;
      } else {
        removable = getTokenInfo(instance->slotManager, &info);
      }
    } catch (const NTXException& e) {
      if (e.getError() != NTXPKCS11_ERR_TOKEN_NOT_PRESENT) throw;
      present = false;
      // An absent token is treated as having room for one session. The cached state normally fills
      // it (count 1, and 1 > 1 is false), so the caller gets a share.
      info.ulMaxSessionCount = 1;
      removable = true;
    }
    const bool quirk = present && trimField(info.manufacturerID, sizeof info.manufacturerID).compare("Atmel/QRN") == 0;
    const CK_ULONG maxSessions = info.ulMaxSessionCount;
    // A limit of 0 means no limit in PKCS#11. Otherwise the count, which starts at 1 for the
    // cached state, must be below the limit: limit 2 with count 1 creates a state and makes the
    // count 2, and the next request gets a share. The manufacturer singled out above always gets a
    // share, whatever its limit.
    if (!quirk && (maxSessions == 0 || maxSessions > static_cast<CK_ULONG>(count))) {
      result.reset(new SlotManager(record->dllName, slotId, record->client));
      result->setCachedTokenInfo(info, removable || !present);
      result->setSessionType(sessionType);
      ++record->refCount;
      ++instance->sessionCount;
    } else {
      // A share holds a module reference of its own, so that the module outlives it.
      result.reset(new SlotManager(*instance->slotManager));
      result->holdModuleReference();
      ++record->refCount;
    }
    char text[96];
    std::snprintf(text, sizeof text, "SessionCount=%ld of %lu", instance->sessionCount,
                  static_cast<unsigned long>(maxSessions));
    p11Message(kSource, __LINE__, text);
  } catch (...) {
    // Unwinding has already released the table lock, which unloadLibrary takes again. The result
    // goes first because it may use the binding that the unload can delete.
    result.reset();
    unloadLibrary(path);
    throw;
  }
  // The result's own reference was counted above, so dropping the temporary one cannot remove the
  // record: with one manager, one cached slot and this result the count falls from 4 to 3, against
  // a map size of 1.
  unloadLibrary(path);
  return result.release();
}
