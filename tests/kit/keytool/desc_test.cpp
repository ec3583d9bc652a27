// Certificate description files: a CA and a leaf linked by IssuerID with every
// extension key, built, verified and shown by openssl, re-encoded to the same bytes;
// the reader's refusals; the file as a template of the create commands.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <type_traits>
#include <unistd.h>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keytool/testutils/ntxcertreader.h"
#include "kt_util.h"

namespace {

// The byte count is passed to the string constructor because DER may hold zero bytes; building
// from the pointer alone would stop at the first one and truncate the file written from it.
std::string derOf(const NTXASNObject& o) {
  NTXBuffer b = NTXASNUtility::getDEREncoding(o);
  return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

// Copies by length for the same reason as derOf: nothing here relies on a terminating zero in the
// buffer.
std::string text(const NTXBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength()); }

// Reads one description into a fresh list and reduces the outcome to a string that a table row can
// compare. With build set it calls the two-argument read, which also constructs the certificates
// and so reports what a certificate lacks; the one-argument read stops after parsing. The result
// is "" when nothing was thrown, "kit" when the exception's dump has no WHY entry, and otherwise
// the text of that entry.
std::string message(const std::string& text, bool build) {
  std::istringstream in(text);
  NTXCertificateReaderList list(1);
  try {
    if (build)
      list.read(in, nullptr);
    else
      list.read(in);
  } catch (const NTXException& e) {
    // The reason is taken from the dump's printed form, so a change to the dump's layout changes
    // what each row of the refusal table sees.
    std::ostringstream os;
    e.dump(os);
    std::string d = os.str();
    size_t at = d.find("WHY");
    if (at == std::string::npos) return "kit";
    // Skips the three letters of WHY and the spaces after them, then cuts at the end of that line.
    // A dump line "WHY   Syntax error found." thus yields "Syntax error found.", with no padding
    // and none of the following lines.
    size_t from = d.find_first_not_of(' ', at + 3);
    return d.substr(from, d.find('\n', at) - from);
  }
  // Reached only when read returned normally. An exception of another type than NTXException is
  // not caught above and fails the calling test instead.
  return "";
}

// Builds the chain in this process through the reader's classes, without the command line tool,
// then lets openssl judge the result. The library is initialized first, and the ASSERT ends the
// test if that fails, before any certificate is built.
TEST(DescriptionFile, ChainWithEveryExtensionKey) {
  ASSERT_EQ(NTXKM_Init(), 0);
  std::ifstream in(ZOR_KT_TEST_DIR "/desc/chain.txt");
  NTXCertificateReaderList list(1);
  list.read(in, nullptr);
  // Guards the accesses below. The subscripts 1 and 2 are the IDs given in the description and not
  // positions: 1 is the CA, 2 the leaf it issued.
  ASSERT_EQ(list.size(), 2u);
  KitTempDir d;
  kitWriteFile(d.file("ca.der"), derOf(*list[1]->certificate));
  kitWriteFile(d.file("leaf.der"), derOf(*list[2]->certificate));
  int st = 0;
  // The steps are joined with &&, so a certificate openssl cannot parse stops the chain before
  // verify and the OK line never appears. Verify checks the leaf's signature with the CA's key,
  // which shows that IssuerID picked the right signer.
  std::string out = ktSh(d, "openssl x509 -inform DER -in ca.der -out ca.pem && openssl x509 -inform DER -in leaf.der "
                            "-out leaf.pem && openssl verify -CAfile ca.pem leaf.pem", &st);
  EXPECT_TRUE(ktContains(out, "leaf.pem: OK")) << out;
  // This local hides the helper text() for the rest of the test, so the label at the end is
  // converted with its own cast.
  std::string text = ktSh(d, "openssl x509 -in leaf.pem -noout -text", &st);
  // One fragment for each extension, in openssl's own print layout. The spaces around "=" in the
  // names belong to that layout, so an openssl that prints names differently would fail here with
  // correct certificates.
  for (const char* part : {"Issuer: O = Zor, CN = Desc CA", "Subject: O = Zor, CN = Desc Leaf",
                           "X509v3 Authority Key Identifier", "01:02:03:04:05", "DNS:leaf.example",
                           "IP Address:10.9.8.7", "email:leaf@example.com", "X509v3 Issuer Alternative Name",
                           "URI:http://ca.example/", "Digital Signature, Key Encipherment",
                           "TLS Web Server Authentication, TLS Web Client Authentication, OCSP Signing",
                           "OCSP No Check", "Private Key Usage Period", "X509v3 CRL Distribution Points",
                           "URI:http://ca.example/crl", "Authority Information Access",
                           "OCSP - URI:http://ca.example/ocsp", "X509v3 Name Constraints", "DNS:.example",
                           "Policy: 1.2.3.4.5", "X509v3 Policy Mappings", "X509v3 Policy Constraints",
                           "1.3.6.1.4.1.99999.1"})
    EXPECT_TRUE(ktContains(text, part)) << part << "\n" << text;
  std::string ca = ktSh(d, "openssl x509 -in ca.pem -noout -text", &st);
  EXPECT_TRUE(ktContains(ca, "CA:TRUE, pathlen:1")) << ca;
  EXPECT_TRUE(ktContains(ca, "Certificate Sign, CRL Sign")) << ca;
  // Canonical DER: openssl's re-encoding is the same bytes.
  ktSh(d, "openssl x509 -in leaf.pem -outform DER | cmp - leaf.der && openssl x509 -in ca.pem -outform DER | cmp - ca.der",
       &st);
  // A pipeline's status is that of its last command, here cmp, and && carries a mismatch in the
  // leaf through to the end. Status 0 therefore means both files matched.
  EXPECT_EQ(st, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list[2]->label.getValue()), list[2]->label.getLength()),
            "descleaf");
}

TEST(DescriptionFile, ListIsAnOwningPointerMapByID) {
  // Checked when the test is compiled: changing the list's base or its key type breaks the build
  // of this file, not a test run.
  static_assert(std::is_base_of_v<NTXPtrMap<std::map<uint64_t, NTXCertificateReader*>>, NTXCertificateReaderList>);
  NTXCertificateReaderList list(1);
  EXPECT_EQ(list.ownership, 1);
  // The IDs come in descending order on purpose of the check below: the map sorts by key, so its
  // first entry must be 1, the one read last. These entries lack a signature algorithm and a
  // serial number, which only the parsing form of read accepts.
  std::istringstream in("Certificate= { ID= 3 Label= three }\nCertificate= { ID= 1 Label= one }\n");
  list.read(in);
  ASSERT_EQ(list.map.size(), 2u);
  EXPECT_EQ(list.map.begin()->first, 1u);
  EXPECT_EQ(text(list.map.begin()->second->label), "one");
  EXPECT_EQ(text(list.map.at(3)->label), "three");
  // A duplicate ID fails and leaves the entries read before it.
  std::istringstream again("Certificate= { ID= 1 }\n");
  // The list already holds ID 1 from the earlier input, so the duplicate check covers everything
  // the list has gathered and not just the text being read.
  EXPECT_THROW(list.read(again), NTXException);
  EXPECT_EQ(list.map.size(), 2u);
}

// Each row gets its own list through message(), so no row sees the IDs of another. Certificates
// without an ID count as ID 0, which is why two unnumbered ones collide as "#0".
TEST(DescriptionFile, Refusals) {
  const struct {
    const char* text;
    // Selects parsing alone or parsing and building. The text "Certificate= {" appears with both
    // values: parsing accepts it, building refuses it for want of a signature algorithm. The rows
    // after it supply the missing items one at a time, so each reaches the next check: serial
    // number, validity, then issuer.
    bool build;
    // The exact reason expected; "" means the text is accepted.
    const char* message;
  } rows[] = {
      {"", false, "Syntax error found."},
      {"// only a comment\n", false, "Syntax error found."},
      {"Certificate={ }", false, "Syntax error found."},
      {"Certificate= { }", false, "Syntax error found."},
      {"Certificate= {", false, ""},
      {"Certificate= {", true, "No signature algorithm given."},
      {"Certificate= { label= x }", false, "Syntax error found."},
      {"Certificate= { KeyPairAlgID= RSA2 }", false, "Unknown key pair type"},
      {"Certificate= { Version= X509_V4 }", false, "Syntax error found."},
      {"Certificate= { SigAlgID= SHA256WithRSASignature }", true, "No serial number given."},
      {"Certificate= { SigAlgID= SHA256WithRSASignature SerialNumber= 01 }", true, "No validity dates given."},
      {"Certificate= { ID= 1 IssuerID= 2 SigAlgID= SHA256WithRSASignature SerialNumber= 01 Validity= { NotBefore= +0 SEC } }",
       true, "Issuer has not been built yet."},
      {"Certificate= { Label= a } Certificate= { Label= b }", false, "Duplicate Certificate ID #0"},
      {"Certificate= { KeyUsage= { Value= USAGE_bogus } }", false, "Bad KeyUsage value."},
      {"Certificate= { ExtKeyUsage= { Value= USAGE_bogus } }", false, "Bad ExtKeyUsage value."},
      {"Certificate= { PrivateKeyUsagePeriod= { NotAfter= +0 SEC } }", false, "Syntax error found."},
  };
  // Compares the whole string, so a longer message containing the expected one fails too. The
  // row's text is printed to identify it.
  for (const auto& r : rows) EXPECT_EQ(message(r.text, r.build), r.message) << r.text;
}

// The steps share one database and depend on their order: the request "tr" made here is what the
// later recreate names.
TEST(DescriptionFile, TemplateOfTheCreateCommands) {
  KitTempDir d;
  ktMakeDb(d);
  kitWriteFile(d.file("t.txt"),
               "Certificate= { Label= fromtemplate KeySize= 2048 SigAlgID= SHA384WithRSASignature\n"
               "SubjectName= { Type= C Value= CN=Templated,O=Zor\n}\n"
               "ExtKeyUsage= { Value= USAGE_clientAuth } }\n");
  // Neither "-label" nor "-dn" is given, so both must come from the template; the listing and the
  // openssl text below confirm each.
  ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-template", "t.txt", "-target", "t.arm"});
  int st = 0;
  std::string text = ktSh(d, "openssl x509 -in t.arm -noout -text", &st);
  EXPECT_TRUE(ktContains(text, "TLS Web Client Authentication")) << text;
  EXPECT_TRUE(ktContains(text, "CN = Templated")) << text;
  EXPECT_TRUE(ktContains(ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW}).out, "fromtemplate"));
  // The subject on the command line differs from the template's so that the output shows which one
  // wins: the request must carry "CN = Templated".
  ktOk(d, {"-certreq", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "tr", "-dn", "CN=ignored", "-template",
           "t.txt", "-file", "t.csr"});
  std::string req = ktSh(d, "openssl req -in t.csr -verify -noout -text", &st);
  EXPECT_TRUE(ktContains(req, "Subject: O = Zor, CN = Templated") || ktContains(req, "CN = Templated")) << req;
  EXPECT_TRUE(ktContains(req, "TLS Web Client Authentication")) << req;
  // A template that does not exist and one that does not parse both end "-cert -create" with
  // status 11; only the message number tells them apart.
  KtResult missing = ktRun(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-template", "none.txt"});
  EXPECT_EQ(missing.status, 11);
  EXPECT_TRUE(ktContains(missing.out, "QVNTX3026W")) << missing.out;
  kitWriteFile(d.file("bad.txt"), "Certificate= { Nonsense= 1 }");
  KtResult bad = ktRun(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-template", "bad.txt", "-label", "b",
                           "-dn", "CN=b"});
  EXPECT_EQ(bad.status, 11);
  EXPECT_TRUE(ktContains(bad.out, "QVNTX3049W")) << bad.out;
  // The request command lets the reader's failure through to the program's own report.
  KtResult badReq = ktRun(d, {"-certreq", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "br", "-dn", "CN=br",
                              "-file", "br.csr", "-template", "bad.txt"});
  EXPECT_EQ(badReq.status, 2);
  EXPECT_TRUE(ktContains(badReq.out, "Syntax error found.")) << badReq.out;
  EXPECT_FALSE(ktContains(badReq.out, "QVNTX3049W")) << badReq.out;
  // The label "tr" exists from the request created above, so the bad template is what stops this
  // run and not an unknown label.
  KtResult badRe = ktRun(d, {"-certreq", "-recreate", "-db", "keys.kdb", "-pw", KT_PW, "-label", "tr", "-target",
                             "re.csr", "-template", "bad.txt"});
  EXPECT_EQ(badRe.status, 2);
  EXPECT_TRUE(ktContains(badRe.out, "Syntax error found.")) << badRe.out;
  EXPECT_FALSE(ktContains(badRe.out, "QVNTX3049W")) << badRe.out;
  // A refused template must not leave an output file behind, not even an empty one.
  EXPECT_NE(access(d.file("re.csr").c_str(), F_OK), 0);
  // Looks for "br" anywhere in the listing, not as a whole line. Another request label containing
  // these letters, added earlier in this test, would make it fail.
  EXPECT_FALSE(ktContains(ktRun(d, {"-certreq", "-list", "-db", "keys.kdb", "-pw", KT_PW}).out, "br")) << "stored";
}

// Runs the create command twice without "-label", first with a template and then without, to show
// that the template alone lifts the requirement.
TEST(DescriptionFile, TemplateWithoutLabelOrSubjectGivesTheEmptyLabel) {
  KitTempDir d;
  ktMakeDb(d);
  kitWriteFile(d.file("n.txt"), "Certificate= { KeySize= 2048 }\n");
  // The template's empty subject is the label; "-label" is not asked for.
  KtResult r = ktRun(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-template", "n.txt", "-dn", "CN=n"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(ktContains(r.out, "QVNTX3044W")) << r.out;
  // An entry is listed as a mark, a tab and its label; with an empty label the line ends right
  // after the tab.
  EXPECT_TRUE(ktContains(ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW}).out, "-\t\n"));
  // Without a template the label is still required.
  KtResult none = ktRun(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-dn", "CN=m"});
  EXPECT_EQ(none.status, 206);
  EXPECT_TRUE(ktContains(none.out, "QVNTX3044W")) << none.out;
}

// Takes the same description as the chain test through the tool: import, list, extract and
// details. Verifying the extracted files shows that the chain survived being stored.
TEST(DescriptionFile, ImportedAsEntriesWithTheirKeys) {
  KitTempDir d;
  ktMakeDb(d);
  // Copied into the temporary folder so that the commands can use the bare name.
  ktSh(d, "cp " ZOR_KT_TEST_DIR "/desc/chain.txt .");
  ktOk(d, {"-cert", "-import", "-file", "chain.txt", "-target", "keys.kdb", "-target_pw", KT_PW});
  KtResult list = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW});
  EXPECT_TRUE(ktContains(list.out, "-\tdescca\n")) << list.out;
  EXPECT_TRUE(ktContains(list.out, "-\tdescleaf\n")) << list.out;
  ktOk(d, {"-cert", "-extract", "-db", "keys.kdb", "-pw", KT_PW, "-label", "descca", "-target", "ca.arm"});
  ktOk(d, {"-cert", "-extract", "-db", "keys.kdb", "-pw", KT_PW, "-label", "descleaf", "-target", "leaf.arm"});
  int st = 0;
  std::string v = ktSh(d, "openssl verify -CAfile ca.arm leaf.arm", &st);
  EXPECT_TRUE(ktContains(v, "leaf.arm: OK")) << v;
  // The details show every extension kind in its layout.
  KtResult det = ktRun(d, {"-cert", "-details", "-db", "keys.kdb", "-pw", KT_PW, "-label", "descleaf"});
  ASSERT_EQ(det.status, 0) << det.out;
  for (const char* part :
       {"    AuthorityKeyIdentifier\n      keyIdentifier: 01 02 03 04 05\n      authorityIdentifier:\n"
        "      authorityCertSerialNumber:\n",
        "    subjectAlternativeName\n        dNSName: leaf.example\n        iPAddress: 10.9.8.7\n"
        "        rfc822Name: leaf@example.com\n",
        "    issuerAlternativeName\n        uniformResourceID: http://ca.example/\n",
        "    key usage: digitalSignature, keyEncipherment\n",
        "    eku\n        serverAuth\n        clientAuth\n        ocspSigning\n",
        // A distribution point's address is shown in the kit's dump form.
        "    CRLDistributionPoints\n      fullname:\n      uniformResourceID:NTXASNObject: OBJECT(tag=22, class=0)\n"
        "value: -----BEGIN HEX-----\n16 15 68 74 74 70 3A 2F 2F 63 61 2E 65 78 61 6D     ..http://ca.exam\n",
        "      accessLocation:uniformResourceID: http://ca.example/ocsp\n",
        "    NameConstraints\n      permittedSubtrees:base:dNSName: .example\n      excludedSubtrees:",
        "    certificatePolicies\n        1.2.3.4.5\n", " (1.3.6.1.4.1.99999.1)\n        Value 05 00\n"})
    EXPECT_TRUE(ktContains(det.out, part)) << part << "\n" << det.out;
  // This entry names an issuer that is not in the file and also lacks a signature algorithm,
  // serial number and validity. The checks below hold for whichever of these the reader refuses
  // first.
  kitWriteFile(d.file("broken.txt"), "Certificate= { ID= 1 IssuerID= 7 }");
  KtResult broken = ktRun(d, {"-cert", "-import", "-file", "broken.txt", "-target", "keys.kdb", "-target_pw", KT_PW});
  // The reader's kit exception ends the run with status 2, with no import text of its own.
  EXPECT_EQ(broken.status, 2) << broken.out;
  EXPECT_FALSE(ktContains(broken.out, "QVNTX3046W")) << broken.out;
}

// The entries of a description file reach the target one by one: one whose label the
// target holds already stops the import, and those stored before it stay.
TEST(DescriptionFile, ImportedUntilTheFirstRefusal) {
  KitTempDir d;
  ktMakeDb(d);
  ktSh(d, "cp " ZOR_KT_TEST_DIR "/desc/chain.txt .");
  // Stores descca and descleaf; the second import then collides with the latter.
  ktOk(d, {"-cert", "-import", "-file", "chain.txt", "-target", "keys.kdb", "-target_pw", KT_PW});
  // Entry 1 is its own issuer and has a new label; entry 2 is issued by it but reuses "descleaf".
  // The good entry must come first, or nothing would be stored before the refusal. The validity of
  // 8760 hours is 365 days of 24 hours.
  kitWriteFile(d.file("again.txt"),
               "Certificate= {\n"
               "  ID= 1 IssuerID= 1 Label= fresh KeyPairAlgID= RSA ModulusBits= 2048\n"
               "  SigAlgID= SHA256WithRSASignature SerialNumber= 01 Version= X509_V3\n"
               "  Validity= { NotBefore= +0 SEC NotAfter= +8760 HR }\n"
               "  SubjectName= { Type= C Value= CN=Fresh,O=Zor\n  }\n}\n"
               "Certificate= {\n"
               "  ID= 2 IssuerID= 1 Label= descleaf SigAlgID= SHA256WithRSASignature SerialNumber= 02\n"
               "  Validity= { NotBefore= +0 SEC NotAfter= +8760 HR }\n"
               "  SubjectName= { Type= C Value= CN=Again,O=Zor\n  }\n}\n");
  KtResult again = ktRun(d, {"-cert", "-import", "-file", "again.txt", "-target", "keys.kdb", "-target_pw", KT_PW});
  EXPECT_EQ(again.status, 23) << again.out;  // the label the target holds already
  // The import's one text, then the usage.
  EXPECT_EQ(again.out.rfind("QVNTX3046W The key file \"again.txt\" could not be imported.\n\n-Command usage-", 0), 0u)
      << again.out;
  KtResult list = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW});
  // The run failed, yet its first entry is there: the import does not undo what it stored before
  // the refusal.
  EXPECT_TRUE(ktContains(list.out, "fresh")) << list.out;
  EXPECT_TRUE(ktContains(list.out, "-\tdescleaf\n")) << list.out;
}

}  // namespace
