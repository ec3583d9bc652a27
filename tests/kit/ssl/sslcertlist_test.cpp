// The certificate list of the Certificate message: entries in and out in wire form,
// and the minimum RSA key size tester over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/ssl/sslcertlist.h"
#include "kit_kdb.h"
#include "kit_openssl.h"

namespace {

// Builds certificate chains as bytes, each entry a 3-byte big-endian length and then its DER, and
// passes them through view() to the list or to the key size tester. The list cases compare what
// decode() took in with what getCertificate() and encode() give back, or expect an exception for a
// broken chain. The tester cases set a minimum against chains from kdbMaterial() and smallRsaCa().
// The last part leaves the list aside: it has openssl make one certificate per parameter and puts
// it to the signature pair and Suite B checks.
std::string entry(const std::string& der) {
  std::string e;
  e.push_back(static_cast<char>(der.size() >> 16));
  e.push_back(static_cast<char>(der.size() >> 8));
  e.push_back(static_cast<char>(der.size()));
  return e + der;
}

// Hands over the string's own bytes by pointer and length. A temporary, as in
// list.decode(view(entry(k.caDer))), lives until the end of the full statement, which covers the
// decode.
NTXASNCBuffer view(const std::string& s) {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}

std::string text(const NTXBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength()); }

// A self-signed CA with a 1024-bit RSA key.
const std::string& smallRsaCa() {
  // The static local runs the lambda on the first call only, so the key is generated once per
  // process and later calls return the same DER.
  static const std::string der = [] {
    KitTempDir d;
    // -nodes leaves the key file unencrypted, so openssl does not stop to ask for a passphrase.
    kitSh(d, "openssl req -x509 -newkey rsa:1024 -nodes -keyout small.key -subj /CN=Small -days 30 -outform DER -out small.der");
    return kitFile(d, "small.der");
  }();
  return der;
}

TEST(SslCertificateList, AnEmptyListHasNoEntryAndEncodesNothing) {
  SSLCertificateList list;
  list.decode(view(""));
  EXPECT_EQ(list.getCount(), 0);
  // Filled beforehand to show that encoding an empty list leaves the output untouched; an output
  // that started empty could not tell this from being cleared.
  NTXBuffer out(reinterpret_cast<const unsigned char*>("kept"), 4);
  list.encode(out);
  EXPECT_EQ(text(out), "kept");
  // With no certificate there is no key to fall below 2048, so the answer is 1.
  SSLCertificateMinRSAKeySizeTester tester(2048, view(""));
  EXPECT_EQ(tester.test(), 1);
}

TEST(SslCertificateList, EntriesGoBackOutByteForByte) {
  const KdbMaterial& k = kdbMaterial();
  const std::string wire = entry(k.leafDer[0]) + entry(k.caDer);
  SSLCertificateList list;
  list.decode(view(wire));
  ASSERT_EQ(list.getCount(), 2);
  NTXBuffer out;
  list.encode(out);
  EXPECT_EQ(text(out), wire);
  // Entry 1 is read before entry 0 so that entry 0 is the one last asked for. The out-of-range
  // calls with 2 and -1 below rely on that; with these two swapped they would give the CA.
  EXPECT_EQ(text(NTXASNUtility::getDEREncoding(list.getCertificate(1))), k.caDer);
  EXPECT_EQ(text(NTXASNUtility::getDEREncoding(list.getCertificate(0))), k.leafDer[0]);
  // Past the last entry the certificate last asked for comes back.
  EXPECT_EQ(text(NTXASNUtility::getDEREncoding(list.getCertificate(2))), k.leafDer[0]);
  EXPECT_EQ(text(NTXASNUtility::getDEREncoding(list.getCertificate(-1))), k.leafDer[0]);
  // A second decode replaces the entries.
  list.decode(view(entry(k.caDer)));
  EXPECT_EQ(list.getCount(), 1);
  // What the output held before is replaced, not kept in front.
  NTXBuffer used(reinterpret_cast<const unsigned char*>("old"), 3);
  list.encode(used);
  EXPECT_EQ(text(used), entry(k.caDer));
}

TEST(SslCertificateList, WithoutTheLastOnlyAChainOfTwoOrMoreIsCut) {
  const KdbMaterial& k = kdbMaterial();
  struct Row {
    const char* name;
    std::string in, out;
  } rows[] = {
      {"one entry stays", entry(k.leafDer[0]), entry(k.leafDer[0])},
      {"two lose the last", entry(k.leafDer[0]) + entry(k.caDer), entry(k.leafDer[0])},
      {"three lose the last", entry(k.leafDer[0]) + entry(k.leafDer[1]) + entry(k.caDer),
       entry(k.leafDer[0]) + entry(k.leafDer[1])},
  };
  for (const Row& r : rows) {
    SSLCertificateList list;
    // Set before both decode and encode, so the outcome holds whichever of them reads it.
    list.includeLast = false;
    list.decode(view(r.in));
    NTXBuffer out;
    list.encode(out);
    EXPECT_EQ(text(out), r.out) << r.name;
  }
}

TEST(SslCertificateList, EntriesPastTheEndAreRefused) {
  const KdbMaterial& k = kdbMaterial();
  const std::string whole = entry(k.caDer);
  // The first two rows announce a full certificate and hold one byte less. The last two end inside
  // the 3-byte length itself, once after a complete entry and once with nothing before it.
  struct Row {
    const char* name;
    std::string in;
  } rows[] = {
      {"length one more than left", whole.substr(0, whole.size() - 1)},
      {"second entry one byte short", whole + entry(k.caDer).substr(0, 3 + k.caDer.size() - 1)},
      {"one length byte", whole + std::string(1, '\0')},
      {"two length bytes", std::string(2, '\0')},
  };
  for (const Row& r : rows) {
    SSLCertificateList list;
    try {
      list.decode(view(r.in));
      ADD_FAILURE() << r.name << ": accepted";
    } catch (const NTXVALException& e) {
      EXPECT_EQ(e.getError(), -11) << r.name;
    }
  }
}

TEST(SslCertificateList, BadDerIsTheAsnLayersError) {
  SSLCertificateList list;
  // The entry's length, 4, matches its four bytes, so the framing holds and the failure comes from
  // the DER: its header announces 5 content bytes and only 2 follow.
  const std::string junk = entry(std::string("\x30\x05\x02\x01", 4));
  EXPECT_THROW(list.decode(view(junk)), NTXException);
}

TEST(SslCertificateList, TheTesterMeasuresOnlyRsaKeys) {
  const KdbMaterial& k = kdbMaterial();
  const std::string ecAndSmall = entry(k.leafDer[0]) + entry(smallRsaCa());
  const std::string ecAndCa = entry(k.leafDer[0]) + entry(k.caDer);
  // The minimum is inclusive: 2048 bits pass at 2048 and fail at 2049. The EC leaf never counts,
  // so in the mixed chains the CA alone decides.
  struct Row {
    const char* name;
    unsigned minimum;
    std::string chain;
    int want;
  } rows[] = {
      {"1024-bit CA under 2048", 2048, ecAndSmall, 0},
      {"1024-bit CA at 1024", 1024, ecAndSmall, 1},
      {"no minimum", 0, ecAndSmall, 1},
      {"2048-bit CA at 2048", 2048, ecAndCa, 1},
      {"2048-bit CA under 2049", 2049, ecAndCa, 0},
      {"EC leaf alone under 4096", 4096, entry(k.leafDer[0]), 1},
      {"RSA leaf and CA at 2048", 2048, entry(k.rsaDer) + entry(k.caDer), 1},
  };
  for (const Row& r : rows) {
    SSLCertificateMinRSAKeySizeTester tester(r.minimum, view(r.chain));
    EXPECT_EQ(tester.test(), r.want) << r.name;
    // receive() answers 0 even in the rows where test() gives 0 for a short key, so the verdict
    // has to be taken from test().
    NTXAgent& agent = tester;
    EXPECT_EQ(agent.receive(NTXBuffer()), 0) << r.name;
  }
}

TEST(SslCertificateList, TheTesterRefusesATruncatedChain) {
  const KdbMaterial& k = kdbMaterial();
  // Ten bytes keep the 3-byte length and 7 bytes of DER. The exception leaves the constructor, so
  // a broken chain is found before test() can be called.
  const std::string cut = entry(k.caDer).substr(0, 10);
  EXPECT_THROW(SSLCertificateMinRSAKeySizeTester(2048, view(cut)), NTXVALException);
}

// Which TLS 1.2 pairs accept a certificate's signature, and the Suite B rule, over
// self-signed certificates of three kinds.
struct SignedBy {
  // Also the suffix of the generated test name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  const char* name;
  const char* make;  // the openssl command writing c.der
  // Hash first, then signature, numbered as in TLS 1.2: {4, 1} is SHA-256 with RSA, {5, 3} is
  // SHA-384 with ECDSA.
  std::vector<std::pair<int, int>> accepted;
  // The expected answers of ssl_suiteBAcceptsCertificate with false and with true as its second
  // argument.
  bool suiteB, suiteB128;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SignedBy; without it a failure would show the parameter as raw bytes.
void PrintTo(const SignedBy& r, std::ostream* os) { *os << r.name; }

class CertificateSignature : public ::testing::TestWithParam<SignedBy> {};

TEST_P(CertificateSignature, IsAcceptedByItsPairOnlyAndBySuiteBAsItsKeySays) {
  const SignedBy& r = GetParam();
  KitTempDir d;
  kitSh(d, r.make);
  NTXASNx509Certificate cert;
  NTXASNUtility::setDEREncoding(kitCursor(kitFile(d, "c.der")), cert);
  // Six hashes by three signatures make 18 pairs. Each row lists one, so the other 17 must be
  // refused.
  for (int hash = 1; hash <= 6; ++hash)
    for (int sig = 1; sig <= 3; ++sig) {
      const bool want = std::find(r.accepted.begin(), r.accepted.end(), std::make_pair(hash, sig)) != r.accepted.end();
      EXPECT_EQ(ssl_pairAcceptsCertificate(hash, sig, cert), want) << hash << "," << sig;
    }
  EXPECT_EQ(ssl_suiteBAcceptsCertificate(cert, false), r.suiteB);
  EXPECT_EQ(ssl_suiteBAcceptsCertificate(cert, true), r.suiteB128);
}

// The digest option and the accepted pair must change together: -sha1 goes with 2, -sha256 with 4,
// -sha384 with 5 and -sha512 with 6. P-384 passes both Suite B checks, P-256 only the one called
// with true, RSA and P-521 neither.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CertificateSignature,
    ::testing::Values(
        SignedBy{"RsaSha256",
                 "openssl req -x509 -newkey rsa:2048 -sha256 -nodes -keyout c.key -subj /CN=R -days 30 -outform DER -out c.der",
                 {{4, 1}}, false, false},
        SignedBy{"RsaSha1",
                 "openssl req -x509 -newkey rsa:2048 -sha1 -nodes -keyout c.key -subj /CN=R -days 30 -outform DER -out c.der",
                 {{2, 1}}, false, false},
        SignedBy{"EcdsaP256Sha256",
                 "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -sha256 -nodes -keyout c.key -subj /CN=E "
                 "-days 30 -outform DER -out c.der",
                 {{4, 3}}, false, true},
        SignedBy{"EcdsaP384Sha384",
                 "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:secp384r1 -sha384 -nodes -keyout c.key -subj /CN=E "
                 "-days 30 -outform DER -out c.der",
                 {{5, 3}}, true, true},
        SignedBy{"EcdsaP521Sha512",
                 "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:secp521r1 -sha512 -nodes -keyout c.key -subj /CN=E "
                 "-days 30 -outform DER -out c.der",
                 {{6, 3}}, false, false}),
    [](const ::testing::TestParamInfo<SignedBy>& i) { return std::string(i.param.name); });

}  // namespace
