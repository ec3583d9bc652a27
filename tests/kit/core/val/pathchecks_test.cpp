// The checks of the path validators that the common material does not reach, one
// certificate each: made by openssl under a root of their own (name constraints on
// e-mail, IP and directory names, subtrees with a minimum, a maximum or an unprocessed
// form, policy forms and an explicit policy, non-critical basic and name constraints,
// authority key identifiers of twin issuers), and a good leaf with single bytes
// changed (version, signature algorithm, an extension listed twice).
#include <gtest/gtest.h>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmethod.h"
#include "kit_openssl.h"

namespace {
// Comparing strings instead of numbers makes a failed expectation print the error text. The
// returned std::string copies the characters before a temporary from getErrorString could go away.
std::string checkCode(int code) { return code == 0 ? "0" : NTXUtility::getErrorString(code).c_str(); }

// "inside.test" as an IA5 dNSName in one GeneralSubtree with the field after it, in a
// critical nameConstraints extension's DER.
std::string subtreeWith(const char* field) {
  // The length bytes are fixed, so field must be exactly three bytes long: 2 + 11 for the name
  // plus 3 make 16 (hex 10), and the two wrappers add up to 18 (12) and 20 (14). Another length
  // would give malformed DER.
  return std::string("2.5.29.30 = critical,DER:30:14:A0:12:30:10:82:0B:69:6E:73:69:64:65:2E:74:65:73:74:") + field;
}

// One set of certificates serves the whole run. The constructor writes an openssl configuration
// and a shell script, runs the script, and leaves DER files that the methods read back by base
// name.
class CheckPki {
 public:
  // The function-local static is built on the first call and lives until the program ends, so the
  // slow openssl work is done once and its directory stays readable.
  static CheckPki& get() {
    static CheckPki pki;
    return pki;
  }
  bool ok() const { return d_ok; }
  std::string bytes(const std::string& name) const { return kitReadFile(d_dir.file(name + ".der")); }
  static NTXASNx509Certificate* decode(const std::string& der) {
    NTXASNx509Certificate* c = new NTXASNx509Certificate;
    NTXASNUtility::setDEREncoding(NTXASNCBuffer(reinterpret_cast<const unsigned char*>(der.data()),
                                                static_cast<unsigned>(der.size())),
                                  *c);
    return c;
  }
  // Nothing is deleted here: the certificates go into a container made as their owner, both
  // containers go to the data source, and the caller must delete that. The CRL container stays
  // empty, so these sources bring no revocation data.
  NTXMemoryDataSource* source(const std::vector<std::string>& names) const {
    NTXASNCertificateContainer* list = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
    for (const std::string& n : names) list->push_back(decode(bytes(n)));
    return new NTXMemoryDataSource(list, new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
  }
  // The intermediates from which a path may be built. The twins are left out on purpose: a leaf
  // signed in the name of a twin can then chain through ci alone, whose key verifies it.
  static std::vector<std::string> cas() {
    return {"ci", "cnobc", "cloose", "cnc", "cncloose", "cmin", "cmax", "cother", "cpol"};
  }

 private:
  CheckPki() {
    const std::string ca = "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n";
    const std::string leaf = "basicConstraints = CA:FALSE\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n";
    const std::string dnsIn = "subjectAltName = DNS:a.inside.test\n";
    // The sections c and any serve the one openssl ca call near the end of the script. The section
    // dn may stay empty because the subjects come from -subj.
    std::string cnf = "[req]\ndistinguished_name = dn\n[dn]\n"
                      "[c]\ndatabase = db/index.txt\nnew_certs_dir = db\nserial = db/serial\ncertificate = ci.pem\n"
                      "private_key = ci.key\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                      "[any]\ncommonName = supplied\n[inside_dn]\nO = Inside\n";
    auto section = [&](const std::string& n, const std::string& lines) { cnf += "[" + n + "]\n" + lines; };
    section("ca", ca + "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n");
    // A fixed key identifier in place of the hash lets a certificate carry ci's key and still have
    // an identifier unlike ci's.
    section("skica", ca + "subjectKeyIdentifier = 01:02:03:04\n");
    section("nobc", "keyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n");
    section("loose", "basicConstraints = CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n");
    section("nc", ca + "nameConstraints = critical,permitted;email:inside.test,permitted;IP:10.0.0.0/255.0.0.0,"
                       "permitted;dirName:inside_dn,excluded;email:bad@inside.test\n");
    section("ncloose", ca + "nameConstraints = permitted;DNS:inside.test\n");
    // Written as raw DER because openssl's nameConstraints syntax cannot set a minimum or a
    // maximum. RFC 5280 wants a minimum of 0 and no maximum, so a 1 in either field must be
    // refused.
    section("min", ca + subtreeWith("80:01:01") + "\n");
    section("max", ca + subtreeWith("81:01:01") + "\n");
    section("other", ca + "nameConstraints = critical,permitted;otherName:1.2.3.4;UTF8:inside\n");
    // The 0 lets no further certificate pass before an explicit policy is needed, so a leaf
    // directly under this CA must already carry 1.2.3.4.
    section("pol", ca + "certificatePolicies = 1.2.3.4\npolicyConstraints = requireExplicitPolicy:0\n");
    section("leaf", leaf);
    section("polsame", leaf + "certificatePolicies = 1.2.3.4\n");
    section("polother", leaf + "certificatePolicies = 1.2.3.5\n");
    section("mailok", leaf + "subjectAltName = email:a@inside.test,IP:10.1.2.3\n");
    section("mailout", leaf + "subjectAltName = email:a@outside.test\n");
    section("mailbad", leaf + "subjectAltName = email:bad@inside.test\n");
    section("ipout", leaf + "subjectAltName = IP:11.1.2.3\n");
    section("mailnoat", leaf + "subjectAltName = email:a.inside.test\n");
    section("othername", leaf + "subjectAltName = otherName:1.2.3.4;UTF8:outside\n");
    // A subject alternative name whose DER ends inside its first name.
    section("altbroken", leaf + "2.5.29.17 = DER:30:03:82:01\n");
    section("dnsin", leaf + dnsIn);
    section("pathlen", "basicConstraints = CA:FALSE,pathlen:0\n");
    section("poltwice", leaf + "certificatePolicies = 1.2.3.4, 1.2.3.4\n");
    // A policy 1.2.3.4 with a qualifier 1.2.3.5 (IA5String "a").
    section("polqual", leaf + "2.5.29.32 = DER:30:13:30:11:06:03:2A:03:04:30:0A:30:08:06:03:2A:03:05:16:01:61\n");
    section("polempty", leaf + "2.5.29.36 = critical,DER:30:00\n");
    section("polmap", leaf + "policyMappings = 2.5.29.32.0:1.2.3\n");
    section("polinhibit", leaf + "inhibitAnyPolicy = 0\n");
    // issuer:always puts the issuer name and serial number of the signing certificate into the
    // leaf; those are the values that the serial and issuer twins change.
    section("akiall", "basicConstraints = CA:FALSE\nauthorityKeyIdentifier = keyid,issuer:always\n");
    section("akikey", "basicConstraints = CA:FALSE\nauthorityKeyIdentifier = keyid:always\n");
    kitWriteFile(d_dir.file("x.cnf"), cnf);
    // With -e the script stops at the first failing openssl command, and -x echoes the commands
    // into the log. openssl ca needs the index and serial files to exist beforehand.
    std::string s = "set -ex\nmkdir -p db && : > db/index.txt && echo 1000 > db/serial\n";
    int serial = 100;
    // A key (RSA for signers, P-256 otherwise) and its request.
    auto key = [&](const std::string& n, bool rsa, const std::string& subject) {
      s += "openssl req -new -newkey " + std::string(rsa ? "rsa:2048" : "ec -pkeyopt ec_paramgen_curve:prime256v1") +
           " -nodes -keyout " + n + ".key -out " + n + ".csr -subj '" + subject + "'\n";
    };
    // A certificate of the request csr, by the certificate ca with its key cakey.
    auto sign = [&](const std::string& n, const std::string& csr, const std::string& ca, const std::string& cakey,
                    const std::string& section) {
      // The serial is raised before use: ci gets 101, cpol 109 and the twins 110 to 112. The
      // command is just appended here and runs later, so a signer must be issued by an earlier
      // call than its leaves.
      s += "openssl x509 -req -in " + csr + ".csr -CA " + ca + ".pem -CAkey " + cakey + ".key -set_serial " +
           std::to_string(++serial) + " -days 30 -sha256 -extfile x.cnf -extensions " + section + " -out " + n +
           ".pem\n";
    };
    auto issue = [&](const std::string& n, const std::string& subject, const std::string& ca,
                     const std::string& section, bool rsa = false) {
      key(n, rsa, subject);
      sign(n, n, ca, ca, section);
    };
    s += "openssl req -x509 -newkey rsa:2048 -nodes -keyout croot.key -out croot.pem -subj '/CN=Check Root' -days 30 "
         "-config x.cnf -extensions ca\n"
         "openssl req -x509 -newkey rsa:2048 -nodes -keyout oroot.key -out oroot.pem -subj '/CN=Check Other Root' "
         "-days 30 -config x.cnf -extensions ca\n";
    issue("ci", "/CN=Check Int", "croot", "ca", true);
    issue("cnobc", "/CN=Check No BC", "croot", "nobc", true);
    issue("cloose", "/CN=Check Loose", "croot", "loose", true);
    issue("cnc", "/CN=Check NC", "croot", "nc", true);
    issue("cncloose", "/CN=Check NC Loose", "croot", "ncloose", true);
    issue("cmin", "/CN=Check Min", "croot", "min", true);
    issue("cmax", "/CN=Check Max", "croot", "max", true);
    issue("cother", "/CN=Check Other", "croot", "other", true);
    issue("cpol", "/CN=Check Policy", "croot", "pol", true);
    // Twins of ci with its key and subject, in no source: another serial, another
    // issuer, another subject key identifier.
    sign("twinserial", "ci", "croot", "croot", "ca");
    // This twin differs from ci in issuer name and in serial, 111 against 101. Both would fail to
    // match, so the code expected for akiissuer also fixes which mismatch is reported.
    sign("twinissuer", "ci", "oroot", "oroot", "ca");
    sign("twinski", "ci", "croot", "croot", "skica");
    issue("good", "/CN=good.check", "ci", "leaf");
    issue("nobcleaf", "/CN=nobc.check", "cnobc", "leaf");
    issue("looseleaf", "/CN=loose.check", "cloose", "leaf");
    // The subjects under cnc start with O=Inside, except that of ncdn. The directory name
    // constraint is thus met, and the mail or IP address decides the result.
    issue("ncok", "/O=Inside/CN=ok", "cnc", "mailok");
    issue("ncmail", "/O=Inside/CN=mail", "cnc", "mailout");
    issue("ncbad", "/O=Inside/CN=bad", "cnc", "mailbad");
    issue("ncip", "/O=Inside/CN=ip", "cnc", "ipout");
    issue("ncdn", "/O=Outside/CN=dn", "cnc", "leaf");
    issue("ncloose", "/CN=a.inside.test", "cncloose", "dnsin");
    issue("minleaf", "/CN=min.check", "cmin", "dnsin");
    issue("maxleaf", "/CN=max.check", "cmax", "dnsin");
    // This leaf has no name of the otherName form, so the constraint that cannot be processed does
    // not touch it. The othername leaf has one and is refused.
    issue("otherleaf", "/CN=other.check", "cother", "leaf");
    issue("polsame", "/CN=polsame.check", "cpol", "polsame");
    issue("polother", "/CN=polother.check", "cpol", "polother");
    issue("polnone", "/CN=polnone.check", "cpol", "leaf");
    issue("othername", "/CN=othername.check", "cother", "othername");
    issue("ncnoat", "/O=Inside/CN=noat", "cnc", "mailnoat");
    issue("ncsubjmail", "/O=Inside/CN=subjmail/emailAddress=a@outside.test", "cnc", "leaf");
    issue("altbroken", "/CN=altbroken.check", "ci", "altbroken");
    issue("pathlen", "/CN=pathlen.check", "ci", "pathlen");
    issue("poltwice", "/CN=poltwice.check", "ci", "poltwice");
    issue("polqual", "/CN=polqual.check", "ci", "polqual");
    issue("polempty", "/CN=polempty.check", "ci", "polempty");
    issue("polmap", "/CN=polmap.check", "ci", "polmap");
    issue("polinhibit", "/CN=polinhibit.check", "ci", "polinhibit");
    // For "serial" this signs akiserial with twinserial.pem and ci.key: the signature verifies
    // under ci, but the authority key identifier names serial 110 where ci has 101. The "ski" twin
    // takes akikey, which leaves out issuer and serial, so the key identifier is what fails to
    // match.
    for (const char* twin : {"serial", "issuer", "ski"}) {
      const std::string n = std::string("aki") + twin;
      key(n, false, "/CN=" + n + ".check");
      sign(n, n, std::string("twin") + twin, "ci", std::string(twin) == "ski" ? "akikey" : "akiall");
    }
    // notBefore after notAfter, through openssl ca.
    key("range", false, "/CN=range.check");
    // The -days option of openssl x509 counts forward and cannot put the end before the start. No
    // moment lies inside such a range, so its own code must win over expired and not yet valid.
    s += "openssl ca -batch -config x.cnf -name c -extfile x.cnf -extensions leaf -startdate 20300101000000Z "
         "-enddate 20200101000000Z -in range.csr -out range.pem\n";
    s += "for f in *.pem; do openssl x509 -in $f -outform DER -out ${f%.pem}.der; done\n";
    kitWriteFile(d_dir.file("make.sh"), s);
    d_log = kitSh(d_dir, "sh make.sh 2>&1");
    // The DER files come from the last loop of the script, so under set -e their presence shows
    // that the signing commands before it succeeded.
    d_ok = !bytes("croot").empty() && !bytes("range").empty() && !bytes("akiski").empty();
  }
  KitTempDir d_dir;
  std::string d_log;
  bool d_ok = false;

 public:
  const std::string& log() const { return d_log; }
};

// The good leaf with the bytes at the first (last) occurrence of from replaced by to.
std::string patched(const std::string& der, const std::string& from, const std::string& to, bool last = false) {
  // The signature algorithm stands once in the signed part and once after it; last selects the
  // outer copy.
  const size_t at = last ? der.rfind(from) : der.find(from);
  if (at == std::string::npos) return std::string();
  std::string out = der;
  // The DER lengths are not recomputed, so to must be as long as from. The calls below replace 5
  // bytes by 5, 11 by 11 and 4 by 4.
  out.replace(at, from.size(), to);
  return out;
}

class PathChecks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CheckPki::get().ok()) << CheckPki::get().log(); }
  // The codes of a native and a PKIX validator (with the switch) over the root as
  // trust point and the intermediates as certificates.
  int validate(bool pkix, const std::string& der, bool allowLoose = false) {
    CheckPki& pki = CheckPki::get();
    // The sets take plain pointers, so these owners are declared before the validator and outlive
    // it.
    std::unique_ptr<NTXDataSource> trust(pki.source({"croot"})), certs(pki.source(CheckPki::cas()));
    NTXDataSourceSet trustSet, certSet, crlSet;
    trustSet.insert(trust.get());
    certSet.insert(certs.get());
    std::unique_ptr<NTXValidator> v;
    if (pkix) {
      NTXVALMethod::PKIX m(&trustSet, &certSet, &crlSet, nullptr);
      m.allowNonCriticalBasicConstraints = allowLoose;
      // m ends with this branch while v is used after it, so the validator must work from its own
      // copy of the method.
      v.reset(NTXValidator::create(m));
    } else {
      NTXVALMethod::X509 m(&trustSet, &certSet, &crlSet, nullptr);
      v.reset(NTXValidator::create(m));
    }
    std::unique_ptr<NTXASNx509Certificate> c(CheckPki::decode(der));
    return v->validateCertificate(*c, nullptr);
  }
};

TEST_F(PathChecks, EachCertificateGetsItsCode) {
  // The two codes differ in looseleaf, ncloose, polother, polnone and polinhibit, where PKIX
  // refuses what the native validator accepts.
  struct Row {
    const char* cert;
    int native, pkix;
  } rows[] = {
      {"good", 0, 0},
      {"nobcleaf", NTXVAL_ERR_NONCA_SIGNED, NTXVAL_ERR_NONCA_SIGNED},
      {"looseleaf", 0, NTXVAL_ERR_CA_MISSING_CRITICAL_BASIC_CONSTRAINT},
      {"ncok", 0, 0},
      {"ncmail", NTXVAL_ERR_NAME_NOT_PERMITTED, NTXVAL_ERR_NAME_NOT_PERMITTED},
      {"ncbad", NTXVAL_ERR_NAME_EXCLUDED, NTXVAL_ERR_NAME_EXCLUDED},
      {"ncip", NTXVAL_ERR_NAME_NOT_PERMITTED, NTXVAL_ERR_NAME_NOT_PERMITTED},
      {"ncdn", NTXVAL_ERR_NAME_NOT_PERMITTED, NTXVAL_ERR_NAME_NOT_PERMITTED},
      {"ncloose", 0, NTXVAL_ERR_NAME_CONSTRAINTS_NOT_CRITICAL},
      {"minleaf", NTXVAL_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO, NTXVAL_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO},
      {"maxleaf", NTXVAL_ERR_NAME_CONSTRAINTS_MAX_PRESENT, NTXVAL_ERR_NAME_CONSTRAINTS_MAX_PRESENT},
      {"otherleaf", 0, 0},
      // A CA that asks for an explicit policy at once: the leaf must carry its policy
      // (the native validator builds no policy tree).
      {"polsame", 0, 0},
      {"polother", 0, NTXVAL_ERR_CERT_POLICIES_NOT_ACCEPTABLE},
      {"polnone", 0, NTXVAL_ERR_CERT_POLICIES_NOT_ACCEPTABLE},
      {"othername", NTXVAL_ERR_UNSUPPORTED_NAME_CONSTRAINT, NTXVAL_ERR_UNSUPPORTED_NAME_CONSTRAINT},
      {"ncnoat", NTXVAL_ERR_NAME_NOT_PERMITTED, NTXVAL_ERR_NAME_NOT_PERMITTED},
      {"ncsubjmail", NTXVAL_ERR_NAME_NOT_PERMITTED, NTXVAL_ERR_NAME_NOT_PERMITTED},
      {"altbroken", NTXVAL_ERR_UNRECOGNIZED_SUBJECTALTNAME, NTXVAL_ERR_UNRECOGNIZED_SUBJECTALTNAME},
      {"pathlen", NTXVAL_ERR_PATHLENGTH_WITH_NONCA, NTXVAL_ERR_PATHLENGTH_WITH_NONCA},
      {"poltwice", NTXVAL_ERR_BAD_CERT_POLICIES, NTXVAL_ERR_BAD_CERT_POLICIES},
      {"polqual", NTXVAL_ERR_BAD_ACCEPTABLE_POLICIES, NTXVAL_ERR_BAD_ACCEPTABLE_POLICIES},
      {"polempty", NTXVAL_ERR_EMPTY_POLICY_CONSTRAINTS, NTXVAL_ERR_EMPTY_POLICY_CONSTRAINTS},
      {"polmap", NTXVAL_ERR_POLICY_MAPPINGS_CRITICAL, NTXVAL_ERR_POLICY_MAPPINGS_CRITICAL},
      {"polinhibit", 0, NTXVAL_ERR_INHIBITANYPOLICY_NOT_CRITICAL},
      {"akiserial", NTXVAL_ERR_SERIAL_NUMBERS_DONT_MATCH, NTXVAL_ERR_SERIAL_NUMBERS_DONT_MATCH},
      {"akiissuer", NTXVAL_ERR_DIRNAMES_DONT_MATCH, NTXVAL_ERR_DIRNAMES_DONT_MATCH},
      {"akiski", NTXVAL_ERR_KEY_IDS_DONT_MATCH, NTXVAL_ERR_KEY_IDS_DONT_MATCH},
      {"range", NTXVAL_ERR_BAD_VALIDITY_RANGE, NTXVAL_ERR_BAD_VALIDITY_RANGE},
  };
  for (const Row& r : rows)
    for (bool pkix : {false, true})
      EXPECT_EQ(checkCode(validate(pkix, CheckPki::get().bytes(r.cert))), checkCode(pkix ? r.pkix : r.native))
          << r.cert << (pkix ? " (PKIX)" : " (native)");
  // The switch lets PKIX take the non-critical basic constraints.
  EXPECT_EQ(checkCode(validate(true, CheckPki::get().bytes("looseleaf"), true)), "0");
}

TEST_F(PathChecks, SingleBytesOfAGoodLeaf) {
  const std::string good = CheckPki::get().bytes("good");
  // The version field [0] INTEGER 2 right after the outer and the to-be-signed headers.
  const std::string v3("\xA0\x03\x02\x01\x02", 5);
  // Each header is a tag, a length marker and two length bytes, so the version starts at 4 + 4 =
  // 8. This holds while both parts are longer than 255 bytes.
  ASSERT_EQ(good.substr(8, 5), v3);
  const std::string sha256Rsa("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0B", 11);
  const std::string sha384Rsa("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0C", 11);
  const std::string akiOid("\x06\x03\x55\x1D\x23", 5), skiOid("\x06\x03\x55\x1D\x0E", 5);
  // Versions are encoded from zero: 2 means version 3, 1 means version 2 and 4 means version 5.
  // The signature covers the version and extension bytes, so those rows spoil it too; their codes
  // show that these checks report before the signature check does.
  struct Row {
    const char* what;
    std::string der;
    int code;
  } rows[] = {
      {"version 2 with extensions", patched(good, v3, std::string("\xA0\x03\x02\x01\x01", 5)),
       NTXVAL_ERR_VER_EXCLUDES_EXTNS},
      {"version 5", patched(good, v3, std::string("\xA0\x03\x02\x01\x04", 5)), NTXVAL_ERR_UNKNOWN_VERSION},
      {"outer signature algorithm differs", patched(good, sha256Rsa, sha384Rsa, true), NTXVAL_ERR_SIGALG_MISMATCH},
      {"subject key identifier twice", patched(good, akiOid, skiOid), NTXVAL_ERR_DUP_XTNS},
      {"signature changed", patched(good, good.substr(good.size() - 4), "\x01\x02\x03\x04"),
       NTXVAL_ERR_SIGNATURE_MISMATCH},
  };
  for (const Row& r : rows) {
    // An empty string means that patched() did not find its pattern; without this stop the row
    // would validate an empty input.
    ASSERT_FALSE(r.der.empty()) << r.what;
    for (bool pkix : {false, true})
      EXPECT_EQ(checkCode(validate(pkix, r.der)), checkCode(r.code)) << r.what << (pkix ? " (PKIX)" : " (native)");
  }
}
}  // namespace
