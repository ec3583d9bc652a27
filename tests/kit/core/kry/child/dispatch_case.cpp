// The composite provider's dispatch over recording stand-ins: every make operation's
// id, name and last-handler entry, the handler rules, copies, the triple-DES key rule
// and make operations from many threads.
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "child_util.h"
#include "kit/core/kry/ntxkrykeystructs.h"

namespace {

using Composite = NTXKRYCompositeAlgorithmFactory;
using kitrec::labelOf;
using Make = std::function<NTXKRYAlgorithm*(const NTXKRYAlgorithmFactory&)>;

// Serves both as the provider's own name and as the first half of the labels its products carry,
// which read provider, colon, operation.
const char kRainbow[] = "StandinRainbowKRYAlgorithmFactory";

// One make operation as the table test sees it: the id and its text name, the operation's name as
// it appears in labels, the algorithm kind its product must report, and a call that runs it on
// whichever factory is passed in. Two rows may share an id when an operation has two overloads.
struct Row {
  int id;
  const char* name;
  const char* operation;
  const char* kind;
  // Returns a raw pointer which the caller owns; MethodTable puts it straight into a unique_ptr.
  Make make;
};

// Arguments for every make operation.
const unsigned char kBytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
// Fills every buffer argument in the table, whatever its role. The rows check which operation is
// reached, not what it computes, so the content carries no meaning.
const NTXASNCBuffer kView(kBytes, 8);
// A default-constructed key for every key argument; the dispatch has to work without looking into
// it as long as the triple-DES rule does not apply.
const NTXKRYKey kKey;

// Builds the table of 88 rows for 87 ids. Id 5 stands twice because
// make_ECDSA_PublicKeyGenAlgorithm has one overload taking a bit count and one taking curve
// parameters, and both must report under the same id.
std::vector<Row> rows() {
  // Static, so the closures refer to this one object instead of capturing a copy, and it still
  // exists when they run after this function has returned.
  static const NTXASNECParameters curve;
  const unsigned long bits = 256;
  const char* const D = "NTXKRYDigestAlgorithm";
  const char* const S = "NTXKRYSignatureAlgorithm";
  const char* const V = "NTXKRYVerificationAlgorithm";
  const char* const E = "NTXKRYEncryptionAlgorithm";
  const char* const X = "NTXKRYDecryptionAlgorithm";
  const char* const K = "NTXKRYSecretKeyGenAlgorithm";
  const char* const G = "NTXKRYPublicKeyGenAlgorithm";
// The operation is named once and used twice: #op makes the text and f.op makes the call, so label
// and call cannot drift apart. The last argument brings its own parentheses, which keeps its
// commas from splitting the macro arguments: with (bits, kView, kView, 5) the body becomes
// f.make_PFXRC2WithSHA1_SecretKeyGenAlgorithm (bits, kView, kView, 5). The stated return type
// converts each specific algorithm pointer to the common base.
#define ROW(id, name, op, kind, call) \
  Row { id, name, #op, kind, [=](const NTXKRYAlgorithmFactory& f) -> NTXKRYAlgorithm* { return f.op call; } }
  // The ids ascend from 1 to 87 without a gap. A new operation needs a row here and new totals in
  // MethodTable, which checks both the 88 rows and the 87 distinct ids.
  return {
      ROW(1, "AFMID_RANDOMDATAGEN_DEFAULT", make_Default_RandomDataGenAlgorithm, "NTXKRYRandomDataGenAlgorithm",
          (&kView)),
      ROW(2, "AFMID_PUBLICKEYCOMPUTE_ECDH", make_ECDH_PublicKeyComputeAlgorithm, "NTXKRYPublicKeyComputeAlgorithm",
          (kKey)),
      ROW(3, "AFMID_PUBLICKEYGEN_RSA", make_RSA_PublicKeyGenAlgorithm, G, (bits)),
      ROW(4, "AFMID_PUBLICKEYGEN_DSA", make_DSA_PublicKeyGenAlgorithm, G, (bits)),
      ROW(5, "AFMID_PUBLICKEYGEN_ECDSA", make_ECDSA_PublicKeyGenAlgorithm, G, (bits)),
      ROW(5, "AFMID_PUBLICKEYGEN_ECDSA", make_ECDSA_PublicKeyGenAlgorithm, G, (curve)),
      ROW(6, "AFMID_SECRETKEYGEN_DES", make_DES_SecretKeyGenAlgorithm, K, ()),
      ROW(7, "AFMID_SECRETKEYGEN_DES2KEY", make_DES2KEY_SecretKeyGenAlgorithm, K, ()),
      ROW(8, "AFMID_SECRETKEYGEN_DES3KEY", make_DES3KEY_SecretKeyGenAlgorithm, K, ()),
      ROW(9, "AFMID_SECRETKEYGEN_RC2", make_RC2_SecretKeyGenAlgorithm, K, (bits)),
      ROW(10, "AFMID_SECRETKEYGEN_RC4", make_RC4_SecretKeyGenAlgorithm, K, (bits)),
      ROW(11, "AFMID_SECRETKEYGEN_PBEDESWithMD2", make_PBEDESWithMD2_SecretKeyGenAlgorithm, K, (kView, kView, 5)),
      ROW(12, "AFMID_SECRETKEYGEN_PBEDESWithMD5", make_PBEDESWithMD5_SecretKeyGenAlgorithm, K, (kView, kView, 5)),
      ROW(13, "AFMID_SECRETKEYGEN_PBEDESWithSHA1", make_PBEDESWithSHA1_SecretKeyGenAlgorithm, K, (kView, kView, 5)),
      ROW(14, "AFMID_SECRETKEYGEN_PFXDES3KEYWithSHA1", make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm, K,
          (kView, kView, 5)),
      ROW(15, "AFMID_SECRETKEYGEN_PFXRC2WithSHA1", make_PFXRC2WithSHA1_SecretKeyGenAlgorithm, K,
          (bits, kView, kView, 5)),
      ROW(16, "AFMID_SECRETKEYGEN_PFXRC4WithSHA1", make_PFXRC4WithSHA1_SecretKeyGenAlgorithm, K,
          (bits, kView, kView, 5)),
      ROW(17, "AFMID_SECRETKEYGEN_AES", make_AES_SecretKeyGenAlgorithm, K, (bits)),
      ROW(18, "AFMID_DIGEST_MD2", make_MD2_DigestAlgorithm, D, ()),
      ROW(19, "AFMID_DIGEST_MD5", make_MD5_DigestAlgorithm, D, ()),
      ROW(20, "AFMID_DIGEST_SHA1", make_SHA1_DigestAlgorithm, D, ()),
      ROW(21, "AFMID_DIGEST_SHA256", make_SHA256_DigestAlgorithm, D, ()),
      ROW(22, "AFMID_DIGEST_SHA384", make_SHA384_DigestAlgorithm, D, ()),
      ROW(23, "AFMID_DIGEST_SHA512", make_SHA512_DigestAlgorithm, D, ()),
      ROW(24, "AFMID_DIGEST_SHA224", make_SHA224_DigestAlgorithm, D, ()),
      ROW(25, "AFMID_KEYEDDIGEST_MD2", make_MD2_KeyedDigestAlgorithm, D, (kView)),
      ROW(26, "AFMID_KEYEDDIGEST_MD5", make_MD5_KeyedDigestAlgorithm, D, (kView)),
      ROW(27, "AFMID_KEYEDDIGEST_SHA1", make_SHA1_KeyedDigestAlgorithm, D, (kView)),
      ROW(28, "AFMID_KEYEDDIGEST_SHA256", make_SHA256_KeyedDigestAlgorithm, D, (kView)),
      ROW(29, "AFMID_KEYEDDIGEST_SHA384", make_SHA384_KeyedDigestAlgorithm, D, (kView)),
      ROW(30, "AFMID_KEYEDDIGEST_SHA512", make_SHA512_KeyedDigestAlgorithm, D, (kView)),
      ROW(31, "AFMID_KEYEDDIGEST_SHA224", make_SHA224_KeyedDigestAlgorithm, D, (kView)),
      ROW(32, "AFMID_SIGNATURE_MD2WithRSA", make_MD2WithRSA_SignatureAlgorithm, S, (kKey)),
      ROW(33, "AFMID_SIGNATURE_MD5WithRSA", make_MD5WithRSA_SignatureAlgorithm, S, (kKey)),
      ROW(34, "AFMID_SIGNATURE_SHA1WithRSA", make_SHA1WithRSA_SignatureAlgorithm, S, (kKey)),
      ROW(35, "AFMID_SIGNATURE_SHA1WithDSA", make_SHA1WithDSA_SignatureAlgorithm, S, (kKey)),
      ROW(36, "AFMID_SIGNATURE_SHA256WithRSA", make_SHA256WithRSA_SignatureAlgorithm, S, (kKey)),
      ROW(37, "AFMID_SIGNATURE_SHA256WithDSA", make_SHA256WithDSA_SignatureAlgorithm, S, (kKey)),
      ROW(38, "AFMID_SIGNATURE_SHA384WithRSA", make_SHA384WithRSA_SignatureAlgorithm, S, (kKey)),
      ROW(39, "AFMID_SIGNATURE_SHA384WithDSA", make_SHA384WithDSA_SignatureAlgorithm, S, (kKey)),
      ROW(40, "AFMID_SIGNATURE_SHA512WithRSA", make_SHA512WithRSA_SignatureAlgorithm, S, (kKey)),
      ROW(41, "AFMID_SIGNATURE_SHA512WithDSA", make_SHA512WithDSA_SignatureAlgorithm, S, (kKey)),
      ROW(42, "AFMID_SIGNATURE_SHA224WithRSA", make_SHA224WithRSA_SignatureAlgorithm, S, (kKey)),
      ROW(43, "AFMID_SIGNATURE_SHA224WithDSA", make_SHA224WithDSA_SignatureAlgorithm, S, (kKey)),
      ROW(44, "AFMID_SIGNATURE_ECDSAWithSHA1", make_ECDSAWithSHA1_SignatureAlgorithm, S, (kKey)),
      ROW(45, "AFMID_SIGNATURE_ECDSAWithSHA256", make_ECDSAWithSHA256_SignatureAlgorithm, S, (kKey)),
      ROW(46, "AFMID_SIGNATURE_ECDSAWithSHA384", make_ECDSAWithSHA384_SignatureAlgorithm, S, (kKey)),
      ROW(47, "AFMID_SIGNATURE_ECDSAWithSHA512", make_ECDSAWithSHA512_SignatureAlgorithm, S, (kKey)),
      ROW(48, "AFMID_SIGNATURE_ECDSAWithSHA224", make_ECDSAWithSHA224_SignatureAlgorithm, S, (kKey)),
      ROW(49, "AFMID_VERIFICATION_MD2WithRSA", make_MD2WithRSA_VerificationAlgorithm, V, (kKey)),
      ROW(50, "AFMID_VERIFICATION_MD5WithRSA", make_MD5WithRSA_VerificationAlgorithm, V, (kKey)),
      ROW(51, "AFMID_VERIFICATION_SHA1WithRSA", make_SHA1WithRSA_VerificationAlgorithm, V, (kKey)),
      ROW(52, "AFMID_VERIFICATION_SHA1WithDSA", make_SHA1WithDSA_VerificationAlgorithm, V, (kKey)),
      ROW(53, "AFMID_VERIFICATION_SHA256WithRSA", make_SHA256WithRSA_VerificationAlgorithm, V, (kKey)),
      ROW(54, "AFMID_VERIFICATION_SHA256WithDSA", make_SHA256WithDSA_VerificationAlgorithm, V, (kKey)),
      ROW(55, "AFMID_VERIFICATION_SHA384WithRSA", make_SHA384WithRSA_VerificationAlgorithm, V, (kKey)),
      ROW(56, "AFMID_VERIFICATION_SHA384WithDSA", make_SHA384WithDSA_VerificationAlgorithm, V, (kKey)),
      ROW(57, "AFMID_VERIFICATION_SHA512WithRSA", make_SHA512WithRSA_VerificationAlgorithm, V, (kKey)),
      ROW(58, "AFMID_VERIFICATION_SHA512WithDSA", make_SHA512WithDSA_VerificationAlgorithm, V, (kKey)),
      ROW(59, "AFMID_VERIFICATION_SHA224WithRSA", make_SHA224WithRSA_VerificationAlgorithm, V, (kKey)),
      ROW(60, "AFMID_VERIFICATION_SHA224WithDSA", make_SHA224WithDSA_VerificationAlgorithm, V, (kKey)),
      ROW(61, "AFMID_VERIFICATION_ECDSAWithSHA1", make_ECDSAWithSHA1_VerificationAlgorithm, V, (kKey)),
      ROW(62, "AFMID_VERIFICATION_ECDSAWithSHA256", make_ECDSAWithSHA256_VerificationAlgorithm, V, (kKey)),
      ROW(63, "AFMID_VERIFICATION_ECDSAWithSHA384", make_ECDSAWithSHA384_VerificationAlgorithm, V, (kKey)),
      ROW(64, "AFMID_VERIFICATION_ECDSAWithSHA512", make_ECDSAWithSHA512_VerificationAlgorithm, V, (kKey)),
      ROW(65, "AFMID_VERIFICATION_ECDSAWithSHA224", make_ECDSAWithSHA224_VerificationAlgorithm, V, (kKey)),
      ROW(66, "AFMID_ENCRYPTION_RSAPKCS", make_RSAPKCS_EncryptionAlgorithm, E, (kKey)),
      ROW(67, "AFMID_ENCRYPTION_RSA", make_RSA_EncryptionAlgorithm, E, (kKey)),
      ROW(68, "AFMID_ENCRYPTION_DESCBCIV8", make_DESCBCIV8_EncryptionAlgorithm, E, (kKey, kView, true)),
      ROW(69, "AFMID_ENCRYPTION_DES2KEYEDECBCIV8", make_DES2KEYEDECBCIV8_EncryptionAlgorithm, E, (kKey, kView, true)),
      ROW(70, "AFMID_ENCRYPTION_DES3KEYEDECBCIV8", make_DES3KEYEDECBCIV8_EncryptionAlgorithm, E, (kKey, kView, true)),
      ROW(71, "AFMID_ENCRYPTION_RC2CBCIV8", make_RC2CBCIV8_EncryptionAlgorithm, E, (kKey, kView, true)),
      ROW(72, "AFMID_ENCRYPTION_RC4", make_RC4_EncryptionAlgorithm, E, (kKey)),
      ROW(73, "AFMID_ENCRYPTION_AESCBC", make_AESCBC_EncryptionAlgorithm, E, (kKey, kView, false)),
      ROW(74, "AFMID_ENCRYPTION_AESGCM", make_AESGCM_EncryptionAlgorithm, "NTXKRYAEADEncryptionAlgorithm",
          (kKey, kView, false)),
      ROW(75, "AFMID_DECRYPTION_RSAPKCS", make_RSAPKCS_DecryptionAlgorithm, X, (kKey, nullptr)),
      ROW(76, "AFMID_DECRYPTION_RSA", make_RSA_DecryptionAlgorithm, X, (kKey, &kView)),
      ROW(77, "AFMID_DECRYPTION_DESCBCIV8", make_DESCBCIV8_DecryptionAlgorithm, X, (kKey, kView, true, nullptr)),
      ROW(78, "AFMID_DECRYPTION_DES2KEYEDECBCIV8", make_DES2KEYEDECBCIV8_DecryptionAlgorithm, X,
          (kKey, kView, true, nullptr)),
      ROW(79, "AFMID_DECRYPTION_DES3KEYEDECBCIV8", make_DES3KEYEDECBCIV8_DecryptionAlgorithm, X,
          (kKey, kView, true, nullptr)),
      ROW(80, "AFMID_DECRYPTION_RC2CBCIV8", make_RC2CBCIV8_DecryptionAlgorithm, X, (kKey, kView, true, nullptr)),
      ROW(81, "AFMID_DECRYPTION_RC4", make_RC4_DecryptionAlgorithm, X, (kKey, nullptr)),
      ROW(82, "AFMID_DECRYPTION_AESCBC", make_AESCBC_DecryptionAlgorithm, X, (kKey, kView, true, nullptr)),
      ROW(83, "AFMID_DECRYPTION_AESGCM", make_AESGCM_DecryptionAlgorithm, "NTXKRYAEADDecryptionAlgorithm",
          (kKey, kView, true, nullptr)),
      ROW(84, "AFMID_COMPRESSION_DEFLATE", make_deflate_CompressionAlgorithm, "NTXKRYCompressionAlgorithm", ()),
      ROW(85, "AFMID_DECOMPRESSION_DEFLATE", make_deflate_DecompressionAlgorithm, "NTXKRYDecompressionAlgorithm", ()),
      ROW(86, "AFMID_ENCODE_BASE64", make_BASE64_EncodeAlgorithm, "NTXKRYEncodeAlgorithm", ()),
      ROW(87, "AFMID_DECODE_BASE64", make_BASE64_DecodeAlgorithm, "NTXKRYDecodeAlgorithm", ()),
  };
#undef ROW
}

// Counts the ids that have a last-handler entry. Comparing this total with the ids used so far
// reveals an operation that recorded itself under a wrong id, which a look at its own entry alone
// would miss.
int answeredIds(const Composite& c) {
  int n = 0;
  // Runs past both ends of the valid range 1 to 87, so an entry reported for 0 or for 88 to 90
  // would raise the count as well.
  for (int id = 0; id <= 90; ++id)
    if (c.getLastImplHandler(static_cast<Composite::AlgorithmFactoryMethodID>(id))) ++n;
  return n;
}

// One table over all 88 make operations through the composite: id, name, the
// operation that answered and the last-handler entry agree.
TEST(KryLayout, MethodTable) {
  Composite c;
  // The only provider attached, so each product and each last-handler entry below must trace back
  // to this one pointer.
  const NTXKRYAlgorithmFactory* rainbow = c.attachImpl(NTXKRYAttachInfo::RAINBOW());
  ASSERT_EQ(nameOf(rainbow), kRainbow);
  const std::vector<Row> table = rows();
  ASSERT_EQ(table.size(), 88u);
  // Ids already exercised; needed because the second row of id 5 meets an entry that the first one
  // left.
  std::set<int> seen;
  for (const Row& r : table) {
    SCOPED_TRACE(r.operation);
    const auto id = static_cast<Composite::AlgorithmFactoryMethodID>(r.id);
    EXPECT_EQ(c.getAlgorithmFactoryMethodIDString(r.id).compare(r.name), 0);
    // Checked before the call: the entry is still empty for a new id and already set for a
    // repeated one. Only the curve row of id 5 takes the second case.
    EXPECT_EQ(c.getLastImplHandler(id) != nullptr, seen.count(r.id) == 1);
    std::unique_ptr<NTXKRYAlgorithm> made(r.make(c));
    ASSERT_TRUE(made);
    // The label proves that the composite forwarded to the operation of the same name and not to a
    // neighbour with the same signature, such as another digest.
    EXPECT_EQ(labelOf(made.get()), std::string(kRainbow) + ":" + r.operation);
    EXPECT_TRUE(made->isKindOf(r.kind));
    EXPECT_EQ(c.getLastImplHandler(id), rainbow);
    seen.insert(r.id);
    // Exactly one entry may appear per new id. After the sixth row the ids 1, 2, 3, 4, 5 and 5
    // have been used, so both sides are 5.
    EXPECT_EQ(answeredIds(c), static_cast<int>(seen.size()));
  }
  EXPECT_EQ(seen.size(), 87u);
  // 0 and 88 lie directly outside the valid range, -1 and 1000 further off. Each gets the fallback
  // text and a null handler, not an exception.
  for (int bad : {0, 88, -1, 1000}) {
    EXPECT_EQ(c.getAlgorithmFactoryMethodIDString(bad).compare("Unknown Method"), 0) << bad;
    EXPECT_EQ(c.getLastImplHandler(static_cast<Composite::AlgorithmFactoryMethodID>(bad)), nullptr);
  }
  // The map is filled in place and not cleared first: the foreign entry survives, so 87 names and
  // "zzz" make 88.
  std::map<NTXString, NTXString> map;
  map["zzz"] = "kept";
  c.getLastImplHandlerMap(map);
  EXPECT_EQ(map.size(), 88u);
  EXPECT_EQ(map["zzz"].compare("kept"), 0);
  for (const auto& [k, v] : map) {
    if (k.compare("zzz") == 0) continue;
    EXPECT_EQ(v.compare(kRainbow), 0) << k.c_str();
  }
}

// The handler table: only attached providers and ids 1-87 are accepted; with a
// handler only it is asked; a provider that throws leaves the last handler as it was;
// copies duplicate the providers and carry the handler choices over.
TEST(KryLayout, HandlersAndCopies) {
  // Held by pointer so that it can be destroyed halfway through, while its copy goes on working.
  auto source = std::make_unique<Composite>();
  const NTXKRYAlgorithmFactory* rainbow = source->attachImpl(NTXKRYAttachInfo::RAINBOW());
  const NTXKRYAlgorithmFactory* ncipher = source->attachImpl(NTXKRYAttachInfo::NCIPHER());  // throws
  ASSERT_TRUE(rainbow && ncipher);
  // Has a provider of the same class as the first one in source, but a different object. It shows
  // below that attachment is judged by the object, not by the provider's name.
  Composite foreign;
  const NTXKRYAlgorithmFactory* other = foreign.attachImpl(NTXKRYAttachInfo::RAINBOW());

  // No handler is set yet, so the providers are asked in the order of attachment and Rainbow
  // answers first.
  delete source->make_MD5_DigestAlgorithm();
  EXPECT_EQ(source->getLastImplHandler(Composite::AFMID_DIGEST_MD5), rainbow);
  source->setImplHandler(Composite::AFMID_DIGEST_MD5, ncipher);
  EXPECT_EQ(source->getImplHandler(Composite::AFMID_DIGEST_MD5), ncipher);
  std::string message;
  // The provider's exception passes through the composite unchanged. There is no fallback to
  // Rainbow, although it answered the same request a moment ago.
  EXPECT_EQ(kitErrorOf([&] { delete source->make_MD5_DigestAlgorithm(); }, &message), 572006);
  EXPECT_EQ(message, "StandinNcipherKRYAlgorithmFactory");
  EXPECT_EQ(source->getLastImplHandler(Composite::AFMID_DIGEST_MD5), rainbow);

  // A refused handler is ignored without an exception, and the earlier choice stays in force.
  source->setImplHandler(Composite::AFMID_DIGEST_MD5, other);  // not attached here
  EXPECT_EQ(source->getImplHandler(Composite::AFMID_DIGEST_MD5), ncipher);
  for (int bad : {0, 88, -3}) {
    source->setImplHandler(static_cast<Composite::AlgorithmFactoryMethodID>(bad), rainbow);
    EXPECT_EQ(source->getImplHandler(static_cast<Composite::AlgorithmFactoryMethodID>(bad)), nullptr);
  }
  // Setting null takes the choice back. The make operation after it depends on that: with the
  // handler still in place Ncipher would throw and end the test.
  source->setImplHandler(Composite::AFMID_DIGEST_SHA1, ncipher);
  source->setImplHandler(Composite::AFMID_DIGEST_SHA1, nullptr);  // cleared
  EXPECT_EQ(source->getImplHandler(Composite::AFMID_DIGEST_SHA1), nullptr);
  delete source->make_SHA1_DigestAlgorithm();

  // This one call attaches two providers, BSAFE and the built-in one behind it, and returns the
  // first. The list then has four entries, with BSAFE at index 2.
  const NTXKRYAlgorithmFactory* bsafe = source->attachImpl(NTXKRYAttachInfo::BSAFE(true));
  EXPECT_EQ(attachedNames(*source), std::string(kRainbow) +
                                        ",StandinNcipherKRYAlgorithmFactory,StandinBSAFEKRYAlgorithmFactory,"
                                        "NTXRorevazeKRYKRYAlgorithmFactory");
  source->setImplHandler(Composite::AFMID_DIGEST_SHA512, bsafe);
  source->fipsMode = true;

  // The caller owns the duplicate. It comes back as the base type, so the kind is asserted before
  // the static_cast relies on it.
  std::unique_ptr<NTXKRYAlgorithmFactory> copied(source->duplicate());
  ASSERT_TRUE(copied->isKindOf("NTXKRYCompositeAlgorithmFactory"));
  Composite& copy = static_cast<Composite&>(*copied);
  EXPECT_TRUE(copy.fipsMode);
  EXPECT_EQ(attachedNames(copy), attachedNames(*source));
  const auto& attached = copy.getAttributes();
  for (unsigned long i = 0; i < attached.getAttachedCount(); ++i)
    EXPECT_NE(attached.getAttached(i), source->getAttributes().getAttached(i));
  // Handler choices are carried over by position, not by pointer: Ncipher at index 1 of the source
  // becomes the copy's own provider at index 1. A plain pointer copy would refer to a provider of
  // the source, which is destroyed below.
  EXPECT_EQ(copy.getImplHandler(Composite::AFMID_DIGEST_MD5), attached.getAttached(1));
  EXPECT_EQ(copy.getImplHandler(Composite::AFMID_DIGEST_SHA512), attached.getAttached(2));
  // The record of who answered last is not copied, even though the source has entries for MD5 and
  // SHA1.
  EXPECT_EQ(answeredIds(copy), 0);
  // From here on the copy must live on its own providers; anything still shared with the source
  // would now be gone.
  source.reset();
  // The copied handler decides: BSAFE answers although Rainbow stands before it in the list. MD2
  // has no handler, so the next request goes to Rainbow by order.
  std::unique_ptr<NTXKRYDigestAlgorithm> d(copy.make_SHA512_DigestAlgorithm());
  EXPECT_EQ(labelOf(d.get()), "StandinBSAFEKRYAlgorithmFactory:make_SHA512_DigestAlgorithm");
  std::unique_ptr<NTXKRYDigestAlgorithm> md2(copy.make_MD2_DigestAlgorithm());
  EXPECT_EQ(labelOf(md2.get()), std::string(kRainbow) + ":make_MD2_DigestAlgorithm");
  EXPECT_NE(standinNotes().find("ntx8krsw NTXKRYAttachInfo::BSAFE\n"), std::string::npos);
}

// Makes a clear triple-DES secret key from spaced hex text. The callers pass 24 bytes, read as
// three parts of 8.
NTXKRYKey des3(const std::string& hex) {
  const std::string b = kitBytes(hex);
  return NTXKRYKey(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_DES3KEY, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                   kitCursor(b));
}

// In FIPS mode the triple-DES CBC requests check their key before any provider is asked.
TEST(KryLayout, TripleDesKeyRule) {
  LayoutTrace trace;
  Composite c;
  c.attachImpl(NTXKRYAttachInfo::RAINBOW());
  // Each of the three parts is 01 repeated eight times, one of the well-known weak keys of DES.
  const NTXKRYKey weak = des3("01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01");
  // The part 23 45 67 89 AB CD EF 01 three times over: equal parts, but none of them weak.
  const NTXKRYKey same = des3("23 45 67 89 AB CD EF 01 23 45 67 89 AB CD EF 01 23 45 67 89 AB CD EF 01");
  // Three different parts, each the previous one rotated by one byte.
  const NTXKRYKey good = des3("01 23 45 67 89 AB CD EF 23 45 67 89 AB CD EF 01 45 67 89 AB CD EF 01 23");
  c.fipsMode = true;
  // The refusal is a null result, not an exception, so callers in FIPS mode must check for it.
  EXPECT_EQ(c.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(weak, kView, true), nullptr);
  EXPECT_EQ(c.make_DES3KEYEDECBCIV8_DecryptionAlgorithm(weak, kView, true, nullptr), nullptr);
  // No provider has been recorded for either direction, which fits a refusal that comes before the
  // dispatch.
  EXPECT_EQ(c.getLastImplHandler(Composite::AFMID_ENCRYPTION_DES3KEYEDECBCIV8), nullptr);
  EXPECT_EQ(c.getLastImplHandler(Composite::AFMID_DECRYPTION_DES3KEYEDECBCIV8), nullptr);
  // Three equal parts none of which is weak pass.
  for (const NTXKRYKey* k : {&good, &same}) {
    std::unique_ptr<NTXKRYEncryptionAlgorithm> e(c.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(*k, kView, true));
    EXPECT_TRUE(e);
  }
  // The rule belongs to the three-key operations only: the same weak key passes through the
  // two-key request while FIPS mode is still on.
  std::unique_ptr<NTXKRYEncryptionAlgorithm> two(c.make_DES2KEYEDECBCIV8_EncryptionAlgorithm(weak, kView, true));
  EXPECT_TRUE(two);
  // The rule follows this composite's own flag, so the key refused above is accepted once the flag
  // is off.
  c.fipsMode = false;
  std::unique_ptr<NTXKRYEncryptionAlgorithm> w(c.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(weak, kView, true));
  EXPECT_TRUE(w);
  const std::vector<TraceRecord> records = trace.stop();
  // One record for each refusal in FIPS mode, encryption and decryption. The two-key request and
  // the one made with the flag off add none.
  EXPECT_EQ(countRecords(records, 1, 2, "Fatal: TDEA Key fails validation"), 2);
}

// Eight threads take the default provider and run make operations on one composite
// whose first make operation (the automatic attach) ran before them: one cached
// provider per value of the explicit-FIPS flag.
TEST(KryLayout, Threads) {
  Composite shared;
  // Must run before any thread starts, so that the provider list is already complete and the
  // threads only read it.
  delete shared.make_SHA256_DigestAlgorithm();
  // Starts one thread per element of the vector. Each thread writes only its own slot and the
  // vector is not resized meanwhile, so the slots need no lock.
  auto round = [&shared](std::vector<const NTXKRYAlgorithmFactory*>& defaults) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < defaults.size(); ++t)
      threads.emplace_back([&, t] {
        // The index is captured by value because the loop goes on changing it; the references stay
        // valid because every thread is joined before this function returns.
        defaults[t] = Composite::getDefaultImpl();
        // With eight threads this makes 8 x 20 x 2 = 320 make operations per round, all on the
        // same composite.
        for (int i = 0; i < 20; ++i) {
          delete shared.make_SHA256_DigestAlgorithm();
          delete shared.make_ECDSAWithSHA256_VerificationAlgorithm(kKey);
          // Reports a missing last-handler entry through the slot: a null there differs from the
          // provider pointers the other threads store, and the comparison after the round fails.
          if (shared.getLastImplHandler(Composite::AFMID_DIGEST_SHA256) == nullptr) defaults[t] = nullptr;
        }
      });
    // The slots may be read only after all threads have been joined.
    for (std::thread& th : threads) th.join();
  };
  std::vector<const NTXKRYAlgorithmFactory*> before(8), after(8);
  round(before);
  // Equal pointers, not just equal names: racing first requests must still end with a single
  // cached provider. The cache keeps it, so nothing here deletes it.
  for (const auto* p : before) EXPECT_EQ(p, before[0]);
  EXPECT_EQ(nameOf(before[0]), "CRXKRYAlgorithmFactory");
  // Still the three providers of the first automatic attach; the concurrent requests have not
  // attached the set again.
  EXPECT_EQ(shared.getAttributes().getAttachedCount(), 3u);
  Composite fips;
  // Attaching in only-FIPS mode switches the explicit-FIPS flag for the whole process, so the
  // second round finds the other default provider. The first round has to come before this.
  fips.attachImpl(NTXKRYAttachInfo::CRX(true, true, false, 0, 0, false));
  round(after);
  for (const auto* p : after) EXPECT_EQ(p, after[0]);
  EXPECT_EQ(nameOf(after[0]), "CRXFIPSKRYAlgorithmFactory");
  EXPECT_NE(after[0], before[0]);
  // The flag changes which default provider is handed out, but not what an existing composite has
  // attached.
  EXPECT_EQ(shared.getAttributes().getAttachedCount(), 3u);
}

}  // namespace
