// The token plug-in's object mapping over a module whose objects come from the input
// (kitp11fake_module.cpp): certificates, RSA and EC keys with either form of EC point,
// pairs and requests.  Every listing, iterator and look-up must end normally or with a
// kit exception.  KITP11MAP_SHOW in the environment prints what an input made.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/pkcs11/src/pkcs11global.h"
#include "kit/pkcs11/src/slotmanager.h"

// Each run loads the token's objects from the input, connects the plug-in to the fake module and
// puts one slot through its listings, label look-ups and iterators. Each of these steps has its
// own guard, so a kit exception ends that step and the next still runs on the same slot. No answer
// streams are set here, so the module's information calls give their fixed answers.
extern "C" void kitp11fake_objects(const unsigned char* p, size_t n);

namespace {

struct Label : NTXASNUTF8String {
  explicit Label(const char* s) { set_value_C(s); }
};

// Catches only NTXException; any other exception passes through and ends the run as a failure.
template <class F>
void guarded(F f) {
  try {
    f();
  } catch (const NTXException& e) {
    if (getenv("KITP11MAP_SHOW")) fprintf(stderr, "%d %s\n", e.getError(), e.getMessage().c_str());
  }
}

// Takes ownership of the iterator. A kit exception leaves item null, so it stops the loop just as
// the end of the items does; the bound of 300 stops an iterator that never ends.
template <class Item>
void drain(SlotManager& slot, NTXSlotManager::Iterator* it, Item* (SlotManager::*next)(NTXSlotManager::Iterator&)) {
  std::unique_ptr<NTXSlotManager::Iterator> owned(it);
  for (int i = 0; i < 300; ++i) {
    std::unique_ptr<Item> item;
    guarded([&] { item.reset((slot.*next)(*owned)); });
    if (!item) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Must come before the connection; it also drops the objects of the previous input.
  kitp11fake_objects(data, size);
  guarded([] {
    NTXPKCS11ConnectInfo info;
    info.setDLLName(NTXConstString(KITP11FAKE_MODULE));
    std::unique_ptr<NTXPKCS11Manager> manager(
        static_cast<NTXPKCS11Manager*>(PKCS11Global::libraryFunction(&info)));
    // Declared after manager, so it is destroyed first.
    std::unique_ptr<SlotManager> slot(static_cast<SlotManager*>(manager->getSlotManager(1, 1)));
    const Label any("fuzz");
    guarded([&] { delete slot->getItems(NTXSlotManager::KEY_INDEX_ALL, any); });
    guarded([&] { delete slot->getItems(NTXSlotManager::CERT_INDEX_ALL, any, 0); });
    guarded([&] { delete slot->getItems(NTXSlotManager::CERT_INDEX_ALL, any, 1); });
    // The three containers live together here; if one listing throws, those after it are skipped.
    guarded([&] {
      std::unique_ptr<NTXKeyCertItemContainer> pairs(slot->getItems(NTXSlotManager::KEYCERT_INDEX_ALL, any));
      std::unique_ptr<NTXKeyCertReqItemContainer> requests(slot->getItems(NTXSlotManager::KEYCERTREQ_INDEX_ALL, any));
      std::unique_ptr<NTXKeyItemContainer> keys(slot->getItems(NTXSlotManager::KEY_INDEX_ALL, any));
      if (getenv("KITP11MAP_SHOW"))
        fprintf(stderr, "pairs %u requests %u keys %u\n", unsigned(pairs->size()), unsigned(requests->size()),
                unsigned(keys->size()));
    });
    // Under its own guard, so requests are listed even when the pairs above threw.
    guarded([&] { delete slot->getItems(NTXSlotManager::KEYCERTREQ_INDEX_ALL, any); });
    guarded([&] { delete slot->getItem(NTXSlotManager::KEY_INDEX_LABEL, any); });
    guarded([&] { delete slot->getItem(NTXSlotManager::CERT_INDEX_LABEL, any); });
    guarded([&] { delete slot->getItem(NTXSlotManager::KEYCERT_INDEX_LABEL, any); });
    guarded([&] { drain(*slot, slot->getKeyIterator(), &SlotManager::getNextKeyItem); });
    guarded([&] { drain(*slot, slot->getCertIterator(), &SlotManager::getNextCertItem); });
    guarded([&] { drain(*slot, slot->getKeyCertIterator(), &SlotManager::getNextKeyCertItem); });
    guarded([&] { drain(*slot, slot->getKeyCertReqIterator(), &SlotManager::getNextKeyCertReqItem); });
  });
  return 0;
}
