// Crypto API key objects made from token objects, and the components of keys the crypto API
// made, as the minimal big-endian bytes the token stores.
#ifndef CRYPTO_BINDING_PKCS11_KEYS_H
#define CRYPTO_BINDING_PKCS11_KEYS_H

#include "crypto-binding/pkcs11/token.h"

namespace tok {

// The operation's key objects from a key object (by its class and key type); false when an
// attribute is missing or the crypto API refuses the values.  RSA: rsa and pkey; DSA: dsa and
// pkey; DH: dh; EC: ec and pkey.
bool keyFromObject(crxContext c, TokenObject* o, Operation& op);
void freeKeys(crxContext c, Operation& op);

// Unsigned big-endian bytes of a number (none for zero).
Bytes bnBytes(crxContext c, const BIGNUM* bn);

// The eight RSA private components (n, e, d, p, q, dp, dq, qinv).
bool rsaComponents(crxContext c, RSA* rsa, Bytes out[8]);
// p, q, g, y, x of a DSA key with its private value.
bool dsaComponents(crxContext c, DSA* dsa, Bytes out[5]);
// What a Diffie-Hellman key may carry besides p, g and its value: the subgroup order of the
// X9.42 form and the private value's length in bits (0: none).
struct DhExtra {
  Bytes q;
  CK_ULONG privateBits = 0;
};
// The private value of a Diffie-Hellman key (through its PKCS#8 form), and its extras.
bool dhPrivate(crxContext c, DH* dh, Bytes* x, Bytes* p, Bytes* g, DhExtra* extra = nullptr);
// A Diffie-Hellman key from its parameters (and private value with its extras, when given).
DH* dhFromValues(crxContext c, const Bytes& p, const Bytes& g, const Bytes* x, const DhExtra* extra = nullptr);

// The DER ECParameters of a group and the group of DER ECParameters.
bool ecParams(crxContext c, const EC_GROUP* g, Bytes* out);
EC_GROUP* ecGroup(crxContext c, const Bytes& params);
// The bytes of the group order.
int ecOrderBytes(crxContext c, const EC_GROUP* g);
// An EC key holding the point given as raw octets or as a DER OCTET STRING of them.
EC_KEY* ecKeyWithPoint(crxContext c, const EC_GROUP* g, const Bytes& point);
// The uncompressed point of a key.
bool ecPointOf(crxContext c, EC_KEY* k, Bytes* out);

// A PKCS#8 PrivateKeyInfo in DER of an EVP_PKEY, and back.
bool pkcs8Of(crxContext c, EVP_PKEY* pkey, Bytes* der);
EVP_PKEY* pkeyOfPkcs8(crxContext c, const Bytes& der);

}  // namespace tok

#endif
