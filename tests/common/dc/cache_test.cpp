/*
 * Checks the client's sub-file cache: a table of entries keyed by path, a base and a meta file for
 * an entry, and a database file that saves the table. A file goes in by two calls,
 * ccShouldDeltaEncode, which decides and yields a slot and a hash, then ccAddFile, which takes
 * both. The object is shared within the process and counted by reference, and its last release
 * saves the table, so tests that change options or reload must release it first. Settings come
 * from FakeOptions or, in the last test, from a real option store. Several tests swap process-wide
 * hooks and put them back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/dc/dcobject.h"
#include "common/opt/optstore.h"
#include "common/ut/testflag.h"
#include "dctest_util.h"
#include "tests/common/cu/standin_util.h"
#include "tests/common/trace_capture.h"

using namespace dctest;

namespace {

using Bytes = std::string;

// The result code is dropped, so a refused field reads as 0. The getter writes through the address
// at the field's own width; a 16-bit field such as the version is therefore read separately.
uint32_t field32(dcObject* o, uint8_t code) {
  uint32_t v = 0;
  o->ccGetCacheField(o, code, &v);
  return v;
}
uint64_t field64(dcObject* o, uint8_t code) {
  uint64_t v = 0;
  o->ccGetCacheUint64(o, code, &v);
  return v;
}

// Keys of the table come from the path: finds paths with the same first slot.
std::vector<std::string> collidingPaths(dcObject* o, size_t want, const std::string& prefix) {
  // Works on an empty table, where ccFindKey offers an uncached path its first slot. With 10,240
  // slots, 20,481 paths already guarantee three in one slot, so 200,000 tries are ample for that.
  // Without a full group the result is empty, and the caller has to check its size.
  std::map<int32_t, std::vector<std::string>> bySlot;
  for (int i = 0; i < 200000; ++i) {
    char num[16];
    std::snprintf(num, sizeof num, "%06d", i);  // one length: equal first slots give equal second slots
    const std::string p = prefix + num;
    int32_t k = -1;
    if (o->ccFindKey(o, p.c_str(), &k) != DC_RC_NOT_CACHED) continue;
    auto& v = bySlot[k];
    v.push_back(p);
    if (v.size() == want) return v;
  }
  return {};
}

class Cache : public SubfileTest {
 protected:
  // The release saves into the test folder, so it comes before the base class's TearDown. A test
  // that releases obj itself must set it to nullptr, or it would be released twice.
  void TearDown() override {
    if (obj) destroy_dcObject(obj);
    SubfileTest::TearDown();
  }
  // Caches the file at path under pathName the way the backup engine does.
  int cacheFile(const std::string& path, uint32_t fsID = 7, int32_t* keyOut = nullptr) {
    int32_t key = -1;
    int rc = 0;
    uint32_t hash[8];
    const uint64_t size = static_cast<uint64_t>(fileSize(path));
    // Answer 2 means send whole and cache, the one case in which a new entry follows. Others come
    // back as -1000 - rc, so 906 becomes -1906 and is not mistaken for a code of ccAddFile.
    const uint8_t r = obj->ccShouldDeltaEncode(obj, path.c_str(), 0, &key, &rc, hash, nullptr, 0, size, 0);
    if (r != 2) return -1000 - rc;
    rc = obj->ccAddFile(obj, path.c_str(), path.c_str(), "", 1, size, 0x41, fsID, key, hash);
    if (keyOut) *keyOut = key;
    return rc;
  }
  // Writes size random bytes from seed to a new file of the test folder; its path.
  std::string randomFile(const std::string& name, size_t size, uint32_t seed) {
    const std::string f = dir.file(name);
    testWriteFile(f, randomBytes(size, seed));
    return f;
  }
  dcObject* obj = nullptr;
};

}  // namespace

TEST_F(Cache, ObjectFromOptionsAndSharing) {
  int rc = -1;
  obj = newObject(&rc);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(field32(obj, CC_FIELD_NUMENTRIES), 10240u);  // 10,485,760 / 1,024
  EXPECT_EQ(field64(obj, CC_FIELD_CACHESIZE), 10485760u);
  EXPECT_EQ(field32(obj, CC_FIELD_EPOCH), 1u);
  EXPECT_EQ(field32(obj, CC_FIELD_HEADERSIZE), 48u);
  EXPECT_EQ(field32(obj, CC_FIELD_WINDOW), 16u);
  EXPECT_EQ(field32(obj, CC_FIELD_HASHLISTSIZE), 0x100000u);
  uint16_t version = 0;
  obj->ccGetCacheField(obj, CC_FIELD_VERSION, &version);
  EXPECT_EQ(version, 0x372);
  uint32_t dummy = 0;
  // 99 is no field; the getter refuses it with 109.
  EXPECT_EQ(obj->ccGetCacheField(obj, 99, &dummy), 109);
  struct stat st;
  ASSERT_EQ(stat(FakeOptions::values().cachePath, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((std::string(FakeOptions::values().cachePath) + "/.client_cache_db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second object is the same one, whatever its flags.
  dcObject* again = new_dcObject(nullptr, 0, &rc);
  EXPECT_EQ(again, obj);
  // Two creations gave two references, so the first release leaves the object alive and the second
  // ends it. obj is cleared to keep TearDown from releasing it once more.
  destroy_dcObject(again);
  destroy_dcObject(obj);
  obj = nullptr;
  destroy_dcObject(again);  // no reference left: nothing happens
}

// va_start is defined only for a last named parameter that the default argument
// promotions leave as it is.
template <typename C>
constexpr bool keepsItsTypeWhenPassed(int (*)(dcObject*, C, ...)) {
  // Unary plus applies the integer promotions: a uint8_t becomes int, which gives false, while an
  // unsigned int keeps its type and gives true.
  return std::is_same_v<C, decltype(+std::declval<C>())>;
}
// The cast null pointer is there for type deduction alone: C becomes the type of the setter's code
// parameter, and nothing is called.
static_assert(keepsItsTypeWhenPassed(static_cast<decltype(dcObject::ccSetCacheField)>(nullptr)),
              "the setter's code must not be a type that is promoted when passed");

TEST_F(Cache, EverySettableFieldTakesItsValueAtItsWidth) {
  int rc = -1;
  obj = newObject(&rc);
  ASSERT_NE(obj, nullptr);
  // The originals are kept because the release at the end works with these fields; the invented
  // values must not reach it.
  const uint64_t used = field64(obj, CC_FIELD_BYTESUSED), size = field64(obj, CC_FIELD_CACHESIZE);
  const uint32_t epoch = field32(obj, CC_FIELD_EPOCH), records = field32(obj, CC_FIELD_NUMRECORDS);
  const uint32_t bottom = field32(obj, CC_FIELD_LRUBOTTOM), top = field32(obj, CC_FIELD_LRUTOP);
  const int handle = static_cast<int>(field64(obj, CC_FIELD_DBHANDLE));
  // Set to its own value: the object still needs this descriptor to save its database.
  ASSERT_EQ(obj->ccSetCacheField(obj, CC_FIELD_DBHANDLE, handle), 0);
  EXPECT_EQ(static_cast<int>(field64(obj, CC_FIELD_DBHANDLE)), handle);
  // The setter takes its value as a variable argument and reads it at the field's width, so the
  // type at the call matters; a plain int here would be too narrow. The number needs more than 32
  // bits: cut to 32, it would read back as 0x23456789.
  ASSERT_EQ(obj->ccSetCacheField(obj, CC_FIELD_BYTESUSED, uint64_t{0x123456789ull}), 0);
  EXPECT_EQ(field64(obj, CC_FIELD_BYTESUSED), 0x123456789ull);
  ASSERT_EQ(obj->ccSetCacheField(obj, CC_FIELD_CACHESIZE, uint64_t{0x200000000ull}), 0);
  EXPECT_EQ(field64(obj, CC_FIELD_CACHESIZE), 0x200000000ull);
  ASSERT_EQ(obj->ccSetCacheField(obj, CC_FIELD_EPOCH, uint32_t{0xfffffffeu}), 0);
  EXPECT_EQ(field32(obj, CC_FIELD_EPOCH), 0xfffffffeu);
  ASSERT_EQ(obj->ccSetCacheField(obj, CC_FIELD_NUMRECORDS, uint32_t{77}), 0);
  EXPECT_EQ(field32(obj, CC_FIELD_NUMRECORDS), 77u);
  ASSERT_EQ(obj->ccSetCacheField(obj, CC_FIELD_LRUBOTTOM, int32_t{-1}), 0);
  EXPECT_EQ(static_cast<int32_t>(field32(obj, CC_FIELD_LRUBOTTOM)), -1);
  ASSERT_EQ(obj->ccSetCacheField(obj, CC_FIELD_LRUTOP, int32_t{5}), 0);
  EXPECT_EQ(static_cast<int32_t>(field32(obj, CC_FIELD_LRUTOP)), 5);
  ccHashEntry** table = nullptr;
  // The table pointer is read and stored back unchanged, since the entries of the live object hang
  // on it.
  ASSERT_EQ(obj->ccGetCacheField(obj, CC_FIELD_TABLE, &table), 0);
  ASSERT_EQ(obj->ccSetCacheField(obj, CC_FIELD_TABLE, table), 0);
  ccHashEntry** again = nullptr;
  obj->ccGetCacheField(obj, CC_FIELD_TABLE, &again);
  EXPECT_EQ(again, table);
  // Fields without a setter, and codes that are no field.
  for (unsigned code : {3u, 6u, 9u, 15u, 16u, 17u, 22u, 99u, 0x10Au}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(obj->ccSetCacheField(obj, code, uint32_t{1}), 109);
  }
  // Cut to eight bits, 0x10A would be 0x0A. The unchanged epoch shows that the setter compares the
  // whole code.
  EXPECT_EQ(field32(obj, CC_FIELD_EPOCH), 0xfffffffeu) << "code 0x10A is not the epoch";
  EXPECT_EQ(field32(obj, CC_FIELD_NUMENTRIES), 10240u);
  // The object goes back as it was for its release.
  EXPECT_EQ(obj->ccSetCacheField(obj, CC_FIELD_BYTESUSED, used), 0);
  EXPECT_EQ(obj->ccSetCacheField(obj, CC_FIELD_CACHESIZE, size), 0);
  EXPECT_EQ(obj->ccSetCacheField(obj, CC_FIELD_EPOCH, epoch), 0);
  EXPECT_EQ(obj->ccSetCacheField(obj, CC_FIELD_NUMRECORDS, records), 0);
  EXPECT_EQ(obj->ccSetCacheField(obj, CC_FIELD_LRUBOTTOM, static_cast<int32_t>(bottom)), 0);
  EXPECT_EQ(obj->ccSetCacheField(obj, CC_FIELD_LRUTOP, static_cast<int32_t>(top)), 0);
}

TEST_F(Cache, CreationRefusals) {
  int rc = 0;
  // The platform switch is process-wide, so it is turned back on before the next refusal is tried;
  // otherwise that one would fail for the wrong reason.
  psSetDeltaPlatform(0);
  EXPECT_EQ(new_dcObject(nullptr, 2, &rc), nullptr);
  EXPECT_EQ(rc, DC_RC_NOT_PLATFORM);
  psSetDeltaPlatform(1);
  FakeOptions::values().subfileBackup = 0;
  EXPECT_EQ(new_dcObject(nullptr, 2, &rc), nullptr);
  EXPECT_EQ(rc, DC_RC_OFF);
  FakeOptions::values().subfileBackup = 1;
  {
    // Without an option store there are no values.
    dcSetOptionSource(nullptr);
    // With the source removed, creation turns to optionsP. Both have to be empty to get 131, and
    // both are restored before the path checks.
    clientOptions* const saved = optionsP;
    optionsP = nullptr;
    EXPECT_EQ(new_dcObject(nullptr, 2, &rc), nullptr);
    EXPECT_EQ(rc, 131);
    optionsP = saved;
    dcSetOptionSource(FakeOptions::source);
  }
  // The cache path must be the user's directory, never a link to one.
  ASSERT_EQ(symlink(dir.path().c_str(), dir.file("link").c_str()), 0);
  // The link leads to an existing directory of the user, so being a link is what has to cause the
  // refusal.
  std::snprintf(FakeOptions::values().cachePath, DC_NAME_BUF, "%s", dir.file("link").c_str());
  EXPECT_EQ(new_dcObject(nullptr, 9, &rc), nullptr);
  EXPECT_NE(rc, 0);
  // One path component of 1,270 characters is far more than the 255 that common file systems take.
  // The test asks just for some non-zero code.
  std::snprintf(FakeOptions::values().cachePath, DC_NAME_BUF, "%s/%s", dir.path().c_str(),
                std::string(1270, 'p').c_str());
  EXPECT_EQ(new_dcObject(nullptr, 9, &rc), nullptr);
  EXPECT_NE(rc, 0);
}

TEST_F(Cache, KeysTakeTheFirstOrSecondSlot) {
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  // Has to run before anything is cached, while the slots found are still first slots.
  const std::vector<std::string> paths = collidingPaths(obj, 3, "/data/f");
  ASSERT_EQ(paths.size(), 3u);
  int32_t k1 = -1, k2 = -1, k3 = -1;
  // ccFindKey merely proposes a slot. ccAllocateHashEntry and ccNewEntry must follow before other
  // lookups see it as taken and before this path is found.
  ASSERT_EQ(obj->ccFindKey(obj, paths[0].c_str(), &k1), DC_RC_NOT_CACHED);
  ASSERT_EQ(obj->ccAllocateHashEntry(obj, k1), 0);
  ASSERT_EQ(obj->ccNewEntry(obj, paths[0].c_str(), 2000, 1, k1), 0);
  EXPECT_EQ(obj->ccFindKey(obj, paths[0].c_str(), &k2), DC_RC_FOUND);
  EXPECT_EQ(k2, k1);
  // Its first slot is taken by another file: the second slot.
  ASSERT_EQ(obj->ccFindKey(obj, paths[1].c_str(), &k2), DC_RC_NOT_CACHED);
  EXPECT_NE(k2, k1);
  ASSERT_EQ(obj->ccAllocateHashEntry(obj, k2), 0);
  ASSERT_EQ(obj->ccNewEntry(obj, paths[1].c_str(), 2000, 1, k2), 0);
  int32_t again = -1;
  EXPECT_EQ(obj->ccFindKey(obj, paths[1].c_str(), &again), DC_RC_FOUND);
  EXPECT_EQ(again, k2);
  // Both slots of a third file taken by others: it cannot be cached.
  EXPECT_EQ(obj->ccFindKey(obj, paths[2].c_str(), &k3), DC_RC_NO_SLOT);
  // A hole in the first slot with the second taken: the first slot.
  EXPECT_EQ(obj->ccRemoveEntry(obj, k1), 0);
  int32_t k = -1;
  EXPECT_EQ(obj->ccFindKey(obj, paths[0].c_str(), &k), DC_RC_NOT_CACHED);
  EXPECT_EQ(k, k1);
  // k2 still holds the second file, and a slot can be allocated only when it is empty.
  EXPECT_EQ(obj->ccAllocateHashEntry(obj, k2), 109);  // not empty
  char name[DC_NAME_BUF];
  // Slot numbers become eight upper-case hex digits, the stem of the cache's file names.
  EXPECT_EQ(obj->ccKey2String(obj, 0x1A2B, name), 0);
  EXPECT_STREQ(name, "00001A2B");
  // Kind 1 names the base file and 2, used further down, the meta file; 3 is refused with 109.
  EXPECT_EQ(obj->ccGetLocalName(obj, 0x1A2B, 1, name), 0);
  EXPECT_EQ(std::string(name), std::string(FakeOptions::values().cachePath) + "/00001A2B.base");
  EXPECT_EQ(obj->ccGetLocalName(obj, 5, 3, name), 109);
  int32_t slot = -1;
  // The reverse way reads the stem as hex, so "00000010" is slot 16. The directory and the
  // extension do not matter, but a name without a dot is refused.
  EXPECT_EQ(obj->ccPathName2Index(obj, "/x/y/00000010.meta", &slot), 0);
  EXPECT_EQ(slot, 16);
  EXPECT_EQ(obj->ccPathName2Index(obj, "/x/FFFFFFFF.base", &slot), DC_RC_NOT_SLOT_NAME);
  EXPECT_EQ(obj->ccPathName2Index(obj, "/x/nodot", &slot), 109);
  EXPECT_EQ(obj->ccGetDeltaFileName(obj, name), 0);
  EXPECT_EQ(std::string(name), std::string(FakeOptions::values().cachePath) + "/.d00000000");
  EXPECT_EQ(obj->ccGetDeltaFileName(obj, name), 0);
  EXPECT_EQ(std::string(name), std::string(FakeOptions::values().cachePath) + "/.d00000001");
  // Temporary names have their own counter: this one starts at 0 although two delta names were
  // already given out.
  EXPECT_EQ(obj->ccGetTempEfsFileName(obj, name), 0);
  EXPECT_EQ(std::string(name), std::string(FakeOptions::values().cachePath) + "/tempefs.00000000");
}

TEST_F(Cache, SpaceAccountingAndReclaimSkipsEntriesInUse) {
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  ccDbHeader* h = nullptr;
  obj->ccGetCacheField(obj, CC_FIELD_HEADER, &h);
  // h points at the live header, so these writes set the state that the next calls see.
  h->cacheSize = 10000000;
  h->bytesUsed = 9800000;
  // 9,800,000 in use plus 200,000 wanted is 10,000,000, which is 100,000 over the limit. With
  // 1,000 wanted the sum is 9,801,000, and nothing has to go.
  EXPECT_EQ(obj->ccLruSpaceNeeded(obj, 200000), 100000u);  // limit 9,900,000
  EXPECT_EQ(obj->ccLruSpaceNeeded(obj, 1000), 0u);
  // Back to zero before real files are added, or the invented usage would count against them.
  h->bytesUsed = 0;
  // Three cached files; the oldest is in use, so reclaiming takes the second oldest.
  std::vector<int32_t> keys;
  for (int i = 0; i < 3; ++i) {
    const std::string f = randomFile("f" + std::to_string(i), 5000, 20 + i);
    int32_t k = -1;
    ASSERT_EQ(cacheFile(f, 7, &k), 0) << i;
    keys.push_back(k);
  }
  EXPECT_GE(field64(obj, CC_FIELD_BYTESUSED), 15000u);
  // A newly added entry is in use and protected from eviction; mark 4 ends that. keys[0] is left
  // unmarked on purpose.
  EXPECT_EQ(obj->ccMarkEntry(obj, keys[1], 4), 0);
  EXPECT_EQ(obj->ccMarkEntry(obj, keys[2], 4), 0);
  EXPECT_EQ(static_cast<int32_t>(field32(obj, CC_FIELD_LRUBOTTOM)), keys[0]);
  // One byte is asked for, but whole entries go. The search starts at the bottom of the stack,
  // passes keys[0] because it is in use, and takes keys[1] together with its base file.
  EXPECT_EQ(obj->ccReclaim(obj, 1), 0);
  EXPECT_NE(obj->ccGetHashEntry(obj, keys[0]), nullptr);  // in use: kept
  EXPECT_EQ(obj->ccGetHashEntry(obj, keys[1]), nullptr);
  char base[DC_NAME_BUF];
  obj->ccGetLocalName(obj, keys[1], 1, base);
  EXPECT_EQ(fileSize(base), -1);
  // This call takes keys[2], which leaves nothing for the third one.
  EXPECT_EQ(obj->ccReclaim(obj, 1), 0);
  EXPECT_EQ(obj->ccReclaim(obj, 1), DC_RC_NO_VICTIM);  // only the entry in use is left
  EXPECT_TRUE(obj->ccLruStackIsValid(obj));
  // 9 is no known mark.
  EXPECT_EQ(obj->ccMarkEntry(obj, keys[0], 9), 109);
}

TEST_F(Cache, DecisionRows) {
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  const std::string f = randomFile("doc", 20000, 30);
  int32_t key = -1;
  int rc = 0;
  uint32_t hash[8];
  // The size is an argument of its own: f has 20,000 bytes throughout, and the limits are tried by
  // passing other numbers, so no 4 GiB file is needed.
  struct Row {
    const char* name;
    int grouped, encrypted, notAllowed;
    uint64_t size;
    int rc;
  };
  const Row refusals[] = {{"group", 1, 0, 0, 20000, 906},   {"not allowed", 0, 0, 1, 20000, 906},
                          {"encrypted", 0, 1, 0, 20000, 906}, {"too small", 0, 0, 0, 1023, DC_RC_TOO_SMALL},
                          {"too big", 0, 0, 0, 0x100000000ull, DC_RC_TOO_BIG}};
  for (const Row& r : refusals) {
    // Answer 0 keeps the file out of sub-file backup altogether, unlike 2, which sends it whole
    // and caches it.
    EXPECT_EQ(obj->ccShouldDeltaEncode(obj, f.c_str(), r.grouped, &key, &rc, hash, nullptr, r.encrypted, r.size,
                                       r.notAllowed),
              0)
        << r.name;
    EXPECT_EQ(rc, r.rc) << r.name;
  }
  // An answer of 2 from the check excludes the file. The hook is process-wide, so a check that
  // answers 0 replaces it for the remaining steps.
  dcSetInclExclCheck([](const char*, void*) { return 2; });
  EXPECT_EQ(obj->ccShouldDeltaEncode(obj, f.c_str(), 0, &key, &rc, hash, nullptr, 0, 20000, 0), 0);
  EXPECT_EQ(rc, DC_RC_EXCLUDED);
  dcSetInclExclCheck([](const char*, void*) { return 0; });
  // Not cached: send whole and cache.  1,024 bytes is enough.
  EXPECT_EQ(obj->ccShouldDeltaEncode(obj, f.c_str(), 0, &key, &rc, hash, nullptr, 0, 1024, 0), 2);
  EXPECT_EQ(rc, DC_RC_NOT_CACHED);
  // Uses the key and hash that the decision just before filled in.
  ASSERT_EQ(obj->ccAddFile(obj, f.c_str(), f.c_str(), "", 1, 20000, 0x41, 7, key, hash), 0);
  // Dirty until the engine confirms it, and cached in this epoch.
  EXPECT_EQ(obj->ccShouldDeltaEncode(obj, f.c_str(), 0, &key, &rc, hash, nullptr, 0, 20000, 0), 2);
  EXPECT_EQ(rc, DC_RC_DIRTY);
  // Mark 1 confirms the entry and clears its dirty state, and mark 4 ends its use. With dirty
  // cleared, the next decision gets as far as the epoch test.
  obj->ccMarkEntry(obj, key, 1);
  obj->ccMarkEntry(obj, key, 4);
  EXPECT_EQ(obj->ccShouldDeltaEncode(obj, f.c_str(), 0, &key, &rc, hash, nullptr, 0, 20000, 0), 2);
  EXPECT_EQ(rc, DC_RC_SAME_EPOCH);
  // An entry made in the current epoch is not yet used as a base; after this step the same call
  // answers 1, a delta.
  obj->ccNewEpoch(obj);
  EXPECT_EQ(obj->ccShouldDeltaEncode(obj, f.c_str(), 0, &key, &rc, hash, nullptr, 0, 20000, 0), 1);
  EXPECT_EQ(rc, 0);
  ccHashEntry* e = obj->ccGetHashEntry(obj, key);
  ASSERT_NE(e, nullptr);
  // A delta decision reserves the entry: it stays in use and dirty until marked again, which is
  // why mark 1 comes before the next decisions.
  EXPECT_EQ(e->rec.inUse, 1u);
  EXPECT_EQ(e->rec.dirty, 1u);
  // A ratio of exactly 0.4 already sends the file whole.
  obj->ccMarkEntry(obj, key, 1);
  EXPECT_EQ(obj->ccUpdateCompression(obj, 40, 100, key), 0);
  EXPECT_FLOAT_EQ(e->rec.compression, 0.4f);
  EXPECT_EQ(obj->ccShouldDeltaEncode(obj, f.c_str(), 0, &key, &rc, hash, nullptr, 0, 20000, 0), 2);
  EXPECT_EQ(rc, DC_RC_POOR_RATIO);
  // The ratio goes back to 0.1, so the next refusal can come only from the size, 6,291,457 being 6
  // MiB plus one byte.
  obj->ccUpdateCompression(obj, 10, 100, key);
  // A byte-differential base that has grown past 6 MiB is sent whole.
  EXPECT_EQ(obj->ccShouldDeltaEncode(obj, f.c_str(), 0, &key, &rc, hash, nullptr, 0, 6291457, 0), 2);
  EXPECT_EQ(rc, DC_RC_POOR_RATIO);
  // The base no longer agrees with its meta file: the entry goes.
  obj->ccMarkEntry(obj, key, 1);
  char base[DC_NAME_BUF];
  obj->ccGetLocalName(obj, key, 1, base);
  // The meta file still describes the old content. The entry and its base are dropped, and the
  // answer 2 lets the file be sent whole and cached anew.
  testWriteFile(base, "changed behind the cache's back");
  EXPECT_EQ(obj->ccShouldDeltaEncode(obj, f.c_str(), 0, &key, &rc, hash, nullptr, 0, 20000, 0), 2);
  EXPECT_EQ(rc, DC_RC_META_MISMATCH);
  EXPECT_TRUE(obj->ccIsHashEntryEmpty(obj, obj->ccGetHashEntry(obj, key)));
  EXPECT_EQ(fileSize(base), -1);
}

TEST_F(Cache, AddFileMethodsAndLimits) {
  // A cache of 30 MiB: 3 MiB files use byte differencing, one byte more block.
  FakeOptions::values().cacheSize = 30u << 20;
  // The size option is read when the object is created, so it has to be set before this.
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  struct Row {
    const char* name;
    uint64_t size;
    uint16_t attributes;
    int rc;
    int type;
  };
  const Row rows[] = {{"1,023 bytes", 1023, 0x41, DC_RC_TOO_SMALL, 0},
                      {"1,024 bytes", 1024, 0x41, 0, CC_CACHED_FILE},
                      {"3 MiB", 3u << 20, 0x41, 0, CC_CACHED_FILE},
                      {"3 MiB + 1", (3u << 20) + 1, 0x41, 0, CC_BLOCKED_FILE},
                      {"no permission bit", 5000, 0x01, DC_RC_NO_PERMISSION, 0},
                      {"not a regular file", 5000, 0x42, DC_RC_NOT_REGULAR, 0}};
  int n = 0;
  for (const Row& r : rows) {
    const std::string f = dir.file("add" + std::to_string(n++));
    testWriteFile(f, randomBytes(r.size, 40 + n));
    int32_t key = -1;
    int rc = 0;
    uint32_t hash[8];
    const uint8_t d = obj->ccShouldDeltaEncode(obj, f.c_str(), 0, &key, &rc, hash, nullptr, 0, r.size, 0);
    // Too small a file gets no slot from the decision. Slot 5 is passed instead, to show that
    // ccAddFile checks the size itself.
    if (r.size < 1024) {
      EXPECT_EQ(d, 0);
      EXPECT_EQ(obj->ccAddFile(obj, f.c_str(), f.c_str(), "", 1, r.size, r.attributes, 7, 5, hash), r.rc) << r.name;
      continue;
    }
    // The two attribute rows also pass the decision, which is not given the attributes; ccAddFile
    // is the one that refuses them.
    ASSERT_EQ(d, 2) << r.name;
    EXPECT_EQ(obj->ccAddFile(obj, f.c_str(), f.c_str(), "", 1, r.size, r.attributes, 7, key, hash), r.rc) << r.name;
    if (r.rc == 0) {
      EXPECT_EQ(obj->ccGetFileType(obj, key), r.type) << r.name;
    }
  }
  // While this object lives, a new one would be the same object with the old size.
  destroy_dcObject(obj);
  // A cache of 6 MiB: the boundary is 2 MiB.
  FakeOptions::values().cacheSize = 6u << 20;
  // A separate folder, so that the database just saved by the 30 MiB cache is not loaded.
  std::snprintf(FakeOptions::values().cachePath, DC_NAME_BUF, "%s/cache6", dir.path().c_str());
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  for (uint64_t size : {uint64_t{2u << 20}, uint64_t{(2u << 20) + 1}}) {
    const std::string f = randomFile("six" + std::to_string(size), size, 50);
    int32_t key = -1;
    ASSERT_EQ(cacheFile(f, 7, &key), 0);
    EXPECT_EQ(obj->ccGetFileType(obj, key), size == (2u << 20) ? CC_CACHED_FILE : CC_BLOCKED_FILE);
  }
}

TEST_F(Cache, BlockSizesWindowsAndEpochs) {
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  // 8 MiB in 4,096-byte blocks and 16 MiB in 8,192-byte blocks both make 2,048 blocks. 1 MiB stays
  // at 4,096 instead of 512, and 1 GiB gets 65,536 instead of the 524,288 that this ratio would
  // give.
  EXPECT_EQ(obj->ccGetBlockSize(obj, 1u << 20), 4096u);
  EXPECT_EQ(obj->ccGetBlockSize(obj, 8u << 20), 4096u);
  EXPECT_EQ(obj->ccGetBlockSize(obj, 16u << 20), 8192u);
  EXPECT_EQ(obj->ccGetBlockSize(obj, 1ull << 30), 65536u);
  // 61,440 is five whole blocks of 12,288. In the next row the file of 50,000 bytes is the limit,
  // and the result is no multiple of the block size.
  EXPECT_EQ(obj->ccGetMappingSize(obj, 12288, 1u << 20), 61440u);
  EXPECT_EQ(obj->ccGetMappingSize(obj, 4096, 50000), 50000u);
  ccDbHeader* h = nullptr;
  obj->ccGetCacheField(obj, CC_FIELD_HEADER, &h);
  // The epoch wraps from its largest value to 1, leaving out 0.
  h->epoch = 0xFFFFFFFFu;
  EXPECT_EQ(obj->ccNewEpoch(obj), 0);
  EXPECT_EQ(h->epoch, 1u);
}

TEST_F(Cache, SaveAndLoadRoundTrip) {
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  std::vector<std::pair<std::string, int32_t>> files;
  for (int i = 0; i < 4; ++i) {
    const std::string f = randomFile("r" + std::to_string(i), 3000 + i, 60 + i);
    int32_t k = -1;
    ASSERT_EQ(cacheFile(f, 7 + i % 2, &k), 0);
    files.emplace_back(f, k);
  }
  // Gives one entry a ratio to find again after loading. It does not move the entry in the stack:
  // files[3] is still the top below.
  obj->ccUpdateCompression(obj, 25, 100, files[2].second);
  // Taken before the release, because saving raises the epoch by one.
  const uint32_t epoch = field32(obj, CC_FIELD_EPOCH);
  const int32_t top = static_cast<int32_t>(field32(obj, CC_FIELD_LRUTOP));
  destroy_dcObject(obj);  // saves, in a new epoch
  obj = nullptr;
  const std::string db = std::string(FakeOptions::values().cachePath) + "/.client_cache_db";
  const Bytes img = testReadFile(db);
  ASSERT_GE(img.size(), 48u);
  uint32_t numRecords, numEntries, savedEpoch;
  // Copied out with memcpy since the fields are raw bytes in a string. The header has the record
  // count at 4, the table size at 8 and the epoch at 32.
  std::memcpy(&numRecords, img.data() + 4, 4);
  std::memcpy(&numEntries, img.data() + 8, 4);
  std::memcpy(&savedEpoch, img.data() + 32, 4);
  EXPECT_EQ(img.substr(0, 2), Bytes("\x72\x03", 2));
  EXPECT_EQ(numRecords, 4u);
  EXPECT_EQ(numEntries, 10240u);
  EXPECT_EQ(savedEpoch, epoch + 1);
  // Records follow in stack order, newest first: the first is the top.
  int32_t firstIndex;
  // The header is 48 bytes, so the first record starts there with its slot number.
  std::memcpy(&firstIndex, img.data() + 48, 4);
  EXPECT_EQ(firstIndex, top);
  uint16_t nameLength;
  // Inside a record the name length is at 48 and the name at 56, that is at 96 and 104 in the
  // file. The last file cached comes first.
  std::memcpy(&nameLength, img.data() + 48 + 48, 2);
  EXPECT_EQ(img.substr(48 + 56, nameLength), files[3].first);

  obj = newObject();
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(field32(obj, CC_FIELD_EPOCH), epoch + 1);
  for (const auto& [path, k] : files) {
    int32_t key = -1;
    EXPECT_EQ(obj->ccFindKey(obj, path.c_str(), &key), DC_RC_FOUND) << path;
    EXPECT_EQ(key, k);
  }
  EXPECT_FLOAT_EQ(obj->ccGetHashEntry(obj, files[2].second)->rec.compression, 0.25f);
  // bytesUsed at load: the header, and per entry its base, meta file and record.
  uint64_t want = 48;
  for (size_t i = 0; i < files.size(); ++i) {
    char meta[DC_NAME_BUF];
    obj->ccGetLocalName(obj, files[i].second, 2, meta);
    // An entry counts its base of 3,000 + i bytes, its meta file, the 56 fixed bytes of its record
    // and its path. The path thus counts twice, since the meta file holds it too.
    want += (3000 + i) + static_cast<uint64_t>(fileSize(meta)) + 56 + files[i].first.size();
  }
  EXPECT_EQ(field64(obj, CC_FIELD_BYTESUSED), want);
}

TEST_F(Cache, DamagedDatabases) {
  const std::string cache = std::string(FakeOptions::values().cachePath);
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  const std::string f = randomFile("d0", 4000, 70);
  ASSERT_EQ(cacheFile(f), 0);
  // The release writes the good image that the damaged ones are made from.
  destroy_dcObject(obj);
  obj = nullptr;
  const std::string db = cache + "/.client_cache_db";
  const Bytes good = testReadFile(db);
  struct Row {
    const char* name;
    Bytes image;
    int rc;
  };
  Bytes otherVersion = good;
  otherVersion[0] = 0x73;
  Bytes shortHeader = good.substr(0, 30);
  // The header is whole, but just 20 bytes of the first record follow.
  Bytes cutRecord = good.substr(0, 48 + 20);
  Bytes badIndex = good;
  // The table has 10,240 slots, so 999,999 and the link 20,000 below both point outside it.
  // Loading has to check them before using them as indexes.
  int32_t big = 999999;
  std::memcpy(&badIndex[48], &big, 4);
  Bytes badNext = good;
  int32_t next = 20000;
  std::memcpy(&badNext[48 + 4], &next, 4);
  Bytes hugeTable = good;
  // A table size this large has to be refused, not allocated.
  uint32_t entries = 0xFFFFFFF0u;
  std::memcpy(&hugeTable[8], &entries, 4);
  Bytes badStack = good;
  // Offset 36 holds the top of the stack. Slot 5 is meant to be one without a record, so following
  // the stack from there must fail.
  int32_t top = 5;
  std::memcpy(&badStack[36], &top, 4);
  const Row rows[] = {{"other version", otherVersion, DC_RC_DB_VERSION},
                      {"short header", shortHeader, DC_RC_DB_READ},
                      {"cut record", cutRecord, DC_RC_DB_READ},
                      {"slot outside the table", badIndex, DC_RC_DB_READ},
                      {"link outside the table", badNext, DC_RC_DB_READ},
                      {"table no cache has", hugeTable, DC_RC_DB_READ},
                      {"stack through an empty slot", badStack, DC_RC_LRU}};
  for (const Row& r : rows) {
    testWriteFile(db, r.image);
    int rc = 0;
    EXPECT_EQ(new_dcObject(nullptr, 9, &rc), nullptr) << r.name;
    EXPECT_EQ(rc, r.rc) << r.name;
    // A refused load must leave the image byte for byte as it was.
    EXPECT_EQ(testReadFile(db), r.image) << r.name;  // loading changes nothing
  }
  // The cache files stay where they are.
  int found = 0;
  for (const char* ext : {".base", ".meta"}) {
    // grep succeeds when at least one name ends in the extension. found therefore counts kinds of
    // file, and 2 means that a base and a meta file are both still there.
    const std::string cmd = "ls '" + cache + "' | grep -c '" + ext + "$' >/dev/null";
    found += std::system(cmd.c_str()) == 0 ? 1 : 0;
  }
  EXPECT_EQ(found, 2);
}

TEST_F(Cache, FailedSaveRemovesOnlyTheCachesFiles) {
  const std::string cache = std::string(FakeOptions::values().cachePath);
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  const std::string f = randomFile("s0", 4000, 80);
  int32_t key = -1;
  ASSERT_EQ(cacheFile(f, 7, &key), 0);
  // A file the cache did not make; it and the folder have to survive the clean-up.
  testWriteFile(cache + "/user-notes.txt", "mine");
  // Saving through a descriptor that cannot write fails.
  int fd = -1;
  uint64_t h = 0;
  obj->ccGetCacheUint64(obj, CC_FIELD_DBHANDLE, &h);
  fd = static_cast<int>(h);
  // The object goes on using the number fd. After these steps that number no longer gives it a
  // writable file, so its writes fail.
  close(fd);
  const int ro = open((cache + "/.client_cache_db").c_str(), O_RDONLY);
  ASSERT_EQ(dup2(ro, fd), fd);
  close(ro);
  // A cache that cannot be saved is thrown away: the database and the entry's base are deleted,
  // and the result is that of the removal, not of the write.
  EXPECT_EQ(obj->ccDbSave(obj), 0);  // the removal succeeded
  EXPECT_EQ(fileSize(cache + "/.client_cache_db"), -1);
  char base[DC_NAME_BUF];
  obj->ccGetLocalName(obj, key, 1, base);
  EXPECT_EQ(fileSize(base), -1);
  EXPECT_EQ(testReadFile(cache + "/user-notes.txt"), "mine");
  struct stat st;
  EXPECT_EQ(stat(cache.c_str(), &st), 0);
}

TEST_F(Cache, MetaFiles) {
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  const std::string f = randomFile("m0", 4000, 90);
  int32_t key = -1;
  ASSERT_EQ(cacheFile(f, 7, &key), 0);
  char meta[DC_NAME_BUF];
  obj->ccGetLocalName(obj, key, 2, meta);
  const Bytes m = testReadFile(meta);
  // 44 fixed bytes, the path, and three zero bytes at the end make 47 plus the path length.
  ASSERT_EQ(m.size(), 47 + f.size());
  EXPECT_EQ(m.substr(0, 4), "Wexo");
  EXPECT_EQ(m.substr(44, f.size()), f);
  EXPECT_EQ(m.substr(44 + f.size()), Bytes(3, '\0'));
  uint32_t hash[8];
  const ccHashEntry* e = obj->ccGetHashEntry(obj, key);
  EXPECT_EQ(obj->ccVerifyMetaFile(obj, e, hash), 0);
  // 40 bytes end just before the name length, which is at offset 40.
  testWriteFile(meta, m.substr(0, 40));
  EXPECT_EQ(obj->ccVerifyMetaFile(obj, e, hash), DC_RC_META_SHORT);
  Bytes bad = m;
  bad[0] = 'X';
  testWriteFile(meta, bad);
  EXPECT_EQ(obj->ccVerifyMetaFile(obj, e, hash), DC_RC_META_MAGIC);
  Bytes longName = m;
  // The claimed name is far longer than the file. That counts as a short file, so the length is
  // not trusted when reading.
  uint32_t n = 5000;
  std::memcpy(&longName[40], &n, 4);
  testWriteFile(meta, longName);
  EXPECT_EQ(obj->ccVerifyMetaFile(obj, e, hash), DC_RC_META_SHORT);
  Bytes otherEpoch = m;
  // One bit of the epoch at offset 36 changes. The file is well formed but no longer agrees with
  // the entry, hence a mismatch and not a damaged-file code.
  otherEpoch[36] ^= 1;
  testWriteFile(meta, otherEpoch);
  EXPECT_EQ(obj->ccVerifyMetaFile(obj, e, hash), DC_RC_META_MISMATCH);
}

// The size of the meta file is taken before it is rewritten: a name whose size
// cannot be had (a link to itself) fails at that step, before anything is opened.
TEST_F(Cache, MetaFileWhoseSizeCannotBeHadIsNotWritten) {
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  const std::string f = randomFile("m1", 4000, 91);
  int32_t key = -1;
  ASSERT_EQ(cacheFile(f, 7, &key), 0);
  char meta[DC_NAME_BUF];
  ASSERT_EQ(obj->ccGetLocalName(obj, key, 2, meta), 0);
  ASSERT_EQ(unlink(meta), 0);
  // A link to itself makes stat fail with too many links, which is different from a missing file.
  ASSERT_EQ(symlink(meta, meta), 0);
  TraceCapture cap(dir.file("trace.out"), "DELTA");
  uint32_t hash[8];
  EXPECT_NE(obj->ccUpdateMetaFile(obj, key, hash), 0);
  const std::string text = cap.stop();
  // The return value says just that something failed; the traced message shows which step. The
  // open message must be absent, since that step comes later.
  EXPECT_NE(text.find(std::string("ccUpdateMetaFile: unable to get file size of ") + meta + "\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("ccUpdateMetaFile: unable to open meta file"), std::string::npos) << text;
  unlink(meta);
  // A missing meta file counts as empty and is written anew.
  EXPECT_EQ(obj->ccUpdateMetaFile(obj, key, hash), 0);
  EXPECT_EQ(fileSize(meta), static_cast<off_t>(47 + f.size()));
}

TEST_F(Cache, ShrinkingEvictsFromTheBottomAndDeletions) {
  FakeOptions::values().cacheSize = 4u << 20;
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  std::vector<int32_t> keys;
  for (int i = 0; i < 4; ++i) {
    const std::string f = randomFile("big" + std::to_string(i), 500000, 100 + i);
    int32_t k = -1;
    ASSERT_EQ(cacheFile(f, 7 + i % 2, &k), 0);
    // Ends the use of the entry; otherwise the shrinking could not evict it.
    obj->ccMarkEntry(obj, k, 4);
    keys.push_back(k);
  }
  // Four bases of 500,000 bytes have to fit into 1,048,576. Three would be 1,500,000, so the two
  // oldest go and two stay.
  EXPECT_EQ(obj->ccDbChangeSize(obj, 4u << 20, 1u << 20), 0);
  EXPECT_EQ(obj->ccGetHashEntry(obj, keys[0]), nullptr);  // the oldest went first
  EXPECT_EQ(obj->ccGetHashEntry(obj, keys[1]), nullptr);
  EXPECT_NE(obj->ccGetHashEntry(obj, keys[3]), nullptr);
  EXPECT_LE(field64(obj, CC_FIELD_BYTESUSED), 1u << 20);
  // 100 bytes is too small a cache size and is refused.
  EXPECT_EQ(obj->ccDbChangeSize(obj, 1u << 20, 100), 109);
  // File spaces alternate between 7 and 8 with i, so of the two entries left, keys[3] is in 8 and
  // keys[2] in 7.
  EXPECT_EQ(obj->ccDeleteEntries(obj, CC_DELETE_FSID, 8), 0);
  EXPECT_EQ(obj->ccGetHashEntry(obj, keys[3]), nullptr);  // file space 8
  EXPECT_NE(obj->ccGetHashEntry(obj, keys[2]), nullptr);
  EXPECT_EQ(obj->ccDeleteEntries(obj, CC_DELETE_ALL, 0), 0);
  EXPECT_EQ(obj->ccGetHashEntry(obj, keys[2]), nullptr);
  EXPECT_EQ(obj->ccDeleteEntries(obj, 40, 0), 109);
}

namespace {
// Stands in for the server's list of file spaces, as a snapshot of gServerIds taken when the table
// is created.
struct FakeTable {
  std::set<uint32_t> ids;
};
std::set<uint32_t> gServerIds;
}  // namespace

TEST_F(Cache, FileSpacesTheServerDropsLoseTheirEntries) {
  // In order: create the table, a step that reports 0, look up an id with non-zero meaning still
  // managed, and destroy. The last one deletes what the first allocated.
  const dcFsTableOps ops = {[](Sess_o*) -> void* { return new FakeTable{gServerIds}; },
                            [](void*, Sess_o*) { return 0; },
                            [](void* t, uint32_t id, const char*) {
                              return static_cast<FakeTable*>(t)->ids.count(id) ? 1 : 0;
                            },
                            [](void* t) { delete static_cast<FakeTable*>(t); }};
  dcSetFsTableOps(&ops);
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    paths.push_back(dir.file("fs" + std::to_string(i)));
    testWriteFile(paths.back(), randomBytes(3000, 110 + i));
    ASSERT_EQ(cacheFile(paths.back(), 11 + i), 0);
  }
  destroy_dcObject(obj);
  obj = nullptr;
  gServerIds = {11};  // the server no longer manages file space 12
  int rc = -1;
  // The display (flags 9) reconciles nothing.
  dcObject* view = new_dcObject(nullptr, 9, &rc);
  ASSERT_NE(view, nullptr);
  int32_t key = -1;
  EXPECT_EQ(view->ccFindKey(view, paths[1].c_str(), &key), DC_RC_FOUND);
  // Released before the next creation, which would otherwise return this same object and ignore
  // its flags.
  destroy_dcObject(view);
  // Flags 2 compare the entries with the server's table. The entry of file space 12 is dropped,
  // and that of 11 stays.
  obj = new_dcObject(nullptr, 2, &rc);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->ccFindKey(obj, paths[0].c_str(), &key), DC_RC_FOUND);
  EXPECT_EQ(obj->ccFindKey(obj, paths[1].c_str(), &key), DC_RC_NOT_CACHED);
  destroy_dcObject(obj);
  obj = nullptr;
  // The server's own table needs a session to ask.
  dcSetFsTableOps(nullptr);
  // Without the replacement table the session is needed, and a null one gives 109.
  EXPECT_EQ(new_dcObject(nullptr, 2, &rc), nullptr);
  EXPECT_EQ(rc, 109);
}

// A session whose file-space query answers one file space.
class QuerySess : public Sess_o {
 public:
  // Replies in the order in which they are received; when none is left, sessRecvVerb fails with
  // -50.
  std::deque<std::vector<unsigned char>> answers;
  int sessLock(int) override { return 0; }
  const char* sessGetString(int a) override { return a == 5 ? "NODE1" : nullptr; }
  unsigned char* sessGetBufferP() override { return buffer_; }
  int sessSendVerb(unsigned char*) override { return 0; }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char** verb) override {
    if (answers.empty()) return -50;
    // The reply is moved out of the queue into a member because the caller gets a pointer to its
    // bytes. They stay valid until the next receive.
    current_ = answers.front();
    answers.pop_front();
    *verb = current_.data();
    return 0;
  }

 private:
  unsigned char buffer_[65536] = {};
  std::vector<unsigned char> current_;
};

TEST_F(Cache, TheServersFileSpaceTableDecidesWhichEntriesStay) {
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    paths.push_back(dir.file("srv" + std::to_string(i)));
    testWriteFile(paths.back(), randomBytes(3000, 130 + i));
    ASSERT_EQ(cacheFile(paths.back(), 21 + i), 0);
  }
  destroy_dcObject(obj);
  obj = nullptr;
  // Removing the replacement operations makes creation ask the session itself.
  dcSetFsTableOps(nullptr);
  QuerySess s;
  cutest::FsResp only;
  only.fsID = 21;  // the server manages file space 21, not 22
  s.answers = {only.build(), {0x00, 0x06, 0x13, 0xA5, 0x01, 0x00}};  // the answers, then EndTxn
  int rc = -1;
  // The entry of file space 22 is missing from the reply and must be gone once the object is
  // created.
  obj = new_dcObject(&s, 2, &rc);
  ASSERT_NE(obj, nullptr) << rc;
  int32_t key = -1;
  EXPECT_EQ(obj->ccFindKey(obj, paths[0].c_str(), &key), DC_RC_FOUND);
  EXPECT_EQ(obj->ccFindKey(obj, paths[1].c_str(), &key), DC_RC_NOT_CACHED);
}

TEST_F(Cache, ShowCache) {
  obj = newObject();
  ASSERT_NE(obj, nullptr);
  const std::string f = randomFile("show", 3000, 120);
  int32_t key = -1;
  ASSERT_EQ(cacheFile(f, 7, &key), 0);
  testing::internal::CaptureStdout();
  // With -1 the general figures are printed without entries, with 0 the entries too, and a
  // positive number picks one slot.
  EXPECT_EQ(dcShowCache(nullptr, -1), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("delta compression client cache information\n"), std::string::npos);
  EXPECT_NE(out.find("Cache Entries : 10240\n"), std::string::npos);
  EXPECT_EQ(out.find("Path Name"), std::string::npos);
  testing::internal::CaptureStdout();
  EXPECT_EQ(dcShowCache(nullptr, 0), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Path Name     : " + f + "\n"), std::string::npos);
  EXPECT_NE(out.find("File Type     : CC_CACHED_FILE\n"), std::string::npos);
  testing::internal::CaptureStdout();
  // Slot 5 is empty unless the file landed there, and then 6 is used, as it is the only file
  // cached.
  EXPECT_EQ(dcShowCache(nullptr, key == 5 ? 6 : 5), 0);  // an empty slot: the titles only
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "delta compression client cache information\n------------------------------------------\n");
}

// The values and the sub-file rules come from the calling thread's option store.
TEST_F(Cache, TheOptionStoreGivesTheValuesAndTheRules) {
  clientOptions store;
  ASSERT_TRUE(store.usable());
  // Lets the store take the statements that add passes in below.
  store.validMode = VM_SYSFILE;
  clientOptions* const saved = optionsP;
  optionsP = &store;
  // With both hooks removed, the values and the sub-file rules come from optionsP.
  dcSetOptionSource(nullptr);
  dcSetInclExclCheck(nullptr);
  int line = 0;
  // Feeds one statement to the store as if read from an option file. The line number grows with
  // every call, and the order of the calls decides which rule is newest.
  auto add = [&](const char* keyword, const std::string& value) {
    return store.optValidateOption(value.c_str(), keyword, ++line, 1, SRC_FILE);
  };
  int rc = 0;
  EXPECT_EQ(new_dcObject(nullptr, 9, &rc), nullptr);
  EXPECT_EQ(rc, DC_RC_OFF) << "SUBFILEBACKUP is off by default";
  const std::string cache = dir.file("storecache");
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  ASSERT_EQ(add("SUBFILEBACKUP", "yes"), 0);
  ASSERT_EQ(add("SUBFILECACHEPATH", cache), 0);
  ASSERT_EQ(add("EXCLUDE.SUBFILE", dir.path() + "/skip/*"), 0);
  // "skip/keep" matches this rule and the exclusion before it; being later, this one wins.
  ASSERT_EQ(add("INCLUDE.SUBFILE", dir.path() + "/skip/keep"), 0);
  obj = new_dcObject(nullptr, 9, &rc);
  ASSERT_NE(obj, nullptr) << rc;
  EXPECT_EQ(field64(obj, CC_FIELD_CACHESIZE), store.subfileCacheSize);
  EXPECT_EQ(fileSize(cache + "/.client_cache_db") > 0, true);

  ASSERT_EQ(mkdir(dir.file("skip").c_str(), 0700), 0);
  const std::string skipped = dir.file("skip/data"), kept = dir.file("skip/keep"), other = dir.file("other");
  for (const std::string& f : {skipped, kept, other}) {
    const std::string body = randomBytes(20000, 5);
    ASSERT_TRUE(testWriteFile(f, body));
  }
  int32_t key = -1;
  uint32_t hash[8];
  EXPECT_EQ(obj->ccShouldDeltaEncode(obj, skipped.c_str(), 0, &key, &rc, hash, nullptr, 0, 20000, 0), 0);
  EXPECT_EQ(rc, DC_RC_EXCLUDED);
  EXPECT_EQ(obj->ccShouldDeltaEncode(obj, kept.c_str(), 0, &key, &rc, hash, nullptr, 0, 20000, 0), 2);
  EXPECT_EQ(rc, DC_RC_NOT_CACHED) << "the newest statement answers";
  // Matches neither rule, and a file without a rule is not excluded.
  EXPECT_EQ(obj->ccShouldDeltaEncode(obj, other.c_str(), 0, &key, &rc, hash, nullptr, 0, 20000, 0), 2);
  // A list handed in answers instead of the store's.
  mxInclExcl* const list = store.includeExclude->fileInExList;
  // The list belongs to store, which still exists; only the thread's pointer to the store is taken
  // away. The answers below must therefore come from the list argument.
  optionsP = nullptr;
  EXPECT_EQ(dcStoreInclExcl(skipped.c_str(), nullptr), 0) << "no store, no rules";
  EXPECT_EQ(dcStoreInclExcl(skipped.c_str(), list), IE_MODE_EXCLUDE);
  EXPECT_EQ(dcStoreInclExcl(kept.c_str(), list), IE_MODE_INCLUDE);
  // store ends with this test, so optionsP must not be left pointing at it.
  optionsP = saved;
  destroy_dcObject(obj);
  obj = nullptr;
}
