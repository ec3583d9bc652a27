// Certificates and requests the tool makes, checked with openssl; certificates and
// PKCS#12 and PKCS#7 files openssl makes, brought in with the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "kt_util.h"

namespace {

std::vector<std::string> db(std::vector<std::string> args) {
  args.insert(args.end(), {"-db", "keys.kdb", "-pw", KT_PW});
  return args;
}


std::string sh(const KitTempDir& d, const std::string& cmd) {
  int st = 0;
  std::string out = ktSh(d, cmd, &st);
  EXPECT_EQ(st, 0) << cmd << "\n" << out;
  return out;
}

// The colon-separated upper-case hex of openssl's fingerprint line as the tool's bytes.
std::string fingerprintBytes(const std::string& line) {
  std::string hex = line.substr(line.find('=') + 1);
  std::string out;
  for (char c : hex)
    if (c != ':' && c != '\n') out += c;
  return out;
}

std::string toolBytes(const std::string& out, const std::string& heading) {
  size_t at = out.find(heading);
  if (at == std::string::npos) return "";
  at += heading.size();
  std::string bytes;
  for (size_t i = at; i < out.size(); ++i) {
    if (out[i] == 'F' && out.compare(i, 11, "Fingerprint") == 0) break;
    if (out[i] == 'E' && out.compare(i, 10, "Extensions") == 0) break;
    if (out[i] == 'S' && out.compare(i, 9, "Signature") == 0) break;
    if (std::isxdigit(static_cast<unsigned char>(out[i]))) bytes += out[i];
  }
  return bytes;
}

TEST(CertCreate, ExtensionsShowInOpensslAndInDetails) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, db({"-cert", "-create", "-label", "web", "-dn", "CN=web.example,O=Zor,C=US", "-san_dnsname",
            "a.example,b.example", "-san_ipaddr", "10.1.2.3,2001:db8:0:0:0:0:0:1", "-san_emailaddr", "ops@example.com",
            "-ku", "digitalSignature,keyEncipherment", "-eku", "serverAuth,clientAuth", "-ca", "false", "-certpolicy",
            "1.2.3.4,any", "-target", "web.arm"}));
  std::string text = sh(d, "openssl x509 -in web.arm -noout -text");
  // Without "-sig_alg" and "-size": SHA-1 with RSA and the library's 1024-bit key.
  for (const char* part : {"Signature Algorithm: sha1WithRSAEncryption", "Public-Key: (1024 bit)",
                           "X509v3 Basic Constraints: critical", "CA:FALSE", "Digital Signature, Key Encipherment",
                           "TLS Web Server Authentication, TLS Web Client Authentication", "Policy: 1.2.3.4",
                           "Policy: X509v3 Any Policy", "DNS:a.example", "DNS:b.example", "IP Address:10.1.2.3",
                           "IP Address:2001:DB8:0:0:0:0:0:1", "email:ops@example.com",
                           "Subject: C = US, O = Zor, CN = web.example"})
    EXPECT_TRUE(ktContains(text, part)) << part << "\n" << text;
  KtResult det = ktRun(d, db({"-cert", "-details", "-label", "web"}));
  ASSERT_EQ(det.status, 0) << det.out;
  for (const char* part : {"Label : web\n", "Key Size : 1024\n", "Version : X509 V3\n",
                           "Subject : CN=web.example,O=Zor,C=US\n", "    basicConstraints\n        ca = false\n",
                           "        critical\n", "    key usage: digitalSignature, keyEncipherment\n",
                           "    eku\n        serverAuth\n        clientAuth\n",
                           "    certificatePolicies\n        1.2.3.4\n        any\n",
                           "        iPAddress: 10.1.2.3\n", "        iPAddress: 2001:db8:0:0:0:0:0:1\n",
                           "        dNSName: a.example\n", "Trust Status : Enabled\n"})
    EXPECT_TRUE(ktContains(det.out, part)) << part << "\n" << det.out;
  // The fingerprints equal openssl's.
  EXPECT_EQ(toolBytes(det.out, " : SHA1 : "), fingerprintBytes(sh(d, "openssl x509 -in web.arm -noout -fingerprint -sha1")));
  EXPECT_EQ(toolBytes(det.out, " : MD5 : "), fingerprintBytes(sh(d, "openssl x509 -in web.arm -noout -fingerprint -md5")));
  EXPECT_EQ(toolBytes(det.out, " : SHA256 : "),
            fingerprintBytes(sh(d, "openssl x509 -in web.arm -noout -fingerprint -sha256")));
  // "-showoid" shows the name part by part.
  KtResult oid = ktRun(d, db({"-cert", "-details", "-label", "web", "-showoid"}));
  EXPECT_TRUE(ktContains(oid.out, "Subject :    Common Name (CN):\n    Type : 2.5.4.3\n    Value: web.example\n"))
      << oid.out;
}

TEST(CertCreate, QuotesInTheNameGiveOneOrganization) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, db({"-cert", "-create", "-label", "q", "-dn", "CN=a\",O=\"Evil", "-target", "q.arm"}));
  std::string subject = sh(d, "openssl x509 -in q.arm -noout -subject -nameopt RFC2253");
  EXPECT_EQ(std::count(subject.begin(), subject.end(), '='), 3) << subject;  // "subject=", CN and one O
}

// Names as typed: an escaped comma stays in its value, a key that is none refuses the
// name (nothing made), and with a value beyond ASCII the country stays a
// PrintableString while the other values are UTF8String.
TEST(CertCreate, TypedNamesGiveTheSubjectOpensslReads) {
  const struct {
    const char* name;
    const char* dn;
    const char* subject;  // as openssl shows it; nullptr: refused
  } rows[] = {
      {"escaped commas in the values", "CN=Smith\\, John,OU=Sales\\, East,O=Example",
       "subject=CN=UTF8STRING:Smith\\, John,OU=UTF8STRING:Sales\\, East,O=UTF8STRING:Example\n"},
      {"an escaped comma in one unit of two", "CN=d,OU=a\\,b,OU=c",
       "subject=CN=UTF8STRING:d,OU=UTF8STRING:a\\,b,OU=UTF8STRING:c\n"},
      {"a blank before a key", "CN=a, O=x", nullptr},
      {"a key that is none", "CN=a,X=b", nullptr},
      {"ASCII values with a country", "CN=Smith,O=Example,C=US",
       "subject=CN=PRINTABLESTRING:Smith,O=PRINTABLESTRING:Example,C=PRINTABLESTRING:US\n"},
      {"a value beyond ASCII", "CN=Ren\xc3\xa9,O=Example,C=SE",
       "subject=CN=UTF8STRING:Ren\xc3\xa9,O=UTF8STRING:Example,C=PRINTABLESTRING:SE\n"},
  };
  for (const auto& r : rows) {
    KitTempDir d;
    ktMakeDb(d);
    KtResult made = ktRun(d, db({"-cert", "-create", "-label", "n", "-dn", r.dn, "-target", "n.arm"}));
    if (!r.subject) {
      EXPECT_NE(made.status, 0) << r.name << "\n" << made.out << made.err;
      EXPECT_NE(made.status, 86) << r.name << "\n" << made.err;
      EXPECT_TRUE(kitReadFile(d.file("n.arm")).empty()) << r.name;
      KtResult details = ktRun(d, db({"-cert", "-details", "-label", "n"}));
      EXPECT_NE(details.status, 0) << r.name << ": a certificate was made\n" << details.out;
      continue;
    }
    ASSERT_EQ(made.status, 0) << r.name << "\n" << made.out << made.err;
    EXPECT_EQ(sh(d, "openssl x509 -in n.arm -noout -subject -nameopt RFC2253,show_type,-esc_msb"), r.subject) << r.name;
  }
}

// -dn values as typed: a backslash takes the next character as it is and is dropped,
// except in OU and DC values, whose escapes go to the library, which splits the list
// at its unescaped commas only; no hex forms. openssl prints each value back.
TEST(CertCreate, DnValuesReadAsTyped) {
  const struct {
    const char* name;
    const char* dn;
    const char* subject;  // openssl's RFC 2253 line (UTF-8 unescaped); nullptr: refused
  } rows[] = {
      {"no hexpairs", "CN=\\C3\\A9t,O=x", "subject=CN=C3A9t,O=x\n"},
      {"an escaped plus in a unit", "CN=a,OU=u\\+v", "subject=CN=a,OU=u\\\\\\+v\n"},
      {"an escaped comma and backslash in a unit", "CN=a,OU=x\\,y\\\\z", "subject=CN=a,OU=x\\,y\\\\z\n"},
      {"an escaped plus in a domain component", "CN=a,DC=d\\+e,DC=f", "subject=CN=a,DC=d\\\\\\+e,DC=f\n"},
      {"two units, one with an escape", "CN=a,OU=p\\+q,OU=r", "subject=CN=a,OU=p\\\\\\+q,OU=r\n"},
      {"an escaped comma in a common name", "CN=a\\,b", "subject=CN=a\\,b\n"},
      {"a plus is a character", "CN=a+b", "subject=CN=a\\+b\n"},
      {"no hex form", "CN=#0c03616263,O=x", "subject=CN=\\#0c03616263,O=x\n"},
      {"a key without a value ends the name", "CN=a,O", "subject=CN=a\n"},
      {"no common name", "O=x", nullptr},
      {"a country of three letters", "CN=a,C=USA", "subject=CN=a,C=USA\n"},
      {"a country of one letter", "CN=a,C=U", "subject=CN=a,C=U\n"},
      {"a country of two letters", "CN=a,C=SE", "subject=CN=a,C=SE\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    KitTempDir d;
    ktMakeDb(d);
    KtResult made = ktRun(d, db({"-cert", "-create", "-label", "n", "-dn", r.dn, "-target", "n.arm"}));
    if (!r.subject) {
      EXPECT_GT(made.status, 0) << made.out << made.err;
      EXPECT_NE(made.status, 86) << made.err;
      EXPECT_TRUE(kitReadFile(d.file("n.arm")).empty());
      continue;
    }
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_EQ(sh(d, "openssl x509 -in n.arm -noout -subject -nameopt RFC2253,-esc_msb"), r.subject);
    // The tool's own reading of the made name gives the same value.
    KtResult req = ktRun(d, db({"-certreq", "-create", "-label", "q", "-dn", r.dn, "-file", "q.csr"}));
    ASSERT_EQ(req.status, 0) << req.out << req.err;
    std::string reqSubject = sh(d, "openssl req -in q.csr -noout -subject -nameopt RFC2253,-esc_msb");
    EXPECT_EQ(reqSubject, r.subject);
  }
}

TEST(CertExtract, AsciiAndBinaryEqualOpensslDer) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, db({"-cert", "-create", "-label", "me", "-dn", "CN=Me", "-target", "me.arm"}));
  ktOk(d, db({"-cert", "-extract", "-label", "me", "-target", "a.arm"}));
  ktOk(d, db({"-cert", "-extract", "-label", "me", "-target", "b.der", "-format", "binary"}));
  sh(d, "openssl x509 -in a.arm -outform DER -out a.der && cmp a.der b.der && openssl x509 -in me.arm -outform DER | cmp - b.der");
  KtResult again = ktRun(d, db({"-cert", "-extract", "-label", "me", "-target", "b.der"}));
  EXPECT_EQ(again.status, 233);
  EXPECT_TRUE(ktContains(again.out, "QVNTX3036W"));
}

TEST(CertExtract, LeftOverOptionReportedAfterTheFileIsWritten) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, db({"-cert", "-create", "-label", "me", "-dn", "CN=Me"}));
  KtResult r = ktRun(d, db({"-cert", "-extract", "-label", "me", "-file", "x.arm", "-x"}));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(ktContains(r.out, "QVNTX3043W")) << r.out;
  std::string text = sh(d, "openssl x509 -in x.arm -noout -subject");
  EXPECT_TRUE(ktContains(text, "CN = Me")) << text;
}

TEST(CertGetdefault, NeedsTheDatabaseEvenWithAToken) {
  KitTempDir d;
  KtResult r = ktRun(d, {"-cert", "-getdefault", "-crypto", "/nonexistent/module.so", "-tokenlabel", "t"});
  EXPECT_EQ(r.status, 206) << r.out;
  EXPECT_TRUE(ktContains(r.out, "QVNTX3044W No value for parameter \"-db\" was provided.")) << r.out;
}

TEST(CertExport, WithoutLabelEveryEntryAndIntoAnExistingFile) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, db({"-cert", "-create", "-label", "one", "-dn", "CN=One"}));
  ktOk(d, db({"-cert", "-create", "-label", "two", "-dn", "CN=Two"}));
  ktOk(d, db({"-cert", "-export", "-target", "all.kdb", "-target_pw", "Target.Passw0rd"}));
  KtResult all = ktRun(d, {"-cert", "-list", "-db", "all.kdb", "-pw", "Target.Passw0rd"});
  EXPECT_TRUE(ktContains(all.out, "-\tone\n")) << all.out;
  EXPECT_TRUE(ktContains(all.out, "-\ttwo\n")) << all.out;
  // A second export into the PKCS#12 file the first one made adds to it.
  ktOk(d, db({"-cert", "-export", "-label", "one", "-target", "t.p12", "-target_type", "pkcs12", "-target_pw",
            "Target.Passw0rd"}));
  ktOk(d, db({"-cert", "-export", "-label", "two", "-target", "t.p12", "-target_type", "pkcs12", "-target_pw",
            "Target.Passw0rd"}));
  std::string info = sh(d, "openssl pkcs12 -info -legacy -in t.p12 -passin pass:Target.Passw0rd -nodes");
  EXPECT_TRUE(ktContains(info, "friendlyName: one")) << info;
  EXPECT_TRUE(ktContains(info, "friendlyName: two")) << info;
}

// With "-file" and "-pfx" the file is read as a PKCS#12 file, whatever its name or
// "-type" says; a "-type" value is still checked.
TEST(CertImport, APfxFileIsPkcs12WhateverItsType) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, {"-keydb", "-create", "-db", "src.p12", "-pw", KT_PW});
  ktOk(d, {"-cert", "-create", "-db", "src.p12", "-pw", KT_PW, "-label", "pfxme", "-dn", "CN=Pfx Me"});
  ktSh(d, "mv src.p12 src.bin");
  ktOk(d, {"-cert", "-import", "-file", "src.bin", "-pfx", "-type", "cms", "-pw", KT_PW, "-target", "keys.kdb",
           "-target_pw", KT_PW});
  KtResult list = ktRun(d, db({"-cert", "-list"}));
  EXPECT_TRUE(ktContains(list.out, "\tpfxme\n")) << list.out;
  KtResult bad = ktRun(d, {"-cert", "-import", "-file", "src.bin", "-pfx", "-type", "nosuch", "-pw", KT_PW, "-target",
                           "keys.kdb", "-target_pw", KT_PW});
  EXPECT_EQ(bad.status, 210) << bad.out;
  EXPECT_TRUE(ktContains(bad.out, "QVNTX3017W")) << bad.out;
}

// "-stashed" passes no password for the target either: an existing target is not
// opened (66), and a new one is not made.
TEST(CertExport, AStashedRunPassesNoTargetPassword) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, db({"-cert", "-create", "-label", "one", "-dn", "CN=One"}));
  ktOk(d, {"-keydb", "-stashpw", "-db", "keys.kdb", "-pw", KT_PW});
  for (const char* target : {"t.kdb", "t.p12"}) {
    SCOPED_TRACE(target);
    ktOk(d, {"-keydb", "-create", "-db", target, "-pw", "Target.Passw0rd"});
    const std::string before = kitReadFile(d.file(target));
    KtResult r = ktRun(d, {"-cert", "-export", "-db", "keys.kdb", "-stashed", "-label", "one", "-target", target,
                           "-target_pw", "Target.Passw0rd"});
    EXPECT_EQ(r.status, 66) << r.out;
    EXPECT_TRUE(kitReadFile(d.file(target)) == before);
    // With the source's password given the export is made.
    ktOk(d, {"-cert", "-export", "-db", "keys.kdb", "-pw", KT_PW, "-label", "one", "-target", target, "-target_pw",
             "Target.Passw0rd"});
    KtResult list = ktRun(d, {"-cert", "-list", "-db", target, "-pw", "Target.Passw0rd"});
    EXPECT_TRUE(ktContains(list.out, "\tone\n")) << list.out;
  }
  KtResult made = ktRun(d, {"-cert", "-export", "-db", "keys.kdb", "-stashed", "-label", "one", "-target", "new.p12",
                            "-target_type", "pkcs12", "-target_pw", "Target.Passw0rd"});
  EXPECT_EQ(made.status, 66) << made.out;
  EXPECT_TRUE(ktContains(made.out, "QVNTX3037W")) << made.out;
  EXPECT_EQ(ktSh(d, "ls new.p12 2>/dev/null"), "");
}

// A pending request's label is taken: neither an added certificate nor a renamed entry
// gets it, and the request's certificate is received under it still.
TEST(CertAdd, APendingRequestsLabelIsTaken) {
  KitTempDir d;
  ktMakeDb(d);
  ktMakeCa(d);
  ktOk(d, db({"-certreq", "-create", "-label", "r", "-dn", "CN=R", "-file", "r.csr"}));
  ktOk(d, db({"-cert", "-create", "-label", "one", "-dn", "CN=One"}));
  KtResult add = ktRun(d, db({"-cert", "-add", "-label", "r", "-file", "ca.pem"}));
  EXPECT_EQ(add.status, 23) << add.out;
  KtResult rename = ktRun(d, db({"-cert", "-rename", "-label", "one", "-new_label", "r"}));
  EXPECT_EQ(rename.status, 23) << rename.out;
  KtResult list = ktRun(d, db({"-cert", "-list"}));
  EXPECT_TRUE(ktContains(list.out, "\tone\n")) << list.out;
  EXPECT_FALSE(ktContains(list.out, "\tr\n")) << list.out;
  EXPECT_TRUE(ktContains(ktRun(d, db({"-certreq", "-list"})).out, "\tr\n"));
}

TEST(CertSign, RequestSignedByOurCaVerifies) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, db({"-cert", "-create", "-label", "ca", "-dn", "CN=Tool CA", "-ca", "true", "-ku", "keyCertSign,cRLSign",
            "-target", "ca.arm"}));
  ktOk(d, db({"-certreq", "-create", "-label", "leaf", "-dn", "CN=leaf.example", "-san_dnsname", "leaf.example",
            "-file", "leaf.csr"}));
  std::string req = sh(d, "openssl req -in leaf.csr -verify -noout -text");
  EXPECT_TRUE(ktContains(req, "Requested Extensions:")) << req;
  EXPECT_TRUE(ktContains(req, "DNS:leaf.example")) << req;
  ktOk(d, db({"-cert", "-sign", "-label", "ca", "-file", "leaf.csr", "-target", "leaf.arm", "-expire", "30"}));
  std::string v = sh(d, "openssl verify -CAfile ca.arm leaf.arm");
  EXPECT_TRUE(ktContains(v, "leaf.arm: OK")) << v;
  // The request is listed, shown with its extension request, and received.
  KtResult list = ktRun(d, db({"-certreq", "-list"}));
  EXPECT_EQ(list.out, "Certificates requests found\n\tleaf\n");
  KtResult det = ktRun(d, db({"-certreq", "-details", "-label", "leaf"}));
  EXPECT_TRUE(ktContains(det.out, "Attributes\nExtension Reqs\nExtensions\n    subjectAlternativeName\n"
                                  "        dNSName: leaf.example\n")) << det.out;
  ktOk(d, db({"-cert", "-receive", "-file", "leaf.arm"}));
  KtResult certs = ktRun(d, db({"-cert", "-list"}));
  EXPECT_TRUE(ktContains(certs.out, "-\tleaf\n")) << certs.out;
  EXPECT_EQ(ktRun(d, db({"-certreq", "-list"})).out, "No certificate requests were found\n");
}

// The default mark goes to the label and stays; a label without an entry is named.
TEST(CertSetdefault, MarksTheLabelAndAMissingOneIsNamed) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, db({"-cert", "-create", "-label", "a", "-dn", "CN=A", "-default_cert", "yes"}));
  ktOk(d, db({"-cert", "-create", "-label", "b", "-dn", "CN=B"}));
  KtResult set = ktRun(d, db({"-cert", "-setdefault", "-label", "b"}));
  EXPECT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(set.out, "");
  KtResult def = ktRun(d, db({"-cert", "-getdefault"}));
  EXPECT_TRUE(ktContains(def.out, "Label : b\n")) << def.out;
  KtResult none = ktRun(d, db({"-cert", "-setdefault", "-label", "nosuch"}));
  EXPECT_EQ(none.status, 117) << none.out;
  EXPECT_TRUE(ktContains(none.out, "QVNTX3029W The database does not contain a certificate with label \"nosuch\""))
      << none.out;
}

TEST(CertReceive, CertificateOpensslSignedForOurRequest) {
  KitTempDir d;
  ktMakeDb(d);
  ktMakeCa(d);
  ktOk(d, db({"-certreq", "-create", "-label", "srv", "-dn", "CN=srv.example", "-file", "srv.csr"}));
  sh(d, "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 10 -out srv.pem");
  ktOk(d, db({"-cert", "-add", "-label", "ca", "-file", "ca.pem"}));
  ktOk(d, db({"-cert", "-receive", "-file", "srv.pem", "-default_cert", "yes"}));
  KtResult list = ktRun(d, db({"-cert", "-list"}));
  EXPECT_TRUE(ktContains(list.out, "*-\tsrv\n")) << list.out;
  EXPECT_TRUE(ktContains(list.out, "!\tca\n")) << list.out;
  KtResult def = ktRun(d, db({"-cert", "-getdefault"}));
  EXPECT_TRUE(ktContains(def.out, "Label : srv\n")) << def.out;
  // A certificate for no request of ours.
  ktSh(d, "openssl req -newkey rsa:2048 -nodes -keyout o.key -subj /CN=other -out o.csr && "
          "openssl x509 -req -in o.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 10 -out o.pem");
  KtResult none = ktRun(d, db({"-cert", "-receive", "-file", "o.pem"}));
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(ktContains(none.out, "QVNTX3034W")) << none.out;
}

// A PKCS#7 file whose certificates cannot be taken out, because it holds none or is no
// PKCS#7 at all, receives nothing and says so: never a success.
TEST(CertReceive, APkcs7FileWithoutCertificatesFails) {
  KitTempDir d;
  ktMakeDb(d);
  ktMakeCa(d);
  // Signed data with no certificate, and a DER value that is no content info.
  ktSh(d, "openssl crl2pkcs7 -nocrl -outform DER -out empty.p7b");
  kitWriteFile(d.file("junk.p7"), std::string("\x30\x03\x02\x01\x00", 5));
  for (const char* file : {"empty.p7b", "junk.p7"}) {
    KtResult r = ktRun(d, db({"-cert", "-receive", "-file", file, "-format", "binary"}));
    EXPECT_EQ(r.status, 2) << file << "\n" << r.out;
    EXPECT_TRUE(ktContains(r.out, "QVNTX3046W")) << file << "\n" << r.out;
  }
}

TEST(CertAdd, TrustAndRenameAndModify) {
  KitTempDir d;
  ktMakeDb(d);
  ktMakeCa(d);
  KtResult bad = ktRun(d, db({"-cert", "-add", "-label", "ca", "-file", "ca.pem", "-trust", "Enable"}));
  EXPECT_EQ(bad.status, 220);
  ktOk(d, db({"-cert", "-add", "-label", "ca", "-file", "ca.pem", "-trust", "disable"}));
  EXPECT_TRUE(ktContains(ktRun(d, db({"-cert", "-list"})).out, "\n\tca\n"));
  ktOk(d, db({"-cert", "-modify", "-label", "ca", "-trust", "enable"}));
  EXPECT_TRUE(ktContains(ktRun(d, db({"-cert", "-list"})).out, "!\tca\n"));
  ktOk(d, db({"-cert", "-rename", "-label", "ca", "-new_label", "root"}));
  KtResult l = ktRun(d, db({"-cert", "-list", "ca"}));
  EXPECT_TRUE(ktContains(l.out, "!\troot\n")) << l.out;
  ktOk(d, db({"-cert", "-create", "-label", "me", "-dn", "CN=me"}));
  KtResult dup = ktRun(d, db({"-cert", "-rename", "-label", "me", "-new_label", "root"}));
  EXPECT_EQ(dup.status, 23);
  EXPECT_TRUE(ktContains(dup.out, "QVNTX3053W The database already contains a certificate with label \"root\""));
  KtResult personal = ktRun(d, db({"-cert", "-list", "personal"}));
  EXPECT_TRUE(ktContains(personal.out, "-\tme\n"));
  EXPECT_FALSE(ktContains(personal.out, "root"));
  ktOk(d, db({"-cert", "-delete", "-label", "root"}));
  EXPECT_FALSE(ktContains(ktRun(d, db({"-cert", "-list"})).out, "root"));
}

// "-help" does not stop the modify command: the change is made and the usage shown
// after it; without a label the missing label is reported.
TEST(CertModify, HelpDoesNotStopTheChange) {
  KitTempDir d;
  ktMakeDb(d);
  ktMakeCa(d);
  ktOk(d, db({"-cert", "-add", "-label", "ca", "-file", "ca.pem", "-trust", "disable"}));
  KtResult r = ktRun(d, db({"-cert", "-modify", "-label", "ca", "-trust", "enable", "-help"}));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(ktContains(r.out, "\n-trust                Optional <enable | disable>\n")) << r.out;
  KtResult l = ktRun(d, db({"-cert", "-list"}));
  EXPECT_TRUE(ktContains(l.out, "!\tca\n")) << l.out;
  // The program entry answers a run with "-help" with the usage, after the message.
  KtResult bare = ktRun(d, {"-cert", "-modify", "-help"});
  EXPECT_TRUE(ktContains(bare.out, "QVNTX3044W No value for parameter \"-label\" was provided.")) << bare.out;
  EXPECT_TRUE(ktContains(bare.out, "\n-label                Required\n")) << bare.out;
}

TEST(CertExport, Pkcs12ReadByOpensslInBothStrengths) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, db({"-cert", "-create", "-label", "me", "-dn", "CN=Export Me"}));
  ktOk(d, db({"-cert", "-export", "-label", "me", "-target", "strong.p12", "-target_type", "pkcs12", "-target_pw",
            "Target.Passw0rd", "-encryption", "strong"}));
  std::string strong = sh(d, "openssl pkcs12 -info -legacy -in strong.p12 -passin pass:Target.Passw0rd -nodes");
  EXPECT_TRUE(ktContains(strong, "pbeWithSHA1And3-KeyTripleDES-CBC")) << strong;
  EXPECT_TRUE(ktContains(strong, "friendlyName: me")) << strong;
  EXPECT_TRUE(ktContains(strong, "BEGIN PRIVATE KEY")) << strong;
  std::vector<std::string> weakArgs = db({"-cert", "-export", "-label", "me", "-target", "weak.p12", "-target_type",
                                          "pkcs12", "-target_pw", "Target.Passw0rd", "-encryption", "weak"});
  weakArgs.insert(weakArgs.begin(), {"-fips", "false"});
  ktOk(d, weakArgs);
  // "-encryption" is taken and its value not used: the same scheme either way.
  // Without the key's text, which may hold "RC4" by chance.
  std::string weak = sh(d, "openssl pkcs12 -info -legacy -in weak.p12 -passin pass:Target.Passw0rd -noout");
  EXPECT_TRUE(ktContains(weak, "pbeWithSHA1And3-KeyTripleDES-CBC")) << weak;
  EXPECT_FALSE(ktContains(weak, "RC4")) << weak;
  // Into another key database.
  ktOk(d, db({"-cert", "-export", "-label", "me", "-target", "copy.kdb", "-target_pw", "Target.Passw0rd"}));
  KtResult list = ktRun(d, {"-cert", "-list", "-db", "copy.kdb", "-pw", "Target.Passw0rd"});
  EXPECT_TRUE(ktContains(list.out, "-\tme\n")) << list.out;
}

TEST(CertImport, OpensslPkcs12AndPkcs7Files) {
  KitTempDir d;
  ktMakeDb(d);
  ktMakeCa(d);
  sh(d, "openssl req -newkey rsa:2048 -nodes -keyout u.key -subj /CN=user -out u.csr && "
        "openssl x509 -req -in u.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 10 -out u.pem && "
        "openssl pkcs12 -export -legacy -in u.pem -inkey u.key -name user -passout pass:P12.Passw0rd -out u.p12");
  ktOk(d, {"-cert", "-import", "-file", "u.p12", "-pw", "P12.Passw0rd", "-target", "keys.kdb", "-target_pw", KT_PW});
  KtResult list = ktRun(d, db({"-cert", "-list"}));
  EXPECT_TRUE(ktContains(list.out, "-\tuser\n")) << list.out;
  // A PKCS#7 bundle of the chain: added as signer certificates, the first under the
  // label, the others under their subjects.
  sh(d, "printf 'Content-Type: application/pkcs7-mime\\n\\n' > chain.p7 && "
        "openssl crl2pkcs7 -nocrl -certfile ca.pem -certfile u.pem -outform DER | base64 >> chain.p7 && "
        "openssl crl2pkcs7 -nocrl -certfile ca.pem -certfile u.pem -outform DER -out chain.p7b");
  KitTempDir d2;
  ktMakeDb(d2);
  sh(d2, "cp " + d.file("chain.p7") + " " + d.file("chain.p7b") + " .");
  ktOk(d2, {"-cert", "-add", "-label", "anchor", "-file", "chain.p7", "-db", "keys.kdb", "-pw", KT_PW});
  KtResult l2 = ktRun(d2, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW});
  EXPECT_TRUE(ktContains(l2.out, "!\tanchor\n")) << l2.out;
  EXPECT_TRUE(ktContains(l2.out, "\tCN=user\n")) << l2.out;
  // The binary form is read as DER.
  KitTempDir d3;
  ktMakeDb(d3);
  sh(d3, "cp " + d.file("chain.p7b") + " .");
  ktOk(d3, {"-cert", "-add", "-label", "anchor", "-file", "chain.p7b", "-format", "binary", "-db", "keys.kdb", "-pw",
          KT_PW});
  // Read as a database, the bundle goes through a temporary database in a private
  // folder in /tmp/ (TMPDIR plays no part) that is removed again, whatever the outcome.
  KitTempDir tmp;
  KtResult viaTmp = ktRun(d2, {"-cert", "-list", "-db", "chain.p7"}, "TMPDIR=" + tmp.path());
  EXPECT_EQ(viaTmp.status, 0) << viaTmp.out;
  EXPECT_TRUE(ktContains(viaTmp.out, "\tCN=user\n")) << viaTmp.out;
  EXPECT_EQ(ktSh(tmp, "ls -A"), "");
  // "-cert -import" of the DER file openssl wrote, without a label: every certificate of
  // it comes in, the root among them, as the temporary key database holds them.
  KitTempDir d4;
  ktMakeDb(d4);
  sh(d4, "cp " + d.file("chain.p7b") + " chain.p7");
  const std::vector<std::string> importChain = {"-cert", "-import", "-db", "chain.p7", "-target", "keys.kdb",
                                                "-target_pw", KT_PW};
  KtResult whole = ktRun(d4, importChain, "TMPDIR=" + tmp.path());
  EXPECT_EQ(whole.status, 0) << whole.out << whole.err;
  EXPECT_EQ(whole.out, "");
  KtResult l4 = ktRun(d4, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW});
  EXPECT_TRUE(ktContains(l4.out, "\tCN=user\n")) << l4.out;
  EXPECT_TRUE(ktContains(l4.out, "\tO=Zor,CN=Zor Test CA\n")) << l4.out;
  EXPECT_EQ(ktSh(tmp, "ls -A"), "");
  // Again: the target refuses what it holds, the library's status is the exit status
  // and the text names the file imported, the temporary key database.
  const std::string before = kitReadFile(d4.file("keys.kdb"));
  KtResult again = ktRun(d4, importChain, "TMPDIR=" + tmp.path());
  EXPECT_GT(again.status, 0) << again.out;
  EXPECT_NE(again.status, 86) << again.err;
  EXPECT_TRUE(ktContains(again.out, "QVNTX3046W The key file \"/tmp/ntxcapicmd.")) << again.out;
  EXPECT_FALSE(ktContains(again.out, "\"chain.p7\"")) << again.out;
  EXPECT_TRUE(kitReadFile(d4.file("keys.kdb")) == before);
  EXPECT_EQ(ktSh(tmp, "ls -A"), "");
}

}  // namespace
