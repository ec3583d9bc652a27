// The provider plug-in in installed layouts, loaded by the core's registry in a
// program linked only with the core library: the default software set over each set
// of builds, the entry, the attachment's records and failures, one binding instance,
// the PEM dump and threads.
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "child_util.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxutility.h"

namespace {

using Composite = NTXKRYCompositeAlgorithmFactory;

const char kFips[] = "CRXFIPSKRYAlgorithmFactory";
const char kStandard[] = "CRXKRYAlgorithmFactory";
const char kBuiltin[] = "NTXRorevazeKRYKRYAlgorithmFactory";
const unsigned kCrx = 0x1000;

int count(const std::vector<TraceRecord>& r, uint32_t component, uint32_t type, const std::string& piece) {
  return KitTraceCapture::count(r, component, type, piece);
}

std::string realDir() {
  char buf[PATH_MAX];
  return realpath(layoutDir().c_str(), buf) ? buf : layoutDir();
}

// An EC key pair of openssl's, for requests that need a real key.
CrxKeyPair ecKey(const TableDir& d) {
  return crxOpensslKey(d.dir(), "ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
}

// The entry the plug-in registered (the binding loaded first, as the composite does).
libraryFunction entry() {
  NTXLibraryManager::loadLibrary("ntx8crxs", "");
  return NTXLibraryManager::loadLibrary("ntx8kcrx", "");
}

// Both builds: the FIPS provider, a standard one and the built-in one; SHA-256 from
// the first, ECDSA from the second, MD2 from one of them.
TEST(CrxLayout, DefaultSoftwareSet) {
  TableDir d;
  const CrxKeyPair key = ecKey(d);
  Composite c;
  std::unique_ptr<NTXKRYDigestAlgorithm> sha(c.make_SHA256_DigestAlgorithm());
  ASSERT_TRUE(sha);
  EXPECT_EQ(crxHex(sha->digestData(crxView("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(attachedNames(c), std::string(kFips) + "," + kStandard + "," + kBuiltin);
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(c.make_ECDSAWithSHA256_SignatureAlgorithm(key.privateKey));
  std::unique_ptr<NTXKRYVerificationAlgorithm> v(c.make_ECDSAWithSHA256_VerificationAlgorithm(key.publicKey));
  ASSERT_TRUE(s && v);
  EXPECT_TRUE(v->verifyData(crxView("abc"), s->signData(crxView("abc")).get()));
  std::map<NTXString, NTXString> map;
  c.getLastImplHandlerMap(map);
  EXPECT_EQ(map[NTXString("AFMID_DIGEST_SHA256")].compare(kFips), 0);
  EXPECT_EQ(map[NTXString("AFMID_SIGNATURE_ECDSAWithSHA256")].compare(kStandard), 0);
  EXPECT_EQ(map[NTXString("AFMID_VERIFICATION_ECDSAWithSHA256")].compare(kStandard), 0);
  EXPECT_EQ(map[NTXString("AFMID_DIGEST_MD5")].compare("Unused"), 0);
  EXPECT_EQ(crxCode([&] { delete c.make_MD2_DigestAlgorithm(); }), 0);
  // The default provider of the process is the crypto-library provider too.
  EXPECT_EQ(nameOf(Composite::getDefaultImpl()), kStandard);
}

// The new build alone: FIPS mode does not attach, two standard providers do.
TEST(CrxLayout, NewBuildAlone) {
  LayoutTrace trace;
  Composite c;
  std::unique_ptr<NTXKRYDigestAlgorithm> sha(c.make_SHA256_DigestAlgorithm());
  ASSERT_TRUE(sha);
  EXPECT_EQ(attachedNames(c), std::string(kStandard) + "," + kStandard + "," + kBuiltin);
  std::string message;
  EXPECT_EQ(crxCode([] { Composite x; x.attachImpl(NTXKRYAttachInfo::CRX(false, true, false, 0, 0, false)); }, &message),
            571015);
  EXPECT_EQ(message.rfind("CRX_SetValue(CRX_FIPS_APPROVED_MODE): error 2", 0), 0u) << message;
  EXPECT_NE(message.find("CRX_ERROR=CRX_DISABLED"), std::string::npos) << message;
  const std::vector<TraceRecord> r = trace.stop();
  EXPECT_GE(count(r, 0x4, 2, "CRX_SetValue(CRX_FIPS_APPROVED_MODE): error 2"), 1);
  EXPECT_EQ(count(r, kCrx, 1, "Fips mode:           off"), 1);
}

// The classic build alone serves both modes.
TEST(CrxLayout, ClassicBuildAlone) {
  LayoutTrace trace;
  Composite c;
  std::unique_ptr<NTXKRYDigestAlgorithm> sha(c.make_SHA256_DigestAlgorithm());
  ASSERT_TRUE(sha);
  EXPECT_EQ(attachedNames(c), std::string(kFips) + "," + kStandard + "," + kBuiltin);
  const std::vector<TraceRecord> r = trace.stop();
  EXPECT_EQ(count(r, kCrx, 1, "Fips mode:           on"), 1);
  EXPECT_EQ(count(r, kCrx, 1, "Fips mode:           off"), 1);
  // The version is read into 16 bytes: the build's longer text reads as "unknown".
  EXPECT_EQ(count(r, kCrx, 1, "CRX version:          unknown"), 2);
}

// No usable build: every attach of the crypto library fails at CRX_Init and, without
// the outside software provider, the default set throws the registry's 571011.
TEST(CrxLayout, NoBuild) {
  LayoutTrace trace;
  Composite c;
  EXPECT_EQ(crxCode([&] { delete c.make_SHA256_DigestAlgorithm(); }), 571011);
  EXPECT_EQ(c.getAttributes().getAttachedCount(), 0u);
  std::string message;
  EXPECT_EQ(crxCode([] { Composite x; x.attachImpl(NTXKRYAttachInfo::CRX()); }, &message), 571015);
  // The status text of the build's failure: NTXKIT_EXPECT names its end.
  const char* expected = std::getenv("NTXKIT_EXPECT");
  ASSERT_TRUE(expected);
  EXPECT_EQ(message.rfind("CRX_Init: error ", 0), 0u) << message;
  EXPECT_NE(message.find(expected), std::string::npos) << message;
  const std::vector<TraceRecord> r = trace.stop();
  EXPECT_GE(count(r, 0x4, 2, "NTXCRXException(NTX_ERR_INVALID_RETURN_VALUE)"), 2);
  EXPECT_EQ(count(r, kCrx, 1, "CRX version:"), 0);
}

// Builds whose version is below 1.09 serve the provider as the regular ones do.
TEST(CrxLayout, OldBuilds) {
  LayoutTrace trace;
  Composite c;
  std::unique_ptr<NTXKRYDigestAlgorithm> sha(c.make_SHA256_DigestAlgorithm());
  ASSERT_TRUE(sha);
  EXPECT_EQ(attachedNames(c), std::string(kFips) + "," + kStandard + "," + kBuiltin);
  const std::vector<TraceRecord> r = trace.stop();
  EXPECT_EQ(count(r, kCrx, 1, "CRX version:          unknown"), 2);
}

// After an attach in only-FIPS mode ECDSA comes from the FIPS provider.
TEST(CrxLayout, OnlyFipsAttach) {
  TableDir d;
  const CrxKeyPair key = ecKey(d);
  Composite c;
  const NTXKRYAlgorithmFactory* primary = c.attachImpl(NTXKRYAttachInfo::CRX(true, true, false, 0, 0, false));
  EXPECT_EQ(nameOf(primary), kFips);
  EXPECT_EQ(attachedNames(c), std::string(kFips) + "," + kBuiltin);
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(c.make_ECDSAWithSHA384_SignatureAlgorithm(key.privateKey));
  ASSERT_TRUE(s);
  EXPECT_EQ(nameOf(c.getLastImplHandler(Composite::AFMID_SIGNATURE_ECDSAWithSHA384)), kFips);
  EXPECT_EQ(nameOf(Composite::getDefaultImpl()), kFips);
}

// The core's load of the binding and the plug-in's import are one file, the
// layout's, and the plug-in knows where it was loaded from.
TEST(CrxLayout, OneBindingInstance) {
  LayoutTrace trace;
  Composite c;
  delete c.make_SHA1_DigestAlgorithm();
  std::vector<std::string> found;
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* out) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        const size_t slash = name.rfind('/');
        const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        if (base == "libntx8crxs_64.so" || base == "libntx8kcrx_64.so")
          static_cast<std::vector<std::string>*>(out)->push_back(name);
        return 0;
      },
      &found);
  ASSERT_EQ(found.size(), 2u);
  for (const std::string& f : found) {
    char buf[PATH_MAX];
    ASSERT_TRUE(realpath(f.c_str(), buf)) << f;
    EXPECT_EQ(std::string(buf).substr(0, realDir().size() + 1), realDir() + "/") << f;
  }
  auto where = reinterpret_cast<char* (*)()>(dlsym(RTLD_DEFAULT, "ntxkcrx_loaded_from"));
  ASSERT_TRUE(where);
  char* path = where();
  ASSERT_TRUE(path);
  EXPECT_EQ(std::string(path), realDir() + "/libntx8kcrx_64.so");
  free(path);
  const std::vector<TraceRecord> r = trace.stop();
  EXPECT_EQ(count(r, kCrx, 1, "CRX local install directory: " + realDir()), 2);
}

// The entry: a descriptor of another kind, null, and descriptors of both modes.
TEST(CrxLayout, Entry) {
  LayoutTrace trace;
  libraryFunction f = entry();
  ASSERT_TRUE(f);
  NTXKRYAttachInfo::SOFTWARE software(false, 0, 0, false);
  std::string message;
  EXPECT_EQ(crxCode([&] { f(&software); }, &message), 571002);
  EXPECT_EQ(message, "args is invalid");
  void* first = f(nullptr);
  EXPECT_EQ(f(nullptr), first);
  EXPECT_EQ(nameOf(static_cast<NTXKRYAlgorithmFactory*>(first)), kFips);
  NTXKRYAttachInfo::CRX a(false, true, false, 0, 0, false), b(false, true, false, 2, 1, false);
  std::unique_ptr<NTXKRYAlgorithmFactory> da(static_cast<NTXKRYAlgorithmFactory*>(f(&a)));
  std::unique_ptr<NTXKRYAlgorithmFactory> db(static_cast<NTXKRYAlgorithmFactory*>(f(&b)));
  EXPECT_NE(da.get(), db.get());
  EXPECT_NE(static_cast<void*>(da.get()), first);
  EXPECT_EQ(nameOf(db.get()), kFips);
  EXPECT_TRUE(db->isKindOf("CRXKRYAlgorithmFactory"));
  NTXKRYAttachInfo::CRX plain(false, false, false, 0, 0, false);
  std::unique_ptr<NTXKRYAlgorithmFactory> dp(static_cast<NTXKRYAlgorithmFactory*>(f(&plain)));
  EXPECT_EQ(nameOf(dp.get()), kStandard);
  std::unique_ptr<NTXKRYAlgorithmFactory> dup(db->duplicate());
  EXPECT_EQ(nameOf(dup.get()), kFips);
  const std::vector<TraceRecord> r = trace.stop();
  // Two FIPS descriptors, one FIPS attachment (the null calls add no record).
  EXPECT_EQ(count(r, kCrx, 1, "Using FIPS mode CRX crypto algorithm factory"), 2);
  EXPECT_EQ(count(r, kCrx, 1, "CRX version:"), 2);
  EXPECT_EQ(count(r, kCrx, 1, "PRNG used:           AES-256-ECB"), 2);
}

// Without the classic build the null call falls back to the standard provider, and
// tries the FIPS one again the next time.
TEST(CrxLayout, EntryWithoutFips) {
  LayoutTrace trace;
  libraryFunction f = entry();
  ASSERT_TRUE(f);
  void* first = f(nullptr);
  EXPECT_EQ(nameOf(static_cast<NTXKRYAlgorithmFactory*>(first)), kStandard);
  EXPECT_EQ(f(nullptr), first);
  NTXKRYAttachInfo::CRX fips(false, true, false, 0, 0, false);
  EXPECT_EQ(crxCode([&] { f(&fips); }), 571015);
  const std::vector<TraceRecord> r = trace.stop();
  EXPECT_EQ(count(r, kCrx, 1, "No FIPS mode CRX crypto algorithm factory, trying Non FIPS"), 2);
}

// The attachment's message record, whole, in both modes.
TEST(CrxLayout, AttachRecords) {
  LayoutTrace trace;
  Composite c;
  c.attachImpl(NTXKRYAttachInfo::CRX(false, true, false, 0, 0, false));
  c.attachImpl(NTXKRYAttachInfo::CRX(false, false, false, 0, 0, false));
  const std::vector<TraceRecord> r = trace.stop();
  const std::string dir = realDir();
  // The builds' version texts are longer than the 16 bytes they are read into.
  const std::string classic = std::string("CRX version:          unknown") + "\nLoaded from:         " + dir + "/C" +
                              "\nFips mode:           on\nEnvironment varible: not set\nPRNG used:           "
                              "AES-256-ECB\nTRNG used:           TRNG\nCPU mask:            ffffffffffffffff";
  const std::string fresh = std::string("CRX version:          unknown") +
                            "\nLoaded from:         " + dir + "/N" +
                            "\nFips mode:           off\nEnvironment varible: not set\nPRNG used:           "
                            "AES-256-ECB\nTRNG used:           TRNG\nCPU mask:            ffffffffffffffff";
  int classicSeen = 0, newSeen = 0;
  for (const TraceRecord& t : r) {
    if (t.component != kCrx || t.type != 1) continue;
    classicSeen += t.text == classic;
    newSeen += t.text == fresh;
  }
  EXPECT_EQ(classicSeen, 1);
  EXPECT_EQ(newSeen, 1);
  EXPECT_EQ(count(r, kCrx, 1, "CRX local install directory: " + dir), 2);
}

// Failures of the attach sequence, with the library's fault switches, and the
// exception texts they compose.  NTXKIT_CRX_MODE picks the mode of the failed attach;
// the binding remembers a failed attach of a build and refuses it from then on.
TEST(CrxLayout, AttachFailures) {
  LayoutTrace trace;
  const bool fips = std::string(std::getenv("NTXKIT_CRX_MODE")) == "fips";
  auto attach = [&](std::string* message) {
    return crxCode([&] { Composite x; x.attachImpl(NTXKRYAttachInfo::CRX(false, fips, false, 0, 0, false)); }, message);
  };
  std::string message;
  setenv("CRXLIB_FAULTS", "init", 1);
  EXPECT_EQ(attach(&message), 571015);
  EXPECT_EQ(message, "CRX_Init: error 2Initialisation refused by the fault switchCRX_ERROR=CRX_INVALID_STATE");
  setenv("CRXLIB_FAULTS", "attach", 1);
  EXPECT_EQ(attach(&message), 571011);
  EXPECT_EQ(message, "Failed to attach to CRX library: " + realDir() + (fips ? " in FIPS mode. " : " in standard mode. ") +
                         "Attach refused by the fault switchCRX_ERROR=CRX_INVALID_STATE");
  unsetenv("CRXLIB_FAULTS");
  EXPECT_EQ(attach(&message), 571015);
  EXPECT_EQ(message, "CRX_Init: error 2Attach refused by the fault switchCRX_ERROR=CRX_INVALID_STATE");
  const std::vector<TraceRecord> r = trace.stop();
  EXPECT_EQ(count(r, kCrx, 1, "CRX version:"), 0);
}

// CRX_IGNORE_FIPS: the binding attaches the new build, which the FIPS check refuses;
// the default set then falls back to two standard providers.
TEST(CrxLayout, IgnoreFips) {
  LayoutTrace trace;
  std::string message;
  EXPECT_EQ(crxCode([] { Composite x; x.attachImpl(NTXKRYAttachInfo::CRX(false, true, false, 0, 0, false)); }, &message),
            571015);
  EXPECT_EQ(message, "Failed to attach to CRX library: " + realDir() + " in FIPS mode. CRX_OK");
  Composite c;
  delete c.make_SHA256_DigestAlgorithm();
  EXPECT_EQ(attachedNames(c), std::string(kStandard) + "," + kStandard + "," + kBuiltin);
  const std::vector<TraceRecord> r = trace.stop();
  EXPECT_EQ(count(r, kCrx, 1, "Environment varible: yes"), 1);
}

// The PEM dump through the default provider's encoder, against openssl base64.
TEST(CrxLayout, PemDump) {
  TableDir d;
  for (size_t n : {0u, 1u, 47u, 48u, 100u, 1000u}) {
    const std::string data = crxPattern(n, static_cast<unsigned>(n) + 1);
    d.write("data", data);
    const std::string body = d.sh("openssl base64 -in data");
    std::ostringstream os;
    NTXUtility::pemdump(os, crxView(data), NTXConstString("CERTIFICATE"));
    EXPECT_EQ(os.str(), "-----BEGIN CERTIFICATE-----\n" + body + "-----END CERTIFICATE-----\n") << n;
  }
}

// Eight threads: first entry calls for both modes make one provider each; objects of
// one composite are made and used at once; random data on both paths.
TEST(CrxLayout, Threads) {
  LayoutTrace trace;
  libraryFunction f = entry();
  ASSERT_TRUE(f);
  std::atomic<int> go{0};
  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<NTXKRYAlgorithmFactory>> made(16);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      while (go.load() == 0) std::this_thread::yield();
      // The FIPS attachment draws from a generator context, the standard one from the
      // classic calls.
      NTXKRYAttachInfo::CRX fips(false, true, false, 0, 0, false), plain(false, false, false, -1, 0, false);
      made[2 * t].reset(static_cast<NTXKRYAlgorithmFactory*>(f(&fips)));
      made[2 * t + 1].reset(static_cast<NTXKRYAlgorithmFactory*>(f(&plain)));
    });
  go.store(1);
  for (std::thread& t : threads) t.join();
  threads.clear();
  std::set<const void*> distinct;
  for (const auto& m : made) {
    ASSERT_TRUE(m);
    distinct.insert(m.get());
  }
  EXPECT_EQ(distinct.size(), 16u);

  Composite c;
  c.attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false));
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string data = crxPattern(100 + i, static_cast<unsigned>(t * 100 + i));
        std::unique_ptr<NTXKRYDigestAlgorithm> sha(c.make_SHA512_DigestAlgorithm());
        std::unique_ptr<NTXKRYDigestAlgorithm> mac(c.make_SHA1_KeyedDigestAlgorithm(crxView("key")));
        const NTXKRYKey key = crxSecretKey(NTXKRYKey::ALGORITHM_AES, crxPattern(16, t));
        std::unique_ptr<NTXKRYEncryptionAlgorithm> e(c.make_AESCBC_EncryptionAlgorithm(key, crxView(crxPattern(16, 1)), true));
        std::unique_ptr<NTXKRYDecryptionAlgorithm> x(
            c.make_AESCBC_DecryptionAlgorithm(key, crxView(crxPattern(16, 1)), true, nullptr));
        if (!sha || !mac || !e || !x || sha->digestData(crxView(data)).getLength() != 64 ||
            mac->digestData(crxView(data)).getLength() != 20 ||
            crxBytes(x->decryptData(e->encryptData(crxView(data)).get())) != data)
          ++failures;
        for (const auto& m : {made[0].get(), made[1].get()}) {
          std::unique_ptr<NTXKRYRandomDataGenAlgorithm> r(m->make_Default_RandomDataGenAlgorithm(nullptr));
          if (!r || r->generateRandomData(32).getLength() != 32) ++failures;
        }
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const std::vector<TraceRecord> r = trace.stop();
  EXPECT_EQ(count(r, kCrx, 1, "Fips mode:           on"), 1);
  EXPECT_EQ(count(r, kCrx, 1, "Fips mode:           off"), 1);
  EXPECT_GE(count(r, kCrx, 1, "Using CRX_RNG_Generate"), 1);
}

}  // namespace
