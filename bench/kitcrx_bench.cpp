// The provider plug-in (loaded by the kit's registry from the kit's library folder)
// against OpenSSL's EVP interface on the same bytes and keys, in the same run:
//  - SHA-256 digestData through a provider object, 64 B to 1 MiB, against EVP_Digest*;
//  - make, digest of 1 KiB and delete through a composite with the default software
//    set, against a new EVP_MD_CTX, the digest and its release;
//  - AES-256-CBC encryptData of 64 KiB, and AES-128-GCM Init/Update/Final of 16 KiB
//    records, against EVP's cipher contexts doing the same steps;
//  - SHA256WithRSA (RSA 2048) and ECDSA P-256 with SHA-256, sign and verify, objects
//    made once, against EVP_DigestSign / EVP_DigestVerify on the same keys; the same
//    for the built-in provider's SHA256WithRSA (its RSA step on the default provider);
//  - generateRandomData(32) on the classic and on the generator path from 1 and from 8
//    threads (total throughput), against RAND_bytes from as many threads;
//  - decoding a PKCS#12 file as openssl's legacy export writes it (2048 iterations,
//    SHA-1 MAC, shrouded triple-DES key, RC2-40 certificate safe) with the MAC check
//    and the key's decryption, against PKCS12_parse on the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_bytes.h"
#include "bench/zorbench.h"
#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxlibmgr.h"

namespace {

// The four globals below and both key pairs are filled by zorBenchSetUp before a benchmark reads
// them. The factory pointers stay null if attaching failed, which is what ready() tests.
const NTXKRYAlgorithmFactory* g_standard = nullptr;  // classic random path
const NTXKRYAlgorithmFactory* g_fips = nullptr;      // generator random path
// Allocated with new in zorBenchSetUp and left alive until the process ends, like the other two
// factories.
NTXKRYCompositeAlgorithmFactory* g_composite = nullptr;
// DER copies of the two key pairs below, private as PKCS#8 and public as SubjectPublicKeyInfo.
// They let the OpenSSL side sign and verify with the same keys as the kit.
std::string g_rsaPkcs8, g_rsaSpki, g_ecPkcs8, g_ecSpki;
NTXKRYKeyPair g_rsa, g_ec;

const std::vector<unsigned char>& bytes() { return benchbytes::mib(); }

// The first n bytes of the shared input. The constructor checks nothing against the buffer, so n
// must not exceed its size; the largest request here is 1 << 20 = 1,048,576 bytes.
NTXASNCBuffer view(size_t n) { return NTXASNCBuffer(bytes().data(), static_cast<unsigned>(n)); }

// SkipWithError marks the run as failed but does not leave the benchmark function, so callers have
// to return at once on false, before they dereference a factory.
bool ready(benchmark::State& state) {
  if (g_standard && g_fips && g_composite) return true;
  state.SkipWithError("the provider plug-in did not attach");
  return false;
}

// --- SHA-256 ---

void BM_CrxSha256(benchmark::State& state) {
  if (!ready(state)) return;
  const size_t n = static_cast<size_t>(state.range(0));
  // Made outside the loop, so the time covers digestData and the release of its result but not the
  // making of the algorithm object.
  std::unique_ptr<NTXKRYDigestAlgorithm> d(g_standard->make_SHA256_DigestAlgorithm());
  for (auto _ : state) {
    NTXBuffer out = d->digestData(view(n));
    benchmark::DoNotOptimize(out.getValue());
  }
  // Turns iterations into a bytes-per-second figure: 1,000,000 rounds of 64 bytes count as
  // 64,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_EvpSha256(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  // One context serves all rounds, the counterpart of the single digest object in BM_CrxSha256.
  // EVP_DigestInit_ex resets it after the previous Final.
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(c, EVP_sha256(), nullptr);
    EVP_DigestUpdate(c, bytes().data(), n);
    EVP_DigestFinal_ex(c, out, &len);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Both sides take the same four sizes (64, 1,024, 16,384 and 1,048,576 bytes), so each row has its
// partner; change them together.
BENCHMARK(BM_CrxSha256)->Arg(64)->Arg(1 << 10)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_EvpSha256)->Arg(64)->Arg(1 << 10)->Arg(16 << 10)->Arg(1 << 20);

void BM_CompositeMakeSha256Of1K(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    // Inside the loop on purpose: making and deleting the object is the cost being measured. The 1
    // KiB message is short enough for that cost to show beside the hashing.
    std::unique_ptr<NTXKRYDigestAlgorithm> d(g_composite->make_SHA256_DigestAlgorithm());
    NTXBuffer out = d->digestData(view(1024));
    benchmark::DoNotOptimize(out.getValue());
  }
}

void BM_EvpNewSha256Of1K(benchmark::State& state) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    // The context is allocated and freed in the loop to match the object made and deleted per
    // round on the kit's side.
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, EVP_sha256(), nullptr);
    EVP_DigestUpdate(c, bytes().data(), 1024);
    EVP_DigestFinal_ex(c, out, &len);
    EVP_MD_CTX_free(c);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_CompositeMakeSha256Of1K);
BENCHMARK(BM_EvpNewSha256Of1K);

// --- ciphers ---

const unsigned char kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// Serves as the CBC initialization vector, and its first 13 bytes are also the additional
// authenticated data of both GCM benchmarks.
const unsigned char kIv[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

void BM_CrxAes256CbcOf64K(benchmark::State& state) {
  if (!ready(state)) return;
  // The key length selects the AES variant: 32 bytes of kKey here give AES-256, the first 16 give
  // AES-128 in the GCM benchmark.
  const NTXKRYKey key(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_AES, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                      NTXASNCBuffer(kKey, 32));
  std::unique_ptr<NTXKRYEncryptionAlgorithm> e(
      g_standard->make_AESCBC_EncryptionAlgorithm(key, NTXASNCBuffer(kIv, 16), true));
  for (auto _ : state) {
    NTXBuffer out = e->encryptData(view(64 << 10));
    benchmark::DoNotOptimize(out.getValue());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (64 << 10)));
}

void BM_EvpAes256CbcOf64K(benchmark::State& state) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  // EVP pads by default, and input that is already a multiple of 16 gains a whole block: 65,536
  // bytes become 65,552. Without the extra 16 bytes the Final call would write past the end.
  std::vector<unsigned char> out((64 << 10) + 16);
  for (auto _ : state) {
    int n = 0, m = 0;
    // Final ends the operation, so the context is initialized again each round. Passing the key as
    // well puts the key schedule inside the measured time.
    EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, kKey, kIv);
    EVP_EncryptUpdate(c, out.data(), &n, bytes().data(), 64 << 10);
    // Update has already written the n = 65,536 bytes of full blocks; the padding block goes
    // straight behind them and sets m to 16.
    EVP_EncryptFinal_ex(c, out.data() + n, &m);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (64 << 10)));
}

BENCHMARK(BM_CrxAes256CbcOf64K);
BENCHMARK(BM_EvpAes256CbcOf64K);

void BM_CrxAes128GcmRecordOf16K(benchmark::State& state) {
  if (!ready(state)) return;
  const NTXKRYKey key(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_AES, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                      NTXASNCBuffer(kKey, 16));
  // The object is made with an empty buffer in place of a nonce, because encryptDataInit supplies
  // one per record. The making stays outside the measured loop.
  std::unique_ptr<NTXKRYAEADEncryptionAlgorithm> e(g_standard->make_AESGCM_EncryptionAlgorithm(key, NTXASNCBuffer(), false));
  unsigned char nonce[12] = {0};
  const NTXASNCBuffer aad(kIv, 13);
  for (auto _ : state) {
    // Consecutive records get different nonces. The baseline steps the same byte in the same way,
    // starting from 1 in the first round, so both sides encrypt under the same sequence.
    ++nonce[11];
    e->encryptDataInit(NTXASNCBuffer(nonce, 12));
    // The additional data goes in with the payload, and the tag comes separately from
    // encryptDataFinal; the baseline needs one more Update call for the same work.
    NTXBuffer out = e->encryptDataUpdate(view(16 << 10), aad);
    NTXBuffer tag = e->encryptDataFinal();
    benchmark::DoNotOptimize(out.getValue());
    benchmark::DoNotOptimize(tag.getValue());
  }
  // Counts the 16,384 payload bytes per record, leaving out the 13 bytes of additional data and
  // the tag, as the baseline does.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (16 << 10)));
}

void BM_EvpAes128GcmRecordOf16K(benchmark::State& state) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  // Cipher and key are set once, before the loop, so the key schedule is not timed; the nonce
  // follows per record.
  EVP_EncryptInit_ex(c, EVP_aes_128_gcm(), nullptr, kKey, nullptr);
  std::vector<unsigned char> out((16 << 10) + 32);
  unsigned char nonce[12] = {0}, tag[16];
  for (auto _ : state) {
    ++nonce[11];
    int n = 0, m = 0;
    // Null for cipher and key keeps what was set before the loop and replaces the nonce alone.
    EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, nonce);
    // A null output pointer tells EVP that the input is additional data. It must come before the
    // payload. The 13 it stores in n is overwritten by the next call, which sets n to 16,384.
    EVP_EncryptUpdate(c, nullptr, &n, kIv, 13);
    EVP_EncryptUpdate(c, out.data(), &n, bytes().data(), 16 << 10);
    // GCM adds no padding, so m becomes 0, but this call completes the tag and therefore has to
    // precede the request for it.
    EVP_EncryptFinal_ex(c, out.data() + n, &m);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(tag);
  }
  EVP_CIPHER_CTX_free(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (16 << 10)));
}

BENCHMARK(BM_CrxAes128GcmRecordOf16K);
BENCHMARK(BM_EvpAes128GcmRecordOf16K);

// --- signatures ---

void crxSign(benchmark::State& state, bool rsa) {
  if (!ready(state)) return;
  // The flag picks algorithm and key together, so an RSA object cannot be given the EC key or the
  // reverse.
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(
      rsa ? g_standard->make_SHA256WithRSA_SignatureAlgorithm(g_rsa.getPrivateKey())
          : g_standard->make_ECDSAWithSHA256_SignatureAlgorithm(g_ec.getPrivateKey()));
  for (auto _ : state) {
    // Hashes and signs the 1 KiB message in one call, so the figure includes the SHA-256 work, as
    // it does in evpSign.
    NTXBuffer sig = s->signData(view(1024));
    benchmark::DoNotOptimize(sig.getValue());
  }
}

void crxVerify(benchmark::State& state, bool rsa) {
  if (!ready(state)) return;
  // The signer is needed for a single signature made before the loop; what gets timed is
  // verification of that same signature.
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(
      rsa ? g_standard->make_SHA256WithRSA_SignatureAlgorithm(g_rsa.getPrivateKey())
          : g_standard->make_ECDSAWithSHA256_SignatureAlgorithm(g_ec.getPrivateKey()));
  std::unique_ptr<NTXKRYVerificationAlgorithm> v(
      rsa ? g_standard->make_SHA256WithRSA_VerificationAlgorithm(g_rsa.getPublicKey())
          : g_standard->make_ECDSAWithSHA256_VerificationAlgorithm(g_ec.getPublicKey()));
  const NTXBuffer sig = s->signData(view(1024));
  for (auto _ : state) {
    const bool ok = v->verifyData(view(1024), sig.get());
    // Marks the result as failed so that the time of a failing check is not reported as a
    // verification figure.
    if (!ok) state.SkipWithError("a signature of the kit did not verify");
    benchmark::DoNotOptimize(ok);
  }
}

// Decodes a key from DER; the caller owns the result and frees it with EVP_PKEY_free. The d2i
// functions advance the pointer they are given, hence the local p. Null comes back if the bytes do
// not decode.
EVP_PKEY* evpKey(const std::string& der, bool isPrivate) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return isPrivate ? d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()))
                   : d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
}

void evpSign(benchmark::State& state, const std::string& pkcs8) {
  EVP_PKEY* key = evpKey(pkcs8, true);
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  // EVP_PKEY_get_size gives the largest signature the key can produce: 256 bytes for RSA 2048, 72
  // for a DER-encoded P-256 signature.
  std::vector<unsigned char> sig(EVP_PKEY_get_size(key));
  for (auto _ : state) {
    // n is both capacity and result, so it is reset each round. An ECDSA signature of 70 bytes
    // would otherwise leave 70 as the capacity for the next one, which may need 71 or 72.
    size_t n = sig.size();
    EVP_DigestSignInit(c, nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(c, sig.data(), &n, bytes().data(), 1024);
    benchmark::DoNotOptimize(sig.data());
  }
  EVP_MD_CTX_free(c);
  EVP_PKEY_free(key);
}

void evpVerify(benchmark::State& state, const std::string& pkcs8, const std::string& spki) {
  EVP_PKEY* priv = evpKey(pkcs8, true);
  EVP_PKEY* pub = evpKey(spki, false);
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  std::vector<unsigned char> sig(EVP_PKEY_get_size(priv));
  // Starts as the capacity and holds the real length after EVP_DigestSign. Verification must use
  // sn and not sig.size(), since a DER-encoded ECDSA signature is often shorter than the maximum.
  size_t sn = sig.size();
  EVP_DigestSignInit(c, nullptr, EVP_sha256(), nullptr, priv);
  EVP_DigestSign(c, sig.data(), &sn, bytes().data(), 1024);
  for (auto _ : state) {
    // Repeated per round and so part of the time, like the Init in evpSign. The first pass also
    // switches the context from signing to verifying.
    EVP_DigestVerifyInit(c, nullptr, EVP_sha256(), nullptr, pub);
    const int ok = EVP_DigestVerify(c, sig.data(), sn, bytes().data(), 1024);
    // EVP_DigestVerify returns 1 for a match, 0 for a mismatch and possibly a negative value for
    // other errors, so a plain truth test would not do.
    if (ok != 1) state.SkipWithError("an EVP signature did not verify");
    benchmark::DoNotOptimize(ok);
  }
  EVP_MD_CTX_free(c);
  EVP_PKEY_free(priv);
  EVP_PKEY_free(pub);
}

// The built-in provider's SHA256WithRSA: its own digest and DigestInfo, the RSA step
// through the process-wide default provider (verification runs it twice).
void builtinSign(benchmark::State& state) {
  // The built-in factory does not come from the plug-in, but g_rsa does: its key pair is generated
  // through g_standard during set-up.
  if (!ready(state)) return;
  // Declared before the algorithm object, so it is destroyed after it.
  const NTXRorevazeKRYKRYAlgorithmFactory builtin;
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(builtin.make_SHA256WithRSA_SignatureAlgorithm(g_rsa.getPrivateKey()));
  for (auto _ : state) {
    NTXBuffer sig = s->signData(view(1024));
    benchmark::DoNotOptimize(sig.getValue());
  }
}

void builtinVerify(benchmark::State& state) {
  if (!ready(state)) return;
  const NTXRorevazeKRYKRYAlgorithmFactory builtin;
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(builtin.make_SHA256WithRSA_SignatureAlgorithm(g_rsa.getPrivateKey()));
  std::unique_ptr<NTXKRYVerificationAlgorithm> v(
      builtin.make_SHA256WithRSA_VerificationAlgorithm(g_rsa.getPublicKey()));
  const NTXBuffer sig = s->signData(view(1024));
  for (auto _ : state) {
    const bool ok = v->verifyData(view(1024), sig.get());
    if (!ok) state.SkipWithError("a built-in signature did not verify");
    benchmark::DoNotOptimize(ok);
  }
}

// --- PKCS#12 ---

const char kP12Password[] = "bench pw";

// The file, made once with OpenSSL (its legacy algorithms need the legacy provider).
const std::string& p12File() {
  // Runs on the first call and keeps the result, so both PKCS#12 benchmarks read identical bytes.
  // It needs g_rsaPkcs8, hence set-up must be done first. A failure to build the file is kept as
  // an empty string, which the callers test for.
  static const std::string file = [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading a provider explicitly turns off OpenSSL's automatic fallback to the default one, so
    // it is named here too. Neither handle is kept; both providers stay loaded for the rest of the
    // process.
    OSSL_PROVIDER_load(nullptr, "default");
    EVP_PKEY* key = evpKey(g_rsaPkcs8, true);
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    // Valid for 86,400 seconds, one day from now.
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    // This pointer belongs to the certificate and is not freed separately. Using the same name as
    // issuer makes the certificate self-signed.
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, key);
    X509_sign(x, key, EVP_sha256());
    // The -1 is the MAC iteration count and tells PKCS12_create to leave the MAC out; the
    // PKCS12_set_mac call below adds it with a chosen digest. The 2048 is the iteration count for
    // the key and certificate encryption.
    PKCS12* p12 = PKCS12_create(kP12Password, "bench", key, x, nullptr, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                NID_pbe_WithSHA1And40BitRC2_CBC, 2048, -1, 0);
    std::string out;
    // The MAC as the legacy export writes it: SHA-1.
    if (p12 && PKCS12_set_mac(p12, kP12Password, -1, nullptr, 0, 2048, EVP_sha1()) != 1) {
      // Clearing the pointer makes the encoding step below be skipped, so out stays empty and the
      // failure reaches the callers.
      PKCS12_free(p12);
      p12 = nullptr;
    }
    if (p12) {
      // With a null pointer i2d_PKCS12 allocates the output itself, which is why OPENSSL_free
      // releases it.
      unsigned char* der = nullptr;
      const int n = i2d_PKCS12(p12, &der);
      if (n > 0) out.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
      OPENSSL_free(der);
      PKCS12_free(p12);
    }
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
  }();
  return file;
}

void BM_KitPkcs12Decode(benchmark::State& state) {
  if (!ready(state)) return;
  const std::string& file = p12File();
  if (file.empty()) return state.SkipWithError("OpenSSL made no PKCS#12 file");
  const NTXASNCBuffer in(reinterpret_cast<const unsigned char*>(file.data()), static_cast<unsigned>(file.size()));
  // sizeof counts the terminating zero, so 9 - 1 = 8 bytes of password are passed.
  const NTXASNCBuffer password(reinterpret_cast<const unsigned char*>(kP12Password), sizeof kP12Password - 1);
  for (auto _ : state) {
    // Kit calls can report failure by return code or by NTXException; both end as a skipped
    // benchmark, and no exception escapes into the benchmark library.
    try {
      NTXASNPFX pfx;
      if (pfx.decode(kP12Password, in) != 0) return state.SkipWithError("the file did not decode");
      NTXASNP12EncryptedPrivateKeyInfoBlobContainer keys(NTXOWNERSHIP_OWNER);
      pfx.getEncryptedPrivateKeys(keys);
      // p12File stores a single key. The test also protects the access to keys[0] below.
      if (keys.size() != 1) return state.SkipWithError("no shrouded key");
      NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
      // Decoding leaves the key encrypted, so its decryption is a step of its own. It is needed
      // for a fair comparison, because PKCS12_parse hands back a usable key.
      NTXKRYUtility::getPrivateKeyInfo(
          static_cast<const NTXASNP12EncryptedPrivateKeyInfoBlob*>(keys[0])->encryptedPrivateKeyInfo, password, key,
          nullptr);
      benchmark::DoNotOptimize(&key);
    } catch (const NTXException&) {
      return state.SkipWithError("the kit refused the file");
    }
  }
}

void BM_EvpPkcs12Parse(benchmark::State& state) {
  const std::string& file = p12File();
  if (file.empty()) return state.SkipWithError("OpenSSL made no PKCS#12 file");
  for (auto _ : state) {
    // Reset per round because d2i_PKCS12 moves it past the bytes it has read.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(file.data());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(file.size()));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // One call checks the MAC and decrypts both key and certificate. The last null declines any
    // further certificates.
    if (!p12 || PKCS12_parse(p12, kP12Password, &key, &cert, nullptr) != 1) {
      // p12 is null here if the decode itself failed, which PKCS12_free accepts.
      PKCS12_free(p12);
      return state.SkipWithError("PKCS12_parse failed");
    }
    benchmark::DoNotOptimize(key);
    EVP_PKEY_free(key);
    X509_free(cert);
    PKCS12_free(p12);
  }
}

BENCHMARK(BM_KitPkcs12Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvpPkcs12Parse)->Unit(benchmark::kMillisecond);

// BENCHMARK registers functions that take just the state, so wrappers like these supply the key or
// the algorithm flag to the shared bodies.
void BM_BuiltinRsa2048Sign(benchmark::State& state) { builtinSign(state); }
void BM_BuiltinRsa2048Verify(benchmark::State& state) { builtinVerify(state); }
BENCHMARK(BM_BuiltinRsa2048Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuiltinRsa2048Verify)->Unit(benchmark::kMicrosecond);

void BM_CrxRsa2048Sign(benchmark::State& state) { crxSign(state, true); }
void BM_EvpRsa2048Sign(benchmark::State& state) { evpSign(state, g_rsaPkcs8); }
void BM_CrxRsa2048Verify(benchmark::State& state) { crxVerify(state, true); }
void BM_EvpRsa2048Verify(benchmark::State& state) { evpVerify(state, g_rsaPkcs8, g_rsaSpki); }
void BM_CrxEcdsaP256Sign(benchmark::State& state) { crxSign(state, false); }
void BM_EvpEcdsaP256Sign(benchmark::State& state) { evpSign(state, g_ecPkcs8); }
void BM_CrxEcdsaP256Verify(benchmark::State& state) { crxVerify(state, false); }
void BM_EvpEcdsaP256Verify(benchmark::State& state) { evpVerify(state, g_ecPkcs8, g_ecSpki); }

BENCHMARK(BM_CrxRsa2048Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvpRsa2048Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrxRsa2048Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvpRsa2048Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrxEcdsaP256Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvpEcdsaP256Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrxEcdsaP256Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvpEcdsaP256Verify)->Unit(benchmark::kMicrosecond);

// --- random data: total throughput over the threads ---

void crxRandom(benchmark::State& state, const NTXKRYAlgorithmFactory* const* provider) {
  if (!ready(state)) return;
  // The caller passes the address of the global pointer, and it is read here, after ready() has
  // found it set. With Threads(8) this function runs in eight threads at once, each making its own
  // generator object from the shared factory.
  std::unique_ptr<NTXKRYRandomDataGenAlgorithm> r((*provider)->make_Default_RandomDataGenAlgorithm(nullptr));
  for (auto _ : state) {
    NTXBuffer out = r->generateRandomData(32);
    benchmark::DoNotOptimize(out.getValue());
  }
  // The library sums the items of all threads, and with UseRealTime divides by wall-clock time.
  // Eight threads of 1,000,000 rounds count as 8,000,000 draws of 32 bytes.
  state.SetItemsProcessed(state.iterations());
}

void BM_CrxRandomClassic32(benchmark::State& state) { crxRandom(state, &g_standard); }
void BM_CrxRandomGenerator32(benchmark::State& state) { crxRandom(state, &g_fips); }

void BM_RandBytes32(benchmark::State& state) {
  unsigned char out[32];
  for (auto _ : state) {
    RAND_bytes(out, 32);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CrxRandomClassic32)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CrxRandomGenerator32)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_RandBytes32)->Threads(1)->Threads(8)->UseRealTime();

// Copies by explicit length because DER can contain zero bytes. evpKey decodes the result, so it
// relies on the key blobs being PKCS#8 for private and SubjectPublicKeyInfo for public keys.
std::string blob(const NTXKRYKey& k) {
  return std::string(reinterpret_cast<const char*>(k.getKeyBlob().getValue()), k.getKeyBlob().getLength());
}

}  // namespace

int zorBenchSetUp() {
  try {
    NTXLibraryManager::loadLibrary("ntx8crxs", "");
    // Of the two libraries loaded, this one supplies the entry function through which both
    // factories are obtained.
    libraryFunction entry = NTXLibraryManager::loadLibrary("ntx8kcrx", "");
    if (!entry) {
      std::fprintf(stderr, "the provider plug-in registered no entry\n");
      return 1;
    }
    // The first descriptor of a mode sets its attachment's random path.
    NTXKRYAttachInfo::CRX classic(false, false, false, -1, 0, false), generator(false, true, false, 0, 0, false);
    // The same entry function is called twice; the descriptor passed in decides which random path
    // the returned factory has.
    g_standard = static_cast<const NTXKRYAlgorithmFactory*>(entry(&classic));
    g_fips = static_cast<const NTXKRYAlgorithmFactory*>(entry(&generator));
    g_composite = new NTXKRYCompositeAlgorithmFactory;
    std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> rsa(g_standard->make_RSA_PublicKeyGenAlgorithm(2048));
    std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> ec(g_standard->make_ECDSA_PublicKeyGenAlgorithm(256));
    // Generated once per process, so the signature and PKCS#12 benchmarks share these keys and key
    // generation is in none of the figures.
    g_rsa = rsa->generateKeyPair();
    g_ec = ec->generateKeyPair();
    g_rsaPkcs8 = blob(g_rsa.getPrivateKey());
    g_rsaSpki = blob(g_rsa.getPublicKey());
    g_ecPkcs8 = blob(g_ec.getPrivateKey());
    g_ecSpki = blob(g_ec.getPublicKey());
  } catch (const NTXException& e) {
    // Covers a failure in attaching as well as in key generation, and reports it to the caller as
    // a non-zero result.
    std::fprintf(stderr, "the provider plug-in did not attach: %d %s\n", e.getError(), e.getMessage().c_str());
    return 1;
  }
  return 0;
}

// The providers stay: their attachments end with the process, after the crypto
// library's own exit handlers would have run.
void zorBenchTearDown() {}
