// VEXAPKCS11Manager.
#include "kit/idup/vexa_utils/src/vexapkcs11.h"

#include <cstring>
#include <vector>

#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"

VEXAPKCS11Manager::VEXAPKCS11Manager(const char* moduleName, const char* label, const NTXBuffer& password)
    : module(moduleName), pkcs11Manager(nullptr), slotManager(nullptr), items(nullptr), slotCount(0) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, VEXA_TRACE_COMPONENT, "VEXAPKCS11Manager::VEXAPKCS11Manager()");
  try {
    pkcs11Manager = NTXPKCS11Manager::connectPKCS11(module);
    slotCount = static_cast<int>(pkcs11Manager->getSlotCount());
    if (slotCount == 0) throw 50u;
    std::vector<unsigned long> ids;
    pkcs11Manager->getSlotIds(ids);
    for (unsigned long id : ids) {
      NTXSlotManager* s = pkcs11Manager->getSlotManager(id, 0);
      if (!s) continue;  // its label would be read through a null manager
      if (std::strcmp(s->getLabel().c_str(), label) == 0) {
        slotManager = s;
        break;
      }
      delete s;
    }
    if (!slotManager) throw 51u;
    slotManager->login(password);
    NTXASNNull none(NTXASN_ORDINARY);
    items = slotManager->getItems(NTXSlotManager::KEYCERT_INDEX_ALL, none);
  } catch (...) {
    delete items;
    delete slotManager;
    delete pkcs11Manager;
    throw;
  }
}

VEXAPKCS11Manager::~VEXAPKCS11Manager() {
  delete items;
  delete slotManager;
  delete pkcs11Manager;
}
