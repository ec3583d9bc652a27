// NTXSlotManager and its iterator base.
#include "kit/core/keystore/ntxslotmanager.h"

// Defines the interface's virtual destructors, through which plug-in objects are deleted by base
// pointer, and default kind checks that match one exact class name, which derived classes can
// override.
NTXSlotManager::Iterator::~Iterator() {}
NTXString NTXSlotManager::Iterator::getClassName() { return "NTXSlotManager::Iterator"; }
NTXString NTXSlotManager::Iterator::getInstanceName() const { return getClassName(); }
bool NTXSlotManager::Iterator::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

NTXSlotManager::~NTXSlotManager() {}
NTXString NTXSlotManager::getClassName() { return "NTXSlotManager"; }
NTXString NTXSlotManager::getInstanceName() const { return getClassName(); }
bool NTXSlotManager::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }
