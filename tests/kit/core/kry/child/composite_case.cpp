// The composite provider with real plug-ins, one process per case (each case is run
// by test_kit_core_kry in a layout of its own).
#include <map>
#include <memory>
#include <sstream>
#include <type_traits>

#include "child_util.h"
#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxutility.h"

namespace {

using Composite = NTXKRYCompositeAlgorithmFactory;
using kitrec::labelOf;

const char kFips[] = "CRXFIPSKRYAlgorithmFactory";
const char kStandard[] = "CRXKRYAlgorithmFactory";
const char kBuiltin[] = "NTXRorevazeKRYKRYAlgorithmFactory";

const unsigned char kAbc[] = {'a', 'b', 'c'};
const char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string hex(const NTXBuffer& b) { return NTXUtility::binaryToHexString(b.get()).c_str(); }

// A fresh composite answers its first make operation with the default software set;
// the handler and FIPS rules pick among the three providers; the default providers
// follow the explicit-FIPS flag.
TEST(KryLayout, DefaultSoftwareSet) {
  LayoutTrace trace;
  Composite c;
  std::unique_ptr<NTXKRYDigestAlgorithm> d(c.make_SHA256_DigestAlgorithm());
  ASSERT_TRUE(d);
  EXPECT_EQ(labelOf(d.get()), std::string(kFips) + ":make_SHA256_DigestAlgorithm");
  EXPECT_EQ(attachedNames(c), std::string(kFips) + "," + kStandard + "," + kBuiltin);
  const NTXKRYCompositeAlgorithmFactoryAttributes& a = c.getAttributes();
  EXPECT_EQ(c.getLastImplHandler(Composite::AFMID_DIGEST_SHA256), a.getAttached(0));

  std::map<NTXString, NTXString> map;
  c.getLastImplHandlerMap(map);
  ASSERT_EQ(map.size(), 87u);
  for (const auto& [k, v] : map) {
    const char* expected = k.compare("AFMID_DIGEST_SHA256") == 0 ? kFips : "Unused";
    EXPECT_EQ(v.compare(expected), 0) << k.c_str();
  }

  // With id 21's handler on the built-in provider the digest is the kit's own.
  c.setImplHandler(Composite::AFMID_DIGEST_SHA256, a.getAttached(2));
  std::unique_ptr<NTXKRYDigestAlgorithm> own(c.make_SHA256_DigestAlgorithm());
  ASSERT_TRUE(own);
  EXPECT_EQ(labelOf(own.get()), "NTXRorevazeKRYDigestAlgorithm");
  EXPECT_EQ(hex(own->digestData(NTXASNCBuffer(kAbc, 3))), kAbcSha256);
  EXPECT_EQ(c.getLastImplHandler(Composite::AFMID_DIGEST_SHA256), a.getAttached(2));
  // The built-in provider has no MD2, and with the handler set nobody else is asked.
  c.setImplHandler(Composite::AFMID_DIGEST_MD2, a.getAttached(2));
  EXPECT_EQ(c.make_MD2_DigestAlgorithm(), nullptr);
  EXPECT_EQ(c.getLastImplHandler(Composite::AFMID_DIGEST_MD2), nullptr);

  // ECDSA passes over the FIPS provider while the flag is off.
  const NTXKRYKey key;
  std::unique_ptr<NTXKRYVerificationAlgorithm> v(c.make_ECDSAWithSHA256_VerificationAlgorithm(key));
  EXPECT_EQ(labelOf(v.get()), std::string(kStandard) + ":make_ECDSAWithSHA256_VerificationAlgorithm");
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(c.make_ECDSAWithSHA512_SignatureAlgorithm(key));
  EXPECT_EQ(labelOf(s.get()), std::string(kStandard) + ":make_ECDSAWithSHA512_SignatureAlgorithm");
  std::unique_ptr<NTXKRYSignatureAlgorithm> rsa(c.make_SHA1WithRSA_SignatureAlgorithm(key));
  EXPECT_EQ(labelOf(rsa.get()), std::string(kFips) + ":make_SHA1WithRSA_SignatureAlgorithm");

  const NTXKRYAlgorithmFactory* plain = Composite::getDefaultImpl();
  EXPECT_EQ(nameOf(plain), kStandard);
  EXPECT_EQ(Composite::getDefaultImpl(), plain);
  std::unique_ptr<const NTXKRYAlgorithmFactory> n1(Composite::getDefaultNonFIPSImpl());
  std::unique_ptr<const NTXKRYAlgorithmFactory> n2(Composite::getDefaultNonFIPSImpl());
  EXPECT_NE(n1.get(), n2.get());
  EXPECT_EQ(nameOf(n1.get()), kStandard);

  // Attaching the crypto-library provider in only-FIPS mode sets the flag for the
  // whole process.
  Composite other;
  const NTXKRYAlgorithmFactory* primary = other.attachImpl(NTXKRYAttachInfo::CRX(true, true, false, 0, 0, false));
  EXPECT_EQ(nameOf(primary), kFips);
  EXPECT_EQ(attachedNames(other), std::string(kFips) + "," + kBuiltin);
  std::unique_ptr<NTXKRYVerificationAlgorithm> v2(c.make_ECDSAWithSHA256_VerificationAlgorithm(key));
  EXPECT_EQ(labelOf(v2.get()), std::string(kFips) + ":make_ECDSAWithSHA256_VerificationAlgorithm");
  const NTXKRYAlgorithmFactory* fips = Composite::getDefaultImpl();
  EXPECT_EQ(nameOf(fips), kFips);
  EXPECT_NE(fips, plain);
  EXPECT_EQ(Composite::getDefaultImpl(), fips);

  // The software descriptor's settings reach the crypto-library provider.
  Composite third;
  third.attachImpl(NTXKRYAttachInfo::SOFTWARE(true, 2, 1, true));

  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_GE(countRecords(records, 1, 2, "Warning:  Could not load CRX Step lib"), 1);
  EXPECT_EQ(countRecords(records, 1, 1, "CRX_FIPS_ExplicitLoad is not set"), 2);
  EXPECT_EQ(countRecords(records, 1, 1, "CRX_FIPS_ExplicitLoad is set"), 2);
  EXPECT_GE(countRecords(records, 4, 0x80000000u, "attachImpl(SOFTWARE)"), 2);
  EXPECT_GE(countRecords(records, 4, 0x80000000u, "make_SHA256_DigestAlgorithm"), 2);
  EXPECT_EQ(standinNotes(),
            "ntx8kcrx CRX only=0 fips=1 nb=0 prng=0 trng=0 aesni=0\n"   // first make operation
            "ntx8kcrx CRX only=0 fips=0 nb=0 prng=0 trng=0 aesni=0\n"   // its backup provider
            "ntx8kcrx CRX only=0 fips=0 nb=0 prng=0 trng=0 aesni=0\n"   // getDefaultImpl, flag off
            "ntx8kcrx CRX only=0 fips=0 nb=0 prng=0 trng=0 aesni=0\n"   // getDefaultNonFIPSImpl
            "ntx8kcrx CRX only=0 fips=0 nb=0 prng=0 trng=0 aesni=0\n"   // again
            "ntx8kcrx CRX only=1 fips=1 nb=0 prng=0 trng=0 aesni=0\n"   // attachImpl(CRX)
            "ntx8kcrx CRX only=0 fips=1 nb=0 prng=0 trng=0 aesni=0\n"   // getDefaultImpl, flag on
            "ntx8kcrx CRX only=0 fips=1 nb=1 prng=2 trng=1 aesni=0\n"   // SOFTWARE(true, 2, 1, true)
            "ntx8kcrx CRX only=0 fips=0 nb=1 prng=2 trng=1 aesni=0\n");
}

// The FIPS build refused: two standard providers and the built-in one.
TEST(KryLayout, FipsRefused) {
  LayoutTrace trace;
  Composite c;
  const NTXKRYAlgorithmFactory* primary = c.attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false));
  EXPECT_EQ(nameOf(primary), kStandard);
  EXPECT_EQ(attachedNames(c), std::string(kStandard) + "," + kStandard + "," + kBuiltin);
  EXPECT_EQ(c.getAttributes().getAttached(0), primary);
  std::string instance;
  Composite d;
  EXPECT_EQ(kitErrorOf([&] { d.attachImpl(NTXKRYAttachInfo::CRX()); }, nullptr, &instance), 571011);
  EXPECT_EQ(instance, "NTXCRXException");
  EXPECT_EQ(d.getAttributes().getAttachedCount(), 0u);
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(countRecords(records, 4, 2, "NTXCRXException(NTX_ERR_LOAD_LIBRARY_FAILED)"), 1);
}

// Neither crypto-library attempt loads: the BSAFE provider and the built-in one.
TEST(KryLayout, BsafeFallback) {
  LayoutTrace trace;
  Composite c;
  const NTXKRYAlgorithmFactory* primary = c.attachImpl(NTXKRYAttachInfo::SOFTWARE(true, 0, 0, false));
  EXPECT_EQ(nameOf(primary), "StandinBSAFEKRYAlgorithmFactory");
  EXPECT_EQ(attachedNames(c), std::string("StandinBSAFEKRYAlgorithmFactory,") + kBuiltin);
  // The BSAFE fallback of the default provider is not cached.
  std::unique_ptr<const NTXKRYAlgorithmFactory> d1(Composite::getDefaultImpl());
  std::unique_ptr<const NTXKRYAlgorithmFactory> d2(Composite::getDefaultImpl());
  EXPECT_EQ(nameOf(d1.get()), "StandinBSAFEKRYAlgorithmFactory");
  EXPECT_NE(d1.get(), d2.get());
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(countRecords(records, 4, 2, "failed to load non FIPS CRX as backup"), 1);
  const std::string notes = standinNotes();
  EXPECT_NE(notes.find("ntx8krsw NTXKRYAttachInfo::BSAFE\n"), std::string::npos) << notes;
  EXPECT_NE(notes.find("ntx8krsw null\n"), std::string::npos) << notes;
}

// No provider plug-in at all.  The registry reports a library that does not load
// once (571011) and remembers it: later requests for it find no entry (572003).
TEST(KryLayout, NothingInstalled) {
  LayoutTrace trace;
  Composite c;
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false)); }), 571011);
  EXPECT_EQ(c.getAttributes().getAttachedCount(), 0u);
  EXPECT_EQ(kitErrorOf([&] { delete c.make_SHA256_DigestAlgorithm(); }), 572003);
  EXPECT_EQ(c.getAttributes().getAttachedCount(), 0u);
  EXPECT_EQ(kitErrorOf([] { Composite::getDefaultImpl(); }), 572003);
  EXPECT_EQ(kitErrorOf([] { Composite::getDefaultNonFIPSImpl(); }), 572003);

  std::string message, instance;
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::RAINBOW()); }, &message, &instance), 571004);
  EXPECT_EQ(message, "Rainbow hardware attachment failed during load library: error 571011");
  EXPECT_EQ(instance, "NTXKRYException");
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::NCIPHER()); }, &message), 571004);
  EXPECT_EQ(message, "NCIPHER hardware attachment failed during load library: error 571011");
  // Asked again, the library is known not to load: nothing is attached, no exception.
  EXPECT_EQ(c.attachImpl(NTXKRYAttachInfo::RAINBOW()), nullptr);
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::BSAFE(false)); }), 572003);
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::CRX()); }), 572003);
  // The token and Windows key-store plug-ins are not in this kit: the registry's load
  // failure first, the managers' own codes after.
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::PKCS11("/opt/p11.so", 1, NTXBuffer())); }, &message),
            571011);
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::PKCS11("/opt/p11.so", 1, NTXBuffer())); }, &message),
            577001);
  EXPECT_EQ(message, "ntx8p11");
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::MSCAPI("csp")); }), 571011);
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::MSCAPI("csp")); }, &message), 578001);
  EXPECT_EQ(message, "ntx8msca");
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::MSCNG()); }), 571011);
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::MSCNG()); }, &message), 579001);
  EXPECT_EQ(message, "ntx8mscng");
  EXPECT_EQ(c.getAttributes().getAttachedCount(), 0u);

  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_GE(countRecords(records, 1, 2, "Warning:  Could not load CRX Step lib"), 1);
  EXPECT_EQ(countRecords(records, 4, 1,
                         "Rainbow ntx_load_library failed.  This is normal if the software is not installed.  "
                         "Exception is being converted to a not_supported exception."),
            1);
  EXPECT_EQ(countRecords(records, 4, 1, "Ncipher ntx_load_library failed."), 1);
}

// The PEM dump encodes through the default provider before it writes: with no
// provider plug-in it throws the registry's load failure and writes nothing.
TEST(KryLayout, PemWithoutProvider) {
  std::ostringstream os;
  const unsigned char bytes[] = {1, 2, 3};
  EXPECT_EQ(kitErrorOf([&] { NTXUtility::pemdump(os, NTXASNCBuffer(bytes, 3), NTXConstString("CERT")); }), 571011);
  EXPECT_EQ(os.str(), "");
  EXPECT_EQ(kitErrorOf([&] { NTXKRYUtility::encodeData_BASE64(NTXASNCBuffer(bytes, 3), nullptr); }), 572003);
  EXPECT_EQ(kitErrorOf([&] { NTXKRYUtility::decodeData_BASE64(NTXASNCBuffer(bytes, 3), nullptr); }), 572003);
}

// A plug-in that registers no entry, or whose entry answers null: 572003.  The
// descriptor reaches the entry as an untyped pointer.
TEST(KryLayout, EntryMissing) {
  EXPECT_TRUE((std::is_same_v<decltype(&NTXKRYCompositeAlgorithmFactoryAttributes::getAlgorithmFactory),
                              NTXKRYAlgorithmFactory* (*)(const char*, const char*, void*)>));
  Composite c;
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::CRX()); }, &message), 572003);
  EXPECT_EQ(message, "");
  EXPECT_EQ(c.getAttributes().getAttachedCount(), 0u);
}

// A plug-in that others than its owner and root may change is not loaded.
TEST(KryLayout, WritablePluginRefused) {
  LayoutTrace trace;
  Composite c;
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::RAINBOW()); }), 571004);
  // Beside the core library it is refused; then it is not found on the search path: the
  // failure names the load and its code, the loader's trace why the file was refused.
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::CRX()); }, &message), 571011);
  EXPECT_EQ(message, "loadLibraryReally(ntx8kcrx, ): error 2") << message;
  EXPECT_EQ(c.getAttributes().getAttachedCount(), 0u);
  // The untouched one loads.
  EXPECT_NE(c.attachImpl(NTXKRYAttachInfo::NCIPHER()), nullptr);
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_GE(countRecords(records, 1, 1, "refused: others may change the library or its folder"), 2);
  EXPECT_EQ(standinNotes(), "ntx8krnc NTXKRYAttachInfo::NCIPHER\n");
}

}  // namespace
