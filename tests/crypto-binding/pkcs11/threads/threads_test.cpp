// The token and the crypto API from many threads: guarded lists written and read at once,
// sessions of their own per thread, one session object used and destroyed across threads,
// logins beside operations, and one crypto API context shared.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "crypto-binding/crxs.h"
#include "crypto-binding/pkcs11/llist.h"
#include "p11_util.h"

namespace {

using p11test::Bytes;
using p11test::Token;
using p11test::Tpl;

// Used by the tests that start one kind of worker; the tests mixing writers, readers or signers
// set their own smaller counts.
constexpr int kThreads = 8;

// Atomic because countFree runs on whichever thread removes an item. It is global, as the free
// callback gets nothing but the item, so the list test resets it before use.
std::atomic<int> gFreed{0};
// The list owns its heap-allocated ints and gives them up through this callback; counting here
// lets the test compare items freed with items appended.
void countFree(void* p) {
  delete static_cast<int*>(p);
  gFreed.fetch_add(1);
}
// Follows the strcmp convention: 0 means the item matches the key.
int matchInt(void* item, const void* key) { return *static_cast<int*>(item) == *static_cast<const int*>(key) ? 0 : 1; }

TEST(TokenThreads, ListWritersAndReaders) {
  tok::LList l;
  tok::llInit(&l, matchInt, countFree);
  gFreed = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&l, t] {
      for (int i = 0; i < 500; ++i) {
        tok::llWriteHold(&l);
        // Thread t appends t * 1000 + i, so thread 2 writes 2000 to 2499. The ranges never
        // overlap, which lets a later removal by value name exactly one item.
        tok::llAppend(&l, new int(t * 1000 + i));
        tok::llWriteRelease(&l);
      }
    });
  std::atomic<bool> stop{false};
  std::atomic<long> seen{0};
  // A writer waits until no reader holds the list, so readers that never let go would starve
  // it: each reader pauses between its walks, as the token's callers do between calls.
  for (int r = 0; r < 3; ++r)
    ts.emplace_back([&] {
      while (!stop.load()) {
        // A lambda without captures converts to a plain function pointer, so the counter travels
        // through the context argument. It is atomic because three readers add to it at once.
        tok::llWalk(&l, [](void*, void* ctx) { static_cast<std::atomic<long>*>(ctx)->fetch_add(1); }, &seen);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  // Entries 0 to 3 are the writers, 4 to 6 the readers. Joining only the writers guarantees that
  // all 2000 items are present before removal starts, while the readers keep walking.
  for (int t = 0; t < 4; ++t) ts[t].join();
  // Removals while the readers walk: deferred or done, never under a reader's feet.
  std::vector<std::thread> removers;
  for (int t = 0; t < 4; ++t)
    removers.emplace_back([&l, t] {
      // Stepping by two takes the even values only: 250 per thread, 1000 in all, leaving the odd
      // ones.
      for (int i = 0; i < 500; i += 2) {
        const int key = t * 1000 + i;
        EXPECT_TRUE(tok::llRemoveFree(&l, &key));
      }
    });
  for (auto& r : removers) r.join();
  // Set only after the removers are joined, so that the readers overlap with the whole removal
  // phase.
  stop = true;
  for (size_t i = 4; i < ts.size(); ++i) ts[i].join();
  long left = 0;
  tok::llWalk(&l, [](void*, void* ctx) { ++*static_cast<long*>(ctx); }, &left);
  EXPECT_EQ(left, 1000);
  tok::llDestroy(&l);
  // Read after llDestroy: 1000 items freed by the removers plus the 1000 freed with the list.
  EXPECT_EQ(gFreed.load(), 2000);
}

// One RSA key signing in many sessions at once, while another thread keeps changing one of
// its attributes: every signature is the same bytes (PKCS#1 v1.5 is deterministic).
TEST(TokenThreads, OneRsaKeyInManySessions) {
  Token t;
  t.prepare(0);
  const CK_SESSION_HANDLE s0 = t.open(0);
  CK_ULONG bits = 2048;
  // Big-endian bytes of the public exponent: 0x010001, which is 65537.
  const Bytes e{1, 0, 1};
  Tpl pub, priv;
  // Both halves of the pair are session objects, which live only as long as the session that
  // created them. s0 must therefore stay open while the other sessions sign with the key.
  pub.boolean(CKA_TOKEN, false).ulong(CKA_MODULUS_BITS, bits).bytes(CKA_PUBLIC_EXPONENT, e).boolean(CKA_VERIFY, true);
  priv.boolean(CKA_TOKEN, false).boolean(CKA_SIGN, true);
  CK_MECHANISM gen{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE pubKey, privKey;
  ASSERT_EQ(t.f->C_GenerateKeyPair(s0, &gen, pub.data(), pub.size(), priv.data(), priv.size(), &pubKey, &privKey), CKR_OK);
  CK_MECHANISM m{CKM_SHA256_RSA_PKCS, nullptr, 0};
  // A 2048-bit modulus gives a 256-byte signature, which fills this buffer exactly.
  CK_BYTE data[64] = {7}, first[256];
  CK_ULONG n = sizeof first;
  // The reference signature is made before any thread starts, so the signers only read first and
  // n.
  ASSERT_EQ(t.f->C_SignInit(s0, &m, privKey), CKR_OK);
  ASSERT_EQ(t.f->C_Sign(s0, data, sizeof data, first, &n), CKR_OK);
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      CK_SESSION_HANDLE s;
      if (t.f->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &s) != CKR_OK) {
        ++failures;
        return;
      }
      for (int round = 0; round < 10; ++round) {
        CK_BYTE sig[256];
        // C_Sign takes the buffer's capacity in len and returns the signature's length there, so
        // it is set anew each round.
        CK_ULONG len = sizeof sig;
        // C_Sign ends the signing operation, hence a new C_SignInit every round. The length is
        // compared before the bytes, so memcmp only sees a complete signature.
        if (t.f->C_SignInit(s, &m, privKey) != CKR_OK || t.f->C_Sign(s, data, sizeof data, sig, &len) != CKR_OK ||
            len != n || std::memcmp(sig, first, n) != 0)
          ++failures;
      }
      t.f->C_CloseSession(s);
    });
  std::thread changer([&] {
    CK_SESSION_HANDLE s;
    if (t.f->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s) != CKR_OK) return;
    for (int i = 0; !done.load(); ++i) {
      const std::string label = "key " + std::to_string(i);
      CK_ATTRIBUTE a{CKA_LABEL, const_cast<char*>(label.data()), label.size()};
      if (t.f->C_SetAttributeValue(s, privKey, &a, 1) != CKR_OK) ++failures;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    t.f->C_CloseSession(s);
  });
  for (auto& th : ts) th.join();
  // The order matters: the changer runs until the last signer has finished, and it must be joined
  // before failures is read because it counts there too.
  done = true;
  changer.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(TokenThreads, SessionsOfTheirOwn) {
  Token t;
  t.prepare(0);
  std::vector<std::thread> ts;
  std::atomic<int> failures{0};
  for (int n = 0; n < kThreads; ++n)
    ts.emplace_back([&, n] {
      for (int round = 0; round < 5; ++round) {
        CK_SESSION_HANDLE s;
        if (t.f->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s) != CKR_OK) {
          ++failures;
          return;
        }
        Tpl k;
        // Sixteen bytes all equal to n make an AES-128 key that differs per thread. n is captured
        // by value, since the loop variable moves on while the thread runs.
        k.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES).bytes(CKA_VALUE, Bytes(16, static_cast<unsigned char>(n)))
            .boolean(CKA_ENCRYPT, true).boolean(CKA_SIGN, true);
        CK_OBJECT_HANDLE key;
        if (t.f->C_CreateObject(s, k.data(), k.size(), &key) != CKR_OK) ++failures;
        CK_MECHANISM ecb{CKM_AES_ECB, nullptr, 0}, sha{CKM_SHA256, nullptr, 0}, mac{CKM_AES_MAC, nullptr, 0};
        // ECB adds no padding, so the input must be a multiple of 16 bytes; 64 is four blocks.
        CK_BYTE in[64] = {}, out[64], d[32];
        CK_ULONG n1 = sizeof out, n2 = sizeof d, n3 = sizeof d;
        if (t.f->C_EncryptInit(s, &ecb, key) != CKR_OK || t.f->C_Encrypt(s, in, 64, out, &n1) != CKR_OK) ++failures;
        if (t.f->C_DigestInit(s, &sha) != CKR_OK || t.f->C_Digest(s, in, 64, d, &n2) != CKR_OK) ++failures;
        if (t.f->C_SignInit(s, &mac, key) != CKR_OK || t.f->C_Sign(s, in, 64, d, &n3) != CKR_OK) ++failures;
        CK_OBJECT_HANDLE found[8];
        CK_ULONG count = 0;
        // An empty template matches every object the session can see, including session keys of
        // the other threads, so the count varies and only the return codes are checked.
        if (t.f->C_FindObjectsInit(s, nullptr, 0) != CKR_OK || t.f->C_FindObjects(s, found, 8, &count) != CKR_OK ||
            t.f->C_FindObjectsFinal(s) != CKR_OK)
          ++failures;
        // Closing the session also discards the key created in it, so each round starts with a new
        // session and a new key.
        if (t.f->C_CloseSession(s) != CKR_OK) ++failures;
      }
    });
  for (auto& th : ts) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// One thread destroys an object the others keep using: each call sees it whole or not at all.
TEST(TokenThreads, ObjectDestroyedWhileInUse) {
  Token t;
  const CK_SESSION_HANDLE owner = t.open(0);
  for (int round = 0; round < 20; ++round) {
    Tpl d;
    d.ulong(CKA_CLASS, CKO_DATA).text(CKA_LABEL, "shared").bytes(CKA_VALUE, Bytes(256, 7));
    CK_OBJECT_HANDLE h;
    ASSERT_EQ(t.create(owner, d, &h), CKR_OK);
    // A starting gate: the readers open their sessions first and then spin here, so that their
    // reads begin close to the destruction.
    std::atomic<bool> go{false};
    std::vector<std::thread> readers;
    for (int n = 0; n < 4; ++n)
      readers.emplace_back([&] {
        CK_SESSION_HANDLE s;
        ASSERT_EQ(t.f->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &s), CKR_OK);
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
          CK_BYTE v[256];
          CK_ATTRIBUTE a{CKA_VALUE, v, sizeof v};
          const CK_RV rv = t.f->C_GetAttributeValue(s, h, &a, 1);
          EXPECT_TRUE(rv == CKR_OK || rv == CKR_OBJECT_HANDLE_INVALID) << rv;
          if (rv == CKR_OK) {
            // A successful read must report the full 256 bytes stored above; a shorter length
            // would mean a half-destroyed object was seen.
            EXPECT_EQ(a.ulValueLen, 256u);
          }
        }
        t.f->C_CloseSession(s);
      });
    go = true;
    EXPECT_EQ(t.f->C_DestroyObject(owner, h), CKR_OK);
    // The readers hold references to go and h, which are locals of this round, so they must end
    // before the round does.
    for (auto& r : readers) r.join();
  }
}

// Logins and logouts of one thread beside the operations of others on the same slot.
TEST(TokenThreads, LoginsBesideOperations) {
  Token t;
  t.prepare(0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int n = 0; n < 4; ++n)
    workers.emplace_back([&] {
      CK_SESSION_HANDLE s;
      ASSERT_EQ(t.f->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &s), CKR_OK);
      while (!stop.load()) {
        CK_MECHANISM sha{CKM_SHA256, nullptr, 0};
        CK_BYTE in[16] = {}, d[32];
        CK_ULONG n2 = sizeof d;
        EXPECT_EQ(t.f->C_DigestInit(s, &sha), CKR_OK);
        EXPECT_EQ(t.f->C_Digest(s, in, 16, d, &n2), CKR_OK);
        CK_TOKEN_INFO ti;
        EXPECT_EQ(t.f->C_GetTokenInfo(0, &ti), CKR_OK);
        CK_OBJECT_HANDLE found[4];
        CK_ULONG count = 0;
        t.f->C_FindObjectsInit(s, nullptr, 0);
        t.f->C_FindObjects(s, found, 4, &count);
        t.f->C_FindObjectsFinal(s);
      }
    });
  const CK_SESSION_HANDLE s = t.open(0);
  for (int i = 0; i < 6; ++i) {
    // Login state belongs to the application's sessions on the token as a whole, so the workers'
    // open sessions change state with each login and logout here.
    ASSERT_EQ(t.login(s, CKU_USER, p11test::kUserPin), CKR_OK);
    Tpl d;
    // A token object outlives logout. Equal labels do not replace one another, so six rounds leave
    // six objects for the final search.
    d.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, true).text(CKA_LABEL, "round");
    CK_OBJECT_HANDLE h;
    ASSERT_EQ(t.create(s, d, &h), CKR_OK);
    // Must succeed before the next round, because logging in again while still logged in is
    // refused.
    ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  }
  stop = true;
  for (auto& w : workers) w.join();
  ASSERT_EQ(t.login(s, CKU_USER, p11test::kUserPin), CKR_OK);
  Tpl q;
  q.text(CKA_LABEL, "round");
  EXPECT_EQ(t.find(s, q).size(), 6u);
}

// One crypto API context used by many threads at once.
TEST(TokenThreads, CryptoApiContextShared) {
  crxlayout::Layout lay;
  // Each entry point is looked up by name, and decltype takes its pointer type from the header's
  // declaration.
  auto init = lay.sym<decltype(&CRX_Init)>("CRX_Init");
  auto attach = lay.sym<decltype(&CRX_Attach)>("CRX_Attach");
  auto cleanup = lay.sym<decltype(&CRX_Cleanup)>("CRX_Cleanup");
  auto byName = lay.sym<decltype(&CRX_EVP_get_digestbyname)>("CRX_EVP_get_digestbyname");
  auto mdNew = lay.sym<decltype(&CRX_EVP_MD_CTX_new)>("CRX_EVP_MD_CTX_new");
  auto mdFree = lay.sym<decltype(&CRX_EVP_MD_CTX_free)>("CRX_EVP_MD_CTX_free");
  auto dInit = lay.sym<decltype(&CRX_EVP_DigestInit)>("CRX_EVP_DigestInit");
  auto dUpdate = lay.sym<decltype(&CRX_EVP_DigestUpdate)>("CRX_EVP_DigestUpdate");
  auto dFinal = lay.sym<decltype(&CRX_EVP_DigestFinal)>("CRX_EVP_DigestFinal");
  CRX_STATUS_t st;
  crxContext ctx = init(&st, nullptr);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(attach(ctx, &st), 0);
  std::vector<std::thread> ts;
  std::atomic<int> failures{0};
  for (int n = 0; n < kThreads; ++n)
    ts.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const EVP_MD* md = byName(ctx, i % 2 ? "SHA256" : "SHA1");
        // Only ctx is shared between the threads; each iteration has a digest context of its own.
        EVP_MD_CTX* c = mdNew(ctx);
        // Large enough for either digest: 32 bytes for SHA-256, 20 for SHA-1.
        unsigned char out[32];
        unsigned int len = 0;
        // The null checks come first, so short-circuiting keeps the digest calls from running
        // without an algorithm or a context.
        if (md == nullptr || c == nullptr || dInit(ctx, c, md) != 1 || dUpdate(ctx, c, "abc", 3) != 1 ||
            dFinal(ctx, c, out, &len) != 1)
          ++failures;
        mdFree(ctx, c);
      }
    });
  for (auto& th : ts) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Comes after the joins, since every worker uses ctx until its last iteration.
  cleanup(ctx, &st);
}

}  // namespace
