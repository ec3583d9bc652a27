// The ASN.1 structures inside RSA, DSA and EC keys: PKCS#1 RSAPrivateKey and
// RSAPublicKey, the DSA domain parameters, the EC domain parameters and the
// ECPrivateKey of SEC 1 / RFC 5915.  They only declare their members (public, named
// after the standards' fields, registered in encoding order); the engine does the
// rest.  Objects holding private key material are made sensitive by their users.
#pragma once

#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/asn1/ntxasntagged.h"

// PKCS#1 RSAPrivateKey (no otherPrimeInfos); every member takes the object's
// security type and starts without a value.
class NTXASNRSAPrivateKey : public NTXASNSequence {
 public:
  explicit NTXASNRSAPrivateKey(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNRSAPrivateKey() override;
  NTXASNInteger version;
  NTXASNInteger modulus;
  NTXASNInteger publicExponent;
  NTXASNInteger privateExponent;
  NTXASNInteger prime1;
  NTXASNInteger prime2;
  NTXASNInteger exponent1;
  NTXASNInteger exponent2;
  NTXASNInteger coefficient;
};

// PKCS#1 RSAPublicKey.
class NTXASNRSAPublicKey : public NTXASNSequence {
 public:
  explicit NTXASNRSAPublicKey(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNRSAPublicKey() override;
  NTXASNInteger modulus;
  NTXASNInteger publicExponent;
};

// Dss-Parms: p, q, g.
class NTXASNDssParms : public NTXASNSequence {
 public:
  explicit NTXASNDssParms(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNDssParms() override;
  NTXASNInteger p;
  NTXASNInteger q;
  NTXASNInteger g;
};

// ECParameters: CHOICE { namedCurve OID, implicitlyCA NULL, specifiedCurve }, the
// explicit curve kept as its undecoded element.
class NTXASNECParameters : public NTXASNChoice {
 public:
  enum Alternative { NAMED_CURVE = 0, IMPLICITLY_CA = 1, SPECIFIED_CURVE = 2 };
  explicit NTXASNECParameters(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNECParameters() override;
  NTXASNObjectID namedCurve;
  NTXASNNull implicitlyCA;
  NTXASNAny specifiedCurve;
};

// ECPrivateKey: version (1 from the start), privateKey, [0] parameters and [1]
// publicKey, both OPTIONAL.  The curve parameters and the public key are never
// sensitive, whatever the object is.
class NTXASNECPrivateKey : public NTXASNSequence {
 public:
  explicit NTXASNECPrivateKey(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNECPrivateKey() override;
  NTXASNInteger version;
  NTXASNOctetString privateKey;
  NTXASNExplicit<NTXASNECParameters, 2, 0> parameters;
  NTXASNExplicit<NTXASNBitString, 2, 1> publicKey;
};
