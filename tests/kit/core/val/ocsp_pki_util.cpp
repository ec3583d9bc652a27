/*
 * Runs a fixed chain of openssl commands while the one shared object is being built: configuration
 * and CA first, then certificates issued through the CA's index, then the revocation, then
 * certificates made outside the index. Later steps read files left by earlier ones, so the order
 * matters. Most commands drop their error output; what reaches callers is ok(), which the test
 * fixtures assert before each test.
 */
#include "ocsp_pki.h"

namespace {
// The last four sections are extension profiles, chosen by name through -extensions when a
// certificate is issued. Paths are relative, so the commands must run inside the folder.
const char kCaConf[] =
    "[ca]\ndefault_ca = ocspca\n[ocspca]\ndir = .\ndatabase = db/index.txt\nnew_certs_dir = db/new\n"
    "serial = db/serial\ncertificate = ca.pem\nprivate_key = ca.key\ndefault_md = sha256\ndefault_days = 365\n"
    "policy = anything\nunique_subject = no\ncopy_extensions = copy\nemail_in_dn = no\n"
    "[anything]\ncommonName = supplied\norganizationName = optional\n"
    "[leaf]\nbasicConstraints = CA:FALSE\n"
    "[responder]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = OCSPSigning\n"
    "[anyeku]\nextendedKeyUsage = anyExtendedKeyUsage\n"
    "[serveronly]\nextendedKeyUsage = serverAuth\n"
    "[ekulater]\nextendedKeyUsage = serverAuth, clientAuth, OCSPSigning\n";
}  // namespace

// The function-local static is built on the first call only, so all tests of one program share the
// slow key generation.
OcspPki& OcspPki::get() {
  static OcspPki pki;
  return pki;
}

OcspPki::OcspPki() {
  kitWriteFile(d_dir.file("ca.cnf"), kCaConf);
  // The CA, and certificates issued through its index.
  sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj '/O=Kit OCSP/CN=OCSP Test CA' "
     "-days 3650 -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' "
     "2>/dev/null && mkdir -p db/new && : > db/index.txt && echo 1001 > db/serial");
  // The name serves as both common name and file stem: "good" gives good.key, good.csr, good.pem
  // and good.der. ext must be a section of ca.cnf.
  auto issue = [this](const std::string& name, const std::string& ext) {
    sh("openssl req -new -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name + ".csr -subj '/CN=" + name +
       "' 2>/dev/null && openssl ca -batch -config ca.cnf -extensions " + ext + " -in " + name + ".csr -out " + name +
       ".pem 2>/dev/null && openssl x509 -in " + name + ".pem -outform DER -out " + name + ".der");
  };
  issue("good", "leaf");
  issue("revoked", "leaf");
  issue("responder", "responder");
  issue("anyeku", "anyeku");
  issue("serveronly", "serveronly");
  issue("ekulater", "ekulater");
  // Has to follow the issuing of "revoked", because it changes the row which that step added to
  // the index.
  sh("openssl ca -config ca.cnf -revoke revoked.pem -crl_reason keyCompromise 2>/dev/null");
  // Not in the index: the responder answers unknown.
  sh("openssl req -new -newkey rsa:2048 -nodes -keyout unknown.key -out unknown.csr -subj '/CN=unknown' 2>/dev/null "
     "&& openssl x509 -req -in unknown.csr -CA ca.pem -CAkey ca.key -set_serial 0x7777 -days 30 -out unknown.pem "
     "2>/dev/null && openssl x509 -in unknown.pem -outform DER -out unknown.der");
  // Self-signed certificates without extensions and with an extended key usage that is no SEQUENCE.
  sh("openssl req -new -newkey rsa:2048 -nodes -keyout noext.key -out noext.csr -subj '/CN=noext' 2>/dev/null "
     "&& openssl x509 -req -in noext.csr -signkey noext.key -days 30 -out noext.pem 2>/dev/null");
  sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout badeku.key -out badeku.pem -subj '/CN=badeku' -days 30 "
     "-addext '2.5.29.37=DER:04:01:00' 2>/dev/null");
  for (const char* n : {"ca", "noext", "badeku"})
    sh(std::string("openssl x509 -in ") + n + ".pem -outform DER -out " + n + ".der");
  // Samples three files: the CA, one certificate from the index and one made outside it. A failure
  // of another certificate shows up only in the test that reads it.
  d_ok = !file("ca.der").empty() && !file("good.der").empty() && !file("unknown.der").empty();
}
