// NTXKRYCompositeAlgorithmFactory: the make operations and the handler tables.
#include <cstring>

#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkrystate.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

// Turns each make request into a search through the attached providers and records which one
// answered. An expanded make operation makes sure that a provider is attached, lets admit check
// the arguments, and then has walk ask the providers in list order. The provider list, the chosen
// handlers and the last handlers are shared through d_attributes, where the tables are indexed by
// method id from 1 up. Null comes back when admit refuses or when no provider asked offers the
// algorithm.
const unsigned kKry = NTXTRACE_COMP_KRY;
using Composite = NTXKRYCompositeAlgorithmFactory;

const char* const kMethodNames[] = {
    nullptr,
#define NTXKRY_METHOD_NAME(id) #id,
    NTXKRY_METHOD_IDS(NTXKRY_METHOD_NAME)
#undef NTXKRY_METHOD_NAME
};
// Slot 0 holds the null entry, so three ids need kMethods to be 4. A mismatch stops the build
// instead of letting an id that passes inRange index past the names.
static_assert(sizeof kMethodNames / sizeof kMethodNames[0] == NTXKRYCompositeAlgorithmFactoryAttributes::kMethods,
              "one name per method id");

bool inRange(int id) { return id > 0 && id < static_cast<int>(NTXKRYCompositeAlgorithmFactoryAttributes::kMethods); }

// The ECDSA signature and verification methods pass over the FIPS crypto-library
// provider unless the process attached it in only-FIPS mode.
bool isEcdsa(int id) {
  // Both tests are enum ranges: an id placed between the SHA1 and SHA224 members of either group
  // counts as ECDSA too, so the order of the ids matters.
  return (id >= Composite::AFMID_SIGNATURE_ECDSAWithSHA1 && id <= Composite::AFMID_SIGNATURE_ECDSAWithSHA224) ||
         (id >= Composite::AFMID_VERIFICATION_ECDSAWithSHA1 && id <= Composite::AFMID_VERIFICATION_ECDSAWithSHA224);
}

// The triple-DES CBC requests check their key first when the composite runs in FIPS
// mode; every other request is admitted.
template <class... Rest>
bool admit(bool fips, int id, const NTXKRYKey& key, const Rest&...) {
  if (!fips || (id != Composite::AFMID_ENCRYPTION_DES3KEYEDECBCIV8 &&
                id != Composite::AFMID_DECRYPTION_DES3KEYEDECBCIV8))
    return true;
  if (NTXKRYUtility::TDEAValidate(key)) return true;
  ntxdiag_text(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_EXCEPTION, NTX_SRC, __LINE__, "Fatal: TDEA Key fails validation");
  return false;
}
// Serves make operations whose first argument is not a key, or that have none; for a key the
// overload above is more specialized and is chosen.
template <class... Args>
bool admit(bool, int, const Args&...) {
  return true;
}

}  // namespace

void NTXKRYCompositeAlgorithmFactory::ensureAttached() const {
  if (d_attributes->d_attached.empty())
    const_cast<NTXKRYCompositeAlgorithmFactory*>(this)->attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false));
}

// A handler set for the id is the only provider asked, with no fallback when it answers null. With
// none set, the first non-null answer wins. For an ECDSA id while ntxkry_explicitFIPS is false,
// the provider named CRXFIPSKRYAlgorithmFactory is passed over even when it is the set handler,
// and the result is then null.
template <class Kind, class Ask>
Kind* NTXKRYCompositeAlgorithmFactory::walk(int id, bool ecdsa, Ask ask) const {
  const NTXKRYAlgorithmFactory* handler = d_attributes->d_handler[id];
  const bool skipFips = ecdsa && !ntxkry_explicitFIPS.load();
  for (const NTXKRYAlgorithmFactory* p : d_attributes->d_attached) {
    if (handler && p != handler) continue;
    if (skipFips && p->getInstanceName().compare("CRXFIPSKRYAlgorithmFactory") == 0) continue;
    if (Kind* made = ask(*p)) {
      d_attributes->setLastImplHandler(id, p);
      return made;
    }
  }
  return nullptr;
}

#define NTXKRY_UNPAREN(...) __VA_ARGS__
// The args parameter is a parenthesized list that can only be applied whole, so the generic lambda
// receives it and puts fipsMode and id in front for admit.
#define NTXKRY_DEFINE_MAKE(id, op, Kind, params, args)                                                 \
  Kind* NTXKRYCompositeAlgorithmFactory::op params const {                                           \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, #op);                                             \
    ensureAttached();                                                                                \
    auto admitted = [this](const auto&... a) { return admit(fipsMode, id, a...); };                  \
    if (!admitted args) return nullptr;                                                              \
    return walk<Kind>(id, isEcdsa(id), [&](const NTXKRYAlgorithmFactory& f) { return f.op args; }); \
  }
NTXKRY_MAKE_OPERATIONS(NTXKRY_DEFINE_MAKE)
#undef NTXKRY_DEFINE_MAKE
#undef NTXKRY_UNPAREN

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::getImplHandler(AlgorithmFactoryMethodID id) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getImplHandler");
  return inRange(id) ? d_attributes->d_handler[id] : nullptr;
}

void NTXKRYCompositeAlgorithmFactory::setImplHandler(AlgorithmFactoryMethodID id,
                                                     const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "setImplHandler");
  // An id out of range or a provider that fails the validity test leaves the table unchanged, and
  // no error is reported.
  if (inRange(id) && d_attributes->isAlgorithmFactoryValid(provider)) d_attributes->d_handler[id] = provider;
}

const NTXKRYAlgorithmFactory* NTXKRYCompositeAlgorithmFactory::getLastImplHandler(AlgorithmFactoryMethodID id) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getLastImplHandler");
  return inRange(id) ? d_attributes->d_lastHandler[id].load(std::memory_order_acquire) : nullptr;
}

void NTXKRYCompositeAlgorithmFactory::getLastImplHandlerMap(std::map<NTXString, NTXString>& map) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getLastImplHandlerMap");
  for (int id = 1; inRange(id); ++id) {
    const NTXKRYAlgorithmFactory* p = d_attributes->d_lastHandler[id].load(std::memory_order_acquire);
    map[getAlgorithmFactoryMethodIDString(id)] = p ? p->getInstanceName() : NTXString("Unused");
  }
}

NTXString NTXKRYCompositeAlgorithmFactory::getAlgorithmFactoryMethodIDString(int id) const {
  return inRange(id) ? NTXString(kMethodNames[id]) : NTXString("Unknown Method");
}
