// The crypto helper over the real provider plug-in, loaded by the registry in a
// program linked only with the core library: the null-provider rules with their
// trace records, one known answer of openssl's per helper family through the
// default provider, and the key-pair check on openssl's keys.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "child_util.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit/core/kry/ntxmemoryencryptor.h"
#include "kit/core/kry/ntxpasswordencryptor.h"

namespace {

using U = NTXKRYUtility;

const unsigned kKry = NTXTRACE_COMP_KRY;

// Counts records whose component, type and text all match exactly, so records of nested calls
// under other names do not disturb the count.
int records(const std::vector<TraceRecord>& r, uint32_t type, const std::string& name) {
  int n = 0;
  for (const TraceRecord& t : r)
    if (t.component == kKry && t.type == type && t.text == name) ++n;
  return n;
}

// A null provider: the call runs again with the substitute, so one name gives two
// entry and two exit records; "fresh" members build a composite of their own.
TEST(KryHelperLayout, NullProviderRecords) {
  const std::string data = "abc";
  // "fresh" members build a composite for the call (its attributes' constructor and
  // destructor); "default" members use the process-wide one, already built here.
  U::getDefaultAlgorithmFactory();
  // One helper call per row with its expected digest and the number of composites it builds for
  // itself. An empty hex leaves the result unchecked.
  const struct {
    const char* name;
    // The lambdas hold data by reference, so it has to outlive the table.
    std::function<NTXBuffer()> call;
    const char* hex;
    int composites;
  } rows[] = {
      {"digestData_SHA1", [&] { return U::digestData_SHA1(crxView(data), nullptr); },
       "a9993e364706816aba3e25717850c26c9cd0d89d", 0},
      {"digestData_SHA256", [&] { return U::digestData_SHA256(crxView(data), nullptr); },
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 1},
      {"digestData_MD5", [&] { return U::digestData_MD5(crxView(data), nullptr); }, "900150983cd24fb0d6963f7d28e17f72",
       0},
      {"digestData_SHA384", [&] { return U::digestData_SHA384(crxView(data), crxView(data), nullptr); },
       "", 1},
  };
  for (const auto& r : rows) {
    // Each row gets its own capture, made before the call and stopped after it, so the counts are
    // those of one call.
    KitTraceCapture trace;
    const NTXBuffer out = r.call();
    // Only the keyed SHA-384 row has no expected value; DigestsAndHmacs compares that member with
    // openssl.
    if (*r.hex) {
      EXPECT_EQ(crxHex(out), r.hex) << r.name;
    }
    const std::vector<TraceRecord> got = trace.stop();
    EXPECT_EQ(records(got, NTXTRACE_TYPE_ENTRY, r.name), 2) << r.name;
    EXPECT_EQ(records(got, NTXTRACE_TYPE_EXIT, r.name), 2) << r.name;
    // A composite built for the call is destroyed before the call returns, so its destructor's
    // record is already there. For the process-wide provider the count has to be 0.
    EXPECT_EQ(records(got, NTXTRACE_TYPE_ENTRY, "NTXKRYCompositeAlgorithmFactoryAttributes::dtor"), r.composites)
        << r.name;
  }
  KitTraceCapture trace;
  EXPECT_EQ(U::generateRandomData(0, nullptr, nullptr).getLength(), 0u);
  EXPECT_EQ(U::generateRandomData(33, nullptr, nullptr).getLength(), 33u);
  const std::vector<TraceRecord> got = trace.stop();
  // Two calls with two entries each. The request for zero bytes goes through the substitute
  // provider as well.
  EXPECT_EQ(records(got, NTXTRACE_TYPE_ENTRY, "generateRandomData"), 4);
  // A given provider: one record pair.
  KitTraceCapture again;
  // The provider passed is the one a null may stand for, but since it is given outright the call
  // does not run a second time.
  U::digestData_SHA256(crxView(data), &U::getDefaultAlgorithmFactory());
  EXPECT_EQ(records(again.stop(), NTXTRACE_TYPE_ENTRY, "digestData_SHA256"), 1);
  // MD2 comes from the crypto library.
  EXPECT_EQ(crxCode([&] { U::digestData_MD2(crxView(data), nullptr); }), 0);
}

// Digests and HMACs against openssl dgst, through both null rules and a given
// provider.
TEST(KryHelperLayout, DigestsAndHmacs) {
  TableDir d;
  // 1000 bytes span several blocks of every digest here, and the 20-byte key is shorter than a
  // block, so HMAC fills it up with zeros.
  const std::string data = crxPattern(1000, 7);
  const std::string key = crxPattern(20, 8);
  d.write("m", data);
  using Digest = NTXBuffer (*)(const NTXASNCBuffer&, const NTXKRYAlgorithmFactory*);
  using Keyed = NTXBuffer (*)(const NTXASNCBuffer&, const NTXASNCBuffer&, const NTXKRYAlgorithmFactory*);
  // The same name stands twice in each row; the type of the field it initialises selects the
  // overload, digest without a key and keyed with one.
  const struct {
    const char* openssl;
    Digest digest;
    Keyed keyed;
  } rows[] = {
      {"md5", &U::digestData_MD5, &U::digestData_MD5},          {"sha1", &U::digestData_SHA1, &U::digestData_SHA1},
      {"sha224", &U::digestData_SHA224, &U::digestData_SHA224}, {"sha256", &U::digestData_SHA256, &U::digestData_SHA256},
      {"sha384", &U::digestData_SHA384, &U::digestData_SHA384}, {"sha512", &U::digestData_SHA512, &U::digestData_SHA512},
  };
  for (const auto& r : rows) {
    const std::string o = std::string(" -") + r.openssl;
    // With -r openssl prints the digest first and the file name after a space, so cut leaves the
    // digest alone.
    const std::string want = crxLines(d.sh("openssl dgst -r" + o + " m | cut -d' ' -f1"))[0];
    // The key is passed as hex because its bytes are binary.
    const std::string wantMac =
        crxLines(d.sh("openssl dgst -r" + o + " -mac HMAC -macopt hexkey:" + crxHex(key) + " m | cut -d' ' -f1"))[0];
    EXPECT_EQ(crxHex(r.digest(crxView(data), nullptr)), want) << r.openssl;
    EXPECT_EQ(crxHex(r.digest(crxView(data), &U::getDefaultAlgorithmFactory())), want) << r.openssl;
    EXPECT_EQ(crxHex(r.keyed(crxView(key), crxView(data), nullptr)), wantMac) << r.openssl;
  }
}

// Each cipher pair: the helper's ciphertext decrypts with openssl enc, and back.
TEST(KryHelperLayout, Ciphers) {
  TableDir d;
  // 45 is a multiple of neither 8 nor 16, so padding is needed in each row; the block ciphers
  // produce 48 bytes.
  const std::string plain = crxPattern(45, 3);
  d.write("p", plain);
  using Enc = NTXBuffer (*)(const NTXKRYKey&, const NTXASNCBuffer&, bool, const NTXASNCBuffer&, NTXBuffer*,
                            const NTXKRYAlgorithmFactory*);
  using Dec = NTXBuffer (*)(const NTXKRYKey&, const NTXASNCBuffer&, bool, const NTXASNCBuffer&, const NTXASNCBuffer*,
                            const NTXKRYAlgorithmFactory*);
  const struct {
    // May carry provider options after the cipher's name, since it is pasted into the command
    // right behind a dash.
    const char* openssl;
    NTXKRYKey::Algorithm algorithm;
    size_t keyLength, ivLength;
    Enc enc;
    Dec dec;
  } rows[] = {
      {"des-cbc -provider legacy -provider default", NTXKRYKey::ALGORITHM_DES, 8, 8, &U::encryptData_DESCBCIV8,
       &U::decryptData_DESCBCIV8},
      {"des-ede-cbc", NTXKRYKey::ALGORITHM_DES2KEY, 16, 8, &U::encryptData_DES2KEYEDECBCIV8,
       &U::decryptData_DES2KEYEDECBCIV8},
      {"des-ede3-cbc", NTXKRYKey::ALGORITHM_DES3KEY, 24, 8, &U::encryptData_DES3KEYEDECBCIV8,
       &U::decryptData_DES3KEYEDECBCIV8},
      {"rc2-cbc -provider legacy -provider default", NTXKRYKey::ALGORITHM_RC2, 16, 8, &U::encryptData_RC2CBCIV8,
       &U::decryptData_RC2CBCIV8},
      {"aes-256-cbc", NTXKRYKey::ALGORITHM_AES, 32, 16, &U::encryptData_AESCBC, &U::decryptData_AESCBC},
  };
  for (const auto& r : rows) {
    const std::string key = crxPattern(r.keyLength, 11), iv = crxPattern(r.ivLength, 12);
    const NTXKRYKey k = crxSecretKey(r.algorithm, key);
    // Filled beforehand so that any write shows, even one that would leave the buffer empty.
    NTXBuffer recovery(4ul, "keep");
    const NTXBuffer sealed = r.enc(k, crxView(iv), true, crxView(plain), &recovery, nullptr);
    EXPECT_EQ(crxBytes(recovery), "keep") << r.openssl;
    d.write("c", crxBytes(sealed));
    const std::string args = std::string(" -") + r.openssl + " -K " + crxHex(key) + " -iv " + crxHex(iv);
    // First direction: the helper seals and openssl opens. The commands below go the other way,
    // from openssl's c2 to the helper.
    d.sh("openssl enc -d" + args + " -in c -out back");
    EXPECT_EQ(d.read("back"), plain) << r.openssl;
    d.sh("openssl enc -e" + args + " -in p -out c2");
    EXPECT_EQ(crxBytes(r.dec(k, crxView(iv), true, crxView(d.read("c2")), nullptr, nullptr)), plain) << r.openssl;
  }
  // RC4 under openssl's legacy provider.
  const std::string key = crxPattern(16, 13);
  const NTXKRYKey k = crxSecretKey(NTXKRYKey::ALGORITHM_RC4, key);
  // RC4 has neither IV nor padding, so its helper has a different signature and does not fit the
  // table.
  d.write("c", crxBytes(U::encryptData_RC4(k, crxView(plain), nullptr, nullptr)));
  d.sh("openssl enc -d -rc4 -provider legacy -provider default -K " + crxHex(key) + " -in c -out back");
  EXPECT_EQ(d.read("back"), plain);
  // File c is the helper's own output, but openssl has just opened it, so it serves as input for
  // this direction too.
  EXPECT_EQ(crxBytes(U::decryptData_RC4(k, crxView(d.read("c")), nullptr, nullptr)), plain);
}

// RSA, DSA and ECDSA through the helper on openssl's keys: PKCS#1 v1.5 signatures are
// openssl's bytes; the others verify both ways.
TEST(KryHelperLayout, SignaturesAndKeyPairs) {
  TableDir d;
  const CrxKeyPair rsa = crxOpensslKey(d.dir(), "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
  const CrxKeyPair ec = crxOpensslKey(d.dir(), "ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
  // DSA keys are generated from a parameter file, so this has to come before the key. The 160-bit
  // q matches the length of a SHA-1 digest.
  d.sh("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160 -out dsap.pem");
  const CrxKeyPair dsa = crxOpensslKey(d.dir(), "dsa", "-paramfile dsap.pem");
  const std::string data = crxPattern(300, 5);
  d.write("m", data);
  // PKCS#1 v1.5 signatures have no random part, so equal key and data give equal bytes.
  EXPECT_EQ(crxBytes(U::signData_SHA1WithRSA(rsa.privateKey, crxView(data), nullptr)),
            d.sh("openssl dgst -sha1 -sign rsa.key m"));
  EXPECT_EQ(crxBytes(U::signData_MD5WithRSA(rsa.privateKey, crxView(data), nullptr)),
            d.sh("openssl dgst -md5 -sign rsa.key m"));
  // ECDSA uses a fresh random value for each signature, so comparing bytes would fail; openssl
  // verifies the signature instead.
  d.write("ec.sig", crxBytes(U::signData_ECDSAWithSHA256(ec.privateKey, crxView(data), nullptr)));
  EXPECT_NE(d.sh("openssl dgst -sha256 -verify ec.pub.der -keyform DER -signature ec.sig m").find("Verified OK"),
            std::string::npos);
  // The plug-in verifies DSA (SHA-1) but does not sign.
  const std::string dsaSig = d.sh("openssl dgst -sha1 -sign dsa.key m");
  EXPECT_TRUE(U::verifyData_SHA1WithDSA(dsa.publicKey, crxView(data), crxView(dsaSig), nullptr));
  // Leaving out the first byte gives other data under a genuine signature; the answer has to be
  // false rather than an exception.
  EXPECT_FALSE(U::verifyData_SHA1WithDSA(dsa.publicKey, crxView(data.substr(1)), crxView(dsaSig), nullptr));
  std::string text;
  EXPECT_EQ(crxCode([&] { U::signData_SHA256WithDSA(dsa.privateKey, crxView(data), nullptr); }, &text),
            NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED);
  // The exception's text names the helper member that was called.
  EXPECT_EQ(text, "signData_SHA256WithDSA");
  const std::string ecSig = d.sh("openssl dgst -sha384 -sign ec.key m");
  // This member's name gives no digest and it accepts a SHA-384 signature, while the SHA-256
  // member below refuses the same bytes.
  EXPECT_TRUE(U::verifyData_ECDSA(ec.publicKey, crxView(data), crxView(ecSig), nullptr));
  EXPECT_FALSE(U::verifyData_ECDSAWithSHA256(ec.publicKey, crxView(data), crxView(ecSig), nullptr));

  // Pointers let the loop recognise the DSA pair by its address.
  for (const CrxKeyPair* k : {&rsa, &ec, &dsa}) {
    NTXKRYKeyPair pair;
    pair.setPublicKey(k->publicKey);
    pair.setPrivateKey(k->privateKey);
    if (k == &dsa)  // the signing step's exception is not turned into false
      EXPECT_EQ(crxCode([&] { U::checkKeyPair(pair, nullptr); }), NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED);
    else
      EXPECT_TRUE(U::checkKeyPair(pair, nullptr));
  }
  // Same algorithm and curve as ec, so the mixed pair below can be told apart only by the key
  // values themselves.
  const CrxKeyPair other = crxOpensslKey(d.dir(), "ec2", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
  NTXKRYKeyPair mixed;
  mixed.setPublicKey(other.publicKey);
  mixed.setPrivateKey(ec.privateKey);
  EXPECT_FALSE(U::checkKeyPair(mixed, nullptr));
  // A generated pair checks, and its public key is a SubjectPublicKeyInfo.
  const NTXKRYKeyPair made = U::generateKeyPair_ECDSA(384, nullptr);
  EXPECT_TRUE(U::checkKeyPair(made, nullptr));
  EXPECT_EQ(made.getPublicKey().getFormat(), NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
}

// Password-based keys: the same inputs give the same key and IV; openssl's PKCS#12
// derivation gives the same key bytes.
TEST(KryHelperLayout, PasswordKeys) {
  TableDir d;
  // The length has to be given because the text starts with a zero byte, where a plain literal
  // would end. These are "pw" with two bytes per character and a two-byte zero at the end.
  const std::string password = std::string("\0p\0w\0\0", 6), salt = crxPattern(8, 21);
  NTXBuffer iv1, iv2;
  const NTXKRYKey k1 = U::generateKey_PFXDES3KEYWithSHA1(crxView(password), crxView(salt), 5, &iv1, nullptr);
  const NTXKRYKey k2 = U::generateKey_PFXDES3KEYWithSHA1(crxView(password), crxView(salt), 5, &iv2, nullptr);
  EXPECT_EQ(crxHex(k1.getKeyBlob()), crxHex(k2.getKeyBlob()));
  // The salt and the count are the only inputs besides the password, so nothing random may enter
  // the IV.
  EXPECT_EQ(crxHex(iv1), crxHex(iv2));
  const std::string kdf = "openssl kdf -kdfopt digest:SHA1 -kdfopt hexpass:" + crxHex(password) +
                          " -kdfopt hexsalt:" + crxHex(salt) + " -kdfopt iter:5 ";
  // The provider sets the DES parity bits of the derived bytes.
  const std::string derived = crxLines(d.sh(kdf + "-kdfopt id:1 -keylen 24 -binary PKCS12KDF | od -An -v -tx1 | tr -d ' \\n'"))[0];
  // openssl's bytes have no parity set, so they are corrected before the comparison.
  EXPECT_EQ(crxHex(U::DesParityCorrect(NTXBuffer(crxView(crxUnhex(derived))))), crxHex(k1.getKeyBlob()));
  EXPECT_EQ(crxLines(d.sh(kdf + "-kdfopt id:2 -keylen 8 -binary PKCS12KDF | od -An -v -tx1 | tr -d ' \\n'"))[0], crxHex(iv1));
  NTXBuffer iv3;
  const NTXKRYKey des = U::generateKey_PBEDESWithSHA1(crxView(std::string("pw")), crxView(salt), 5, &iv3, nullptr);
  // Only lengths are checked here: 8 bytes of DES key and 8 of IV.
  EXPECT_EQ(des.getKeyBlob().getLength(), 8u);
  EXPECT_EQ(iv3.getLength(), 8u);
}

}  // namespace

namespace {

// A provider that passes everything the self-test asks to the default provider, but
// whose AES-CBC ciphertext has one byte flipped.
class FlippingProvider : public NTXKRYAlgorithmFactory {
 public:
  // The class has no state, so a new object is as good as a copy; the caller gets ownership.
  NTXKRYAlgorithmFactory* duplicate() const override { return new FlippingProvider; }
  NTXKRYRandomDataGenAlgorithm* make_Default_RandomDataGenAlgorithm(const NTXASNCBuffer* seed) const override {
    return base().make_Default_RandomDataGenAlgorithm(seed);
  }
  NTXKRYDigestAlgorithm* make_SHA256_DigestAlgorithm() const override { return base().make_SHA256_DigestAlgorithm(); }
  class Flip : public NTXKRYEncryptionAlgorithm {
   public:
    // Takes ownership of the wrapped algorithm.
    explicit Flip(NTXKRYEncryptionAlgorithm* a) : d_a(a) {}
    NTXBuffer encryptData(const NTXASNCBuffer& data) override {
      NTXBuffer out = d_a->encryptData(data);
      // Flips the lowest bit of the sixth byte, so 0x4a would become 0x4b. The output must have at
      // least six bytes, which any non-empty AES-CBC ciphertext has.
      out.getMutableReference(5) ^= 1;
      return out;
    }
    // The streaming members are stubs: only encryptData reaches the wrapped algorithm, and a
    // caller that streams gets empty output.
    void encryptDataInit() override {}
    NTXBuffer encryptDataUpdate(const NTXASNCBuffer&) override { return NTXBuffer(); }
    NTXBuffer encryptDataFinal() override { return NTXBuffer(); }
    const NTXBuffer* getKeyRecoveryBlock() const override { return nullptr; }
    std::unique_ptr<NTXKRYEncryptionAlgorithm> d_a;
  };
  NTXKRYEncryptionAlgorithm* make_AESCBC_EncryptionAlgorithm(const NTXKRYKey& key, const NTXASNCBuffer& iv,
                                                             bool padding) const override {
    // The key, IV and padding go through unchanged, so the flipped byte is the only difference
    // from the default provider's ciphertext.
    return new Flip(base().make_AESCBC_EncryptionAlgorithm(key, iv, padding));
  }

 private:
  // Asked for on each call instead of being stored, so the class needs no member for it.
  static const NTXKRYAlgorithmFactory& base() { return NTXKRYUtility::getDefaultAlgorithmFactory(); }
};

TEST(KryHelperLayout, Selftest) {
  KitTraceCapture trace;
  EXPECT_TRUE(U::selftestKRY(nullptr));
  EXPECT_TRUE(U::selftestKRY(&U::getDefaultAlgorithmFactory()));
  // One success message per passing run, with the null and with the given provider. The count is
  // taken before the failing run starts.
  EXPECT_EQ(trace.count(kKry, NTXTRACE_TYPE_MESSAGE, "NTXKRYUtility::selftestKRY success"), 2);
  const FlippingProvider flipping;
  // Wrong ciphertext has to give false, not an exception.
  EXPECT_FALSE(U::selftestKRY(&flipping));
}

}  // namespace

namespace {

// Eight threads at once: helper calls with a null and a given provider, password-
// protected key round trips, built-in signatures, one password holder read and one
// memory encryptor used.
TEST(KryHelperLayout, Threads) {
  TableDir d;
  const CrxKeyPair rsa = crxOpensslKey(d.dir(), "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024");
  const NTXKRYAlgorithmFactory& given = U::getDefaultAlgorithmFactory();
  // This provider, the two encryptors below and the given one are shared by all threads without a
  // lock, through const access only.
  const NTXRorevazeKRYKRYAlgorithmFactory builtin;
  const NTXPasswordEncryptor shared(NTXBuffer(6ul, "shared"));
  const NTXMemoryEncryptor memory;
  // go holds the threads back until all exist, so that their work overlaps. failures is atomic
  // because any of them may raise it.
  std::atomic<int> go{0}, failures{0};
  std::vector<std::thread> threads;
  // The thread's number is captured by value because the loop changes it; the rest is captured by
  // reference and has to live until the joins.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      while (go.load() == 0) std::this_thread::yield();
      for (int i = 0; i < 4; ++i) {
        try {
          // No two rounds share a seed: thread 3 in round 2 uses 32. A result mixed up between
          // threads would therefore show.
          const std::string data = crxPattern(50 + i, static_cast<unsigned>(t * 10 + i));
          if (U::digestData_SHA256(crxView(data), nullptr).compare(U::digestData_SHA256(crxView(data), &given)) != 0)
            ++failures;
          // Odd threads pass the provider and even ones null, so both ways run at the same time.
          if (U::generateRandomData(16, nullptr, (t % 2) ? &given : nullptr).getLength() != 16) ++failures;
          NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
          NTXASNUtility::setDEREncoding(crxView(rsa.pkcs8), info);
          NTXASNEncryptedPrivateKeyInfo e;
          // Odd threads protect the key with triple DES, even ones with RC4.
          U::getEncryptedPrivateKeyInfo(t % 2 ? NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC
                                              : NTXASNOID::PBEWithSHA1And128BitRC4,
                                        info, crxView("pw"), e, (t % 2) ? &given : nullptr);
          NTXASNPrivateKeyInfo back(NTXASN_SENSITIVE);
          // Opened with a null provider in every thread, so what the given provider sealed has to
          // open through the substitute too.
          U::getPrivateKeyInfo(e, crxView("pw"), back, nullptr);
          if (crxBytes(NTXASNUtility::getDEREncoding(back)) != rsa.pkcs8) ++failures;
          // A PKCS#12 file with both keys, written and read back.
          NTXASNPFX pfx;
          pfx.addPrivateKey(info, NTXASNBMPString(), NTXASNOctetString());
          // The file holds the same key twice, in the clear and already encrypted.
          pfx.addEncryptedPrivateKey(e, NTXASNBMPString(), NTXASNOctetString());
          NTXBuffer file;
          pfx.encode("pw", file,
                     t % 2 ? NTXASNOID::PKCS12pbeWithSHAAnd40BitRC2CBC : NTXASNOID::PKCS12pbeWithSHA1And128BitRC4);
          NTXASNPFX read;
          NTXASNP12PrivateKeyInfoBlobContainer keys(NTXOWNERSHIP_OWNER);
          // Only the key added in the clear is expected, hence one entry. The order matters:
          // keys[0] is read only once the size is known to be 1. The blob's encoding may wrap the
          // key in more, so the key is searched for inside it.
          if (read.decode("pw", file.get()) != 0 || read.getPrivateKeys(keys) != 0 || keys.size() != 1 ||
              crxBytes(NTXASNUtility::getDEREncoding(*keys[0])).find(rsa.pkcs8) == std::string::npos)
            ++failures;
          std::unique_ptr<NTXKRYSignatureAlgorithm> s(builtin.make_SHA256WithRSA_SignatureAlgorithm(rsa.privateKey));
          std::unique_ptr<NTXKRYVerificationAlgorithm> v(builtin.make_SHA256WithRSA_VerificationAlgorithm(rsa.publicKey));
          // The signature is a temporary that lives until the end of this condition, long enough
          // for the verification.
          if (!v->verifyData(crxView(data), s->signData(crxView(data)).get())) ++failures;
          if (crxBytes(shared.getPassword()) != "shared") ++failures;
          if (crxBytes(memory.decrypt(memory.encrypt(NTXBuffer(crxView(data))))) != data) ++failures;
        } catch (const NTXException&) {
          // An exception that left the thread's function would end the process, so the kit's own
          // are counted. The rest of that round is skipped and the next one runs.
          ++failures;
        }
      }
    });
  go.store(1);
  // After the joins no thread uses the locals any more and the count is final.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

namespace {

// The password holder: round trips, empty cases, replacement, copies and assignment.
TEST(KryHelperLayout, PasswordEncryptor) {
  NTXPasswordEncryptor empty;
  // An empty holder answers with an empty buffer; it does not throw.
  EXPECT_EQ(empty.getPassword().getLength(), 0u);
  EXPECT_FALSE(empty.isSet());
  // Has a zero byte in the middle and one above 0x7f, so code that treats the password as a C
  // string would cut it after the first byte.
  const NTXBuffer pw(std::string("p\0w\xff", 4).data(), 4ul);
  NTXPasswordEncryptor a(pw);
  const NTXBuffer back = a.getPassword();
  EXPECT_EQ(crxHex(back), "700077ff");
  // The holder marks what it hands out as sensitive although the buffer it was given is not
  // marked.
  EXPECT_TRUE(back.isSensitiveData());
  EXPECT_EQ(crxHex(pw), "700077ff");  // the caller's buffer as it was
  EXPECT_FALSE(pw.isSensitiveData());
  EXPECT_TRUE(a.isSet());
  // An empty buffer does not clear the holder: the old password stays and isSet remains true.
  a.setPassword(NTXBuffer());
  EXPECT_EQ(crxHex(a.getPassword()), "700077ff");
  EXPECT_TRUE(a.isSet());
  a.setPassword(NTXBuffer(6ul, "second"));
  EXPECT_EQ(crxBytes(a.getPassword()), "second");
  // A copy reads the same password, also after its source is gone.
  std::unique_ptr<NTXPasswordEncryptor> source(new NTXPasswordEncryptor(NTXBuffer(3ul, "abc")));
  NTXPasswordEncryptor copy(*source);
  NTXPasswordEncryptor assigned;
  assigned = *source;
  // From here on the copy and the assigned holder have to manage without the object they were made
  // from.
  source.reset();
  EXPECT_EQ(crxBytes(copy.getPassword()), "abc");
  EXPECT_EQ(crxBytes(assigned.getPassword()), "abc");
  EXPECT_TRUE(copy.isSet());
  EXPECT_TRUE(assigned.isSet());
  NTXPasswordEncryptor& same = assigned;
  assigned = same;  // self-assignment
  // The assignment may not release the password before having read it.
  EXPECT_EQ(crxBytes(assigned.getPassword()), "abc");
  // Assigning an empty holder empties.
  assigned = empty;
  // Assignment copies the empty state too, unlike setPassword with an empty buffer, which changes
  // nothing.
  EXPECT_EQ(assigned.getPassword().getLength(), 0u);
  EXPECT_FALSE(assigned.isSet());
  // A long password.
  const std::string longer = crxPattern(300, 9);
  // 300 bytes are more than a one-byte length could count.
  NTXPasswordEncryptor l(NTXBuffer(crxView(longer)));
  EXPECT_EQ(crxBytes(l.getPassword()), longer);
}

}  // namespace

namespace {

// The memory encryptor: round trips, fresh salts, keys of its own and shared, and the
// protected form opened outside the kit with openssl's PKCS#12 derivation and
// triple-DES.
TEST(KryHelperLayout, MemoryEncryptor) {
  const NTXMemoryEncryptor e;
  // A single byte, exactly one 8-byte triple-DES block, one byte more, and many blocks.
  for (size_t n : {1, 8, 9, 1000}) {
    const NTXBuffer clear(crxView(crxPattern(n, static_cast<unsigned>(n))));
    const NTXBuffer a = e.encrypt(clear), b = e.encrypt(clear);
    // Equal input gives different output because each call takes a fresh salt. Both still open
    // below, so the salt has to travel inside the protected form.
    EXPECT_NE(crxBytes(a), crxBytes(b)) << n;
    const NTXBuffer back = e.decrypt(a);
    EXPECT_EQ(crxBytes(back), crxBytes(clear)) << n;
    EXPECT_TRUE(back.isSensitiveData()) << n;
    EXPECT_EQ(crxBytes(e.decrypt(b)), crxBytes(clear)) << n;
  }
  // Empty input gives empty output, but the next check shows that decrypt refuses an empty buffer.
  // A caller has to handle that case before decrypting.
  EXPECT_EQ(e.encrypt(NTXBuffer()).getLength(), 0u);
  std::string instance;
  EXPECT_NE(kitErrorOf([&] { e.decrypt(NTXBuffer()); }, nullptr, &instance), 0);
  EXPECT_EQ(instance, "NTXASNException");
  const NTXBuffer sealed = e.encrypt(NTXBuffer(6ul, "secret"));
  const NTXMemoryEncryptor other;
  // Each default-made encryptor has a key of its own, so another one cannot open this.
  EXPECT_NE(kitErrorOf([&] { other.decrypt(sealed); }), 0);  // another key
  const NTXMemoryEncryptor copy(e);
  // A copy takes the key along and opens what its source sealed.
  EXPECT_EQ(crxBytes(copy.decrypt(sealed)), "secret");

  // A key of the caller's: its storage is marked; openssl opens the protected form.
  const std::string keyBytes = crxPattern(32, 44);
  const NTXBuffer key(crxView(keyBytes));
  EXPECT_FALSE(key.isSensitiveData());
  const NTXMemoryEncryptor mine(key);
  // The constructor marked the caller's buffer although it is const, in contrast to the password
  // holder, which leaves it unmarked.
  EXPECT_TRUE(key.isSensitiveData());
  const std::string secret = "the secret bytes";
  NTXASNEncryptedPrivateKeyInfo form;
  // The protected form is the DER encoding of an EncryptedPrivateKeyInfo, so the kit's own type
  // can take it apart.
  NTXASNUtility::setDEREncoding(mine.encrypt(NTXBuffer(crxView(secret))).get(), form);
  unsigned char* bytes = nullptr;
  unsigned n = 0;
  std::string widened;
  // Each key byte gets a zero byte in front and two zeros close the row, the form PKCS#12 gives a
  // password: 32 bytes become 66.
  for (char c : keyBytes) widened += std::string(1, '\0') + c;
  widened += std::string(2, '\0');
  NTXASNPKCS12PBEParams params;
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(form.encryptionAlgorithm.parameters).get(), params);
  ASSERT_EQ(params.salt.get_value(bytes, n), 0);
  // Copied out now because bytes and n are used again for the ciphertext right below.
  const std::string salt(reinterpret_cast<char*>(bytes), n);
  ASSERT_EQ(form.encryptedData.get_value(bytes, n), 0);
  TableDir d;
  d.write("c", std::string(reinterpret_cast<char*>(bytes), n));
  // The count of 5 is written here and not read from the parameters, so it has to change together
  // with the encryptor's.
  const std::string kdf = "openssl kdf -binary -kdfopt digest:SHA1 -kdfopt hexpass:" + crxHex(widened) +
                          " -kdfopt hexsalt:" + crxHex(salt) + " -kdfopt iter:5 ";
  // Turns binary output into one run of hex digits. The -v keeps od from replacing repeated rows
  // with an asterisk, and tr removes the blanks and line ends, so the result can go straight into
  // a command.
  const std::string hex = " | od -An -v -tx1 | tr -d ' \\n'";
  // The inner commands run first and their digits become the key and IV. Parity needs no
  // correction here because DES ignores those bits.
  d.sh("openssl enc -d -des-ede3-cbc -K " + d.sh(kdf + "-kdfopt id:1 -keylen 24 PKCS12KDF" + hex) + " -iv " +
       d.sh(kdf + "-kdfopt id:2 -keylen 8 PKCS12KDF" + hex) + " -in c -out p");
  // PrivateKeyInfo: version 1, rsaEncryption without parameters, the bytes.
  EXPECT_EQ(crxHex(d.read("p")), "308c9841b5f54aedcc68c1d45b1fbf96a85f7896" + crxHex(secret));
}

}  // namespace
