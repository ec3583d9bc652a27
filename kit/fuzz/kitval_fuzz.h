// The fixed world of the validation fuzz targets: a trusted root, its intermediate
// and their CRLs (kitval_material.inc) in memory sources, a native and a PKIX
// validator over them from the path validation plug-in, and the validation clock at
// 2030-01-01, inside every date of the material.
#pragma once

#include <memory>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit/core/val/ntxvalclock.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmethod.h"

namespace kitvalfuzz {
#include "kitval_material.inc"

template <class T, unsigned long N>
T* decode(const unsigned char (&bytes)[N]) {
  T* object = new T;
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(bytes, N), *object);
  return object;
}

inline long fixedNow() { return 1893456000L; }  // 2030-01-01 00:00:00 UTC

struct World {
  World() {
    ntxval_setTimeSource(&fixedNow);
    NTXASNCertificateContainer* roots = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
    roots->push_back(decode<NTXASNx509Certificate>(kValRoot));
    NTXASNCertificateContainer* cas = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
    cas->push_back(decode<NTXASNx509Certificate>(kValInt));
    NTXASNCRLContainer* crls = new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
    crls->push_back(decode<NTXASNCertificateList>(kValIntCrl));
    crls->push_back(decode<NTXASNCertificateList>(kValRootCrl));
    trust.reset(new NTXMemoryDataSource(roots, nullptr));
    certs.reset(new NTXMemoryDataSource(cas, nullptr));
    crlSource.reset(new NTXMemoryDataSource(nullptr, crls));
    NTXDataSourceSet t, c, r;
    t.insert(trust.get());
    c.insert(certs.get());
    r.insert(crlSource.get());
    NTXVALMethod::X509 x509(&t, &c, &r, nullptr);
    NTXVALMethod::PKIX pkix(&t, &c, &r, nullptr);
    native.reset(NTXValidator::create(x509));
    rfc.reset(NTXValidator::create(pkix));
    issuer.reset(decode<NTXASNx509Certificate>(kValInt));
  }
  std::unique_ptr<NTXDataSource> trust, certs, crlSource;
  std::unique_ptr<NTXValidator> native, rfc;
  std::unique_ptr<NTXASNx509Certificate> issuer;
};

inline World& world() {
  static World* w = new World;
  return *w;
}

// A validation code, or an ASN.1 or crypto layer code passed through.
inline bool isResultCode(int rc) { return rc == 0 || (rc >= 575001 && rc <= 575071) || rc >= 0x04E80000 || (rc >= 572001 && rc <= 572022); }
}  // namespace kitvalfuzz
