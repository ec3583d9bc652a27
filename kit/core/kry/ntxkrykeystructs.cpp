// The key structures.
#include "kit/core/kry/ntxkrykeystructs.h"

NTXASNRSAPrivateKey::NTXASNRSAPrivateKey(NTXASNSecurityType security)
    : NTXASNSequence(security), version(security), modulus(security), publicExponent(security),
      privateExponent(security), prime1(security), prime2(security), exponent1(security), exponent2(security),
      coefficient(security) {
  for (NTXASNObject* m : {&version, &modulus, &publicExponent, &privateExponent, &prime1, &prime2, &exponent1,
                          &exponent2, &coefficient})
    register_child(m);
}
NTXASNRSAPrivateKey::~NTXASNRSAPrivateKey() {}

NTXASNRSAPublicKey::NTXASNRSAPublicKey(NTXASNSecurityType security)
    : NTXASNSequence(security), modulus(security), publicExponent(security) {
  register_child(&modulus);
  register_child(&publicExponent);
}
NTXASNRSAPublicKey::~NTXASNRSAPublicKey() {}

NTXASNDssParms::NTXASNDssParms(NTXASNSecurityType security)
    : NTXASNSequence(security), p(security), q(security), g(security) {
  register_child(&p);
  register_child(&q);
  register_child(&g);
}
NTXASNDssParms::~NTXASNDssParms() {}

NTXASNECParameters::NTXASNECParameters(NTXASNSecurityType security)
    : NTXASNChoice(security), namedCurve(security), implicitlyCA(security), specifiedCurve(security) {
  register_child(&namedCurve);
  register_child(&implicitlyCA);
  register_child(&specifiedCurve);
}
NTXASNECParameters::~NTXASNECParameters() {}

NTXASNECPrivateKey::NTXASNECPrivateKey(NTXASNSecurityType security)
    : NTXASNSequence(security), version(security), privateKey(security), parameters(security),
      publicKey(security) {
  version.set_value(1L);
  parameters.set_optional(true);
  publicKey.set_optional(true);
  register_child(&version);
  register_child(&privateKey);
  register_child(&parameters);
  register_child(&publicKey);
  // Registration marks members of a sensitive object sensitive; the curve and the
  // public key stay ordinary.
  parameters.inner.set_secure(NTXASN_ORDINARY);
  publicKey.inner.set_secure(NTXASN_ORDINARY);
}
NTXASNECPrivateKey::~NTXASNECPrivateKey() {}
