// PKCS11Manager: the plug-in's NTXPKCS11Manager for one module path, and the process-wide
// module table behind all managers: one binding per path with a count of its users, and
// per slot asked for a cached slot manager, the count of its shared states, the cached
// PIN (kept encrypted) and a flag that forces the token information to be re-read.  A
// record leaves the table, and its module is finalised and unloaded, when nothing but
// its cached slot managers still uses it; the cached slot managers go with it.
#pragma once

#include <p11-kit/pkcs11.h>

#include <list>
#include <map>
#include <memory>
#include <vector>

#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/kry/ntxpasswordencryptor.h"
#include "kit/core/runtime/ntxstring.h"

class PKCS11Client;
class SlotManager;

class PKCS11Manager : public NTXPKCS11Manager {
 public:
  struct SlotManagerInstance {
    SlotManager* slotManager = nullptr;   // the cached slot manager of the slot
    long sessionCount = 1;                // live shared states of the slot, the cached one included
    NTXPasswordEncryptor password;        // the slot's cached PIN
    bool tokenInfoInvalid = true;
  };
  // Per slot asked for, its instance; the map owns them.
  typedef std::map<CK_SLOT_ID, std::unique_ptr<SlotManagerInstance>> SlotManagerMap;
  struct LibInfo {
    long refCount = 0;
    NTXString dllName;
    PKCS11Client* client = nullptr;
    SlotManagerMap slotManagers;
  };

  explicit PKCS11Manager(const NTXPKCS11ConnectInfo& info);
  PKCS11Manager(const PKCS11Manager& other);
  ~PKCS11Manager() override;

  NTXPKCS11Manager* duplicate() const override;
  NTXSlotManager* getSlotManager(unsigned long slotId, int sessionType) override;
  unsigned long getSlotCount() override;
  void getSlotIds(std::vector<unsigned long>& slotIds) override;
  NTXString getLibraryDescription() override;
  NTXString getManufacturer() override;
  NTXString getDLLName() override;
  // "Cryptoki version: 2.40  Library version: 2.6"
  NTXString getVersion() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
  PKCS11Client* getClient() const { return d_client; }

  // ---- the module table
  static LibInfo* findLibrary(const NTXString& path);
  static LibInfo* loadLibrary(const NTXString& path);
  static void unloadLibrary(const NTXString& path);
  static LibInfo* getLibInfo(const NTXString& path);
  static SlotManagerInstance* createSlotManagerCache(const NTXString& path, CK_SLOT_ID slotId);
  static SlotManagerInstance* getSlotManagerCache(const NTXString& path, CK_SLOT_ID slotId);
  static long deleteSlotManagerCache(const NTXString& path, CK_SLOT_ID slotId);
  static void invalidateTokenInfo(const NTXString& path, CK_SLOT_ID slotId);
  static NTXPasswordEncryptor* getSlotPassword(const NTXString& path, CK_SLOT_ID slotId);
  static SlotManager* getRealSlotManager(const NTXString& path, CK_SLOT_ID slotId, int sessionType);
  // The token information; true when the slot is a removable device.
  static bool getTokenInfo(PKCS11Client* client, CK_SLOT_ID slotId, CK_TOKEN_INFO* info);
  static bool getTokenInfo(SlotManager* slotManager, CK_TOKEN_INFO* info);
  // Records in the table (for tests).
  static size_t tableSize();
  // A fixed-width text field without its padding and surrounding white space.
  static NTXString trimField(const unsigned char* field, size_t width);

 private:
  NTXString d_dllName;
  PKCS11Client* d_client = nullptr;
};
