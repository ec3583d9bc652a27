// Certificate paths made by the openssl command once per test program: a root, an
// intermediate and leaves of every kind the validators judge (good, expired, not yet
// valid, revoked, an unknown critical extension, clientAuth only), a second root with
// a leaf, a pathlen:0 intermediate with a sub-CA and a leaf, a name-constrained
// intermediate with leaves inside and outside, a CA without keyCertSign with a leaf,
// and a root nobody trusts with a leaf.  CRLs of the intermediate (current, expired,
// not yet valid, signed by another key, three that each cover only some reasons) and
// of the root; an OCSP-signing responder of the intermediate, a leaf whose access
// information names only a CA issuer and one that names two responders, the first
// where nothing listens.  Distribution points and OCSP locations name loopback ports
// chosen here, for the peers a test starts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit_openssl.h"

class ValPki {
 public:
  static ValPki& get();
  bool ok() const { return d_ok; }
  const KitTempDir& dir() const { return d_dir; }
  std::string file(const std::string& name) const { return kitReadFile(d_dir.file(name)); }
  std::string path(const std::string& name) const { return d_dir.file(name); }
  std::string sh(const std::string& cmd) const { return kitSh(d_dir, cmd); }

  // The DER of "<name>.der" / "<name>.crl" decoded into a new object.
  std::unique_ptr<NTXASNx509Certificate> cert(const std::string& name) const;
  std::unique_ptr<NTXASNCertificateList> crl(const std::string& name) const;
  // A new owning container of the named certificates (CRLs).
  NTXASNCertificateContainer* certs(const std::vector<std::string>& names) const;
  NTXASNCRLContainer* crls(const std::vector<std::string>& names) const;
  // A memory source over those certificates and CRLs.
  NTXMemoryDataSource* source(const std::vector<std::string>& certNames,
                              const std::vector<std::string>& crlNames = {}) const;

  int httpPort = 0;      // CRL distribution points: http://127.0.0.1:httpPort/<ca>.crl
  int ocspPort = 0;      // OCSP location of the intermediate's leaves
  int ocspRootPort = 0;  // OCSP location of the intermediates

  // The intermediates that the chains need: "int", "pl0", "sub", "nc", "nosign".
  static std::vector<std::string> intermediates() { return {"int", "pl0", "sub", "nc", "nosign"}; }

 private:
  ValPki();
  KitTempDir d_dir;
  bool d_ok = false;
};
