// Many library contexts of both builds, made, used and released from many threads at once,
// and one context shared by many threads, each with its own call status.
#include "crxlib_util.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace crxtest;

namespace {

// Runs digest, cipher and GCM calls of two library builds on eight threads at once and checks each
// result against answers worked out beforehand on the main thread. compute() and gcmStream()
// derive those answers from pattern() bytes, so equal inputs must give equal strings whichever
// thread or context produced them. Worker threads record trouble in atomic counters or in slots of
// their own, and the main thread looks at these after join(). Where both builds take part, even
// thread numbers use the first and odd ones the second. A library context is cleaned up once no
// thread uses it any more.
constexpr int kThreads = 8;

// Repeatable test bytes: byte i is i * 31 + seed cut to eight bits, so pattern(4, 2) gives 2, 33,
// 64, 95. The sequence repeats after 256 bytes, and seeds that differ by a multiple of 256 give
// the same bytes.
Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 31 + seed);
  return b;
}

// SHA-256, AES-256-CBC and AES-256-GCM of fixed inputs through one build and context.
struct Answers {
  // Hex text. A field stays empty unless each library call of its step succeeded, so callers can
  // test for failure with empty().
  std::string digest, cbc, gcm;
};

// Makes and frees its own digest, cipher and GCM contexts, so threads that share one ctx can run
// it at the same time without sharing anything else.
Answers compute(Build& b, void* ctx) {
  Answers a;
  const Bytes data = pattern(4096, 1), key = pattern(32, 2), iv = pattern(16, 3);
  EVP_MD_CTX* mc = b.e_EVP_MD_CTX_new(ctx);
  unsigned char md[32];
  unsigned int mdLen = 0;
  // The chain stops at the first call that does not return 1. The free below stands outside it and
  // runs either way.
  if (b.e_EVP_DigestInit(ctx, mc, b.e_EVP_get_digestbyname(ctx, "SHA256")) == 1 &&
      b.e_EVP_DigestUpdate(ctx, mc, data.data(), data.size()) == 1 && b.e_EVP_DigestFinal(ctx, mc, md, &mdLen) == 1)
    a.digest = hex(md, mdLen);
  b.e_EVP_MD_CTX_free(ctx, mc);

  EVP_CIPHER_CTX* cc = b.e_EVP_CIPHER_CTX_new(ctx);
  // Block padding adds a whole block to a text that already fills its last one, so 4096 bytes can
  // grow to 4112.
  Bytes out(data.size() + 16);
  int n = 0, f = 0;
  if (b.e_EVP_EncryptInit(ctx, cc, b.e_EVP_get_cipherbyname(ctx, "AES-256-CBC"), key.data(), iv.data()) == 1 &&
      b.e_EVP_EncryptUpdate(ctx, cc, out.data(), &n, data.data(), static_cast<int>(data.size())) == 1 &&
      b.e_EVP_EncryptFinal(ctx, cc, out.data() + n, &f) == 1)
    a.cbc = hex(out.data(), static_cast<size_t>(n + f));
  b.e_EVP_CIPHER_CTX_free(ctx, cc);

  CRX_AES_GCM_CTX* g = b.e_AES_GCM_CTX_new(ctx);
  unsigned char tag[16];
  // The first 12 bytes of iv are the nonce, and all 16 are passed again as additional data. The
  // 1000-byte text ends in a part block: 62 blocks make 992 bytes, and 8 are left over.
  if (b.e_AES_GCM_Init(ctx, g, iv.data(), 12, key.data(), 32) == 1 &&
      b.e_AES_GCM_EncryptUpdate(ctx, g, iv.data(), 16, data.data(), 1000, out.data(), &n) == 1 &&
      b.e_AES_GCM_EncryptFinal(ctx, g, out.data() + n, &f, tag) == 1)
    a.gcm = hex(out.data(), 1000) + hex(tag, 16);
  b.e_AES_GCM_CTX_free(ctx, g);
  return a;
}

}  // namespace

// Eight threads each go through 15 contexts, 120 in all and 60 per build, so contexts are made and
// released while other threads are busy in theirs.
TEST(CrxlibThreads, ManyContextsOfBothBuildsFromManyThreads) {
  Build* builds[] = {&newBuild(), &classicBuild()};
  Answers want[2];
  for (int i = 0; i < 2; ++i) {
    CRX_STATUS_t st;
    void* c = initContext(*builds[i], &st);
    ASSERT_NE(c, nullptr) << st.desc;
    want[i] = compute(*builds[i], c);
    // Two empty strings compare equal, so a failed step must stop the test here, before its result
    // becomes the reference.
    ASSERT_FALSE(want[i].digest.empty() || want[i].cbc.empty() || want[i].gcm.empty());
    builds[i]->e_lib_cleanup(c, &st);
  }
  // Digest and GCM text must agree between the builds. The CBC text is compared within each build,
  // in the threads below.
  EXPECT_EQ(want[0].digest, want[1].digest);
  EXPECT_EQ(want[0].gcm, want[1].gcm);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is taken by value because the loop goes on changing it. The rest is taken by reference and
    // outlives the threads, which are joined in this scope.
    threads.emplace_back([&, t] {
      Build& b = *builds[t % 2];
      for (int round = 0; round < 15; ++round) {
        CRX_STATUS_t st;
        void* c = initContext(b, &st);
        // A null context skips the attach through the short circuit. Either failure counts once
        // and ends the round, since compute() needs a working context.
        if (c == nullptr || b.e_lib_attach(c, &st) != 0) {
          ++failures;
          continue;
        }
        const Answers a = compute(b, c);
        if (a.digest != want[t % 2].digest || a.cbc != want[t % 2].cbc || a.gcm != want[t % 2].gcm) ++failures;
        CRX_RNG_CTX* r = b.e_RNG_CTX_new(c);
        unsigned char rnd[32];
        // Random output has no expected value, so only the return codes are checked. Generate
        // reports success as CRX_RNG_STATE_READY, the other two calls as 1.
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

// Even threads provoke a failing lookup while odd ones make calls that succeed, all on one
// context. A status kept per context instead of per thread would let one group see the other's
// result.
TEST(CrxlibThreads, OneContextSharedByThreadsKeepsEachThreadsStatus) {
  Build& b = newBuild();
  CRX_STATUS_t st;
  void* c = initContext(b, &st);
  ASSERT_NE(c, nullptr);
  const Answers want = compute(b, c);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Eight names to match the % 8 below. Thread t starts at name t and moves on by one each round,
  // so thread 3 looks up index 1 in round 6, and different threads keep meeting on the same names.
  const char* names[] = {"AES-128-CBC", "DES-EDE3-CBC", "CAMELLIA-192-ECB", "BF-CBC",
                         "RC4",         "CAST5-CBC",    "AES-192-OFB",      "DES-CBC"};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        CRX_STATUS_t s;
        if (t % 2 == 0) {
          // This thread's failures stay its own.
          if (b.e_EVP_get_digestbyname(c, "MD6") != nullptr || b.e_GetStatus(c, &s) != 2 ||
              s.minRC != CRX_UNSUPPORTED_VALUE)
            ++failures;
        } else {
          EVP_CIPHER_CTX* cc = b.e_EVP_CIPHER_CTX_new(c);
          b.e_EVP_CIPHER_CTX_init(c, cc);
          // A status of 2 here would have come from the failed MD6 lookup of an even thread.
          if (b.e_GetStatus(c, &s) != 0) ++failures;
          b.e_EVP_CIPHER_CTX_free(c, cc);
        }
        // Names entered into the cache from several threads at once.
        if (b.e_EVP_get_cipherbyname(c, names[(t + round) % 8]) == nullptr) ++failures;
        // Runs in rounds 0, 10, 20 and 30, so real cipher work overlaps with the lookups of other
        // threads.
        if (round % 10 == 0 && compute(b, c).gcm != want.gcm) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Must follow the joins, since every thread works on this one context.
  EXPECT_EQ(b.e_lib_cleanup(c, &st), 0);
}

// The build is opened anew for this test, so the threads compete to make its first context instead
// of finding one made earlier.
TEST(CrxlibThreads, FirstLoadFromManyThreadsAtOnce) {
  Build f;
  ASSERT_TRUE(openFresh(f, classicPath(), CRXLIB_CLASSIC_PREFIX));
  // Sized before the threads start. Each thread writes its own element and the vector does not
  // grow, so no lock is needed, and join() makes the pointers visible to the main thread.
  std::vector<void*> ctx(kThreads, nullptr);
  std::vector<std::thread> threads;
  // Holds the started threads in a loop until all of them exist. Without it the first could finish
  // its initialisation before the last was created.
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
    // Checked here and not in the threads, because a failed ASSERT only returns from the function
    // it stands in.
    ASSERT_NE(c, nullptr);
    CRX_STATUS_t st;
    char dir[32];
    EXPECT_EQ(f.e_GetValue(c, &st, CRX_INSTALL_PATH, dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "/same/dir");
    EXPECT_EQ(f.e_lib_cleanup(c, &st), 0);
  }
}

namespace {

// One record of a thread's stream: its nonce, additional data and text.
struct GcmRecord {
  // sealed is the ciphertext with its 16-byte tag behind it, so it is 16 bytes longer than text.
  Bytes iv, aad, text, sealed;
};

// Seals each record through gcmSealFresh, so the expected bytes do not depend on a context that is
// kept from one record to the next.
std::vector<GcmRecord> gcmStream(Build& b, void* ctx, const Bytes& key, unsigned seed, int count) {
  std::vector<GcmRecord> out;
  // Used in turn, so the mix repeats every six records. It covers an empty text, a single byte,
  // and lengths just below and just above a multiple of 16 (511 and 17).
  const size_t sizes[] = {16384, 1, 0, 511, 4096, 17};
  for (int i = 0; i < count; ++i) {
    GcmRecord r;
    r.iv = pattern(12, seed);
    // Bytes 4 to 11 hold the record number, highest byte first: record 5 ends in seven zero bytes
    // and a 5. No nonce repeats within a stream. The cast to 64 bits comes first because an int
    // cannot be shifted by 56.
    for (int k = 0; k < 8; ++k) r.iv[4 + k] = static_cast<unsigned char>(static_cast<uint64_t>(i) >> (56 - 8 * k));
    r.aad = pattern(13, seed + static_cast<unsigned>(i));
    r.text = pattern(sizes[i % 6], seed * 7 + static_cast<unsigned>(i));
    r.sealed = gcmSealFresh(b, ctx, key, r.iv, r.aad, r.text);
    out.push_back(r);
  }
  return out;
}

}  // namespace

// Four threads share each library context, but each has its own key and its own pair of GCM
// contexts. Key state that strayed between them would show up as a wrong record.
TEST(CrxlibThreads, EachThreadsGcmContextsKeepTheirKeysOverManyRecords) {
  Build* builds[] = {&newBuild(), &classicBuild()};
  void* ctx[2];
  for (int i = 0; i < 2; ++i) {
    CRX_STATUS_t st;
    ctx[i] = initContext(*builds[i], &st);
    ASSERT_NE(ctx[i], nullptr) << st.desc;
  }
  constexpr int kRecords = 60;
  std::vector<Bytes> keys;
  std::vector<std::vector<GcmRecord>> streams;
  for (int t = 0; t < kThreads; ++t) {
    // Threads 0, 3 and 6 get 16-byte keys, 1, 4 and 7 get 32 bytes, 2 and 5 get 24. Builds
    // alternate by two and sizes by three, so each build meets all three sizes.
    keys.push_back(pattern(t % 3 == 0 ? 16 : t % 3 == 1 ? 32 : 24, 100 + static_cast<unsigned>(t)));
    streams.push_back(gcmStream(*builds[t % 2], ctx[t % 2], keys[t], static_cast<unsigned>(t), kRecords));
    ASSERT_EQ(streams[t][0].sealed.size(), 16384u + 16);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Build& b = *builds[t % 2];
      void* c = ctx[t % 2];
      // A sending and a receiving context, each keyed once.
      CRX_AES_GCM_CTX* send = b.e_AES_GCM_CTX_new(c);
      CRX_AES_GCM_CTX* recv = b.e_AES_GCM_CTX_new(c);
      for (int i = 0; i < kRecords; ++i) {
        const GcmRecord& r = streams[t][i];
        // Only record 0 brings the key. The empty key afterwards makes the helpers go on with the
        // one the context already holds, which is what this test is about.
        const Bytes key = i == 0 ? keys[t] : Bytes();
        if (gcmSeal(b, c, send, key, r.iv, r.aad, r.text) != r.sealed) ++failures;
        Bytes back;
        if (!gcmOpen(b, c, recv, key, r.iv, r.aad, r.sealed, 16, &back) || back != r.text) ++failures;
      }
      b.e_AES_GCM_CTX_free(c, send);
      b.e_AES_GCM_CTX_free(c, recv);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < 2; ++i) {
    CRX_STATUS_t st;
    EXPECT_EQ(builds[i]->e_lib_cleanup(ctx[i], &st), 0);
  }
}

// Here the GCM context itself is shared. The IVs and the return codes are checked, but not the
// ciphertext of the threads, because their calls can fall between one another.
TEST(CrxlibThreads, OneGcmContextUsedByManyThreadsAtOnceStaysSound) {
  Build& b = newBuild();
  CRX_STATUS_t st;
  void* c = initContext(b, &st);
  ASSERT_NE(c, nullptr) << st.desc;
  CRX_AES_GCM_CTX* g = b.e_AES_GCM_CTX_new(c);
  const Bytes key = pattern(16, 9), text = pattern(3000, 4), aad = pattern(13, 5);
  // Sets the key without an IV. Each message gets its IV from the generate call in the threads.
  ASSERT_EQ(b.e_AES_GCM_Init(c, g, nullptr, 0, key.data(), 16), 1);
  // Calls from many threads at once are taken one at a time: every deterministic IV is handed
  // out once, and messages interleaved by the callers fail or succeed without harm.
  constexpr int kRounds = 50;
  std::vector<std::vector<std::string>> ivs(kThreads);
  std::atomic<int> oddResults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // All threads give the same four leading bytes, so two IVs can differ only in the other
      // eight. A repeat across threads cannot hide behind a different prefix.
      const unsigned char fixed[4] = {1, 2, 3, 4};
      Bytes out(text.size() + 16);
      for (int i = 0; i < kRounds; ++i) {
        unsigned char iv[12];
        if (b.e_AES_GCM_GenerateIV_NIST(c, g, fixed, 4, iv, 12) != 1) {
          ++oddResults;
          continue;
        }
        ivs[t].push_back(hex(iv, 12));
        int n = 0, f = 0;
        const int u = b.e_AES_GCM_EncryptUpdate(c, g, nullptr, 0, text.data(), static_cast<int>(text.size()),
                                                out.data(), &n);
        // The tag goes behind the full text length, into the 16 spare bytes of out. n starts at 0,
        // so the output pointer stays inside the buffer when the update wrote nothing.
        const int e = b.e_AES_GCM_EncryptFinal(c, g, out.data() + n, &f, out.data() + text.size());
        // Another thread may start or end a message between these calls, so 0 is as acceptable as
        // 1. Other values count as odd.
        if ((u != 0 && u != 1) || (e != 0 && e != 1)) ++oddResults;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(oddResults.load(), 0);
  std::set<std::string> all;
  for (const auto& v : ivs) all.insert(v.begin(), v.end());
  // The set drops duplicates, so it reaches 8 * 50 = 400 only if no IV was handed out twice.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kRounds));
  // The context is still keyed and gives the bytes of a fresh one.
  const Bytes iv = pattern(12, 6);
  // The empty key again means the one set before the threads ran.
  EXPECT_EQ(hex(gcmSeal(b, c, g, {}, iv, aad, text)), hex(gcmSealFresh(b, c, key, iv, aad, text)));
  b.e_AES_GCM_CTX_free(c, g);
  EXPECT_EQ(b.e_lib_cleanup(c, &st), 0);
}
