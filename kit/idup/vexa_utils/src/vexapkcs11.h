// VEXAPKCS11Manager: the object behind an opened-token handle: the module bound
// through the kit, the logged-in slot whose token carries the label, and every
// key-and-certificate item of that token, read once.
#pragma once

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

class NTXPKCS11Manager;
class NTXSlotManager;
class NTXKeyCertItemContainer;

class VEXAPKCS11Manager {
 public:
  // Throws 50 (no slots) or 51 (no token with the label) as unsigned values, and the
  // kit's exceptions unchanged; releases what it made on the way out.
  VEXAPKCS11Manager(const char* module, const char* label, const NTXBuffer& password);
  // Items, slot manager, PKCS#11 manager, then the module string; no log-out.
  ~VEXAPKCS11Manager();
  VEXAPKCS11Manager(const VEXAPKCS11Manager&) = delete;
  VEXAPKCS11Manager& operator=(const VEXAPKCS11Manager&) = delete;

  NTXString module;
  NTXPKCS11Manager* pkcs11Manager;
  NTXSlotManager* slotManager;
  NTXKeyCertItemContainer* items;
  int slotCount;
};
