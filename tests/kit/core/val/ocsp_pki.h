// OCSP material made by the openssl command once per test program: a CA with an
// "openssl ca" index holding a good and a revoked (keyCompromise) certificate, an
// unknown certificate the index never saw, a delegated OCSPSigning responder, signer
// certificates with other extended key usages, and requests and responses made by
// "openssl ocsp" from them.  File names are relative to dir().
#pragma once

#include <string>

#include "kit_openssl.h"

class OcspPki {
 public:
  // The shared material (made on first use).
  static OcspPki& get();
  const KitTempDir& dir() const { return d_dir; }
  std::string file(const std::string& name) const { return kitReadFile(d_dir.file(name)); }
  // Runs openssl in the folder; its output.
  std::string sh(const std::string& cmd) const { return kitSh(d_dir, cmd); }
  bool ok() const { return d_ok; }

 private:
  OcspPki();
  KitTempDir d_dir;
  bool d_ok = false;
};
