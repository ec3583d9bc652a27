// PKCS#11 token credentials.
#define VEXA_SOURCE "vexa_idup/src/iduppkcs11"
#include <memory>
#include <new>

#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/idup/vexa_gssenv/src/vexaccon.h"
#include "kit/idup/vexa_idup/src/vexaexport.h"
#include "kit/idup/vexa_utils/src/vexapkcs11.h"

namespace {
constexpr int kInvalidPin = 577014;
constexpr int kLibraryNotLoaded = 577003;
constexpr int kTokenNotPresent = 577008;
}  // namespace

extern "C" OM_uint32 ntxvexa_open_pkcs11token(gss_buffer_t module, gss_buffer_t label, gss_buffer_t password,
                                              ntxvexa_token_t* token) {
  VEXA_SENTRY("ntxvexa_open_pkcs11token()");
  if (!module || !module->value || !label || !label->value || !password || !token) return 10;
  *token = nullptr;
  NTXBuffer pin;
  if (password->value && password->length)
    pin.assign(static_cast<OM_uint32>(password->length), static_cast<const unsigned char*>(password->value));
  // The copy of the password is wiped when it goes.
  pin.setSensitiveData();
  try {
    VEXAPKCS11Manager* m = new VEXAPKCS11Manager(static_cast<const char*>(module->value),
                                                 static_cast<const char*>(label->value), pin);
    *token = reinterpret_cast<ntxvexa_token_t>(m);
    return 0;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    switch (e.getError()) {
      case kInvalidPin: return 52;
      case kLibraryNotLoaded: return 53;
      case kTokenNotPresent: return 50;
      default: return 4;
    }
  } catch (unsigned v) {
    return v;
  } catch (const std::bad_alloc&) {
    return 1;
  } catch (...) {
    return 37;
  }
}

extern "C" OM_uint32 ntxvexa_close_pkcs11token(ntxvexa_token_t token) {
  VEXA_SENTRY("ntxvexa_close_pkcs11token()");
  if (!token) return 10;
  delete reinterpret_cast<VEXAPKCS11Manager*>(token);
  return 0;
}

extern "C" OM_uint32 ntxvexa_add_pkcs11token_to_creds(gss_buffer_t cc, ntxvexa_token_t token) {
  VEXA_SENTRY("ntxvexa_add_pkcs11token_to_creds()");
  // The handle is a buffer holding one pointer; a shorter one is never read.
  if (!cc || !cc->value || cc->length < sizeof(void*) || !token) return 10;
  VEXAPKCS11Manager* m = reinterpret_cast<VEXAPKCS11Manager*>(token);
  NTXVEXACConManager::Handle h = *static_cast<void**>(cc->value);
  if (!NTXVEXACConManager::handleIsValid(h)) return 10;
  try {
    std::unique_ptr<VEXAKeyRecordList> list(new VEXAKeyRecordList(1));
    if (m->items)
      for (uint64_t i = 0; i < m->items->size(); ++i)
        if (const NTXKeyCertItem* item = (*m->items)[i]) list->set.push_back(new VEXAKeyRecord(*item));
    NTXVEXACConManager::addPKCS11KeyRecList(list.release(), h);
    return 0;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    VEXA_MSG("Nutex exception thrown while add pkcs11 certkeyItems.");
    return 4;
  } catch (const std::bad_alloc&) {
    return 1;
  } catch (unsigned v) {
    return v;
  } catch (...) {
    return 37;
  }
}
