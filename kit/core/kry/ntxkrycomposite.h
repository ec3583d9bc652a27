// NTXKRYCompositeAlgorithmFactory: the provider the kit's libraries hold.  It owns an
// ordered list of attached providers (one attachImpl overload per attach descriptor,
// each loading a provider plug-in by short name through the library registry) and
// answers every make operation from them: the provider chosen for the method, else
// the first in attach order that returns an object.  A composite with nothing
// attached attaches the default software set on its first make operation.
//
// Process-wide: the explicit-FIPS flag (set by the first attachImpl(CRX) in only-FIPS
// mode, never cleared) and one cached default provider per flag value, each filled
// once under a lock.  The flag and the last-handler entries are atomic.  Attaching
// takes no lock: attaching, and a first make operation on an empty composite, must
// not run while other threads use the same composite.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkryfactory.h"

class NTXKRYCompositeAlgorithmFactory;

// The providers of the key stores' algorithms, which the key-store layer installs when
// the library is loaded: a token's through its slot manager, the Windows stores' through
// their managers.  Each returns a new provider owned by the caller, or null; a failing
// connect, login or request throws.
struct NTXKRYStoreAttachers {
  NTXKRYAlgorithmFactory* (*pkcs11)(const NTXKRYAttachInfo::PKCS11& info);
  NTXKRYAlgorithmFactory* (*mscng)(const NTXKRYAttachInfo::MSCNG& info);
  NTXKRYAlgorithmFactory* (*mscapi)(const NTXKRYAttachInfo::MSCAPI& info);
};
// Installs the attachers (null removes them); they must outlive their installation.
void ntxkry_installStoreAttachers(const NTXKRYStoreAttachers* attachers);

// The private state of one composite: the attached providers (owned), the handler
// chosen per method and the provider that last answered per method.
class NTXKRYCompositeAlgorithmFactoryAttributes {
 public:
  static constexpr unsigned kMethods = 88;  // ids 1-87; entry 0 is never used

  NTXKRYCompositeAlgorithmFactoryAttributes();
  // Deletes every attached provider, in attach order.
  ~NTXKRYCompositeAlgorithmFactoryAttributes();
  NTXKRYCompositeAlgorithmFactoryAttributes(const NTXKRYCompositeAlgorithmFactoryAttributes&) = delete;
  NTXKRYCompositeAlgorithmFactoryAttributes& operator=(const NTXKRYCompositeAlgorithmFactoryAttributes&) = delete;

  // Loads the plug-in of shortName (after the crypto binding "ntx8crxs" for
  // "ntx8kcrx") through the registry and calls its entry with the descriptor (may be
  // null).  Never null: a load failure is the registry's NTXException 571011, a
  // missing entry or a null answer NTXKRYException 572003.  fileName is not used: the
  // registry derives the file from the short name.
  static NTXKRYAlgorithmFactory* getAlgorithmFactory(const char* shortName, const char* fileName, void* descriptor);
  // Null or one of the attached providers.
  bool isAlgorithmFactoryValid(const NTXKRYAlgorithmFactory* provider) const;
  void setLastImplHandler(int id, const NTXKRYAlgorithmFactory* provider);

  // The attached providers in attach order (read-only view for diagnostics and tests).
  unsigned long getAttachedCount() const { return d_attached.size(); }
  const NTXKRYAlgorithmFactory* getAttached(unsigned long i) const {
    return i < d_attached.size() ? d_attached[i] : nullptr;
  }

 private:
  friend class NTXKRYCompositeAlgorithmFactory;
  // Takes ownership and appends.
  void append(NTXKRYAlgorithmFactory* provider);

  std::vector<NTXKRYAlgorithmFactory*> d_attached;
  const NTXKRYAlgorithmFactory* d_handler[kMethods];
  std::atomic<const NTXKRYAlgorithmFactory*> d_lastHandler[kMethods];
};

class NTXKRYCompositeAlgorithmFactory : public NTXKRYAlgorithmFactory {
 public:
  enum AlgorithmFactoryMethodID {
    AFMID_NONE = 0,
#define NTXKRY_METHOD_ENUM(id) id,
    NTXKRY_METHOD_IDS(NTXKRY_METHOD_ENUM)
#undef NTXKRY_METHOD_ENUM
  };

  NTXKRYCompositeAlgorithmFactory();
  // fipsMode, then a duplicate of every attached provider in order; handler choices
  // follow to the duplicates, last-handler entries start empty.
  NTXKRYCompositeAlgorithmFactory(const NTXKRYCompositeAlgorithmFactory& other);
  ~NTXKRYCompositeAlgorithmFactory() override;
  NTXKRYCompositeAlgorithmFactory& operator=(const NTXKRYCompositeAlgorithmFactory&) = delete;
  NTXKRYAlgorithmFactory* duplicate() const override;

  // Each returns the primary provider it attached (owned by the composite).
  // The default software set: the crypto-library provider in FIPS mode, else in
  // standard mode, else the BSAFE provider; a second standard crypto-library provider
  // when it loads; a built-in provider.
  const NTXKRYAlgorithmFactory* attachImpl(const NTXKRYAttachInfo::SOFTWARE& info);
  // The crypto-library provider, then a built-in provider.  Only-FIPS mode sets the
  // process-wide explicit-FIPS flag.
  const NTXKRYAlgorithmFactory* attachImpl(const NTXKRYAttachInfo::CRX& info);
  // The BSAFE provider, then a built-in provider.
  const NTXKRYAlgorithmFactory* attachImpl(const NTXKRYAttachInfo::BSAFE& info);
  // The accelerator provider alone.  A library that does not load throws
  // NTXKRYException 571004 (detail 571011); another failure gives null.
  const NTXKRYAlgorithmFactory* attachImpl(const NTXKRYAttachInfo::RAINBOW& info);
  const NTXKRYAlgorithmFactory* attachImpl(const NTXKRYAttachInfo::NCIPHER& info);
  // A token's provider through the PKCS#11 plug-in's slot manager (logged in when the
  // PIN is not empty); a Windows provider through the CryptoAPI plug-in's CSP manager or
  // the CNG plug-in's manager (the installed store attachers).  A failing connect, login
  // or request passes its exception on and attaches nothing; each manager is deleted
  // after the one use.
  const NTXKRYAlgorithmFactory* attachImpl(const NTXKRYAttachInfo::PKCS11& info);
  const NTXKRYAlgorithmFactory* attachImpl(const NTXKRYAttachInfo::MSCNG& info);
  const NTXKRYAlgorithmFactory* attachImpl(const NTXKRYAttachInfo::MSCAPI& info);

  // The cached crypto-library provider of the current explicit-FIPS state (loaded on
  // first use); when it cannot be loaded, a new BSAFE provider, not cached.
  static const NTXKRYAlgorithmFactory* getDefaultImpl();
  // A new standard crypto-library provider (else BSAFE) on every call, owned by the
  // caller.
  static const NTXKRYAlgorithmFactory* getDefaultNonFIPSImpl();

#define NTXKRY_DECLARE_MAKE(id, op, Kind, params, args) Kind* op params const override;
  NTXKRY_MAKE_OPERATIONS(NTXKRY_DECLARE_MAKE)
#undef NTXKRY_DECLARE_MAKE

  // Null for an id outside 1-87.
  const NTXKRYAlgorithmFactory* getImplHandler(AlgorithmFactoryMethodID id) const;
  // Only for an id in 1-87 and a provider that is null or attached; otherwise nothing.
  void setImplHandler(AlgorithmFactoryMethodID id, const NTXKRYAlgorithmFactory* provider);
  const NTXKRYAlgorithmFactory* getLastImplHandler(AlgorithmFactoryMethodID id) const;
  // For ids 1-87: the method's name -> the last handler's instance name, or "Unused";
  // other keys of the map stay.
  void getLastImplHandlerMap(std::map<NTXString, NTXString>& map) const;
  // "Unknown Method" for 0, negative values and values above 87.
  NTXString getAlgorithmFactoryMethodIDString(int id) const;

  const NTXKRYCompositeAlgorithmFactoryAttributes& getAttributes() const { return *d_attributes; }

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  // Read only by the two triple-DES CBC make operations; set by the owner.
  bool fipsMode;

 private:
  // Attaches the default software set when nothing is attached yet.
  void ensureAttached() const;
  // The Rainbow or nCipher provider alone (the messages name it).
  const NTXKRYAlgorithmFactory* attachAccelerator(const char* shortName, const char* fileName,
                                                  const NTXKRYAttachInfo::OBJECT& info, const char* name,
                                                  const char* upper);
  // The walk of one make operation.
  template <class Kind, class Ask>
  Kind* walk(int id, bool ecdsa, Ask ask) const;

  NTXKRYCompositeAlgorithmFactoryAttributes* d_attributes;
};
