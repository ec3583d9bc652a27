// The crypto wrapper: the buffer forms of the RSA key transport and the signature of a
// key-database key, which is made from the DigestInfo with the RSA PKCS#1 transform.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/core/kry/ntxkryutility.h"
#include "kit/idup/vexa_name/src/vexaoid.h"
#include "kit/idup/vexa_pkcs7/src/vexabuilder.h"
#include "kit/idup/vexa_pkcs7/src/vexakry.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"
#include "kit_test_util.h"
#include "kit_trace.h"

namespace {

// Digests and the RSA PKCS#1 transform of the default provider, and no signature
// algorithm at all: a signature can only come from the DigestInfo path.
class NoSignatures : public NTXKRYAlgorithmFactory {
 public:
  // The class holds no state, so a copy starts from a freshly constructed base and duplicate()
  // gives an equivalent provider.
  NoSignatures() {}
  NoSignatures(const NoSignatures&) : NTXKRYAlgorithmFactory() {}
  NTXKRYAlgorithmFactory* duplicate() const override { return new NoSignatures(*this); }
  // Only the digests listed here are passed on to the default provider; a request for another one
  // ends in the base class.
  NTXKRYDigestAlgorithm* make_MD5_DigestAlgorithm() const override { return d().make_MD5_DigestAlgorithm(); }
  NTXKRYDigestAlgorithm* make_MD2_DigestAlgorithm() const override { return d().make_MD2_DigestAlgorithm(); }
  NTXKRYDigestAlgorithm* make_SHA1_DigestAlgorithm() const override { return d().make_SHA1_DigestAlgorithm(); }
  NTXKRYDigestAlgorithm* make_SHA256_DigestAlgorithm() const override { return d().make_SHA256_DigestAlgorithm(); }
  // This raw transform is what lets a signature be built by hand from a DigestInfo while the
  // signature functions are absent.
  NTXKRYEncryptionAlgorithm* make_RSAPKCS_EncryptionAlgorithm(const NTXKRYKey& key) const override {
    return d().make_RSAPKCS_EncryptionAlgorithm(key);
  }

 private:
  static const NTXKRYAlgorithmFactory& d() { return NTXKRYUtility::getDefaultAlgorithmFactory(); }
};

const NTXKRYKeyPair& keyPair() {
  // The pair is generated on first use and then shared by the tests, since making a 2048-bit key
  // is slow. It is returned by const reference and must stay unchanged.
  static const NTXKRYKeyPair pair = NTXKRYUtility::generateKeyPair_RSA(2048, nullptr);
  return pair;
}

// An algorithm identifier of a table entry with NULL parameters.
std::unique_ptr<NTXASNAlgorithmID> digestId(int index) {
  std::unique_ptr<NTXASNAlgorithmID> a(new NTXASNAlgorithmID(NTXASN_ORDINARY));
  NTXVEXAPKCS7Builder::setAlgorithm(*a, index);
  NTXVEXAPKCS7Builder::setNullParameters(*a);
  return a;
}

// Copies by length, so zero bytes inside a signature survive the comparison.
std::string bytesOf(const NTXBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength()); }

}  // namespace

TEST(IdupKry, KeyDatabaseSignatureIsTheDigestInfoTransformed) {
  const NoSignatures provider;
  const std::string data = "the signed attributes";
  const NTXASNCBuffer in(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned>(data.size()));
  // The signature algorithm is left unset, so the digest identifier is what selects the method.
  const NTXASNAlgorithmID none(NTXASN_ORDINARY);
  const struct {
    int digest;
    // The reference functions have one signature, so the table can hold them as pointers; passing
    // a null provider to them selects the default one.
    NTXBuffer (*kit)(const NTXKRYKey&, const NTXASNCBuffer&, const NTXKRYAlgorithmFactory*);
  } rows[] = {{VEXA_OID_SHA1, &NTXKRYUtility::signData_SHA1WithRSA},
              {VEXA_OID_MD5, &NTXKRYUtility::signData_MD5WithRSA}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.digest);
    NTXBuffer signature;
    ASSERT_EQ(NTXVEXAKry::sign(false, *digestId(r.digest), none, keyPair().getPrivateKey(), in, signature, &provider),
              0u);
    // The same bytes as the kit's signature function of the default provider.
    EXPECT_EQ(bytesOf(signature), bytesOf(r.kit(keyPair().getPrivateKey(), in, nullptr)));
  }
  // A token key, and every SHA-2 digest, go through the provider's signature function,
  // which this provider does not have.
  NTXBuffer signature;
  EXPECT_EQ(NTXVEXAKry::sign(true, *digestId(VEXA_OID_SHA1), none, keyPair().getPrivateKey(), in, signature, &provider),
            55u);
  EXPECT_EQ(
      NTXVEXAKry::sign(false, *digestId(VEXA_OID_SHA256), none, keyPair().getPrivateKey(), in, signature, &provider),
      55u);
  // An unknown digest.
  EXPECT_EQ(NTXVEXAKry::sign(false, *digestId(VEXA_OID_SHA224), none, keyPair().getPrivateKey(), in, signature,
                             &provider),
            8u);
}

TEST(IdupKry, DigestFailureOfTheKeyDatabaseSignatureIs46) {
  // A provider without digests: the DigestInfo cannot be made.
  class Empty : public NTXKRYAlgorithmFactory {
   public:
    // Nothing but duplicate() is overridden, so each request for an algorithm falls to the base
    // class.
    NTXKRYAlgorithmFactory* duplicate() const override { return new Empty; }
  } provider;
  const NTXASNCBuffer in(reinterpret_cast<const unsigned char*>("x"), 1);
  NTXBuffer signature;
  const NTXASNAlgorithmID none(NTXASN_ORDINARY);
  EXPECT_EQ(NTXVEXAKry::sign(false, *digestId(VEXA_OID_SHA1), none,
                             keyPair().getPrivateKey(), in, signature, &provider),
            46u);
  // The output must stay empty on failure, so a caller cannot mistake a partial result for a
  // signature.
  EXPECT_EQ(signature.getLength(), 0u);
}

TEST(IdupKry, KeyTransportTakesTheBuilderBuffers) {
  NTXASNBuffer key(NTXASN_ORDINARY);
  // The 32 bytes are text, which makes the round trip below easy to compare.
  key.append(reinterpret_cast<const unsigned char*>("0123456789abcdef0123456789abcdef"), 32);
  NTXASNBuffer wrapped(NTXASN_ORDINARY);
  // Capturing begins before the two calls and ends after both, so the entries of either are among
  // the records.
  KitTraceCapture trace;
  ASSERT_EQ(NTXVEXAKry::encryptData_RSAPKCS(keyPair().getPublicKey(), key, wrapped, nullptr), 0u);
  // The wrapped key is as long as the modulus, 2048 / 8 = 256 bytes, whatever the length of the
  // input.
  EXPECT_EQ(wrapped.get_length(), 256u);
  NTXASNBuffer* unwrapped = nullptr;
  ASSERT_EQ(NTXVEXAKry::decryptData_RSAPKCS(wrapped, keyPair().getPrivateKey(), &unwrapped, nullptr), 0u);
  // The call hands over a newly allocated buffer. Taking ownership before the assertion means that
  // an early return still frees it.
  std::unique_ptr<NTXASNBuffer> owner(unwrapped);
  ASSERT_TRUE(unwrapped);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(unwrapped->get_storage()), unwrapped->get_length()),
            "0123456789abcdef0123456789abcdef");
  const std::vector<TraceRecord> records = trace.stop();
  // The suffix #2 in the traced name tells the form that takes buffers from other forms of the
  // same function.
  EXPECT_GE(KitTraceCapture::count(records, VEXA_TRACE_COMPONENT, NTXTRACE_TYPE_ENTRY,
                                   "NTXVEXAKry::encryptData_RSAPKCS#2"),
            1);
  EXPECT_GE(KitTraceCapture::count(records, VEXA_TRACE_COMPONENT, NTXTRACE_TYPE_ENTRY,
                                   "NTXVEXAKry::decryptData_RSAPKCS#2"),
            1);
  // A key transport that fails is 47 or 48, and leaves nothing behind.
  NTXASNBuffer junk(NTXASN_ORDINARY);
  // At 17 bytes the input cannot be a block made with this 256-byte modulus, so unwrapping has to
  // fail.
  junk.append(reinterpret_cast<const unsigned char*>("not a wrapped key"), 17);
  NTXASNBuffer* none = nullptr;
  EXPECT_EQ(NTXVEXAKry::decryptData_RSAPKCS(junk, keyPair().getPrivateKey(), &none, nullptr), 48u);
  EXPECT_EQ(none, nullptr);
  NTXASNBuffer out(NTXASN_ORDINARY);
  // A default-constructed key has no key material, so the wrapping fails before there is any
  // output.
  EXPECT_EQ(NTXVEXAKry::encryptData_RSAPKCS(NTXKRYKey(), key, out, nullptr), 47u);
  EXPECT_EQ(out.get_length(), 0u);
}

TEST(IdupKry, OnlyRc2TakesTheSequenceFormOfItsParameters) {
  const std::string iv = "12345678";
  const struct {
    const char* name;
    std::string der;
    bool plain, rc2;
  } rows[] = {{"OCTET STRING", std::string("\x04\x08", 2) + iv, true, true},
              {"SEQUENCE {INTEGER, OCTET STRING}", std::string("\x30\x0d\x02\x01\x3a\x04\x08", 7) + iv, false, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    NTXASNAlgorithmID a(NTXASN_ORDINARY);
    // The identifier names DES in both rows and for both flag values. Which forms are accepted
    // therefore depends on the rc2 argument and not on the algorithm found in the identifier.
    NTXVEXAPKCS7Builder::setAlgorithm(a, VEXA_OID_DES_CBC);
    NTXASNCBuffer c(reinterpret_cast<const unsigned char*>(r.der.data()), static_cast<unsigned>(r.der.size()));
    ASSERT_EQ(a.parameters.read(c), 0);
    a.parameters.set_optional(false);
    for (const bool rc2 : {false, true}) {
      NTXASNBuffer got(NTXASN_ORDINARY);
      const bool read = NTXVEXAKry::ivOf(a, got, rc2);
      // The plain octet string is read with either flag, while the sequence is read only with rc2
      // set; without it the call answers false.
      EXPECT_EQ(read, rc2 ? r.rc2 : r.plain) << rc2;
      if (read) {
        // In both forms the result is the bare 8-byte vector, without the integer or any header.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.get_storage()), got.get_length()), iv);
      }
    }
  }
}
