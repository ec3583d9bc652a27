// PKCS#11 tokens as key databases: the labels of a module's tokens, the password
// question, a token opened as an entry of type 2 and its password changed.  The work
// goes through the core's token interfaces; one manager per module file is kept for
// the life of the process (guarded by a lock of its own).
//
// Return codes: 66 a null argument; 137 no present token with the label; 151 no token
// in any slot; 139 a password change on a token without a password; 16 a PIN the
// token refused; 142 a token function failed; 140 the plug-in or the module cannot be
// loaded or another token failure; 79 exhausted memory.
#pragma once

#include "kit/keymgmt/ntxkmdat.h"

class NTXSlotManager;
class NTXSlotDataStore;

int KMPKCS11_GetCryptoTokenLabelList(const char* moduleName, NTXKM_LabelList** labels);
int KMPKCS11_IsPasswordRequiredCryptoToken(const char* moduleName, const char* tokenLabel, bool* required);
// A wrong PIN adds no entry and keeps no PIN.
int KMPKCS11_OpenCryptoToken(const char* moduleName, const char* tokenLabel, const char* password, int* handle);
int KMPKCS11_ChangeCryptoTokenPassword(const char* moduleName, const char* tokenLabel, const char* oldPassword,
                                       const char* newPassword);
// Drops every loaded module manager.
void KMPKCS11_CleanAll();
// The slot manager of the present token with the label (the caller's): 0, 66, 137, or
// a mapped failure.
int KMPKCS11_GetSlotManager(const char* moduleName, const char* tokenLabel, NTXSlotManager** out);
// A new store over the slot manager: 0, or 66.
int GetSlotDataStore(NTXSlotManager* slotManager, NTXSlotDataStore** out);
// The number of module managers held (for the tests).
int KMPKCS11_ModuleCount();
