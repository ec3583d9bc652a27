// AES-256 encData of the client's encryption object over 1 MiB buffers, through the crypto
// binding, against a direct OpenSSL EVP AES-256-CBC loop over the same buffers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <openssl/evp.h>

#include "common/enc/crypto.h"

namespace {

constexpr unsigned kBuf = 1u << 20;
std::vector<unsigned char> gIn(kBuf, 0x5a), gOut(kBuf + 32);

void BM_EncDataBinding(benchmark::State& state) {
  int rc = 0;
  Crypto* c = new_Crypto(CRYPTO_AES256, &rc);
  if (!c) {
    state.SkipWithError("no AES-256 object");
    return;
  }
  char pw[] = "bench-key-password";
  c->encDataInit(1, pw);
  for (auto _ : state) {
    unsigned n = 0;
    if (c->encData(0, gIn.data(), kBuf, gOut.data(), &n) != 0) state.SkipWithError("encData failed");
    benchmark::DoNotOptimize(gOut.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBuf);
  delete_Crypto(c);
}

void BM_EncryptOpensslDirect(benchmark::State& state) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  unsigned char key[32] = {1, 2, 3};
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, nullptr);
  for (auto _ : state) {
    int n = 0;
    EVP_EncryptUpdate(ctx, gOut.data(), &n, gIn.data(), static_cast<int>(kBuf));
    benchmark::DoNotOptimize(gOut.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBuf);
  EVP_CIPHER_CTX_free(ctx);
}

BENCHMARK(BM_EncryptOpensslDirect);
BENCHMARK(BM_EncDataBinding);

}  // namespace
