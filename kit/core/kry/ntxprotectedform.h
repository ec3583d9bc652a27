// The protected form of secret bytes shared by the password holder and the memory
// encryptor: the bytes as the private key of a PrivateKeyInfo (version 1,
// rsaEncryption without parameters, attributes absent), written as a PKCS#8
// EncryptedPrivateKeyInfo under PKCS#12 three-key triple-DES with the given key as the
// password, through the default provider.  Clear copies on the way are zeroed.
#pragma once

#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/runtime/ntxbuffer.h"

namespace ntxprotect {

void seal(const NTXBuffer& clear, const NTXBuffer& key, NTXASNEncryptedPrivateKeyInfo& out);
// The clear bytes, in a sensitive buffer.
NTXBuffer open(const NTXASNEncryptedPrivateKeyInfo& sealed, const NTXBuffer& key);

}  // namespace ntxprotect
