// Many library contexts of both builds, made, used and released from many threads at once,
// and one context shared by many threads, each with its own call status.
#include "crxlib_util.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace crxtest;

namespace {

constexpr int kThreads = 8;

Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 31 + seed);
  return b;
}

// SHA-256, AES-256-CBC and AES-256-GCM of fixed inputs through one build and context.
struct Answers {
  std::string digest, cbc, gcm;
};

Answers compute(Build& b, void* ctx) {
  Answers a;
  const Bytes data = pattern(4096, 1), key = pattern(32, 2), iv = pattern(16, 3);
  EVP_MD_CTX* mc = b.e_EVP_MD_CTX_new(ctx);
  unsigned char md[32];
  unsigned int mdLen = 0;
  if (b.e_EVP_DigestInit(ctx, mc, b.e_EVP_get_digestbyname(ctx, "SHA256")) == 1 &&
      b.e_EVP_DigestUpdate(ctx, mc, data.data(), data.size()) == 1 && b.e_EVP_DigestFinal(ctx, mc, md, &mdLen) == 1)
    a.digest = hex(md, mdLen);
  b.e_EVP_MD_CTX_free(ctx, mc);

  EVP_CIPHER_CTX* cc = b.e_EVP_CIPHER_CTX_new(ctx);
  Bytes out(data.size() + 16);
  int n = 0, f = 0;
  if (b.e_EVP_EncryptInit(ctx, cc, b.e_EVP_get_cipherbyname(ctx, "AES-256-CBC"), key.data(), iv.data()) == 1 &&
      b.e_EVP_EncryptUpdate(ctx, cc, out.data(), &n, data.data(), static_cast<int>(data.size())) == 1 &&
      b.e_EVP_EncryptFinal(ctx, cc, out.data() + n, &f) == 1)
    a.cbc = hex(out.data(), static_cast<size_t>(n + f));
  b.e_EVP_CIPHER_CTX_free(ctx, cc);

  CRX_AES_GCM_CTX* g = b.e_AES_GCM_CTX_new(ctx);
  unsigned char tag[16];
  if (b.e_AES_GCM_Init(ctx, g, iv.data(), 12, key.data(), 32) == 1 &&
      b.e_AES_GCM_EncryptUpdate(ctx, g, iv.data(), 16, data.data(), 1000, out.data(), &n) == 1 &&
      b.e_AES_GCM_EncryptFinal(ctx, g, out.data() + n, &f, tag) == 1)
    a.gcm = hex(out.data(), 1000) + hex(tag, 16);
  b.e_AES_GCM_CTX_free(ctx, g);
  return a;
}

}  // namespace

TEST(CrxlibThreads, ManyContextsOfBothBuildsFromManyThreads) {
  Build* builds[] = {&newBuild(), &classicBuild()};
  Answers want[2];
  for (int i = 0; i < 2; ++i) {
    CRX_STATUS_t st;
    void* c = initContext(*builds[i], &st);
    ASSERT_NE(c, nullptr) << st.desc;
    want[i] = compute(*builds[i], c);
    ASSERT_FALSE(want[i].digest.empty() || want[i].cbc.empty() || want[i].gcm.empty());
    builds[i]->e_lib_cleanup(c, &st);
  }
  EXPECT_EQ(want[0].digest, want[1].digest);
  EXPECT_EQ(want[0].gcm, want[1].gcm);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Build& b = *builds[t % 2];
      for (int round = 0; round < 15; ++round) {
        CRX_STATUS_t st;
        void* c = initContext(b, &st);
        if (c == nullptr || b.e_lib_attach(c, &st) != 0) {
          ++failures;
          continue;
        }
        const Answers a = compute(b, c);
        if (a.digest != want[t % 2].digest || a.cbc != want[t % 2].cbc || a.gcm != want[t % 2].gcm) ++failures;
        CRX_RNG_CTX* r = b.e_RNG_CTX_new(c);
        unsigned char rnd[32];
        if (b.e_RNG_CTX_Init(c, r, b.e_get_RNGbyname(c, "HMAC-SHA256"), nullptr, 0, nullptr, 0) != 1 ||
            b.e_RNG_Generate(c, r, rnd, sizeof rnd, nullptr, 0) != CRX_RNG_STATE_READY ||
            b.e_RAND_bytes(c, rnd, sizeof rnd) != 1)
          ++failures;
        b.e_RNG_CTX_free(c, r);
        if (b.e_lib_cleanup(c, &st) != 0) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(CrxlibThreads, OneContextSharedByThreadsKeepsEachThreadsStatus) {
  Build& b = newBuild();
  CRX_STATUS_t st;
  void* c = initContext(b, &st);
  ASSERT_NE(c, nullptr);
  const Answers want = compute(b, c);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const char* names[] = {"AES-128-CBC", "DES-EDE3-CBC", "CAMELLIA-192-ECB", "BF-CBC",
                         "RC4",         "CAST5-CBC",    "AES-192-OFB",      "DES-CBC"};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        CRX_STATUS_t s;
        if (t % 2 == 0) {
          // This thread's failures stay its own.
          if (b.e_EVP_get_digestbyname(c, "MD2") != nullptr || b.e_GetStatus(c, &s) != 2 ||
              s.minRC != CRX_UNSUPPORTED_VALUE)
            ++failures;
        } else {
          EVP_CIPHER_CTX* cc = b.e_EVP_CIPHER_CTX_new(c);
          b.e_EVP_CIPHER_CTX_init(c, cc);
          if (b.e_GetStatus(c, &s) != 0) ++failures;
          b.e_EVP_CIPHER_CTX_free(c, cc);
        }
        // Names entered into the cache from several threads at once.
        if (b.e_EVP_get_cipherbyname(c, names[(t + round) % 8]) == nullptr) ++failures;
        if (round % 10 == 0 && compute(b, c).gcm != want.gcm) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(b.e_lib_cleanup(c, &st), 0);
}

TEST(CrxlibThreads, FirstLoadFromManyThreadsAtOnce) {
  Build f;
  ASSERT_TRUE(openFresh(f, classicPath(), CRXLIB_CLASSIC_PREFIX));
  std::vector<void*> ctx(kThreads, nullptr);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      CRX_STATUS_t st;
      ctx[t] = initContext(f, &st, "/same/dir");
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  for (void* c : ctx) {
    ASSERT_NE(c, nullptr);
    CRX_STATUS_t st;
    char dir[32];
    EXPECT_EQ(f.e_GetValue(c, &st, CRX_INSTALL_PATH, dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "/same/dir");
    EXPECT_EQ(f.e_lib_cleanup(c, &st), 0);
  }
}
