// NTXKRYCompositeAlgorithmFactory: attaching, the default providers and the
// explicit-FIPS state.  The make operations are in ntxkrycompositedispatch.cpp.
#include "kit/core/kry/ntxkrycomposite.h"

#include <cstring>
#include <memory>

#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkrystate.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

const unsigned kKry = NTXTRACE_COMP_KRY;
const unsigned kCommon = NTXTRACE_COMP_COMMON;

// The short name does two jobs: the registry loads the plug-in by it, and getAlgorithmFactory
// compares against it to decide whether the crypto binding must be loaded first.
const char kCrx[] = "ntx8kcrx";
const char kCrxFile[] = "libntx8kcrx_64.so";
const char kBsafe[] = "ntx8krsw";
const char kBsafeFile[] = "libntx8krsw_64.so";

// Lets a caught exception leave a record before a fallback is tried; without a default trace
// object the record is dropped silently.
void traceException(const NTXException& e) {
  if (NTXTrace* t = NTXTrace::s_defaultTracePtr) e.trace(kKry, *t);
}

// One cached default provider per value of the explicit-FIPS flag, each filled once.
std::mutex s_defaultsLock;
// Indexed by the flag itself: false picks slot 0, true slot 1. A slot stays null until a load
// succeeds and is read and written only under s_defaultsLock.
const NTXKRYAlgorithmFactory* s_defaults[2] = {nullptr, nullptr};

}  // namespace

// Written by attachImpl(CRX) and read by getDefaultImpl, so attaching to one composite changes the
// default provider chosen for the whole process.
std::atomic<bool> ntxkry_explicitFIPS{false};

// --- attributes ---

NTXKRYCompositeAlgorithmFactoryAttributes::NTXKRYCompositeAlgorithmFactoryAttributes() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXKRYCompositeAlgorithmFactoryAttributes::ctor");
  // Relaxed stores are enough here, since no other thread can reach the object while it is being
  // constructed.
  for (unsigned i = 0; i < kMethods; ++i) {
    d_handler[i] = nullptr;
    d_lastHandler[i].store(nullptr, std::memory_order_relaxed);
  }
}

NTXKRYCompositeAlgorithmFactoryAttributes::~NTXKRYCompositeAlgorithmFactoryAttributes() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXKRYCompositeAlgorithmFactoryAttributes::dtor");
  // Only d_attached owns the providers; d_handler and d_lastHandler hold plain pointers to them
  // and must not be deleted as well.
  for (NTXKRYAlgorithmFactory* p : d_attached) delete p;
}

void NTXKRYCompositeAlgorithmFactoryAttributes::append(NTXKRYAlgorithmFactory* provider) {
  // Ownership is held here until the vector has taken the pointer: if push_back throws while
  // growing, the provider is deleted instead of lost.
  std::unique_ptr<NTXKRYAlgorithmFactory> owned(provider);
  d_attached.push_back(owned.get());
  owned.release();
}

NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory(
    const char* shortName, const char* /*fileName*/, void* descriptor) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getAlgorithmFactory");
  if (std::strcmp(shortName, kCrx) == 0) {
    // The crypto-library provider links the crypto binding: have it loaded first.
    try {
      NTXLibraryManager::loadLibrary("ntx8crxs", "");
    } catch (...) {
      // A failed preload is only a warning. The load of the provider below decides the outcome,
      // and its exception is the one the caller sees.
      ntxdiag_text(kCommon, NTXTRACE_TYPE_EXCEPTION, NTX_SRC, __LINE__, "Warning:  Could not load CRX Step lib");
    }
  }
  libraryFunction entry = NTXLibraryManager::loadLibrary(shortName, "");
  if (!entry) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_IMPL_LIBRARY, "");
  // The descriptor crosses as an untyped pointer, so the compiler cannot check that it suits the
  // library; each caller must pair the short name with the right descriptor type.
  void* made = entry(descriptor);
  if (!made) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_IMPL_LIBRARY, "");
  // A cast from void* adjusts nothing, so the entry must have returned the address of the
  // NTXKRYAlgorithmFactory base itself.
  return static_cast<NTXKRYAlgorithmFactory*>(made);
}

bool NTXKRYCompositeAlgorithmFactoryAttributes::isAlgorithmFactoryValid(
    const NTXKRYAlgorithmFactory* provider) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "isAlgorithmFactoryValid");
  // Null counts as valid because it stands for "no provider chosen". Others are compared by
  // address, so a duplicate of an attached provider does not pass.
  if (!provider) return true;
  for (const NTXKRYAlgorithmFactory* p : d_attached)
    if (p == provider) return true;
  return false;
}

void NTXKRYCompositeAlgorithmFactoryAttributes::setLastImplHandler(int id, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "setLastImplHandler");
  // Ids 1 to 87 are stored; 0, negative values and 88 upward are ignored, which keeps the index
  // inside the array.
  if (id > 0 && id < static_cast<int>(kMethods)) d_lastHandler[id].store(provider, std::memory_order_release);
}

// --- composite ---

NTXKRYCompositeAlgorithmFactory::NTXKRYCompositeAlgorithmFactory()
    : fipsMode(false), d_attributes(new NTXKRYCompositeAlgorithmFactoryAttributes) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXKRYCompositeAlgorithmFactory::ctor");
}

NTXKRYCompositeAlgorithmFactory::NTXKRYCompositeAlgorithmFactory(const NTXKRYCompositeAlgorithmFactory& other)
    : NTXKRYAlgorithmFactory(), fipsMode(other.fipsMode), d_attributes(nullptr) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXKRYCompositeAlgorithmFactory::ctor");
  // If a later duplicate() throws, this pointer frees the copies already appended. The destructor
  // of a half-constructed composite would not run to do it.
  std::unique_ptr<NTXKRYCompositeAlgorithmFactoryAttributes> copy(new NTXKRYCompositeAlgorithmFactoryAttributes);
  const NTXKRYCompositeAlgorithmFactoryAttributes& from = *other.d_attributes;
  for (const NTXKRYAlgorithmFactory* p : from.d_attached) {
    NTXKRYAlgorithmFactory* d = p->duplicate();
    // Moves the handler choices to the new owner: if method 5 was set to the second provider, the
    // copy's method 5 gets the second provider's duplicate. Copying the pointer as it is would
    // leave it dangling once the source composite is destroyed.
    for (unsigned i = 1; i < NTXKRYCompositeAlgorithmFactoryAttributes::kMethods; ++i)
      if (from.d_handler[i] == p) copy->d_handler[i] = d;
    copy->append(d);
  }
  d_attributes = copy.release();
}

NTXKRYCompositeAlgorithmFactory::~NTXKRYCompositeAlgorithmFactory() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXKRYCompositeAlgorithmFactory::dtor");
  // This also deletes the attached providers, so pointers returned by attachImpl or getImplHandler
  // end with the composite.
  delete d_attributes;
}

NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::duplicate() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "duplicate");
  return new NTXKRYCompositeAlgorithmFactory(*this);
}

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::attachImpl(const NTXKRYAttachInfo::SOFTWARE& info) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "attachImpl(SOFTWARE)");
  // The second argument requests FIPS mode; getDefaultImpl passes its flag in the same place.
  NTXKRYAttachInfo::CRX crx(false, true, info.isNonBlinding(), info.getPrngSelection(), info.getTrngSelection(),
                            false);
  NTXKRYAlgorithmFactory* primary = nullptr;
  try {
    primary = NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory(kCrx, kCrxFile, &crx);
  } catch (const NTXException& e) {
    traceException(e);
    // The same descriptor is used again, so the blinding and random generator selections carry
    // over to the second attempt.
    crx.setFIPSMode(false);
    try {
      primary = NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory(kCrx, kCrxFile, &crx);
    } catch (const NTXException& e2) {
      traceException(e2);
      NTXKRYAttachInfo::BSAFE bsafe(info.isNonBlinding());
      // The last resort is not caught: if it fails too, the exception reaches the caller with
      // nothing appended yet.
      primary = NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory(kBsafe, kBsafeFile, &bsafe);
    }
  }
  // Appended first, because the make operations ask the providers in attach order.
  d_attributes->append(primary);
  NTXKRYAttachInfo::CRX backup(false, false, info.isNonBlinding(), info.getPrngSelection(),
                               info.getTrngSelection(), false);
  try {
    // The backup is optional. It is loaded even when the primary already fell back to standard
    // mode or BSAFE, and a failure leaves a trace record and the set without it.
    d_attributes->append(NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory(kCrx, kCrxFile, &backup));
  } catch (const NTXException& e) {
    traceException(e);
    ntxdiag_text(kKry, NTXTRACE_TYPE_EXCEPTION, NTX_SRC, __LINE__, "failed to load non FIPS CRX as backup");
  }
  // Last in the order, so it answers by default only what the providers before it answered with
  // null.
  d_attributes->append(new NTXRorevazeKRYKRYAlgorithmFactory);
  return primary;
}

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::attachImpl(const NTXKRYAttachInfo::CRX& info) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "attachImpl(CRX)");
  NTXKRYAlgorithmFactory* p = NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory(kCrx, kCrxFile, const_cast<NTXKRYAttachInfo::CRX*>(&info));
  // Set only after the load succeeded, so a failed attach leaves the process state alone. A
  // default provider already cached in slot 0 stays there; later getDefaultImpl calls use slot 1.
  if (info.inOnlyFIPSMode()) ntxkry_explicitFIPS.store(true);
  d_attributes->append(p);
  d_attributes->append(new NTXRorevazeKRYKRYAlgorithmFactory);
  return p;
}

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::attachImpl(const NTXKRYAttachInfo::BSAFE& info) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "attachImpl(BSAFE)");
  NTXKRYAlgorithmFactory* p =
      NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory(kBsafe, kBsafeFile, const_cast<NTXKRYAttachInfo::BSAFE*>(&info));
  d_attributes->append(p);
  d_attributes->append(new NTXRorevazeKRYKRYAlgorithmFactory);
  return p;
}

namespace {

// The two accelerator attaches: a library that does not load is reported as not
// supported; any other failure attaches nothing.
NTXKRYAlgorithmFactory* loadAccelerator(const char* shortName, const char* fileName,
                                        const NTXKRYAttachInfo::OBJECT& info, const char* name, const char* upper) {
  try {
    return NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory(shortName, fileName, const_cast<NTXKRYAttachInfo::OBJECT*>(&info));
  } catch (const NTXException& e) {
    // A library that loads but has no entry, or whose entry answers null, ends here as a null
    // result without a trace record; only a failed load becomes an exception.
    if (e.getError() != NTX_ERR_LOAD_LIBRARY_FAILED) return nullptr;
    traceException(e);
    const NTXString text = NTXString(name) +
                           " ntx_load_library failed.  This is normal if the software is not installed.  "
                           "Exception is being converted to a not_supported exception.";
    ntxdiag_message(kKry, NTX_SRC, __LINE__, text.c_str());
    // The original load error goes along as the detail code, so a caller can still tell why the
    // hardware is not supported.
    throw NTXKRYException(NTX_SRC, __LINE__, NTX_ERR_NOT_SUPPORTED,
                          NTXString(upper) + " hardware attachment failed during load library",
                          NTX_ERR_LOAD_LIBRARY_FAILED);
  }
}

}  // namespace

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::attachAccelerator(
    const char* shortName, const char* fileName, const NTXKRYAttachInfo::OBJECT& info, const char* name,
    const char* upper) {
  NTXKRYAlgorithmFactory* p = loadAccelerator(shortName, fileName, info, name, upper);
  // No built-in provider is added here, unlike the software attaches. The composite then counts as
  // non-empty, so the default software set is not attached later either.
  if (p) d_attributes->append(p);
  return p;
}

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::attachImpl(const NTXKRYAttachInfo::RAINBOW& info) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "attachImpl(RAINBOW)");
  return attachAccelerator("ntx8krrb", "libntx8krrb_64.so", info, "Rainbow", "Rainbow");
}

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::attachImpl(const NTXKRYAttachInfo::NCIPHER& info) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "attachImpl(NCIPHER)");
  return attachAccelerator("ntx8krnc", "libntx8krnc_64.so", info, "Ncipher", "NCIPHER");
}

namespace {
std::atomic<const NTXKRYStoreAttachers*> storeAttachers{nullptr};

// The installed attachers; without them (no key-store layer) the store cannot connect.
const NTXKRYStoreAttachers& attachers(const char* store) {
  // Pairs with the release store in ntxkry_installStoreAttachers: a thread that sees the pointer
  // also sees the filled table behind it.
  const NTXKRYStoreAttachers* a = storeAttachers.load(std::memory_order_acquire);
  if (a == nullptr)
    throw NTXKRYException(NTX_SRC, __LINE__, NTX_ERR_NOT_SUPPORTED, NTXString("no key store attaches ") + store);
  return *a;
}
}  // namespace

// Only the pointer is kept, not a copy of the table. All three functions must be filled in, as the
// attach methods call them without a test.
void ntxkry_installStoreAttachers(const NTXKRYStoreAttachers* a) { storeAttachers.store(a, std::memory_order_release); }

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::attachImpl(const NTXKRYAttachInfo::PKCS11& info) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "attachImpl(PKCS11)");
  // Nothing is caught: a failing connect, login or provider request attaches nothing.
  // A null provider is not appended (here and for the Windows stores): the make
  // operations call through every attached one.
  NTXKRYAlgorithmFactory* provider = attachers("PKCS11").pkcs11(info);
  if (provider) d_attributes->append(provider);
  return provider;
}

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::attachImpl(const NTXKRYAttachInfo::MSCNG& info) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "attachImpl(MSCNG)");
  NTXKRYAlgorithmFactory* provider = attachers("MSCNG").mscng(info);
  if (provider) d_attributes->append(provider);
  return provider;
}

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::attachImpl(const NTXKRYAttachInfo::MSCAPI& info) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "attachImpl(MSCAPI)");
  NTXKRYAlgorithmFactory* provider = attachers("MSCAPI").mscapi(info);
  if (provider) d_attributes->append(provider);
  return provider;
}

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::getDefaultImpl() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getDefaultImpl");
  // Read once, so the message, the cache slot and the descriptor agree even if another thread sets
  // the flag meanwhile.
  const bool fips = ntxkry_explicitFIPS.load();
  ntxdiag_message(kCommon, NTX_SRC, __LINE__,
                  fips ? "CRX_FIPS_ExplicitLoad is set" : "CRX_FIPS_ExplicitLoad is not set");
  {
    // Held during the load as well, so two threads asking at the same time cannot both load a
    // provider for one slot.
    std::lock_guard<std::mutex> lock(s_defaultsLock);
    if (s_defaults[fips]) return s_defaults[fips];
    try {
      NTXKRYAttachInfo::CRX crx(false, fips, false, 0, 0, false);
      // If the load throws, the assignment does not happen and the slot stays null, so the next
      // call tries the crypto library again.
      s_defaults[fips] = NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory(kCrx, kCrxFile, &crx);
      return s_defaults[fips];
    } catch (const NTXException& e) {
      traceException(e);
    }
  }
  // Reached with the lock already released. A failure here is not caught and goes to the caller.
  return NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory(kBsafe, kBsafeFile, nullptr);
}

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::getDefaultNonFIPSImpl() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getDefaultNonFIPSImpl");
  try {
    NTXKRYAttachInfo::CRX crx(false, false, false, 0, 0, false);
    // Takes neither the lock nor the cache and ignores the explicit-FIPS flag, so the result is
    // independent of what getDefaultImpl has stored.
    return NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory(kCrx, kCrxFile, &crx);
  } catch (const NTXException& e) {
    traceException(e);
  }
  return NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory(kBsafe, kBsafeFile, nullptr);
}

bool NTXKRYCompositeAlgorithmFactory::isKindOf(const NTXString& name) const {
  // A name that is not this class's own is passed up to the base class, so the base names match
  // too.
  return name.compare(getClassName()) == 0 || NTXKRYAlgorithmFactory::isKindOf(name);
}
NTXString NTXKRYCompositeAlgorithmFactory::getInstanceName() const { return getClassName(); }
NTXString NTXKRYCompositeAlgorithmFactory::getClassName() { return "NTXKRYCompositeAlgorithmFactory"; }
