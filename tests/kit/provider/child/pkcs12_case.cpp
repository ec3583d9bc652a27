// PKCS#12 files over the real provider plug-in: the kit's files read by openssl,
// openssl's files read by the kit, the layout the encoder writes byte by byte, the
// decoder's refusals and skipped bags, and the bounded iteration counts.
#include <memory>
#include <vector>

#include "child_util.h"
#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit_pfx.h"
#include "kit_trace.h"

namespace {

using U = NTXKRYUtility;
using O = NTXASNOID;

// Returned by decode, not thrown, when a file holds an encrypted safe whose algorithm the decoder
// has no row for. The other safes of that file are still decoded, so the tests that expect this
// result also check that the key arrived.
const int kUnsupportedSafe = 82313249;

template <class T>
void fromDer(const std::string& bytes, T& out) {
  // The target may already hold a value: the layout test decodes several files into the same
  // object one after another.
  NTXASNUtility::setDEREncoding(crxView(bytes), out);
}

// The length comes from the string and not from a terminator, so the zero bytes in a widened
// password are kept.
NTXBuffer buffer(const std::string& s) { return NTXBuffer(s.data(), s.size()); }

// The result is a reference that stays valid until the program ends, because each object is kept
// in a function-level static list. The list holds pointers, so its growth never moves an object
// handed out earlier.
const NTXASNBMPString& bmp(const std::string& ascii) {
  static std::vector<std::unique_ptr<NTXASNBMPString>> kept;
  kept.emplace_back(new NTXASNBMPString);
  std::string wide;
  // Each character becomes two bytes, high byte zero: "ab" gives 00 61 00 62. No terminator is
  // added, unlike the widened passwords, which end in two zero bytes.
  for (char c : ascii) wide += std::string(1, '\0') + c;
  EXPECT_EQ(kept.back()->set_value(reinterpret_cast<const unsigned char*>(wide.data()),
                                   static_cast<unsigned>(wide.size())),
            0);
  return *kept.back();
}

// Kept alive in the same way as the strings of bmp. A literal argument turns into a string at its
// first zero byte, so a value with a zero inside needs a string built with an explicit length.
const NTXASNOctetString& octets(const std::string& bytes) {
  static std::vector<std::unique_ptr<NTXASNOctetString>> kept;
  kept.emplace_back(new NTXASNOctetString);
  EXPECT_EQ(kept.back()->set_value(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size())),
            0);
  return *kept.back();
}

template <class Blob>
const Blob& at(const NTXASNTemplateContainer<Blob>& c, unsigned i) {
  // The cast is unchecked and so is the index here, so the caller picks the Blob type that matches
  // the container and asserts its size before reading an element.
  return *static_cast<const Blob*>(c[i]);
}

// Copies the bytes out, so the result does not depend on the octet string staying alive or
// unchanged.
std::string valueOf(const NTXASNOctetString& o) {
  unsigned char* bytes = nullptr;
  unsigned n = 0;
  EXPECT_EQ(o.get_value(bytes, n), 0);
  return std::string(reinterpret_cast<char*>(bytes), n);
}

// Key, certificate and a shrouded copy of the key (scheme 81, password "Pass word").
class Material {
 public:
  // The key pair is made inside the directory of d, so d has to be constructed first. Members are
  // initialized in the order of their declaration, which is why d stands before rsa below.
  Material() : rsa(crxOpensslKey(d.dir(), "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048")) {
    d.sh("openssl req -x509 -key rsa.key -subj /CN=kit-p12 -days 30 -outform DER -out cert.der");
    // The exact DER that openssl wrote is kept next to the decoded object, so the tests can
    // compare byte for byte what comes back out of a PKCS#12 file.
    cert = d.read("cert.der");
    fromDer(cert, certificate);
    NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
    fromDer(rsa.pkcs8, info);
    // Done once per Material, so all files built from it carry the same encrypted bytes. A test
    // can therefore compare the DER of a shrouded key read back with the one put in, without
    // decrypting it.
    U::getEncryptedPrivateKeyInfo(O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, info, crxView("Pass word"), shrouded,
                                  nullptr);
  }
  // Decoded from the PKCS#8 bytes on first use and then kept, so the reference is valid as long as
  // the Material is.
  const NTXASNPrivateKeyInfo& key() {
    if (!d_key) {
      d_key.reset(new NTXASNPrivateKeyInfo(NTXASN_SENSITIVE));
      fromDer(rsa.pkcs8, *d_key);
    }
    return *d_key;
  }
  TableDir d;
  CrxKeyPair rsa;
  std::string cert;
  NTXASNx509Certificate certificate;
  NTXASNEncryptedPrivateKeyInfo shrouded;

 private:
  std::unique_ptr<NTXASNPrivateKeyInfo> d_key;
};

// A PFX around the AuthenticatedSafe DER with a correct SHA-1 MAC (1024 rounds); a
// count below 1 is written with the MAC of a single round.
std::string wrap(const std::string& safes, const char* password, const unsigned* type = O::VALUE_PKCS7DataID,
                 long iterations = 1024) {
  NTXASNPFX p;
  EXPECT_EQ(p.version.set_value(3l), 0);
  // Only the content type changes with this argument. The content itself remains the data form
  // selected below, so passing the signed-data OID gives a file whose type alone is different.
  EXPECT_EQ(p.authSafe.contentType.set_value(type, 7), 0);
  EXPECT_EQ(p.authSafe.content.inner.select(0), 0);
  EXPECT_EQ(p.authSafe.content.inner.data.set_value(reinterpret_cast<const unsigned char*>(safes.data()),
                                                    static_cast<unsigned>(safes.size())),
            0);
  const std::string salt = crxPattern(8, 9);
  EXPECT_EQ(p.macData.macSalt.set_value(reinterpret_cast<const unsigned char*>(salt.data()), 8), 0);
  // computeP12Key takes no salt or count but reads them from macData, so both must be set before
  // it is called. A count of 0 or -1024 is held at 1 here, and the requested number is stored only
  // after the MAC is computed.
  EXPECT_EQ(p.macData.iterations.set_value(iterations < 1 ? 1l : iterations), 0);
  EXPECT_EQ(p.macData.mac.digestAlgorithm.algorithm.set_value(O::VALUE_SHA1DigestAlgorithm, 6), 0);
  std::string wide;
  for (const char* c = password; *c; ++c) wide += std::string(1, '\0') + *c;
  // The PKCS#12 form of a password ends in two zero bytes: "pw" becomes 00 70 00 77 00 00. An
  // empty password stays empty and gets no terminator.
  if (*password) wide += std::string(2, '\0');
  // ID 3 selects the MAC key in the PKCS#12 derivation, and 20 is the length of a SHA-1 digest.
  const NTXBuffer key = p.computeP12Key(buffer(wide), 3, 20);
  // The MAC covers only the AuthenticatedSafe bytes. The version and the content type lie outside
  // it, so a test can change them and still have a MAC that verifies.
  const NTXBuffer mac = U::digestData_SHA1(key.get(), crxView(safes), nullptr);
  EXPECT_EQ(p.macData.mac.digest.set_value(mac.getValue(), mac.getLength()), 0);
  // Overwrites the count used for the derivation with the one the file is to show.
  EXPECT_EQ(p.macData.iterations.set_value(iterations), 0);
  return crxDer(p);
}

// A SafeBag DER: the OID's DER, the value's DER, the attributes' DER (may be empty).
std::string bagTlv(unsigned char tag, const std::string& v) {
  // DER wants the shortest length form: 127 bytes give 7f, 200 give 81 c8, 300 give 82 01 2c. Two
  // length bytes are the largest form written, so a value must stay below 65536 bytes.
  std::string len;
  if (v.size() < 128) {
    len = std::string(1, static_cast<char>(v.size()));
  } else if (v.size() < 256) {
    len = "\x81" + std::string(1, static_cast<char>(v.size()));
  } else {
    len = "\x82" + std::string(1, static_cast<char>(v.size() >> 8)) + std::string(1, static_cast<char>(v.size()));
  }
  return std::string(1, static_cast<char>(tag)) + len + v;
}
// The count n is of arcs, not of encoded bytes: the PKCS#7 data OID has 7 arcs and takes 11 bytes
// in DER.
std::string oidDer(const unsigned* arcs, unsigned n) {
  NTXASNObjectID o;
  EXPECT_EQ(o.set_value(arcs, n), 0);
  return crxDer(o);
}
// With no attributes the SET is left out altogether; an empty SET is not written in its place.
std::string bag(const std::string& oid, const std::string& value, const std::string& attributes = "") {
  return bagTlv(0x30, oid + bagTlv(0xa0, value) + attributes);
}
// The contents are wrapped from the inside out: OCTET STRING, then the explicit [0] tag, then the
// SEQUENCE that starts with the data OID.
std::string dataSafe(const std::string& safeContents) {
  return bagTlv(0x30, oidDer(O::VALUE_PKCS7DataID, 7) + bagTlv(0xa0, bagTlv(0x04, safeContents)));
}

// Separates the two ways decode reports: the return value here is the code of a thrown exception,
// 0 if none, and result receives what decode returned. After an exception result is not written,
// so callers start it at -1 to tell that from a returned 0.
int decodeCode(NTXASNPFX& p, const std::string& file, const char* password, int* result = nullptr) {
  return crxCode([&] {
    const int rc = p.decode(password, crxView(file));
    if (result) *result = rc;
  });
}

// One file per encryption scheme carries the same private key twice, shrouded and plain, plus the
// certificate. Openssl and the kit must then both get the original bytes back.
TEST(Pkcs12Layout, KitFilesReadByOpenssl) {
  Material m;
  const struct {
    int type;
    const char* line;
  } rows[] = {
      {O::PKCS12pbeWithSHA1And128BitRC4, "PKCS7 Encrypted data: pbeWithSHA1And128BitRC4, Iteration 1024"},
      {O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, "PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 1024"},
      {O::PKCS12pbeWithSHAAnd40BitRC2CBC, "PKCS7 Encrypted data: pbeWithSHA1And40BitRC2-CBC, Iteration 1024"},
  };
  for (const auto& r : rows) {
    NTXASNPFX p;
    p.addEncryptedPrivateKey(m.shrouded, bmp("shrouded key"), octets("\x01\x02"));
    p.addPrivateKey(m.key(), bmp("plain key"), octets("\x01\x02"));
    p.addCert(m.certificate, bmp("kit cert"), octets("\x01\x02"));
    NTXBuffer out;
    ASSERT_EQ(p.encode("Pass word", out, r.type), 0);
    // The bytes are what the PFX's value, as encode set it, encodes to.
    EXPECT_EQ(crxHex(out), crxHex(NTXASNUtility::getDEREncoding(p)));
    m.d.write("kit.p12", crxBytes(out));
    // The inner quotes are for the shell, since the password contains a space. The -legacy option
    // makes the RC4 and RC2 schemes available to openssl.
    const std::string pass = " -legacy -passin 'pass:Pass word'";
    // Openssl prints the -info lines on its error stream, so that stream is merged into the
    // captured text.
    const std::string info = m.d.sh("openssl pkcs12 -info -nodes -in kit.p12" + pass + " 2>&1");
    EXPECT_NE(info.find("MAC: sha1, Iteration 1024"), std::string::npos) << info;
    EXPECT_NE(info.find(r.line), std::string::npos) << info;
    EXPECT_NE(info.find("PKCS7 Data"), std::string::npos) << info;
    EXPECT_NE(info.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 5"), std::string::npos) << info;
    for (const char* name : {"friendlyName: shrouded key", "friendlyName: plain key", "friendlyName: kit cert"})
      EXPECT_NE(info.find(name), std::string::npos) << name << "\n" << info;
    EXPECT_NE(info.find("localKeyID: 01 02"), std::string::npos) << info;
    m.d.sh("openssl pkcs12 -in kit.p12 -nokeys" + pass + " | openssl x509 -outform DER -out c.der && cmp c.der cert.der");
    // Openssl prints both keys of the file and the pkcs8 command reads the first one. Both bags
    // hold the same key, so the comparison is right whichever comes first.
    m.d.sh("openssl pkcs12 -in kit.p12 -nocerts -nodes" + pass +
           " | openssl pkcs8 -topk8 -nocrypt -outform DER -out k.der && cmp k.der rsa.p8.der");
    // And the kit reads its own file back.
    NTXASNPFX back;
    EXPECT_EQ(back.decode("Pass word", out.get()), 0);
    const KitPfxBlobs blobs(back);
    const auto& certs = blobs.certs;
    const auto& keys = blobs.keys;
    const auto& shrouded = blobs.shrouded;
    ASSERT_EQ(certs.size(), 1u);
    ASSERT_EQ(keys.size(), 1u);
    ASSERT_EQ(shrouded.size(), 1u);
    EXPECT_EQ(crxDer(at(certs, 0).certificate), m.cert);
    EXPECT_EQ(crxDer(at(certs, 0).friendlyName), crxDer(bmp("kit cert")));
    EXPECT_EQ(valueOf(at(certs, 0).localKeyId), "\x01\x02");
    EXPECT_EQ(crxDer(at(keys, 0).privateKeyInfo), m.rsa.pkcs8);
    // The shrouded key comes back still encrypted: decode stores it as found and leaves its
    // decryption to getPrivateKeyInfo.
    EXPECT_EQ(crxDer(at(shrouded, 0).encryptedPrivateKeyInfo), crxDer(m.shrouded));
  }
}

// Each row exports the same key and certificate with different openssl options. A row ends either
// in an exception, after which nothing more is checked, or in a result with the bags that could be
// read.
TEST(Pkcs12Layout, OpensslFilesDecode) {
  Material m;
  m.d.sh("openssl x509 -inform DER -in cert.der -out cert.pem");
  const struct {
    const char* options;
    const char* password;
    int code;    // of the exception (0 none)
    int result;  // of decode
    // plainKey tells whether the key is expected in a plain key bag or in a shrouded one; certs
    // tells whether the certificate's safe could be opened.
    bool plainKey, certs;
  } rows[] = {
      {"-legacy", "opw", 0, 0, false, true},
      {"-legacy -nomaciter", "opw", 0, 0, false, true},
      {"-legacy -certpbe PBE-SHA1-RC4-128", "opw", 0, 0, false, true},
      {"-keypbe NONE -certpbe NONE -macalg sha1", "opw", 0, 0, true, true},
      {"", "opw", ASN_WRONG_TYPE, 0, false, false},
      {"-nomac -legacy", "opw", ASN_PKCS12_BAD_PASSWORD, 0, false, false},
      {"-legacy", "wrong", ASN_PKCS12_BAD_PASSWORD, 0, false, false},
      {"-legacy -certpbe PBE-SHA1-RC4-40", "opw", 0, kUnsupportedSafe, false, false},
  };
  for (const auto& r : rows) {
    m.d.sh(std::string("openssl pkcs12 -export -inkey rsa.key -in cert.pem -name 'their key' -passout pass:opw "
                       "-out o.p12 ") + r.options);
    NTXASNPFX p;
    KitTraceCapture trace;
    int result = -1;
    EXPECT_EQ(decodeCode(p, m.d.read("o.p12"), r.password, &result), r.code) << r.options;
    // A skipped safe leaves exactly one trace line naming its algorithm, and a file read in full
    // leaves none. In the 40-bit RC4 row the certificate is missing, yet the shrouded key from the
    // other safe is still there.
    const int traced = trace.count(NTXTRACE_COMP_DIR, NTXTRACE_TYPE_MESSAGE,
                                   "INVALID_ALGORITHM PKCS12pbeWithSHAAnd40BitRC4");
    if (r.code) continue;
    EXPECT_EQ(result, r.result) << r.options;
    EXPECT_EQ(traced, r.result ? 1 : 0) << r.options;
    const KitPfxBlobs blobs(p);
    const auto& certs = blobs.certs;
    const auto& keys = blobs.keys;
    const auto& shrouded = blobs.shrouded;
    ASSERT_EQ(certs.size(), r.certs ? 1u : 0u) << r.options;
    if (r.certs) {
      EXPECT_EQ(crxDer(at(certs, 0).certificate), m.cert) << r.options;
    }
    std::string key;
    if (r.plainKey) {
      ASSERT_EQ(keys.size(), 1u);
      EXPECT_EQ(shrouded.size(), 0u);
      key = crxDer(at(keys, 0).privateKeyInfo);
      EXPECT_EQ(crxDer(at(keys, 0).friendlyName), crxDer(bmp("their key")));
    } else {
      ASSERT_EQ(shrouded.size(), 1u) << r.options;
      EXPECT_EQ(keys.size(), 0u);
      NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
      // The export used one password for the file and the key bag, so the shrouded key opens with
      // the same "opw" that passed the MAC check.
      U::getPrivateKeyInfo(at(shrouded, 0).encryptedPrivateKeyInfo, crxView("opw"), info, nullptr);
      key = crxDer(info);
      EXPECT_EQ(crxDer(at(shrouded, 0).friendlyName), crxDer(bmp("their key")));
      EXPECT_TRUE(at(shrouded, 0).localKeyId.is_present());
    }
    EXPECT_EQ(key, m.rsa.pkcs8) << r.options;
  }
  // Iteration counts of the file above the limit are refused before any derivation:
  // the MAC's, then an encrypted safe's.
  m.d.sh("openssl pkcs12 -export -legacy -inkey rsa.key -in cert.pem -passout pass:opw -out a.p12");
  // One below the 2048 rounds openssl writes by default, so the MAC count of the first file is
  // just too high. The limit is shared by the whole process: an ASSERT that returned before it is
  // raised again would leave 2047 in force for later tests.
  U::setIterationLimit(2047);
  NTXASNPFX p;
  EXPECT_EQ(decodeCode(p, m.d.read("a.p12"), "opw"), ASN_INVALID_VALUE);
  // With -nomaciter the MAC count is 1 and passes the limit, so the refusal of this file comes
  // from the 4096 rounds of its encrypted safe.
  m.d.sh("openssl pkcs12 -export -legacy -nomaciter -iter 4096 -inkey rsa.key -in cert.pem -passout pass:opw "
         "-out b.p12");
  EXPECT_EQ(decodeCode(p, m.d.read("b.p12"), "opw"), ASN_INVALID_VALUE);
  U::setIterationLimit(1000000);
  // The same file now opens, which shows that the limit alone had refused it and that the object
  // can be used again after a failed decode.
  EXPECT_EQ(decodeCode(p, m.d.read("b.p12"), "opw"), 0);
}

// A MAC iteration count below 1 gives a single round: the file opens as with a count of 1.
TEST(Pkcs12Layout, MacIterationCounts) {
  Material m;
  const std::string keySafe = dataSafe(bagTlv(0x30, bag(oidDer(O::VALUE_PKCS12KeyBag, 9), m.rsa.pkcs8)));
  const struct {
    long iterations;
    int code;
  } rows[] = {{0, 0}, {-1, 0}, {-1024, 0}, {1, 0}, {2, 0}};
  // For 0, -1 and -1024 wrap derives the MAC key with one round, so these files open only if the
  // decoder does the same. The row with 2 is the counterpart: its MAC has two rounds and would
  // fail under a decoder that always ran one.
  for (const auto& r : rows) {
    NTXASNPFX p;
    EXPECT_EQ(decodeCode(p, wrap(bagTlv(0x30, keySafe), "pw", O::VALUE_PKCS7DataID, r.iterations), "pw"), r.code)
        << r.iterations;
    const KitPfxBlobs blobs(p);
    EXPECT_EQ(blobs.keys.size(), r.code ? 0u : 1u) << r.iterations;
  }
}

// A password beyond ASCII is taken byte by byte, each byte one character code from 0
// to 255: openssl, handed the UTF-8 text of those characters, opens the kit's files and
// the kit opens openssl's under the password's bytes.
TEST(Pkcs12Layout, NonAsciiPasswordsWithOpenssl) {
  Material m;
  const char* password = "p\xC3\xA4ssw\xC3\xB6rd";
  std::string characters;  // each byte as the character of that code, in UTF-8
  for (const char* c = password; *c; ++c) {
    // The byte is made unsigned before the shift and the comparison; where char is signed, 0xC3
    // would otherwise be negative and count as below 0x80.
    const unsigned char b = static_cast<unsigned char>(*c);
    // Two UTF-8 bytes cover the codes 0x80 to 0xFF: C3 becomes C3 83 and A4 becomes C2 A4. The
    // a-umlaut, two bytes in the password, thus reaches openssl as two characters in four bytes.
    characters += b < 0x80 ? std::string(1, *c)
                           : std::string{static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
  }
  const std::string pass = "'pass:" + characters + "'";
  m.d.sh("openssl x509 -inform DER -in cert.der -out cert.pem");
  m.d.sh("openssl pkcs12 -export -legacy -inkey rsa.key -in cert.pem -name 'their key' -passout " + pass +
         " -out o.p12");
  {
    NTXASNPFX p;
    int result = -1;
    ASSERT_EQ(decodeCode(p, m.d.read("o.p12"), password, &result), 0);
    EXPECT_EQ(result, 0);
    const KitPfxBlobs blobs(p);
    ASSERT_EQ(blobs.certs.size(), 1u);
    EXPECT_EQ(crxDer(at(blobs.certs, 0).certificate), m.cert);
    ASSERT_EQ(blobs.shrouded.size(), 1u);
    NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
    U::getPrivateKeyInfo(at(blobs.shrouded, 0).encryptedPrivateKeyInfo, crxView(password), info, nullptr);
    EXPECT_EQ(crxDer(info), m.rsa.pkcs8);
    // The text read as UTF-8 characters (00 e4 for the a-umlaut) is another password.
    const std::string asCharacters = crxUnhex("0070" "00e4" "0073" "0073" "0077" "00f6" "0072" "0064" "0000");
    // This overload takes the password already in its widened form and does not widen it again,
    // which lets the test present a form that the char pointer overload would never build from
    // these bytes.
    EXPECT_EQ(crxCode([&] { p.decode(buffer(asCharacters), crxView(m.d.read("o.p12")), 0); }),
              ASN_PKCS12_BAD_PASSWORD);
  }
  NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
  fromDer(m.rsa.pkcs8, key);
  NTXASNEncryptedPrivateKeyInfo shrouded;
  U::getEncryptedPrivateKeyInfo(O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, key, crxView(password), shrouded, nullptr);
  for (int type : {O::PKCS12pbeWithSHA1And128BitRC4, O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC,
                   O::PKCS12pbeWithSHAAnd40BitRC2CBC}) {
    // Each file gets one key only, because the openssl command below compares just the first key
    // it prints. The shrouded key was encrypted beforehand under the same password, while the
    // plain key is protected by the scheme of the file's encrypted safe.
    for (bool withShrouded : {false, true}) {
      NTXASNPFX p;
      if (withShrouded)
        p.addEncryptedPrivateKey(shrouded, bmp("shrouded key"), octets("\x01"));
      else
        p.addPrivateKey(m.key(), bmp("plain key"), octets("\x01"));
      p.addCert(m.certificate, bmp("kit cert"), octets("\x01"));
      NTXBuffer out;
      ASSERT_EQ(p.encode(password, out, type), 0);
      m.d.write("kit.p12", crxBytes(out));
      const std::string in = " -legacy -passin " + pass;
      m.d.sh("openssl pkcs12 -in kit.p12 -nokeys" + in + " | openssl x509 -outform DER -out c.der && cmp c.der cert.der");
      m.d.sh("openssl pkcs12 -in kit.p12 -nocerts -nodes" + in +
             " | openssl pkcs8 -topk8 -nocrypt -outform DER -out k.der && cmp k.der rsa.p8.der");
    }
  }
}

TEST(Pkcs12Layout, EncodedLayout) {
  Material m;
  // A recognizable content: a call with nothing to encode returns 0, a call with a scheme the
  // encoder does not write throws, and both must leave the caller's buffer as it was.
  NTXBuffer out("untouched", 9ul);
  NTXASNPFX empty;
  EXPECT_EQ(empty.encode("pw", out), 0);
  EXPECT_EQ(crxBytes(out), "untouched");
  NTXASNPFX unknown;
  unknown.addCert(m.certificate, NTXASNBMPString(), NTXASNOctetString());
  EXPECT_EQ(crxCode([&] { unknown.encode("pw", out, O::PKCS12pbeWithSHAAnd40BitRC4); }), ASN_INVALID_VALUE);
  EXPECT_EQ(crxBytes(out), "untouched");

  // Only shrouded keys: one data safe whose SafeContents is exactly the bag with its
  // attributes in DER order (the key id sorts first).
  NTXASNPFX p;
  p.addEncryptedPrivateKey(m.shrouded, bmp("ab"), octets("\x01\x02"));
  ASSERT_EQ(p.encode("Pass word", out), 0);
  // Read with the plain DER codec instead of decode, so there is no MAC check or unpacking and the
  // raw fields can be compared.
  NTXASNPFX raw;
  fromDer(crxBytes(out), raw);
  EXPECT_EQ(crxHex(crxDer(raw.version)), "020103");
  const std::string mac = crxDer(raw.macData);
  // 49 bytes: a 2-byte header, 33 for the digest info, 10 for the salt and 4 for the count. The
  // digest therefore lies at offsets 15 to 34, the salt header at 35 and the count at 45, where 02
  // 02 04 00 is 1024.
  ASSERT_EQ(mac.size(), 49u);
  EXPECT_EQ(crxHex(mac.substr(0, 15)), "302f301f300706052b0e03021a0414");
  EXPECT_EQ(crxHex(mac.substr(35, 2)), "0408");
  EXPECT_EQ(crxHex(mac.substr(45)), "02020400");
  // Both attributes start with 30, and the next byte, the length, decides the order: 11 for the
  // key id against 13 for the name. The SET holds 19 + 21 = 40 bytes, hence 31 28.
  const std::string attributes = crxUnhex("3128"
                                          "3011060"  "92a864886f70d01091531040402"  "0102"
                                          "3013060"  "92a864886f70d01091431061e0400610062");
  const std::string expected =
      bagTlv(0x30, dataSafe(bagTlv(0x30, bag(oidDer(O::VALUE_PKCS12ShroudedKeyBag, 9), crxDer(m.shrouded), attributes))));
  EXPECT_EQ(crxHex(valueOf(raw.authSafe.content.inner.data)), crxHex(expected));
  // The MAC: HMAC-SHA-1 under openssl's PKCS#12 derivation (ID 3) of the widened
  // password with the file's salt.
  const std::string salt = valueOf(raw.macData.macSalt);
  // Turns binary output into one line of lower-case hex, the form crxHex gives, so the two can be
  // compared as text.
  const std::string hex = " | od -An -v -tx1 | tr -d ' \\n'";
  // The length 20 is given explicitly because the literal is full of zero bytes: nine characters
  // of two bytes each and the two-byte terminator.
  const std::string key = m.d.sh("openssl kdf -binary -kdfopt digest:SHA1 -kdfopt hexpass:" + crxHex(std::string("\0P\0a\0s\0s\0 \0w\0o\0r\0d\0\0", 20)) + " -kdfopt hexsalt:" +
                                 crxHex(salt) + " -kdfopt iter:1024 -kdfopt id:3 -keylen 20 PKCS12KDF" + hex);
  // Openssl signs the expected bytes built above, not those taken from the file, so a match
  // confirms the MAC key and the covered content together.
  m.d.write("safes", expected);
  const std::string theirs =
      m.d.sh("openssl dgst -sha1 -mac HMAC -macopt hexkey:" + key + " -binary safes" + hex);
  EXPECT_EQ(crxHex(valueOf(raw.macData.mac.digest)), theirs);

  // Certificates and keys: both safes, the data safe first; the encrypted safe's
  // parameters are SEQUENCE { 8-byte salt, 1024 }.
  p.addCert(m.certificate, NTXASNBMPString(), NTXASNOctetString());
  NTXBuffer second;
  // The lists stay in the object after an encode, so this second file holds the shrouded key added
  // before and the new certificate.
  ASSERT_EQ(p.encode("Pass word", second, O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC), 0);
  fromDer(crxBytes(second), raw);
  NTXASNContents safes;
  fromDer(valueOf(raw.authSafe.content.inner.data), safes);
  ASSERT_EQ(safes.get_child_count(), 2);
  EXPECT_TRUE(safes.get_element(0)->contentType.is_equal(O::VALUE_PKCS7DataID, 7));
  EXPECT_TRUE(safes.get_element(1)->contentType.is_equal(O::VALUE_PKCS7EncryptedDataID, 7));
  const NTXASNEncryptedData& e = safes.get_element(1)->content.inner.encryptedData;
  EXPECT_EQ(crxHex(crxDer(e.version)), "020100");
  EXPECT_TRUE(e.encryptedContentInfo.contentEncryptionAlgorithm.algorithm.is_equal(
      O::VALUE_PKCS12pbeWithSHAAnd3KeyTripleDESCBC, 8));
  const std::string params = crxDer(e.encryptedContentInfo.contentEncryptionAlgorithm.parameters);
  // 16 bytes: 30 0e, then 04 08 with the 8 salt bytes, then the count 02 02 04 00.
  ASSERT_EQ(params.size(), 16u);
  EXPECT_EQ(crxHex(params.substr(0, 4)), "300e0408");
  EXPECT_EQ(crxHex(params.substr(12)), "02020400");
  // Two encodings differ and both decode; only certificates give one encrypted safe.
  NTXBuffer third;
  ASSERT_EQ(p.encode("Pass word", third, O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC), 0);
  // The same lists, password and scheme give different bytes each time, so the output of encode
  // cannot be compared as a whole with a fixed file.
  EXPECT_NE(crxBytes(second), crxBytes(third));
  for (const NTXBuffer* b : {&second, &third}) {
    NTXASNPFX back;
    EXPECT_EQ(back.decode("Pass word", b->get()), 0);
  }
  NTXASNPFX certsOnly;
  certsOnly.addCert(m.certificate, NTXASNBMPString(), NTXASNOctetString());
  ASSERT_EQ(certsOnly.encode("Pass word", third), 0);
  fromDer(crxBytes(third), raw);
  NTXASNContents one;
  fromDer(valueOf(raw.authSafe.content.inner.data), one);
  ASSERT_EQ(one.get_child_count(), 1);
  EXPECT_TRUE(one.get_element(0)->contentType.is_equal(O::VALUE_PKCS7EncryptedDataID, 7));
}

TEST(Pkcs12Layout, Passwords) {
  Material m;
  // An empty password is empty in its PKCS#12 form: the MAC under two zero bytes does
  // not verify.  The plug-in has no derivation for it, so certificates and plain keys
  // cannot be encoded under it.
  NTXASNPFX p;
  // A shrouded key is already encrypted, so this file needs the password only for the MAC, and
  // encoding under an empty password works.
  p.addEncryptedPrivateKey(m.shrouded, NTXASNBMPString(), NTXASNOctetString());
  NTXBuffer out;
  ASSERT_EQ(p.encode("", out), 0);
  NTXASNPFX back;
  EXPECT_EQ(back.decode("", out.get()), 0);
  // Two zero bytes are what a terminator alone would be. The decoder refuses them here, so the
  // empty password was not given a terminator when the MAC was made.
  EXPECT_EQ(crxCode([&] { back.decode(buffer(std::string(2, '\0')), out.get(), 0); }), ASN_PKCS12_BAD_PASSWORD);
  NTXASNPFX withCert;
  withCert.addCert(m.certificate, NTXASNBMPString(), NTXASNOctetString());
  {
    KitTraceCapture trace;
    EXPECT_EQ(crxCode([&] { withCert.encode("", out); }), NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED);
    int rejected = 0;
    // Stopping the capture hands over the records; only those of the algorithm type that carry the
    // message count, and there must be exactly one, so the encoder does not try the derivation
    // again.
    for (const TraceRecord& r : trace.stop())
      if (r.type == NTXTRACE_TYPE_KRYALGORITHM && r.text.find("Invalid VirtualPassword") != std::string::npos)
        ++rejected;
    EXPECT_EQ(rejected, 1);
  }

  // A byte 0xE9 is one character 00 E9: openssl's derivation over those bytes gives
  // the file's MAC key.
  NTXASNPFX e9;
  e9.addEncryptedPrivateKey(m.shrouded, NTXASNBMPString(), NTXASNOctetString());
  ASSERT_EQ(e9.encode("\xe9", out), 0);
  EXPECT_EQ(back.decode(buffer(std::string("\0\xe9\0\0", 4)), out.get(), 0), 0);
  NTXASNPFX raw;
  fromDer(crxBytes(out), raw);
  const std::string hex = " | od -An -v -tx1 | tr -d ' \\n'";
  const std::string key = m.d.sh("openssl kdf -binary -kdfopt digest:SHA1 -kdfopt hexpass:00e90000 -kdfopt hexsalt:" +
                                 crxHex(valueOf(raw.macData.macSalt)) +
                                 " -kdfopt iter:1024 -kdfopt id:3 -keylen 20 PKCS12KDF" + hex);
  // The salt and the 1024 rounds come from the decoded file's own macData, so this object must be
  // filled before the call.
  EXPECT_EQ(crxHex(raw.computeP12Key(buffer(std::string("\0\xe9\0\0", 4)), 3, 20)), key);
  // Longer keys run the block update of the derivation (two SHA-1 blocks).
  const std::string longKey = m.d.sh("openssl kdf -binary -kdfopt digest:SHA1 -kdfopt hexpass:00e90000 -kdfopt hexsalt:" +
                                     crxHex(valueOf(raw.macData.macSalt)) +
                                     " -kdfopt iter:1024 -kdfopt id:1 -keylen 40 PKCS12KDF" + hex);
  EXPECT_EQ(crxHex(raw.computeP12Key(buffer(std::string("\0\xe9\0\0", 4)), 1, 40)), longKey);
  // "e9" is here two ASCII characters, widened to 00 65 00 39 00 00, and not the single byte 0xE9.
  EXPECT_EQ(crxCode([&] { back.decode("e9", out.get()); }), ASN_PKCS12_BAD_PASSWORD);
  // A requested length of zero gives an empty key without an error, while a negative one is
  // refused with an exception.
  EXPECT_EQ(raw.computeP12Key(buffer("pw"), 3, 0).getLength(), 0u);
  EXPECT_EQ(crxCode([&] { raw.computeP12Key(buffer("pw"), 3, -1); }), ASN_INVALID_VALUE);
}

// The MAC verifies only when the stored digest is the whole computed one: a file whose
// digest is cut short, or empty, is refused under the right password and any other.
TEST(Pkcs12Layout, AShortOrEmptyStoredDigestIsNoMac) {
  Material m;
  NTXASNPFX p;
  p.addEncryptedPrivateKey(m.shrouded, NTXASNBMPString(), NTXASNOctetString());
  NTXBuffer out;
  ASSERT_EQ(p.encode("pw", out), 0);
  NTXASNPFX raw;
  fromDer(crxBytes(out), raw);
  // validateMAC reports by return value and takes the widened password. The uncut digest must pass
  // first, so that the refusals below can come only from the cut.
  ASSERT_EQ(raw.validateMAC(buffer(std::string("\0p\0w\0\0", 6))), 0);
  unsigned char* digest = nullptr;
  unsigned length = 0;
  ASSERT_EQ(raw.macData.mac.digest.get_value(digest, length), 0);
  ASSERT_EQ(length, 20u);
  // Copied before the field is written, because the loop stores shortened versions of these same
  // bytes into the field they were read from.
  const std::vector<unsigned char> whole(digest, digest + length);
  // The 10 bytes are a true prefix of the right MAC: a comparison over just the stored length
  // would accept them, and with 0 bytes it would accept every password.
  for (unsigned cut : {10u, 0u}) {
    ASSERT_EQ(raw.macData.mac.digest.set_value(whole.data(), cut), 0);
    EXPECT_EQ(raw.validateMAC(buffer(std::string("\0p\0w\0\0", 6))), ASN_PKCS12_BAD_PASSWORD) << cut;
    EXPECT_EQ(raw.validateMAC(buffer(std::string("\0x\0\0", 4))), ASN_PKCS12_BAD_PASSWORD) << cut;
  }
}

TEST(Pkcs12Layout, BagsAndRefusals) {
  Material m;
  const std::string certBag = bagTlv(0x30, oidDer(O::VALUE_PKCS9x509Certificate, 8) + bagTlv(0xa0, bagTlv(0x04, m.cert)));
  // The same shape as the bag above but with another certificate type in its OID. It is passed
  // over without an error and adds nothing to the certificate list.
  const std::string otherCert = bagTlv(0x30, crxUnhex("060a2a864886f70d01091602") + bagTlv(0xa0, bagTlv(0x04, "sdsi")));
  auto friendly = [](const std::string& ascii) {
    std::string wide;
    for (char c : ascii) wide += std::string(1, '\0') + c;
    return bagTlv(0x30, crxUnhex("06092a864886f70d010914") + bagTlv(0x31, bagTlv(0x1e, wide)));
  };
  // Two friendlyName attributes on one bag: the later one wins, so the test expects "second".
  const std::string twoNames = bagTlv(0x31, friendly("first") + friendly("second"));
  // Four bags that yield nothing (CRL, secret, a further bag type, the other certificate type)
  // stand before the two that do, so the decoder has to go on after each one it skips.
  const std::string contents =
      bagTlv(0x30, bag(oidDer(O::VALUE_PKCS12CrlBag, 9), bagTlv(0x30, crxUnhex("0500"))) +
                    bag(oidDer(O::VALUE_PKCS12SecretBag, 9), bagTlv(0x30, crxUnhex("0500"))) +
                    bag(crxUnhex("060b2a864886f70d010c0a0106"), bagTlv(0x30, "")) +
                    bag(oidDer(O::VALUE_PKCS12CertBag, 9), otherCert) +
                    bag(oidDer(O::VALUE_PKCS12CertBag, 9), certBag, twoNames) +
                    bag(oidDer(O::VALUE_PKCS12KeyBag, 9), m.rsa.pkcs8));
  NTXASNPFX p;
  ASSERT_EQ(p.decode("pw", crxView(wrap(bagTlv(0x30, dataSafe(contents)), "pw"))), 0);
  NTXASNP12CertificateBlobContainer certs(NTXOWNERSHIP_OWNER);
  NTXASNP12PrivateKeyInfoBlobContainer keys(NTXOWNERSHIP_OWNER);
  p.getCerts(certs);
  p.getPrivateKeys(keys);
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(crxDer(at(certs, 0).certificate), m.cert);
  EXPECT_EQ(crxDer(at(certs, 0).friendlyName), crxDer(bmp("second")));
  EXPECT_FALSE(at(certs, 0).localKeyId.is_present());
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(crxDer(at(keys, 0).privateKeyInfo), m.rsa.pkcs8);
  // A second decode holds only the second file's content.
  const std::string keyOnly = bagTlv(0x30, dataSafe(bagTlv(0x30, bag(oidDer(O::VALUE_PKCS12KeyBag, 9), m.rsa.pkcs8))));
  ASSERT_EQ(p.decode("pw", crxView(wrap(keyOnly, "pw"))), 0);
  NTXASNP12CertificateBlobContainer none(NTXOWNERSHIP_OWNER);
  p.getCerts(none);
  EXPECT_EQ(none.size(), 0u);

  // An encrypted safe of the given version under DES (which the decoder has no row for).
  auto desSafe = [](const char* version) {
    return bagTlv(0x30, oidDer(O::VALUE_PKCS7EncryptedDataID, 7) +
                         bagTlv(0xa0, bagTlv(0x30, crxUnhex(version) +
                                                 bagTlv(0x30, oidDer(O::VALUE_PKCS7DataID, 7) +
                                                               bagTlv(0x30, oidDer(O::VALUE_PBEWithSHA1AndDESCBC, 7) +
                                                                             crxUnhex("300d0408") + crxPattern(8, 1) +
                                                                             crxUnhex("020105")) +
                                                               bagTlv(0x80, std::string(16, 'x'))))));
  };
  // Placed after the DES safe in the rows below, so the key is found only if decoding continues
  // past the safe that was not read.
  const std::string keySafe = dataSafe(bagTlv(0x30, bag(oidDer(O::VALUE_PKCS12KeyBag, 9), m.rsa.pkcs8)));
  const struct {
    const char* name;
    std::string file;
    int code, result;
  } rows[] = {
      {"not a PFX", "\x04\x01x", ASN_WRONG_TYPE, 0},
      {"version 2", crxUnhex("3003020102"), 0, 0},
      {"signed data", wrap(bagTlv(0x30, keySafe), "pw", O::VALUE_PKCS7SignedDataID), 0, ASN_INVALID_VALUE},
      {"empty SafeContents", wrap(bagTlv(0x30, dataSafe(bagTlv(0x30, ""))), "pw"), ASN_INVALID_VALUE, 0},
      {"EncryptedData version 2", wrap(bagTlv(0x30, desSafe("020102") + keySafe), "pw"), 0, ASN_PKCS12_BAD_VERSION},
      {"DES safe", wrap(bagTlv(0x30, desSafe("020100") + keySafe), "pw"), 0, kUnsupportedSafe},
  };
  for (const auto& r : rows) {
    NTXASNPFX q;
    int result = -1;
    const int code = decodeCode(q, r.file, "pw", &result);
    // For these two rows any nonzero code is enough, and their code column is not read. The second
    // is a SEQUENCE that holds nothing but the version.
    if (std::string(r.name) == "not a PFX" || std::string(r.name) == "version 2") {
      EXPECT_NE(code, 0) << r.name;
      continue;
    }
    EXPECT_EQ(code, r.code) << r.name;
    if (code) continue;
    EXPECT_EQ(result, r.result) << r.name;
    NTXASNP12PrivateKeyInfoBlobContainer k(NTXOWNERSHIP_OWNER);
    q.getPrivateKeys(k);
    // The other safe is still decoded (none for signed data).
    EXPECT_EQ(k.size(), r.result == ASN_INVALID_VALUE ? 0u : 1u) << r.name;
  }
  // An AuthenticatedSafe of no ContentInfo is no bags, under a MAC that proves the
  // password; the codec writes that form for no bags on request, and only the password
  // it was written under opens it.
  {
    NTXASNPFX q;
    EXPECT_EQ(decodeCode(q, wrap(bagTlv(0x30, ""), "pw"), "pw"), 0);
    EXPECT_EQ(decodeCode(q, wrap(bagTlv(0x30, ""), "pw"), "other"), ASN_PKCS12_BAD_PASSWORD);
    NTXASNPFX holder;
    holder.addCert(m.certificate, NTXASNBMPString(), NTXASNOctetString());
    NTXBuffer none;
    // Takes the widened password and the MAC round count from the caller. The certificate in
    // holder is not written to the file, yet it stays in its list.
    ASSERT_EQ(holder.encodeNoBags(U::getVirtualPassword("pw"), none, 2048), 0);
    // Version 3, then the data ContentInfo around an empty SEQUENCE; the MAC follows.
    EXPECT_EQ(crxHex(crxBytes(none).substr(2, 22)), "020103301106092a864886f70d010701a00404023000");
    NTXASNP12CertificateBlobContainer certs(NTXOWNERSHIP_OWNER);
    EXPECT_EQ(decodeCode(q, crxBytes(none), "pw"), 0);
    q.getCerts(certs);
    EXPECT_EQ(certs.size(), 0u);
    EXPECT_EQ(q.macIterations(), 2048);
    EXPECT_EQ(decodeCode(q, crxBytes(none), "other"), ASN_PKCS12_BAD_PASSWORD);
    holder.getCerts(certs);
    EXPECT_EQ(certs.size(), 1u) << "the lists stay";
  }
  // The version 2 PFX with a valid body.
  std::string v2 = wrap(bagTlv(0x30, keySafe), "pw");
  // The file is longer than 255 bytes, so its outer header is 30 82 and two length bytes, and the
  // version starts at offset 4. The check holds the offset in place before byte 6, the version
  // value, is changed.
  ASSERT_EQ(crxHex(v2.substr(4, 3)), "020103");
  v2[6] = 2;
  NTXASNPFX q;
  // The MAC does not cover the version and is still right, so the refusal is for the version
  // alone. The object keeps the version it read, which is why validateVersion gives the same code
  // afterwards.
  EXPECT_EQ(decodeCode(q, v2, "pw"), ASN_PKCS12_BAD_VERSION);
  EXPECT_EQ(q.validateVersion(), ASN_PKCS12_BAD_VERSION);
  EXPECT_EQ(NTXASNPFX().validateVersion(), ASN_VALUE_NOT_SET);
  // No MAC data: refused with its trace line even with the right password.
  NTXASNPFX noMac;
  fromDer(wrap(bagTlv(0x30, keySafe), "pw"), noMac);
  // The structure is taken from a valid file and its MAC data is cleared before encoding, so the
  // result differs from a file that opens only by the missing MAC.
  noMac.macData.emptyi();
  noMac.macData.invalidate_value(NTXASN_INVALIDATE_ALL);
  const std::string bare = crxDer(noMac);
  KitTraceCapture trace;
  EXPECT_EQ(decodeCode(q, bare, "pw"), ASN_PKCS12_BAD_PASSWORD);
  EXPECT_EQ(trace.count(NTXTRACE_COMP_DIR, NTXTRACE_TYPE_MESSAGE, "NTXASNPFX::validateMAC we have no MAC"), 1);
  // An AuthenticatedSafe that does not decode is refused under this code's own name.
  for (const std::string& safes : {std::string("\x04\x01x", 3), bagTlv(0x30, "\x04\x01x")}) {
    NTXASNPFX bad;
    try {
      bad.decode("pw", crxView(wrap(safes, "pw")));
      // Without this line a decode that returned normally would skip the handler and the test
      // would pass with nothing checked.
      ADD_FAILURE() << "an AuthenticatedSafe that does not decode was taken";
    } catch (const NTXException& e) {
      EXPECT_NE(e.getError(), 0);
      EXPECT_EQ(e.getFile().compare("ntxasnpkcs12"), 0) << e.getFile().c_str();
    }
  }
}

}  // namespace
