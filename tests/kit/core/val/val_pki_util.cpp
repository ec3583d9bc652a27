/*
 * Builds one throwaway PKI with the openssl command and hands out its certificates and CRLs as
 * freshly decoded objects. The constructor composes a configuration and a shell script, writes
 * both to the temporary directory and runs the script once. Order in the script matters: a
 * signer's files come before what it signs, the revocation before the CRLs, and the PEM files
 * before their DER copies. Afterwards cert() and crl() read the DER files, certs() and crls()
 * gather them in owning containers, and source() joins two such containers into a memory source.
 */
#include "val_pki.h"

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "core/http/http_server_util.h"

namespace {
// Gives the openssl ca section of one CA: for "int" the database is ./int/index.txt, the
// certificate int.pem and the key int.key. The paths are relative, so openssl must run inside the
// temporary directory. With copy_extensions = none, the extensions come from the section named on
// the command line and not from the request.
std::string caSection(const std::string& name) {
  return "[" + name + "]\ndir = ./" + name + "\ndatabase = $dir/index.txt\nnew_certs_dir = $dir/new\n"
         "serial = $dir/serial\ncrlnumber = $dir/crlnumber\ncertificate = " + name + ".pem\nprivate_key = " + name +
         ".key\ndefault_md = sha256\ndefault_days = 365\ndefault_crl_days = 7\npolicy = anything\n"
         "unique_subject = no\ncopy_extensions = none\nemail_in_dn = no\n";
}
}  // namespace

// The local static is built on the first call, even when threads race for it, so the first test to
// ask pays for making the keys. All later tests of the program share the same directory and
// whatever files earlier tests left in it.
ValPki& ValPki::get() {
  static ValPki pki;
  return pki;
}

ValPki::ValPki() {
  // The ports are drawn before the configuration is composed because they become part of the
  // signed certificates. Nothing is started here: a test has to run its peer on exactly these
  // numbers.
  httpPort = freeLoopbackPort();
  ocspPort = freeLoopbackPort();
  ocspRootPort = freeLoopbackPort();
  const int closed = freeLoopbackPort();  // nothing listens there
  const std::string http = "http://127.0.0.1:" + std::to_string(httpPort);
  // The roots are made by openssl req with this same file, hence the [req] section. Their subjects
  // come from -subj, so [dn] can stay empty.
  std::string cnf = "[ca]\ndefault_ca = root\n[req]\ndistinguished_name = dn\n[dn]\n";
  for (const char* ca : {"root", "int", "other", "pl0", "sub", "nc", "nosign", "stray"}) cnf += caSection(ca);
  // CRL extensions: an issuing distribution point that covers only some reasons.
  cnf += "[somereasons]\nissuingDistributionPoint = critical, @somereasons_idp\n"
         "[somereasons_idp]\nonlysomereasons = keyCompromise, CACompromise\n"
         "[otherreasons]\nissuingDistributionPoint = critical, @otherreasons_idp\n"
         "[otherreasons_idp]\nonlysomereasons = affiliationChanged, superseded, cessationOfOperation, "
         "certificateHold, privilegeWithdrawn, AACompromise\n"
         "[fewreasons]\nissuingDistributionPoint = critical, @fewreasons_idp\n"
         "[fewreasons_idp]\nonlysomereasons = CACompromise, affiliationChanged\n";
  // Sections whose names begin with v3 are for CAs, and issue() relies on that prefix to choose
  // the key type. "anything" is the policy that every CA section names; it asks for a common name
  // and leaves the organization optional. [plainleaf] carries no revocation locations, while
  // [leaf] names both the HTTP and the OCSP port. [twoocspleaf] lists the closed port first, so a
  // client must go on to the second location to get an answer.
  cnf += "[anything]\ncommonName = supplied\norganizationName = optional\n"
         "[v3root]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
         "subjectKeyIdentifier = hash\n"
         "[v3int]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
         "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\ncrlDistributionPoints = URI:" + http +
         "/root.crl\nauthorityInfoAccess = OCSP;URI:http://127.0.0.1:" + std::to_string(ocspRootPort) + "/\n"
         "[v3pl0]\nbasicConstraints = critical,CA:TRUE,pathlen:0\nkeyUsage = critical,keyCertSign,cRLSign\n"
         "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
         "[v3nc]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
         "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
         "nameConstraints = critical,permitted;DNS:inside.test,excluded;DNS:bad.inside.test\n"
         "[v3nosign]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,digitalSignature,cRLSign\n"
         "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
         "[leaf]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature,keyEncipherment\n"
         "extendedKeyUsage = serverAuth\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
         "crlDistributionPoints = URI:" + http + "/int.crl\nauthorityInfoAccess = OCSP;URI:http://127.0.0.1:" +
         std::to_string(ocspPort) + "/\n"
         "[plainleaf]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\nsubjectKeyIdentifier = hash\n"
         "authorityKeyIdentifier = keyid\n"
         "[clientleaf]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = clientAuth\nauthorityKeyIdentifier = keyid\n"
         "[critleaf]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n1.2.3.4 = critical,DER:05:00\n"
         "[insideleaf]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\nsubjectAltName = DNS:a.inside.test\n"
         "[outsideleaf]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\nsubjectAltName = DNS:b.outside.test\n"
         "[excludedleaf]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n"
         "subjectAltName = DNS:x.bad.inside.test\n"
         "[caissuersleaf]\nbasicConstraints = CA:FALSE\nauthorityInfoAccess = caIssuers;URI:" + http + "/int.der\n"
         "[twoocspleaf]\nbasicConstraints = CA:FALSE\nauthorityInfoAccess = OCSP;URI:http://127.0.0.1:" +
         std::to_string(closed) + "/,OCSP;URI:http://127.0.0.1:" + std::to_string(ocspPort) + "/\n"
         "[responder]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = OCSPSigning\nnoCheck = ignored\n";
  kitWriteFile(d_dir.file("ca.cnf"), cnf);
  // With set -e the first failing command ends the script, so later files are missing and the
  // check of d_ok finds out.
  std::string script = "set -e\n";
  // openssl ca needs its database, serial and CRL number files before first use. The serial start
  // depends on the length of the name: "int" gets 1030, "root" 1040 and "nosign" 1060. CAs with
  // names of equal length start alike, which is harmless because serials must be unique only
  // within one issuer.
  for (const char* ca : {"root", "int", "other", "pl0", "sub", "nc", "nosign", "stray"})
    script += std::string("mkdir -p ") + ca + "/new && : > " + ca + "/index.txt && echo 1000 > " + ca +
              "/crlnumber && echo 10" + std::to_string(std::string(ca).size()) + "0 > " + ca + "/serial\n";
  // Self-signed roots, each a certificate of its own CA section.
  auto root = [&](const std::string& name, const std::string& subject) {
    // The lambda only appends to the script. A root signs itself through req -x509, so it gets no
    // entry in its own index.txt.
    script += "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name + ".pem -subj '" +
              subject + "' -days 3650 -config ca.cnf -extensions v3root 2>/dev/null\n";
  };
  // A certificate of signer's CA: name, subject, extension section, extra ca options.
  // CAs and signers get RSA keys; leaves P-256 ones, which are quicker to make.
  auto issue = [&](const std::string& signer, const std::string& name, const std::string& subject,
                   const std::string& ext, const std::string& options = "") {
    // rfind with position 0 matches only at the start, so "v3int" counts as a CA section and
    // "leaf" does not. "responder" and "plain" use leaf sections and are picked by name.
    const bool rsa = ext.rfind("v3", 0) == 0 || name == "responder" || name == "plain";
    // Two commands: the first makes the key and the request, the second has the signer's CA issue
    // the certificate. -batch keeps openssl from asking for confirmation, which would stall the
    // script.
    script += "openssl req -new -newkey " + std::string(rsa ? "rsa:2048" : "ec -pkeyopt ec_paramgen_curve:prime256v1") +
              " -nodes -keyout " + name + ".key -out " + name + ".csr -subj '" +
              subject + "' 2>/dev/null\nopenssl ca -batch -config ca.cnf -name " + signer + " -extensions " + ext +
              " " + options + " -in " + name + ".csr -out " + name + ".pem 2>/dev/null\n";
  };
  // The calls are in signing order: each signer's key and certificate must exist before anything
  // is issued under it.
  root("root", "/O=Kit Validation/CN=Val Root");
  root("other", "/O=Kit Validation/CN=Other Root");
  root("stray", "/O=Kit Validation/CN=Stray Root");
  issue("root", "int", "/O=Kit Validation/CN=Val Int", "v3int");
  issue("root", "pl0", "/O=Kit Validation/CN=Val PL0", "v3pl0");
  // "sub" has no path limit of its own. The limit broken by "deep" is that of "pl0": the chain
  // root, pl0, sub, deep has one CA below pl0, where pathlen:0 allows none.
  issue("pl0", "sub", "/O=Kit Validation/CN=Val Sub", "v3int");
  issue("root", "nc", "/O=Kit Validation/CN=Val NC", "v3nc");
  issue("root", "nosign", "/O=Kit Validation/CN=Val NoSign", "v3nosign");
  issue("int", "good", "/CN=good.test", "leaf");
  // The validity starts a day back because the revocation is later dated an hour ago; with the
  // default start, the certificate would be revoked before it became valid. The shell evaluates
  // the date when the script runs.
  issue("int", "revoked", "/CN=revoked.test", "leaf", "-startdate \"$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)\"");
  issue("int", "expired", "/CN=expired.test", "leaf", "-startdate 20200101000000Z -enddate 20210101000000Z");
  issue("int", "notyet", "/CN=notyet.test", "leaf", "-startdate 20400101000000Z -enddate 20410101000000Z");
  issue("int", "critical", "/CN=critical.test", "critleaf");
  issue("int", "clientonly", "/CN=client.test", "clientleaf");
  issue("int", "plain", "/CN=plain.test", "plainleaf");
  issue("int", "responder", "/CN=Val Responder", "responder");
  issue("int", "caissuers", "/CN=caissuers.test", "caissuersleaf");
  issue("int", "twoocsp", "/CN=twoocsp.test", "twoocspleaf");
  issue("other", "otherleaf", "/CN=other.test", "plainleaf");
  issue("sub", "deep", "/CN=deep.test", "plainleaf");
  // Three leaves for the name constraints: a.inside.test lies in the permitted subtree,
  // b.outside.test lies outside it, and x.bad.inside.test is in the permitted subtree but also in
  // the excluded one, which takes precedence.
  issue("nc", "inside", "/CN=inside", "insideleaf");
  issue("nc", "outside", "/CN=outside", "outsideleaf");
  issue("nc", "excluded", "/CN=excluded", "excludedleaf");
  issue("nosign", "nosignleaf", "/CN=nosign.test", "plainleaf");
  issue("stray", "strayleaf", "/CN=stray.test", "plainleaf");
  // Marks the entry in int/index.txt as revoked, so this must come before the CRLs, which are
  // generated from that file. The awk step then replaces just the leading time in the third field
  // of the R lines; the reason after the comma stays, so keyCompromise still reaches the CRLs.
  script += "openssl ca -config ca.cnf -name int -revoke revoked.pem -crl_reason keyCompromise 2>/dev/null\n";
  // Revoked an hour ago, not in the second the CRLs and the validations use as now.
  script += "awk -F '\\t' -v OFS='\\t' -v t=\"$(date -u -d '-1 hour' +%y%m%d%H%M%SZ)\" "
            "'$1 == \"R\" { sub(/^[0-9]+Z/, t, $3) } 1' int/index.txt > int/index.new && mv int/index.new int/index.txt\n";
  // CRLs of the intermediate: current, expired, not yet valid, and one of its name
  // signed by another key (a twin CA with the same subject).
  script += "openssl ca -config ca.cnf -name int -gencrl -out int.crl.pem 2>/dev/null\n"
            "openssl ca -config ca.cnf -name int -gencrl -crl_lastupdate 20200101000000Z -crl_nextupdate "
            "20200201000000Z -out int_expired.crl.pem 2>/dev/null\n"
            "openssl ca -config ca.cnf -name int -gencrl -crl_lastupdate 20400101000000Z -crl_nextupdate "
            "20400201000000Z -out int_notyet.crl.pem 2>/dev/null\n"
            "openssl genrsa -out twin.key 2048 2>/dev/null && openssl x509 -in int.pem -signkey twin.key -days 30 "
            "-out twin.pem 2>/dev/null\n"
            "openssl ca -config ca.cnf -name int -gencrl -cert twin.pem -keyfile twin.key -out int_otherkey.crl.pem "
            "2>/dev/null\n"
            "openssl ca -config ca.cnf -name root -gencrl -out root.crl.pem 2>/dev/null\n"
            // Two CRLs of the intermediate that each cover only some reasons.
            "openssl ca -config ca.cnf -name int -gencrl -crlexts somereasons -out int_somereasons.crl.pem 2>/dev/null\n"
            "openssl ca -config ca.cnf -name int -gencrl -crlexts otherreasons -out int_otherreasons.crl.pem "
            "2>/dev/null\n"
            "openssl ca -config ca.cnf -name int -gencrl -crlexts fewreasons -out int_fewreasons.crl.pem 2>/dev/null\n";
  // Turns "int.crl.pem" into "int.crl", the name that crl("int") opens. A CRL added above must be
  // listed here too, or it exists as PEM only.
  for (const char* n : {"int", "int_expired", "int_notyet", "int_otherkey", "root", "int_somereasons", "int_otherreasons",
                        "int_fewreasons"})
    script += std::string("openssl crl -in ") + n + ".crl.pem -outform DER -out " + n + ".crl\n";
  // The pattern also matches the CRL files, such as int.crl.pem, which openssl x509 cannot read.
  // The "|| true" keeps set -e from ending the script there.
  script += "for f in *.pem; do openssl x509 -in $f -outform DER -out ${f%.pem}.der 2>/dev/null || true; done\n";
  // The signing keys as PKCS#8 DER, for the kit's own signers.
  script += "for k in int responder root; do openssl pkcs8 -topk8 -nocrypt -in $k.key -outform DER -out $k.p8; done\n";
  kitWriteFile(d_dir.file("make.sh"), script);
  // What sh() returns is dropped; success is judged by the files themselves.
  sh("sh make.sh");
  // Samples from several stages: the first root, a leaf of the intermediate, the last leaf issued,
  // and CRLs up to the last one converted. An empty read counts as failure, and tests check ok()
  // before they use the PKI.
  d_ok = !file("root.der").empty() && !file("good.der").empty() && !file("strayleaf.der").empty() &&
         !file("int.crl").empty() && !file("int_otherkey.crl").empty() && !file("int_somereasons.crl").empty() &&
         !file("int_otherreasons.crl").empty() && !file("int_fewreasons.crl").empty();
}

// Reads and decodes the file again on each call, so two callers never get the same object. Tests
// with threads depend on this to give each thread its own certificate.
std::unique_ptr<NTXASNx509Certificate> ValPki::cert(const std::string& name) const {
  std::unique_ptr<NTXASNx509Certificate> c(new NTXASNx509Certificate);
  NTXASNUtility::setDEREncoding(kitCursor(file(name + ".der")), *c);
  return c;
}

std::unique_ptr<NTXASNCertificateList> ValPki::crl(const std::string& name) const {
  std::unique_ptr<NTXASNCertificateList> c(new NTXASNCertificateList);
  NTXASNUtility::setDEREncoding(kitCursor(file(name + ".crl")), *c);
  return c;
}

// release() hands each certificate to the container, which is created as owner and deletes them.
// The container itself is a raw pointer that the caller must delete or pass on.
NTXASNCertificateContainer* ValPki::certs(const std::vector<std::string>& names) const {
  NTXASNCertificateContainer* out = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
  for (const std::string& n : names) out->push_back(cert(n).release());
  return out;
}

NTXASNCRLContainer* ValPki::crls(const std::vector<std::string>& names) const {
  NTXASNCRLContainer* out = new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
  for (const std::string& n : names) out->push_back(crl(n).release());
  return out;
}

// Without CRL names the source gets an empty container, not a null pointer. The caller owns the
// returned source.
NTXMemoryDataSource* ValPki::source(const std::vector<std::string>& certNames,
                                    const std::vector<std::string>& crlNames) const {
  return new NTXMemoryDataSource(certs(certNames), crls(crlNames));
}
