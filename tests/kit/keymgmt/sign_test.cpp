// Signing with a PrivateKeyInfo (verified by openssl), digests over the records,
// key sizes of entries, and names built from records in plain and UTF-8 form.
#include <sstream>

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmsign.h"
#include "km_test.h"

namespace {

// Checks digests, signatures, key sizes and encoded names against known values and against the
// openssl command line. The digest cases run through one helper that drives a whole init, update
// and final cycle; the signing case passes the key and the signature between openssl and the
// library as files. The name cases encode what the library built to DER and compare the string
// types that asn1parse lists. Each test makes its own directories, databases and records, so they
// share nothing but the library state set up by kmInit.
std::string hexOf(const NTXKM_ByteBuffer& b) {
  return kitHex(b.data, static_cast<size_t>(b.length));
}

std::string digest(int (*make)(NTXKM_AlgorithmHandle*), const std::string& text, int* rc) {
  NTXKM_AlgorithmHandle h;
  KMCMS_InitAlgorithm(&h);
  *rc = make(&h);
  if (*rc) return "<none>";
  // The length comes before the pointer in this struct. The buffer only borrows text's bytes,
  // hence the cast, and unlike out it must not be passed to KMCMS_FreeBuffer.
  NTXKM_ByteBuffer in{text.size(), reinterpret_cast<unsigned char*>(const_cast<char*>(text.data()))};
  NTXKM_ByteBuffer out;
  KMCMS_InitBuffer(&out);
  EXPECT_EQ(KMCMS_DigestDataInit(&h), 0);
  // An update with no buffer succeeds and must leave the digest unchanged: the expected values
  // below are those of "abc" alone.
  EXPECT_EQ(KMCMS_DigestDataUpdate(&h, nullptr), 0);
  EXPECT_EQ(KMCMS_DigestDataUpdate(&h, &in), 0);
  EXPECT_EQ(KMCMS_DigestDataFinal(&h, &out), 0);
  // The hex text is made before the buffer that holds the raw digest is freed.
  const std::string s = hexOf(out);
  KMCMS_FreeBuffer(&out);
  KMCMS_FreeAlgorithm(&h);
  // Freeing must also clear the pointer, so that the handle does not keep a dangling one.
  EXPECT_EQ(h.algorithm, nullptr);
  return s;
}

TEST(KmSign, Digests) {
  kmInit();
  int rc = -1;
  EXPECT_EQ(digest(KMCMS_Make_SHA1_DigestAlgorithm, "abc", &rc), "A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(digest(KMCMS_Make_MD5_DigestAlgorithm, "abc", &rc), "90 01 50 98 3C D2 4F B0 D6 96 3F 7D 28 E1 7F 72");
  EXPECT_EQ(rc, 0);
  const std::string md2 = digest(KMCMS_Make_MD2_DigestAlgorithm, "abc", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(md2, "DA 85 3B 0D 3F 88 D9 9B 30 28 3A 69 E6 DE D6 BB");
  // A handle that was initialised but never given an algorithm is refused just like a null handle,
  // and a refused final leaves the output pointer null.
  NTXKM_AlgorithmHandle empty;
  KMCMS_InitAlgorithm(&empty);
  EXPECT_EQ(KMCMS_DigestDataInit(&empty), NTXKM_ERR_PARAMETER);
  EXPECT_EQ(KMCMS_DigestDataInit(nullptr), NTXKM_ERR_PARAMETER);
  EXPECT_EQ(KMCMS_Make_SHA1_DigestAlgorithm(nullptr), NTXKM_ERR_PARAMETER);
  NTXKM_ByteBuffer out;
  KMCMS_InitBuffer(&out);
  EXPECT_EQ(KMCMS_DigestDataFinal(&empty, &out), NTXKM_ERR_PARAMETER);
  EXPECT_EQ(out.data, nullptr);
  // Any strength rule lies elsewhere: a size of 1 passes here, while zero and negative sizes do
  // not.
  EXPECT_TRUE(IsSupportedKeySize(1));
  EXPECT_FALSE(IsSupportedKeySize(0));
  EXPECT_FALSE(IsSupportedKeySize(-2048));
}

TEST(KmSign, SignDataVerifiedByOpenssl) {
  kmInit();
  KitTempDir d;
  // The key must be unencrypted PKCS#8, since an encrypted one is a different ASN.1 structure from
  // the PrivateKeyInfo decoded below. The public half is kept for the check at the end.
  kitSh(d, "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k.pem && openssl pkcs8 -topk8 -nocrypt "
           "-in k.pem -outform DER -out k.p8 && openssl pkey -in k.pem -pubout -out pub.pem");
  const std::string p8 = kitFile(d, "k.p8");
  NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
  setDEREncoding(reinterpret_cast<const unsigned char*>(p8.data()), static_cast<unsigned>(p8.size()), key);
  NTXASNAlgorithmID alg;
  // These are the arcs of 1.2.840.113549.1.1.11, sha256WithRSAEncryption. The 7 passed with them
  // counts arcs, not bytes.
  const unsigned sha256WithRSA[] = {1, 2, 840, 113549, 1, 1, 11};
  alg.algorithm.set_value(sha256WithRSA, 7);
  const std::string data = "the bytes to sign";
  NTXASNBitString signature;
  KMCMS_SignData(key, NTXBuffer(data.data(), data.size()), alg, signature);
  unsigned char* bits = nullptr;
  unsigned count = 0;
  ASSERT_EQ(signature.get_value(bits, count), 0);
  // The count is in bits: an RSA signature is as long as the modulus, so 2048 bits here, written
  // below as 2048 / 8 = 256 bytes.
  ASSERT_EQ(count, 2048u);
  kitWriteFile(d.file("data"), data);
  kitWriteFile(d.file("sig"), std::string(reinterpret_cast<char*>(bits), count / 8));
  // openssl sees only the public key, the data and the signature, so the hash, the padding and the
  // key must all be right for this to pass.
  kitSh(d, "openssl dgst -sha256 -verify pub.pem -signature sig data");
}

TEST(KmSign, KeySizeOfEntries) {
  kmInit();
  KitTempDir d;
  int h = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("k.kdb").c_str(), "pw", 0, 1, false, false, &h), 0);
  kitSh(d, "openssl req -x509 -newkey rsa:3072 -nodes -keyout r.key -subj '/CN=R' -days 2 -outform DER -out r.der");
  // This entry is a certificate without a private key, while "ec" is stored with its key, so the
  // size is read from both kinds of entry.
  KmCert rsa{kitFile(d, "r.der"), "", ""};
  kmStoreCertEntry(h, "rsa", rsa);
  kmStoreKeyEntry(h, "ec", kmMakeCert("EC"));
  int size = -1;
  EXPECT_EQ(NTXKM_GetKeySize(h, "rsa", &size), 0);
  EXPECT_EQ(size, 3072);
  EXPECT_EQ(NTXKM_GetKeySize(h, "ec", &size), 0);
  EXPECT_EQ(size, 256);
  EXPECT_EQ(NTXKM_GetKeySize(h, "nobody", &size), NTXKM_ERR_KEY_GET_BY_LABEL);
  // A failed look-up overwrites the 256 left by the call before with 0.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(NTXKM_GetKeySize(0, "rsa", &size), NTXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(NTXKM_GetKeySize(h, nullptr, &size), NTXKM_ERR_NULL_PARAMETER);
  // The start value 9 differs from the expected 0, so the check shows that the call really wrote
  // its result.
  unsigned char trusted = 9;
  EXPECT_EQ(KMCMS_GetItemTrustByLabel(DBList_get(h)->dataStore, "ec", &trusted), 0);
  EXPECT_EQ(trusted, 0);
  EXPECT_EQ(KMCMS_GetItemTrustByLabel(DBList_get(h)->dataStore, "none", &trusted), NTXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
}

// The name's DER as openssl's asn1parse lines of string values.
std::string strings(const NTXASNx500Name& name) {
  // Every call works in a temporary directory of its own, so strings can be called several times
  // in one test.
  const NTXBuffer der = NTXASNUtility::getDEREncoding(name);
  KitTempDir d;
  kitWriteFile(d.file("n.der"), std::string(reinterpret_cast<const char*>(der.getValue()), der.getLength()));
  const std::string dump = kitSh(d, "openssl asn1parse -inform DER -in n.der");
  std::string out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    // A line such as "prim: PRINTABLESTRING   :SE" is cut after the six characters of "prim: ",
    // then the padding from the first space up to the colon is erased, which gives
    // "PRINTABLESTRING:SE". Constructed values lack "prim: ", and attribute types are OBJECT
    // lines, so both are skipped.
    const auto p = line.find("prim: ");
    if (p == std::string::npos || line.find("OBJECT") != std::string::npos) continue;
    std::string rest = line.substr(p + 6);
    rest.erase(rest.find(' '), rest.find(':') - rest.find(' '));
    out += rest + "\n";
  }
  return out;
}

TEST(KmSign, NamesFromRecords) {
  // The braces set every field to null, and a field left null adds nothing to the name.
  _ntxkm_dnitem dn{};
  dn.commonName = const_cast<char*>("Plain Name");
  dn.country = const_cast<char*>("SE");
  NTXASNx500Name plain;
  KMCMS_BuildNameInUTF8(&dn, plain);
  // RFC 2253 order: the country is the first RDN of the name.
  EXPECT_EQ(strings(plain), "PRINTABLESTRING:SE\nPRINTABLESTRING:Plain Name\n");
  // The two bytes C3 A9 are one accented letter in UTF-8, which PrintableString cannot hold.
  dn.commonName = const_cast<char*>("Ren\xc3\xa9");
  NTXASNx500Name utf8;
  KMCMS_BuildNameInUTF8(&dn, utf8);
  const std::string s = strings(utf8);
  EXPECT_NE(s.find("UTF8STRING"), std::string::npos) << s;
  // The ampersand is plain ASCII but is not in the PrintableString character set, so this value
  // needs UTF8String too.
  dn.commonName = const_cast<char*>("R&D");
  NTXASNx500Name amp;
  KMCMS_BuildNameInUTF8(&dn, amp);
  EXPECT_NE(strings(amp).find("UTF8STRING:R&D"), std::string::npos) << strings(amp);
  // Whatever form the other values take, a country of two PrintableString characters is
  // a PrintableString; any other country is taken as the parser makes it.
  const struct {
    const char* cn;
    const char* o;
    const char* country;
    const char* strings;  // "" refused
  } rows[] = {
      {"Ren\xc3\xa9", nullptr, "SE", "PRINTABLESTRING:SE\nUTF8STRING:Ren\xc3\xa9\n"},
      {"R&D", nullptr, "SE", "PRINTABLESTRING:SE\nUTF8STRING:R&D\n"},
      {"Ren\xc3\xa9", "Example", "US", "PRINTABLESTRING:US\nUTF8STRING:Example\nUTF8STRING:Ren\xc3\xa9\n"},
      {"Plain", "M\xc3\xbcller AG", "DE", "PRINTABLESTRING:DE\nUTF8STRING:M\xc3\xbcller AG\nUTF8STRING:Plain\n"},
      {"Ren\xc3\xa9", nullptr, "\xc3\x89S", "UTF8STRING:\xc3\x89S\nUTF8STRING:Ren\xc3\xa9\n"},
      {"Ren\xc3\xa9", nullptr, "USA", "UTF8STRING:USA\nUTF8STRING:Ren\xc3\xa9\n"},
  };
  // One value that needs UTF-8 changes the others as well: "Example" and "Plain" would fit a
  // PrintableString, yet come out as UTF8STRING beside an accented value.
  for (const auto& r : rows) {
    _ntxkm_dnitem item{};
    item.commonName = const_cast<char*>(r.cn);
    item.organization = const_cast<char*>(r.o);
    item.country = const_cast<char*>(r.country);
    NTXASNx500Name name;
    if (*r.strings == 0) {
      EXPECT_THROW(KMCMS_BuildNameInUTF8(&item, name), int) << r.cn << " " << r.country;
      continue;
    }
    KMCMS_BuildNameInUTF8(&item, name);
    EXPECT_EQ(strings(name), r.strings) << r.cn << " " << r.country;
  }
  // Without the UTF-8 forms a country of any length is the parser's too.
  _ntxkm_dnitem three{};
  three.commonName = const_cast<char*>("Plain");
  three.country = const_cast<char*>("USA");
  NTXASNx500Name usa;
  KMCMS_BuildName(&three, usa);
  EXPECT_EQ(strings(usa), "PRINTABLESTRING:USA\nPRINTABLESTRING:Plain\n");
  dn.commonName = nullptr;
  NTXASNx500Name none;
  // The record still holds the country SE, so it is the missing common name that makes the call
  // throw. What is thrown is a plain int, not an exception class.
  EXPECT_THROW(KMCMS_BuildName(&dn, none), int);
}

}  // namespace
