// The values of a decrypted private key checked as a key, with no crypto provider: the
// RSA values consistent with each other, an EC public point (uncompressed) on
// its named curve.  PBES1 has no integrity check: a damaged ciphertext can decrypt to a
// structure that reads whole but is no key.
#pragma once

class NTXASNRSAPrivateKey;
class NTXASNECPrivateKey;
class NTXASNObjectID;
class NTXASNPrivateKeyInfo;

namespace ntxkry {

// False unless the values make one key: n = p*q with p, q > 1, e odd and > 1,
// d*e = 1 modulo lcm(p-1, q-1), dP = d mod (p-1), dQ = d mod (q-1), qInv*q = 1 mod p
// with qInv < p, dP < p, dQ < q, every value below n, n of at most 16384 bits; any
// value negative fails.  A key that keeps no primes (p, q, dP, dQ and qInv all zero)
// needs n odd, e odd with 1 < e < n, 0 < d < n, and a fixed value raised to d and then
// to e modulo n to come back.  The primes are not tested for primality.
bool rsaValuesConsistent(const NTXASNRSAPrivateKey& key);
// False when the key's uncompressed public point is not on the named curve (P-256,
// P-384 or P-521).  A key without a public point, a compressed point or another curve
// passes: there is nothing here to compare with.
bool ecPointOnCurve(const NTXASNECPrivateKey& key, const NTXASNObjectID& curve);
// The inner key of a PrivateKeyInfo read whole and checked as above; throws
// NTXASNException when it does not read or its values are no key.  Other algorithms pass.
void checkPrivateKeyInfo(const NTXASNPrivateKeyInfo& info);

}  // namespace ntxkry
