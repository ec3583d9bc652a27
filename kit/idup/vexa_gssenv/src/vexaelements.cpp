// Element containers, credential and environment elements, the environment manager.
#include "kit/idup/vexa_gssenv/src/vexaelements.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/idup/vexa_name/src/vexaname.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"
#include "kit/idup/vexa_utils/src/vexapkcs11.h"

// The macro declares a local named sentry, so a scope can hold one of them, and __LINE__ is the
// line of its use.
#define SENTRY(text) NTXTraceSentry sentry(NTX_SRC, __LINE__, VEXA_TRACE_COMPONENT, text)

// Handles one label per call: it finds the record, then tests validity, private key and key usage
// in that order, and appends only when all pass. A null list or label returns 0 and adds nothing;
// idup_acquire_cred_with_auth relies on this for a name without labels.
unsigned NTXVEXAContainerUtility::BuildVEXAContainerWithRecords(VEXAElementContainer* container,
                                                                VEXAKeyRecordList* records, unsigned usage,
                                                                gss_buffer_t label) {
  SENTRY("NTXVEXAContainerUtility::BuildVEXAContainerWithRecords");
  try {
    if (usage == 0) {
      VEXA_MSG("CredUsageBitmask can't be zero!");
      return 10;
    }
    if (!records || !label || !label->value) return 0;
    const char* want = static_cast<const char*>(label->value);
    VEXAKeyRecord* found = nullptr;
    for (VEXAKeyRecord* r : records->set) {
      // A record without a label (certificate bytes) has the empty text.
      const char* have = r->label.getLength() ? reinterpret_cast<const char*>(r->label.getValue()) : "";
      // The first match ends the search, so a later record with the same label is not considered,
      // even when the first one then fails a check below.
      if (std::strcmp(have, want) == 0) {
        found = r;
        break;
      }
    }
    if (!found) {
      VEXA_MSG("BuildVEXAContainerWithRecords couldn't find the given label!");
      return 10;
    }
    // This test comes before the key test, so a record that fails both reports 59, not 58.
    if (!found->isValid()) return 59;
    if (!found->hasPrivateKey) return 58;
    // RSA key transport needs keyEncipherment (RFC 5280 4.2.1.3); dataEncipherment counts too.
    // On dataEncipherment alone a key whose certificate allows key transport only (the
    // usual recipient certificate) would never be taken for decrypting: the messages
    // addressed to it could not be opened.
    const bool decrypt = (usage & IDUP_USAGE_DECRYPT) &&
                         (found->keyUsage & (VEXA_KU_KEY_ENCIPHERMENT | VEXA_KU_DATA_ENCIPHERMENT));
    const bool sign = (usage & IDUP_USAGE_SIGN) &&
                      (found->keyUsage & (VEXA_KU_DIGITAL_SIGNATURE | VEXA_KU_NON_REPUDIATION));
    // A record that does not fit the usage is no error. Asked for signing only, a record whose
    // keyUsage has just key encipherment returns 0 and leaves the container as it was, so callers
    // must look at the elements, not only at the status.
    if (!decrypt && !sign) return 0;
    std::unique_ptr<NTXVEXAContainerElement> e(new NTXVEXAContainerElement);
    e->record = found;
    // A null container matters only once there is an element to append. The exception is caught
    // below and becomes status 4.
    if (!container) {
      VEXA_MSG("newVEXAContainer must not be NULL here!");
      throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_DATA, "");
    }
    container->set.push_back(e.release());
    return 0;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    VEXA_MSG("Exception occurred in BuildVEXAContainerWithRecords.");
    return 4;
  } catch (const std::bad_alloc&) {
    VEXA_MSG("bad malloc.");
    return 1;
  } catch (int v) {
    return static_cast<unsigned>(v);
  } catch (...) {
    VEXA_MSG("Unhandled exception occurred.");
    return 37;
  }
}

// Makes all allocations before it fills the element, so each failure branch frees just what
// precedes it. The name and usage are copied and stay the caller's. The elements pointer is stored
// as it is: it belongs to the credential on success and still to the caller on failure.
unsigned createVEXACredElement(NTXVEXACConManager::Handle container, const NTXVEXAInternalName* name,
                               VEXAElementContainer* elements, long long lifetime, gss_buffer_t usage,
                               VEXACredElement** out) {
  *out = nullptr;
  // The empty braces zero the fields, so crLabels stays null when no name is given.
  VEXACredElement* e = new (std::nothrow) VEXACredElement{};
  if (!e) {
    VEXA_MSG("Storage allocation for crElement failed.");
    return 1;
  }
  NTXVEXAInternalName* n = new (std::nothrow) NTXVEXAInternalName;
  if (!n) {
    VEXA_MSG("Storage allocation for crElement's crLabels failed.");
    delete e;
    return 1;
  }
  gss_buffer_t u = static_cast<gss_buffer_t>(std::calloc(1, sizeof(gss_buffer_desc)));
  if (!u) {
    VEXA_MSG("Storage allocation for crElement's crUsage failed.");
    delete n;
    delete e;
    return 1;
  }
  const std::size_t ul = usage ? usage->length : 0;
  // malloc(0) may return null, which would look like a failed allocation, so an empty usage still
  // asks for one byte.
  u->value = std::malloc(ul ? ul : 1);
  if (!u->value) {
    VEXA_MSG("Storage allocation for crElement's crUsage->value failed.");
    std::free(u);
    delete n;
    delete e;
    return 1;
  }
  e->container = container;
  if (name) {
    try {
      *n = *name;
    } catch (const std::bad_alloc&) {
      std::free(u->value);
      std::free(u);
      delete n;
      delete e;
      return 1;
    }
    e->crLabels = n;
  } else {
    delete n;
  }
  e->creationTime = static_cast<long long>(std::time(nullptr));
  e->lifetime = lifetime;
  if (ul) std::memcpy(u->value, usage->value, ul);
  u->length = ul;
  e->crUsage = u;
  e->elements = elements;
  *out = e;
  return 0;
}

// Hands out the element's own name and usage buffer, not copies: they must not be freed and end
// with releaseVEXACredElement. Each output may be null when not wanted. Times are cut to 32 bits.
unsigned inquireVEXACredElement(VEXACredElement* e, NTXVEXAInternalName** name, unsigned* creation,
                                unsigned* lifetime, gss_buffer_t* usage) {
  if (name) *name = e->crLabels;
  if (creation) *creation = static_cast<unsigned>(e->creationTime);
  if (lifetime) *lifetime = static_cast<unsigned>(e->lifetime);
  if (usage) *usage = e->crUsage;
  return 0;
}

// Frees what createVEXACredElement allocated, with free for the usage and delete for the rest. The
// element container is not deleted but handed back through elements, and the caller must delete
// it.
unsigned releaseVEXACredElement(VEXACredElement* e, VEXAElementContainer** elements) {
  delete e->crLabels;
  if (e->crUsage) std::free(e->crUsage->value);
  std::free(e->crUsage);
  if (elements) *elements = e->elements;
  delete e;
  return 0;
}

unsigned getVEXACredUsage(VEXACredElement* e, gss_buffer_t* usage) {
  *usage = e->crUsage;
  return 0;
}
unsigned getVEXACredName(VEXACredElement* e, NTXVEXAInternalName** name) {
  *name = e->crLabels;
  return 0;
}
unsigned getVEXACredContainerHandle(VEXACredElement* e, NTXVEXACConManager::Handle* out) {
  *out = e->container;
  return 0;
}
unsigned getVEXACredRecords(VEXACredElement* e, VEXAElementContainer** out) {
  *out = e->elements;
  return 0;
}

// The credential expires at the second creationTime + lifetime itself. Created at 1000 with
// lifetime 60, it gives 0 at 1059 and 18 at 1060; a lifetime of 0 is expired at once.
unsigned isVEXACredExpired(VEXACredElement* e) {
  if (e->lifetime == static_cast<long long>(GSS_C_INDEFINITE)) return 0;
  const long long now = static_cast<long long>(std::time(nullptr));
  return now - e->creationTime - e->lifetime >= 0 ? 18 : 0;
}

// Agrees with isVEXACredExpired at the boundary: created at 1000 with lifetime 60, it returns 1 at
// 1059 and 0 from 1060 on.
unsigned remainingVEXACredLifetime(VEXACredElement* e) {
  if (e->lifetime == static_cast<long long>(GSS_C_INDEFINITE)) return GSS_C_INDEFINITE;
  const long long left = e->creationTime + e->lifetime - static_cast<long long>(std::time(nullptr));
  return left > 0 ? static_cast<unsigned>(left) : 0;
}

vexa_env_element::vexa_env_element()
    : callbacks{}, factory(nullptr), reserved(nullptr), credential(nullptr), services(nullptr), reserved1(0),
      reserved2(0) {
  // The destructor does not run when a constructor throws, so the smart pointer holds the factory
  // until attachImpl has succeeded.
  std::unique_ptr<NTXKRYCompositeAlgorithmFactory> f(new NTXKRYCompositeAlgorithmFactory);
  f->attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false));
  factory = f.release();
}

vexa_env_element::~vexa_env_element() { delete factory; }

// Only stores the two pointers, so the credential and the services must outlive the element or be
// released by whoever made them.
unsigned createVEXAEnvElement(VEXACredElement* credential, gss_OID_set services, VEXAEnvElement** out) {
  *out = nullptr;
  VEXAEnvElement* e = new (std::nothrow) VEXAEnvElement;
  if (!e) {
    VEXA_MSG("Storage allocation for ccElement's ccName failed.");
    return 1;
  }
  e->credential = credential;
  e->services = services;
  *out = e;
  return 0;
}

// Returns the service set because the element does not own it; the credential is left alone too. A
// null element is accepted and gives a null set.
unsigned releaseVEXAEnvElement(VEXAEnvElement* element, gss_OID_set* services) {
  if (services) *services = element ? element->services : nullptr;
  delete element;
  return 0;
}

unsigned getVEXAEnvValue(VEXAEnvElement* element, gss_OID_set* services) {
  *services = element->services;
  return 0;
}

// An environment has no lifetime of its own: it is usable as long as its credential, so this
// returns 18 once that has expired.
unsigned checkVEXAEnvCredential(VEXAEnvElement* element) { return isVEXACredExpired(element->credential); }

unsigned setVEXASignerCertCallbacks(VEXAEnvElement* element, const NTXVEXASignerCertCallbacks& callbacks) {
  element->callbacks = callbacks;
  return 0;
}

// Builds a complete new factory and swaps it in only when everything attached, so a failure leaves
// the old one in use. The swap discards all that was attached before, including slots from
// attachVEXAToken; a token must therefore be attached after the provider.
unsigned attachVEXAProvider(VEXAEnvElement* element, int mode) {
  // The status for a failed attachment, indexed by mode: mode 3 gives 61. The range check below
  // must stay ahead of that lookup.
  static const unsigned kStatus[] = {49, 49, 64, 61, 64, 64};
  if (mode < 0 || mode > 5) return 49;
  std::unique_ptr<NTXKRYCompositeAlgorithmFactory> f(new NTXKRYCompositeAlgorithmFactory);
  try {
    // The first two modes attach this software implementation after their own one, into the same
    // factory; the other modes attach a single implementation.
    const NTXKRYAttachInfo::SOFTWARE blinded(false, 0, 0, false);
    switch (mode) {
      case VEXA_ATTACH_RAINBOW:
        f->attachImpl(NTXKRYAttachInfo::RAINBOW());
        f->attachImpl(blinded);
        break;
      case VEXA_ATTACH_NCIPHER:
        f->attachImpl(NTXKRYAttachInfo::NCIPHER());
        f->attachImpl(blinded);
        break;
      case VEXA_ATTACH_SOFTWARE_NON_BLIND: f->attachImpl(NTXKRYAttachInfo::SOFTWARE(true, 0, 0, false)); break;
      case VEXA_ATTACH_FIPS: f->attachImpl(NTXKRYAttachInfo::CRX(true, true, false, 0, 0, false)); break;
      case VEXA_ATTACH_CRX: f->attachImpl(NTXKRYAttachInfo::CRX(false, false, false, 0, 0, false)); break;
      case VEXA_ATTACH_CRX_NON_BLIND: f->attachImpl(NTXKRYAttachInfo::CRX(false, true, false, 0, 0, false)); break;
    }
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    return kStatus[mode];
  }
  delete element->factory;
  element->factory = f.release();
  return 0;
}

// Adds every slot of the token to the factory already in place, rather than replacing it. Slots
// attached before an exception stay attached.
unsigned attachVEXAToken(VEXAEnvElement* element, VEXAPKCS11Manager* token) {
  try {
    std::vector<unsigned long> slots;
    token->pkcs11Manager->getSlotIds(slots);
    // A token without slots is a success with nothing to attach; front() below needs at least one
    // entry.
    if (slots.empty()) return 0;
    NTXKRYAttachInfo::PKCS11 info(token->module, slots.front(), NTXBuffer());
    for (unsigned long id : slots) {
      // One info object serves all slots, so its id is set before each attachment: slots 3 and 5
      // give two attachments, the first with 3 and the second with 5.
      info.setSlotId(static_cast<uint32_t>(id));
      element->factory->attachImpl(info);
    }
    return 0;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    return 4;
  } catch (const std::bad_alloc&) {
    return 1;
  } catch (...) {
    return 4;
  }
}

// Writes the container name as a first line, when there is one, then one label line per DN line.
// With name db and two DNs the result is db, label, label, separated by newlines. An expired
// credential returns 18 with out already emptied.
unsigned mapDNsToLabels(VEXAEnvElement* element, const NTXASNCBuffer* dnText, NTXASNBuffer& out) {
  if (!dnText) return 10;
  out.clear();
  if (isVEXACredExpired(element->credential) != 0) return 18;
  NTXVEXACConManager::Handle h = nullptr;
  getVEXACredContainerHandle(element->credential, &h);
  const char* name = NTXVEXACConManager::getCredContName(h);
  if (name && *name) {
    out.append(name);
    out.append(static_cast<unsigned char>('\n'));
  }
  VEXAKeyRecordList* records = nullptr;
  // A container without its list would have a null list walked below.
  if (NTXVEXACConManager::getCredContDBMgrPtr(h, &records) != 0 || !records) return 10;
  const unsigned char* p = dnText->data();
  const unsigned n = dnText->length();
  unsigned i = 0;
  unsigned status = 0;
  while (i <= n && status == 0) {
    unsigned end = i;
    while (end < n && p[end] != '\n') ++end;
    const unsigned len = end - i;
    bool matched = false;
    for (VEXAKeyRecord* r : records->set) {
      // The stored length counts the closing NUL, so one is taken off for the comparison, and
      // likewise for the label before it is appended.
      const unsigned sl = r->subjectName.getLength() ? r->subjectName.getLength() - 1 : 0;
      if (sl >= len && std::memcmp(r->subjectName.getValue(), p + i, len) == 0) {
        const unsigned ll = r->label.getLength() ? r->label.getLength() - 1 : 0;
        out.append(r->label.getValue(), ll);
        matched = true;
        break;
      }
    }
    // One unknown DN ends the loop with 10; the lines written so far remain in out, so callers
    // must check the status before using it.
    if (!matched) status = 10;
    if (end < n) out.append(static_cast<unsigned char>('\n'));
    else break;
    i = end + 1;
    // For a text of 5 bytes ending in a newline, i is now 5 and the loop condition would still
    // allow a pass over an empty DN.
    if (i == n) break;  // a text that ends with a newline
  }
  return status;
}
