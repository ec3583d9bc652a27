// The crypto library's entries, resolved with dlsym from both builds, against the same calls on
// OpenSSL directly: SHA-256 and AES-256-CBC updates by buffer size, and one cipher object's
// set-up with a 4 KiB message; AES-128-GCM records (13 bytes of additional data, a 12-byte
// nonce per record) sealed and opened on one keyed context, by record size.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "platform/crxlib/crxlib.h"

namespace {

// The entries this benchmark calls, resolved from one build.
struct Build {
  // The handle lib_init returned; it goes first into every entry below.
  void* ctx = nullptr;
  // The pointers from here on have no initial value. load() fills each one or ends the program, so
  // a new member needs its own resolve() line there.
  const EVP_MD* (*getDigest)(void*, const char*);
  const EVP_CIPHER* (*getCipher)(void*, const char*);
  // The result is a plain OpenSSL context, and the benchmarks free it with EVP_MD_CTX_free;
  // cipherNew's result is likewise freed with EVP_CIPHER_CTX_free.
  EVP_MD_CTX* (*mdNew)(void*);
  int (*digestInit)(void*, EVP_MD_CTX*, const EVP_MD*);
  int (*digestUpdate)(void*, EVP_MD_CTX*, const void*, size_t);
  EVP_CIPHER_CTX* (*cipherNew)(void*);
  int (*encryptInit)(void*, EVP_CIPHER_CTX*, const EVP_CIPHER*, const unsigned char*, const unsigned char*);
  int (*encryptUpdate)(void*, EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);
  int (*encryptFinal)(void*, EVP_CIPHER_CTX*, unsigned char*, int*);
  CRX_AES_GCM_CTX* (*gcmNew)(void*);
  void (*gcmFree)(void*, CRX_AES_GCM_CTX*);
  // Takes the nonce and its length, then the key and its length. A null key of length 0 sets only
  // a new nonce on a context that already has its key.
  int (*gcmInit)(void*, CRX_AES_GCM_CTX*, const unsigned char*, int, const unsigned char*, int);
  // Additional data and its length, input and its length, then the output and where its length
  // goes.
  int (*gcmEncryptUpdate)(void*, CRX_AES_GCM_CTX*, const unsigned char*, int, const unsigned char*, int,
                          unsigned char*, int*);
  int (*gcmDecryptUpdate)(void*, CRX_AES_GCM_CTX*, const unsigned char*, int, const unsigned char*, int,
                          unsigned char*, int*);
  int (*gcmEncryptFinal)(void*, CRX_AES_GCM_CTX*, unsigned char*, int*, unsigned char*);
  // Takes the expected tag and its length, where the sealing side writes the tag out; the result
  // is 1 when the tag matches.
  int (*gcmDecryptFinal)(void*, CRX_AES_GCM_CTX*, unsigned char*, int*, const unsigned char*, int);
};

// F is deduced from the pointer passed in, so the symbol gets the signature declared there.
// Nothing compares it with the library's real one, so the declarations must be kept in step by
// hand.
template <class F>
void resolve(void* dl, const char* prefix, const char* name, F& f) {
  // Prefix, name and terminating zero must fit in 96 bytes; a longer name would be cut and looked
  // up in its cut form.
  char full[96];
  std::snprintf(full, sizeof full, "%s%s", prefix, name);
  f = reinterpret_cast<F>(dlsym(dl, full));
  if (f == nullptr) {
    std::fprintf(stderr, "missing %s\n", full);
    std::exit(1);
  }
}

Build load(const char* sub, const char* file, const char* prefix, const char* c1, const char* c2) {
  // The three parts are joined without separators, so any slash needed between them must come from
  // the parts themselves.
  const std::string path = std::string(CRXLIB_BENCH_LIB_DIR) + sub + file;
  // RTLD_NOW reports unresolved symbols here and not in the middle of a measurement; RTLD_LOCAL
  // keeps one build's symbols from satisfying the other's references. The handle is never closed,
  // because the function pointers must stay valid until exit.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::exit(1);
  }
  Build b;
  void* (*init)(void*, CRX_STATUS_t*, const char*, const char*, const char*);
  resolve(dl, prefix, "lib_init", init);
  resolve(dl, prefix, "EVP_get_digestbyname", b.getDigest);
  resolve(dl, prefix, "EVP_get_cipherbyname", b.getCipher);
  resolve(dl, prefix, "EVP_MD_CTX_new", b.mdNew);
  resolve(dl, prefix, "EVP_DigestInit", b.digestInit);
  resolve(dl, prefix, "EVP_DigestUpdate", b.digestUpdate);
  resolve(dl, prefix, "EVP_CIPHER_CTX_new", b.cipherNew);
  resolve(dl, prefix, "EVP_EncryptInit", b.encryptInit);
  resolve(dl, prefix, "EVP_EncryptUpdate", b.encryptUpdate);
  resolve(dl, prefix, "EVP_EncryptFinal", b.encryptFinal);
  resolve(dl, prefix, "AES_GCM_CTX_new", b.gcmNew);
  resolve(dl, prefix, "AES_GCM_CTX_free", b.gcmFree);
  resolve(dl, prefix, "AES_GCM_Init", b.gcmInit);
  resolve(dl, prefix, "AES_GCM_EncryptUpdate", b.gcmEncryptUpdate);
  resolve(dl, prefix, "AES_GCM_DecryptUpdate", b.gcmDecryptUpdate);
  resolve(dl, prefix, "AES_GCM_EncryptFinal", b.gcmEncryptFinal);
  resolve(dl, prefix, "AES_GCM_DecryptFinal", b.gcmDecryptFinal);
  CRX_STATUS_t st;
  b.ctx = init(nullptr, &st, nullptr, c1, c2);
  // Only the null handle counts as failure; the status is read just for its text.
  if (b.ctx == nullptr) {
    std::fprintf(stderr, "lib_init: %s\n", st.desc);
    std::exit(1);
  }
  return b;
}

// 0 selects the first build and any other value the second. Both are loaded on the first call,
// whichever is asked for, so a build that cannot be loaded ends the program even when only the
// other one is benchmarked.
Build& build(int which) {
  static Build n = load("/N", CRXLIB_NEW_FILE, CRXLIB_NEW_PREFIX, CRXLIB_NEW_CHECK1, CRXLIB_NEW_CHECK2);
  static Build c = load("/C", CRXLIB_CLASSIC_FILE, CRXLIB_CLASSIC_PREFIX, CRXLIB_CLASSIC_CHECK1, CRXLIB_CLASSIC_CHECK2);
  return which == 0 ? n : c;
}

// AES-256 uses all 32 bytes; the AES-128-GCM benchmarks use the first 16.
const unsigned char kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// The CBC initialisation vector; the GCM benchmarks take its first 13 bytes as additional data.
const unsigned char kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

std::vector<unsigned char>& data() {
  // Must be at least as long as the largest size in sizes(), 1 MiB, since the benchmarks read n
  // bytes from its start without a check.
  static std::vector<unsigned char> d((1u << 20) + 64, 0x5a);
  return d;
}

// --- SHA-256 updates ---

void BM_DigestUpdateOpenssl(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  // Fetched once outside the loop, so the loop holds nothing but updates.
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  EVP_DigestInit_ex(c, md, nullptr);
  // The digest is never finalised: one hash runs on through all iterations, which keeps set-up and
  // final padding out of the figure.
  for (auto _ : state) benchmark::DoNotOptimize(EVP_DigestUpdate(c, data().data(), n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
  EVP_MD_CTX_free(c);
  EVP_MD_free(md);
}

void BM_DigestUpdateEntry(benchmark::State& state, int which) {
  const size_t n = static_cast<size_t>(state.range(0));
  Build& b = build(which);
  EVP_MD_CTX* c = b.mdNew(b.ctx);
  // Look-up by name and initialisation happen before the loop, to match the OpenSSL version.
  b.digestInit(b.ctx, c, b.getDigest(b.ctx, "SHA256"));
  for (auto _ : state) benchmark::DoNotOptimize(b.digestUpdate(b.ctx, c, data().data(), n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
  EVP_MD_CTX_free(c);
}

// --- AES-256-CBC updates ---

void BM_EncryptUpdateOpenssl(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, cipher, nullptr, kKey, kIv);
  // An update can write up to one block less a byte more than its input, so the buffer needs some
  // room beyond n.
  std::vector<unsigned char> out(static_cast<size_t>(n) + 32);
  int len = 0;
  // The CBC chain carries on from one iteration to the next, while the output starts again at the
  // front of the buffer.
  for (auto _ : state) benchmark::DoNotOptimize(EVP_EncryptUpdate(c, out.data(), &len, data().data(), n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
  EVP_CIPHER_CTX_free(c);
  EVP_CIPHER_free(cipher);
}

void BM_EncryptUpdateEntry(benchmark::State& state, int which) {
  const int n = static_cast<int>(state.range(0));
  Build& b = build(which);
  EVP_CIPHER_CTX* c = b.cipherNew(b.ctx);
  b.encryptInit(b.ctx, c, b.getCipher(b.ctx, "AES-256-CBC"), kKey, kIv);
  std::vector<unsigned char> out(static_cast<size_t>(n) + 32);
  int len = 0;
  for (auto _ : state) benchmark::DoNotOptimize(b.encryptUpdate(b.ctx, c, out.data(), &len, data().data(), n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
  EVP_CIPHER_CTX_free(c);
}

// --- one object's set-up: look-up, init, update and final of 4 KiB ---

void BM_SetupOpensslFetchedOnce(benchmark::State& state) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  // 4096 is a whole number of 16-byte blocks, so padding adds a full block: the update writes 4096
  // bytes, the final 16, together 4112 of the 4128 here.
  unsigned char out[4096 + 32];
  for (auto _ : state) {
    int a = 0, f = 0;
    // Initialising again restarts the same context after the previous final, so allocation is not
    // part of the cost.
    EVP_EncryptInit_ex(c, cipher, nullptr, kKey, kIv);
    EVP_EncryptUpdate(c, out, &a, data().data(), 4096);
    benchmark::DoNotOptimize(EVP_EncryptFinal_ex(c, out + a, &f));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
  EVP_CIPHER_CTX_free(c);
  EVP_CIPHER_free(cipher);
}

void BM_SetupEntry(benchmark::State& state, int which) {
  Build& b = build(which);
  EVP_CIPHER_CTX* c = b.cipherNew(b.ctx);
  unsigned char out[4096 + 32];
  for (auto _ : state) {
    int a = 0, f = 0;
    // The look-up by name is inside the loop here, while the OpenSSL version fetches its cipher
    // once beforehand; the difference between the two includes it.
    const EVP_CIPHER* cipher = b.getCipher(b.ctx, "AES-256-CBC");
    b.encryptInit(b.ctx, c, cipher, kKey, kIv);
    b.encryptUpdate(b.ctx, c, out, &a, data().data(), 4096);
    benchmark::DoNotOptimize(b.encryptFinal(b.ctx, c, out + a, &f));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
  EVP_CIPHER_CTX_free(c);
}

// The name look-up alone (a cached, case-folded name).
void BM_CipherLookupEntry(benchmark::State& state) {
  // Loads the libraries before the loop, so that dlopen and lib_init are not timed.
  Build& b = build(0);
  for (auto _ : state) benchmark::DoNotOptimize(b.getCipher(b.ctx, "AES-256-CBC"));
}

// --- AES-128-GCM records: seal, then open, one nonce per record ---

void nextNonce(unsigned char nonce[12], uint64_t seq) {
  // Writes seq big-endian into bytes 4 to 11 and leaves the first four alone. For seq 258
  // (0x0102), byte 10 becomes 1 and byte 11 becomes 2.
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<unsigned char>(seq >> (56 - 8 * i));
}

// OpenSSL with one keyed context per direction, the nonce set per record.
void BM_GcmRecordOpenssl(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  // Sets cipher and key without a nonce, so the key schedule is worked out once and not for each
  // record.
  EVP_EncryptInit_ex(enc, cipher, nullptr, kKey, nullptr);
  EVP_DecryptInit_ex(dec, cipher, nullptr, kKey, nullptr);
  // The 16 bytes beyond n hold the tag, directly behind the ciphertext.
  std::vector<unsigned char> sealed(static_cast<size_t>(n) + 16), back(static_cast<size_t>(n) + 16);
  unsigned char nonce[12] = {7, 7, 7, 7};
  uint64_t seq = 0;
  for (auto _ : state) {
    // The counter gives each record its own nonce; GCM loses its protection when a nonce repeats
    // under one key.
    nextNonce(nonce, seq++);
    int a = 0, f = 0;
    // Null cipher and key keep those set before the loop; only the nonce changes.
    EVP_EncryptInit_ex(enc, nullptr, nullptr, nullptr, nonce);
    // A null output marks the input as additional data, which has to go in before the text.
    EVP_EncryptUpdate(enc, nullptr, &a, kIv, 13);
    EVP_EncryptUpdate(enc, sealed.data(), &a, data().data(), n);
    EVP_EncryptFinal_ex(enc, sealed.data() + a, &f);
    // The tag exists only after the final call above.
    EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_AEAD_GET_TAG, 16, sealed.data() + n);
    EVP_DecryptInit_ex(dec, nullptr, nullptr, nullptr, nonce);
    EVP_DecryptUpdate(dec, nullptr, &a, kIv, 13);
    EVP_DecryptUpdate(dec, back.data(), &a, sealed.data(), n);
    // The expected tag must be set before the final, which compares it and returns 1 only on a
    // match. That result is the check of the round trip; the decrypted bytes are not compared with
    // the input.
    EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_AEAD_SET_TAG, 16, sealed.data() + n);
    if (EVP_DecryptFinal_ex(dec, back.data() + a, &f) != 1) state.SkipWithError("tag refused");
  }
  // Counts n once although the iteration seals and opens: a 1024-byte record counts 1024, so the
  // rate is that of the pair.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
  EVP_CIPHER_CTX_free(enc);
  EVP_CIPHER_CTX_free(dec);
  EVP_CIPHER_free(cipher);
}

// The library's GCM contexts the way the record layer uses them: keyed once, a nonce per record.
void BM_GcmRecordEntry(benchmark::State& state, int which) {
  const int n = static_cast<int>(state.range(0));
  Build& b = build(which);
  CRX_AES_GCM_CTX* enc = b.gcmNew(b.ctx);
  CRX_AES_GCM_CTX* dec = b.gcmNew(b.ctx);
  unsigned char nonce[12] = {7, 7, 7, 7};
  // This call brings in the key, 16 bytes of it for AES-128; the nonce is set again before the
  // first record.
  b.gcmInit(b.ctx, enc, nonce, 12, kKey, 16);
  b.gcmInit(b.ctx, dec, nonce, 12, kKey, 16);
  std::vector<unsigned char> sealed(static_cast<size_t>(n) + 16), back(static_cast<size_t>(n) + 16);
  uint64_t seq = 0;
  for (auto _ : state) {
    nextNonce(nonce, seq++);
    int a = 0, f = 0;
    b.gcmInit(b.ctx, enc, nonce, 12, nullptr, 0);
    // Additional data and text go in with one call, where OpenSSL needs two.
    b.gcmEncryptUpdate(b.ctx, enc, kIv, 13, data().data(), n, sealed.data(), &a);
    // The tag goes to its own pointer, set to the place behind the ciphertext where the open below
    // reads it.
    b.gcmEncryptFinal(b.ctx, enc, sealed.data() + a, &f, sealed.data() + n);
    b.gcmInit(b.ctx, dec, nonce, 12, nullptr, 0);
    b.gcmDecryptUpdate(b.ctx, dec, kIv, 13, sealed.data(), n, back.data(), &a);
    if (b.gcmDecryptFinal(b.ctx, dec, back.data() + a, &f, sealed.data() + n, 16) != 1)
      state.SkipWithError("tag refused");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
  // These contexts are the library's own type, so they go back through its entry and not through
  // an OpenSSL call.
  b.gcmFree(b.ctx, enc);
  b.gcmFree(b.ctx, dec);
}

void recordSizes(benchmark::internal::Benchmark* b) {
  for (int n : {64, 1024, 16384}) b->Arg(n);
}

// A size above 1 MiB would need a longer buffer in data().
void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {64, 1024, 64 * 1024, 1024 * 1024}) b->Arg(n);
}

}  // namespace

BENCHMARK(BM_DigestUpdateOpenssl)->Apply(sizes);
// The word after the function becomes part of the benchmark's name, and the number is passed as
// which: 0 and 1 pick the build in build().
BENCHMARK_CAPTURE(BM_DigestUpdateEntry, new, 0)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DigestUpdateEntry, classic, 1)->Apply(sizes);
BENCHMARK(BM_EncryptUpdateOpenssl)->Apply(sizes);
BENCHMARK_CAPTURE(BM_EncryptUpdateEntry, new, 0)->Apply(sizes);
BENCHMARK_CAPTURE(BM_EncryptUpdateEntry, classic, 1)->Apply(sizes);
BENCHMARK(BM_SetupOpensslFetchedOnce);
BENCHMARK_CAPTURE(BM_SetupEntry, new, 0);
BENCHMARK_CAPTURE(BM_SetupEntry, classic, 1);
BENCHMARK(BM_CipherLookupEntry);
BENCHMARK(BM_GcmRecordOpenssl)->Apply(recordSizes);
BENCHMARK_CAPTURE(BM_GcmRecordEntry, new, 0)->Apply(recordSizes);
BENCHMARK_CAPTURE(BM_GcmRecordEntry, classic, 1)->Apply(recordSizes);


