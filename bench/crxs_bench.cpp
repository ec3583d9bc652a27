// The crypto API of the binding library against the same calls on OpenSSL directly: SHA-256
// digest updates and AES-256-CBC encryption updates from 64 B to 1 MiB, through contexts
// attached to each build.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "bench/zorbench.h"
#include "crypto-binding/crxs.h"

namespace {

// Times one update call per iteration, through function pointers looked up in a shared library at
// run time and through directly linked OpenSSL. The pointer types come from decltype of the
// header's declarations, which is never evaluated, so it creates no link dependency on the
// library. zorBenchSetUp must fill gApi and then gCtx before a binding benchmark runs, since the
// bodies read both without checks. Contexts are created, initialised and freed outside the timed
// loops, which leaves only the update in the measurement.
struct Api {
  decltype(&CRX_Init) init;
  decltype(&CRX_SetValue) setValue;
  decltype(&CRX_Attach) attach;
  decltype(&CRX_Cleanup) cleanup;
  decltype(&CRX_EVP_get_digestbyname) digestByName;
  decltype(&CRX_EVP_get_cipherbyname) cipherByName;
  decltype(&CRX_EVP_MD_CTX_new) mdNew;
  decltype(&CRX_EVP_MD_CTX_free) mdFree;
  decltype(&CRX_EVP_DigestInit) digestInit;
  decltype(&CRX_EVP_DigestUpdate) digestUpdate;
  decltype(&CRX_EVP_CIPHER_CTX_new) cipherNew;
  decltype(&CRX_EVP_CIPHER_CTX_free) cipherFree;
  decltype(&CRX_EVP_EncryptInit) encryptInit;
  decltype(&CRX_EVP_EncryptUpdate) encryptUpdate;
};

Api gApi;
crxContext gCtx[2] = {nullptr, nullptr};   // attached to the new build, to the classic build

// F is deduced from the field passed in, so the cast follows the header's signature. A missing
// symbol ends the process here, so no null pointer is left to be called in a timed loop.
template <class F>
void resolve(void* dl, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(dl, name));
  if (f == nullptr) {
    std::fprintf(stderr, "missing %s\n", name);
    std::exit(1);
  }
}

// Shared input for both kinds of update. Its 1 << 20 bytes equal the largest length in sizes(); a
// larger length there would read past the end unless this grows too.
std::vector<unsigned char> gData(1 << 20, 0x5a);
const unsigned char kKey[32] = {1, 2, 3};
const unsigned char kIv[16] = {4, 5, 6};

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {64, 1024, 64 * 1024, 1024 * 1024}) b->Arg(n);
}

void BM_DigestUpdateOpenssl(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  EVP_DigestInit_ex(c, md, nullptr);
  // The digest is never finalised: successive iterations extend one running hash, so neither
  // initialisation nor padding is timed.
  for (auto _ : state) EVP_DigestUpdate(c, gData.data(), n);
  EVP_MD_CTX_free(c);
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_DigestUpdateBinding(benchmark::State& state, int build) {
  const size_t n = static_cast<size_t>(state.range(0));
  crxContext ctx = gCtx[build];
  EVP_MD_CTX* c = gApi.mdNew(ctx);
  gApi.digestInit(ctx, c, gApi.digestByName(ctx, "SHA256"));
  for (auto _ : state) gApi.digestUpdate(ctx, c, gData.data(), n);
  gApi.mdFree(ctx, c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_EncryptUpdateOpenssl(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // An encrypt update may write up to a block more than it is given, hence the slack: n = 64 gives
  // 96 bytes.
  std::vector<unsigned char> out(static_cast<size_t>(n) + 32);
  EVP_CIPHER* ci = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, ci, nullptr, kKey, kIv);
  int len = 0;
  for (auto _ : state) EVP_EncryptUpdate(c, out.data(), &len, gData.data(), n);
  EVP_CIPHER_CTX_free(c);
  EVP_CIPHER_free(ci);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_EncryptUpdateBinding(benchmark::State& state, int build) {
  const int n = static_cast<int>(state.range(0));
  std::vector<unsigned char> out(static_cast<size_t>(n) + 32);
  crxContext ctx = gCtx[build];
  EVP_CIPHER_CTX* c = gApi.cipherNew(ctx);
  gApi.encryptInit(ctx, c, gApi.cipherByName(ctx, "AES-256-CBC"), kKey, kIv);
  int len = 0;
  // Each pass overwrites out while the CBC chain carries on in c. The lengths are multiples of the
  // 16-byte block, so no partial block is held over between calls.
  for (auto _ : state) gApi.encryptUpdate(ctx, c, out.data(), &len, gData.data(), n);
  gApi.cipherFree(ctx, c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

BENCHMARK(BM_DigestUpdateOpenssl)->Apply(sizes);
// The second argument only becomes part of the benchmark's name; the third is the index into gCtx.
BENCHMARK_CAPTURE(BM_DigestUpdateBinding, new, 0)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DigestUpdateBinding, classic, 1)->Apply(sizes);
BENCHMARK(BM_EncryptUpdateOpenssl)->Apply(sizes);
BENCHMARK_CAPTURE(BM_EncryptUpdateBinding, new, 0)->Apply(sizes);
BENCHMARK_CAPTURE(BM_EncryptUpdateBinding, classic, 1)->Apply(sizes);

}  // namespace

int zorBenchSetUp() {
  const std::string path = std::string(CRXS_BENCH_LIB_DIR) + "/libntx8crxs_64.so";
  // RTLD_NOW binds the library's undefined functions here, so a missing one fails setup and lazy
  // binding adds nothing to the timings. The handle stays open because gApi points into the
  // library.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  resolve(dl, "CRX_Init", gApi.init);
  resolve(dl, "CRX_SetValue", gApi.setValue);
  resolve(dl, "CRX_Attach", gApi.attach);
  resolve(dl, "CRX_Cleanup", gApi.cleanup);
  resolve(dl, "CRX_EVP_get_digestbyname", gApi.digestByName);
  resolve(dl, "CRX_EVP_get_cipherbyname", gApi.cipherByName);
  resolve(dl, "CRX_EVP_MD_CTX_new", gApi.mdNew);
  resolve(dl, "CRX_EVP_MD_CTX_free", gApi.mdFree);
  resolve(dl, "CRX_EVP_DigestInit", gApi.digestInit);
  resolve(dl, "CRX_EVP_DigestUpdate", gApi.digestUpdate);
  resolve(dl, "CRX_EVP_CIPHER_CTX_new", gApi.cipherNew);
  resolve(dl, "CRX_EVP_CIPHER_CTX_free", gApi.cipherFree);
  resolve(dl, "CRX_EVP_EncryptInit", gApi.encryptInit);
  resolve(dl, "CRX_EVP_EncryptUpdate", gApi.encryptUpdate);
  for (int build = 0; build < 2; ++build) {
    CRX_STATUS_t st;
    gCtx[build] = gApi.init(&st, nullptr);
    if (gCtx[build] == nullptr) {
      std::fprintf(stderr, "CRX_Init: %s\n", st.desc);
      return 1;
    }
    // This value is what tells the two contexts apart, index 0 getting "off" and index 1 "on", and
    // it is set before the attach.
    gApi.setValue(gCtx[build], &st, CRX_FIPS_APPROVED_MODE, build == 0 ? "off" : "on");
    if (gApi.attach(gCtx[build], &st) != 0) {
      std::fprintf(stderr, "CRX_Attach: %s\n", st.desc);
      return 1;
    }
  }
  return 0;
}

void zorBenchTearDown() {
  CRX_STATUS_t st;
  // An entry is still null if setup stopped before its init succeeded. After a failed dlopen both
  // are null, so the unset cleanup pointer is not called.
  for (crxContext c : gCtx)
    if (c != nullptr) gApi.cleanup(c, &st);
}
