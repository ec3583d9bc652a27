// The values of a decrypted private key checked as a key, with no crypto provider: an
// RSA modulus that is the product of its primes, an EC public point (uncompressed) on
// its named curve.  PBES1 has no integrity check: a damaged ciphertext can decrypt to a
// structure that reads whole but is no key.
#pragma once

class NTXASNRSAPrivateKey;
class NTXASNECPrivateKey;
class NTXASNObjectID;

namespace ntxkry {

// False when the modulus is not prime1 * prime2 (a key without its primes passes).
bool rsaValuesConsistent(const NTXASNRSAPrivateKey& key);
// False when the key's uncompressed public point is not on the named curve (P-256,
// P-384 or P-521).  A key without a public point, a compressed point or another curve
// passes: there is nothing here to compare with.
bool ecPointOnCurve(const NTXASNECPrivateKey& key, const NTXASNObjectID& curve);

}  // namespace ntxkry
