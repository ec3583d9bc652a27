// The connection lock against a close from another thread, and the application's
// session cache behind callback 801.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <thread>

#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslsessionder.h"
#include "kit/ssl/sslsidcache.h"
#include "ssl_api_fixture.h"

namespace {

// Two tests set a connection close against a thread that has given up the connection's lock for
// I/O, and a third drives the environment's session cache through callbacks that keep DER records
// in a map. Each test starts from initialised, which sets the attributes between open and init and
// returns a handle the caller must close. A failed step there is only recorded, so the handle
// comes back all the same. IoInFlight plays the thread in I/O, and its release flag decides when
// that thread asks for the lock again. The callbacks share g_appCache, which the cache test clears
// first.
ntx_handle initialised(const SslKdbFixture& f, int closeLockTimeout, const ntx_sid_cache_callbacks* cache = nullptr) {
  ntx_handle env = nullptr;
  EXPECT_EQ(ntx_environment_open(&env), 0);
  EXPECT_EQ(ntx_attribute_set_numeric_value(env, NTX_CLOSELOCK_TIMEOUT, closeLockTimeout), 0);
  if (cache) {
    EXPECT_EQ(ntx_attribute_set_callback(env, NTX_SID_CACHE_CALLBACK, const_cast<ntx_sid_cache_callbacks*>(cache)), 0);
  }
  EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_FILE, f.kdb.c_str(), 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_PW, f.password.c_str(), 0), 0);
  EXPECT_EQ(ntx_environment_init(env), 0);
  return env;
}

// A thread in socket I/O on the connection until told to come back.
struct IoInFlight {
  NTXSSLSOCMutex* m;
  std::atomic<bool> inside{false}, release{false}, back{false};
  // Declared last because members are initialised in declaration order and the thread starts at
  // once, using m and the flags.
  std::thread t;
  explicit IoInFlight(NTXSSLSOCMutex* mutex) : m(mutex), t([this] {
    m->lock();
    m->releaseForIO();
    // Set only after releaseForIO, so when the constructor returns the lock is already in its I/O
    // state.
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Set before the lock is asked for again, so a close that waited for the lock finds it true.
    back = true;
    m->reacquireAfterIO();
    m->unlock();
  }) {
    while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Sets release before the join, which would otherwise never end in a test that has not released
  // the thread itself.
  ~IoInFlight() {
    release = true;
    t.join();
  }
};

TEST(SslConnectionLock, CloseThatMayNotWaitFailsAndLeavesTheConnection) {
  SslKdbFixture f;
  ntx_handle env = initialised(f, -1);
  ntx_handle conn = nullptr;
  ASSERT_EQ(ntx_secure_soc_open(env, &conn), 0);
  {
    IoInFlight io(static_cast<SSLConnectionHandle*>(conn)->mutex);
    EXPECT_EQ(ntx_secure_soc_close(&conn), 302);
    EXPECT_TRUE(isConnectionHandle(conn));
  }
  // The block's end has joined the I/O thread, so the same handle can now be closed.
  EXPECT_EQ(ntx_secure_soc_close(&conn), 0);
  ntx_environment_close(&env);
}

TEST(SslConnectionLock, CloseWithoutLimitWaitsForTheIo) {
  SslKdbFixture f;
  ntx_handle env = initialised(f, 0);
  ntx_handle conn = nullptr;
  ASSERT_EQ(ntx_secure_soc_open(env, &conn), 0);
  IoInFlight io(static_cast<SSLConnectionHandle*>(conn)->mutex);
  // This thread blocks in the close, so another one has to end the I/O. The delay lets the close
  // start first: one that did not wait would return with back still false.
  std::thread releaser([&io] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    io.release = true;
  });
  EXPECT_EQ(ntx_secure_soc_close(&conn), 0);
  EXPECT_TRUE(io.back.load());  // the close went on only after the I/O came back
  releaser.join();
  io.m = nullptr;
  ntx_environment_close(&env);
}

// The application's cache: DER records by key.
std::map<std::string, std::string> g_appCache;
// Returns 1 for a miss and 0 for a hit. The caller gets its own malloc copy, which appFree
// releases.
int appGet(const unsigned char* id, int n, unsigned char** der, int* length) {
  auto it = g_appCache.find(std::string(reinterpret_cast<const char*>(id), n));
  if (it == g_appCache.end()) return 1;
  *der = static_cast<unsigned char*>(std::malloc(it->second.size()));
  std::memcpy(*der, it->second.data(), it->second.size());
  *length = static_cast<int>(it->second.size());
  return 0;
}
// Only the DER arrives, so the record is decoded to find its session id, the map key. An
// undecodable record returns 1 and stores nothing; a known id is overwritten.
int appPut(const unsigned char* der, int n) {
  std::unique_ptr<NtxSSLSession> s(ssl_decodeSessionRecord(der, n));
  if (!s) return 1;
  const NTXBuffer& id = s->data()->sessionId;
  g_appCache[std::string(reinterpret_cast<const char*>(id.getValue()), id.getLength())] =
      std::string(reinterpret_cast<const char*>(der), n);
  return 0;
}
// Deleting an id that is not in the map also returns 0.
int appDelete(const unsigned char* id, int n) {
  g_appCache.erase(std::string(reinterpret_cast<const char*>(id), n));
  return 0;
}
void appFree(unsigned char* der) { std::free(der); }

TEST(SslSessionCallbacks, RecordsGoToTheApplicationAndBadOnesAreDropped) {
  SslKdbFixture f;
  g_appCache.clear();
  const ntx_sid_cache_callbacks cb = {&appGet, &appPut, &appDelete, &appFree};
  ntx_handle env = initialised(f, 0, &cb);
  NTXSIDCacheManager* cache = static_cast<SSLEnvironmentHandle*>(env)->context->sessionCache();
  ASSERT_NE(dynamic_cast<SSLCallbackSidCache*>(cache), nullptr);
  const unsigned char peer[16] = {7};
  const unsigned char secret[48] = {9, 9, 9};
  NtxSSLSession s(true, NTXBuffer(peer, 16));
  s.data()->versionMajor = 3;
  s.data()->versionMinor = 3;
  s.data()->masterSecret = NTXBuffer(secret, 48);
  // The length is given because the bytes begin with zeros, where a C string would end.
  s.data()->cipherSpec = NTXBuffer("\0\0\x35", 3);
  // The id must exist before Insert, since appPut files the record under it.
  s.generateSessionID();
  cache->Insert(s);
  ASSERT_EQ(g_appCache.size(), 1u);
  NtxSSLSession asked(true, NTXBuffer(peer, 16));
  asked.data()->versionMajor = 3;
  asked.data()->sessionId = s.data()->sessionId;
  asked.computeHash();
  EXPECT_TRUE(cache->Find(asked));
  // asked never had a secret set, so this one came from the stored record.
  EXPECT_EQ(kitBytesOf(asked.data()->masterSecret), kitBytesOf(s.data()->masterSecret));
  EXPECT_FALSE(asked.data()->newSession);
  // Another family is not this record.
  NtxSSLSession v2(true, NTXBuffer(peer, 16));
  v2.data()->versionMajor = 2;
  v2.data()->sessionId = s.data()->sessionId;
  v2.computeHash();
  EXPECT_FALSE(cache->Find(v2));
  // A record the application spoilt is not used.
  std::string& der = g_appCache.begin()->second;
  // der refers to the string inside the map, so each edit changes what appGet hands out next.
  der.push_back('\0');
  EXPECT_FALSE(cache->Find(asked));
  der.pop_back();
  const std::string whole = der;
  der.resize(der.size() - 3);
  EXPECT_FALSE(cache->Find(asked));
  // An expired record counts as not cached.
  der = whole;
  ssl_setSessionClock(+[]() -> int64_t { return int64_t(1) << 40; });
  EXPECT_FALSE(cache->Find(asked));
  ssl_setSessionClock(nullptr);
  // Success here also shows that the failed lookups left the record in the map.
  EXPECT_TRUE(cache->Find(asked));
  cache->Delete(s);
  EXPECT_TRUE(g_appCache.empty());
  ntx_environment_close(&env);
}

}  // namespace
