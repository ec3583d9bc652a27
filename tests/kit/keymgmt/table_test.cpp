// The open-database table over real in-memory PKCS#12 stores: handles, look-ups,
// secondary links and removal.
#include <cstdint>
#include <set>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/keymgmt/ntxkmdb.h"
#include "km_test.h"

namespace {

// Checks the shared table that maps integer handles to open databases, and the primary and
// secondary links between its entries. The helpers build a PKCS#12 store in memory and hand it to
// DBList_add, which owns it once the call succeeds. The fixture records each handle it opens and
// removes them all after the test. A test that removes such an entry itself must therefore take
// its handle out of that list too.
NTXDataStore* memoryStore() {
  return new NTXP12DataStore(NTXKRYUtility::getPasswordAsBuffer("pw"), NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC);
}

int add(const char* password = "secret") {
  int h = 0;
  NTXDataStore* store = memoryStore();
  const int rc = DBList_add(5, "/x/a.p12", password, 0, nullptr, nullptr, false, false, nullptr, nullptr, nullptr,
                            store, nullptr, &h);
  // The table takes the store only on success; after a failure it still belongs to this function.
  if (rc != 0) delete store;
  EXPECT_EQ(rc, 0);
  return h;
}

class KmTable : public ::testing::Test {
 protected:
  void SetUp() override { kmInit(); }
  void TearDown() override {
    // Removing the entries frees their stores and keeps one test's handles out of the next.
    for (int h : opened) DBList_remove(h);
  }
  int open() {
    opened.push_back(add());
    return opened.back();
  }
  std::vector<int> opened;
};

TEST_F(KmTable, HandlesAreNonZeroUniqueAndLookedUp) {
  EXPECT_EQ(DBList_get(0), nullptr);
  std::set<int> handles;
  // A set drops duplicates, so a size of 40 proves that all the handles differ.
  for (int i = 0; i < 40; ++i) handles.insert(open());
  EXPECT_EQ(handles.size(), 40u);
  EXPECT_EQ(handles.count(0), 0u);
  NTXKM_DBEntry* e = DBList_get(opened[3]);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->handle, opened[3]);
  EXPECT_EQ(e->dbType, 5);
  EXPECT_STREQ(e->keyDbFileName, "/x/a.p12");
  EXPECT_STREQ(e->password, "secret");
  EXPECT_EQ(e->reqDbFileName, nullptr);
  const int gone = opened[3];
  DBList_remove(gone);
  // Without this, TearDown would remove the old number again, and by then a newer entry may have
  // it.
  opened.erase(opened.begin() + 3);
  EXPECT_EQ(DBList_get(gone), nullptr);
  // A new handle differs from every open one.
  const int fresh = open();
  // The last element is fresh itself, so the loop stops one short. The removed handle is not
  // compared, because a freed store's address may be used again.
  for (std::size_t i = 0; i + 1 < opened.size(); ++i) EXPECT_NE(fresh, opened[i]);
  // Removing what is unknown is silent.
  DBList_remove(gone);
  DBList_remove(123456789);
}

TEST_F(KmTable, HandleIsTheLowBitsOfTheStoresAddress) {
  const int h = open();
  NTXKM_DBEntry* e = DBList_get(h);
  ASSERT_NE(e, nullptr);
  // The address is cut to 32 bits and read as signed: 0x7f12a4c01230 gives 0xa4c01230, which is
  // -1530916304. A valid handle can thus be negative, and only 0 means none.
  EXPECT_EQ(h, static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->dataStore))));
  // A store address that would give an open entry's handle, or none (0), gives another.
  int twin = 0, none = 0;
  ASSERT_EQ(DBList_add(5, "/x/b.p12", "pw", 0, nullptr, nullptr, false, false, nullptr, nullptr, nullptr,
                       e->dataStore, nullptr, &twin),
            NTXKM_OK);
  ASSERT_EQ(DBList_add(5, "/x/c.p12", "pw", 0, nullptr, nullptr, false, false, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &none),
            NTXKM_OK);
  EXPECT_NE(twin, 0);
  EXPECT_NE(twin, h);
  EXPECT_NE(none, 0);
  EXPECT_NE(none, twin);
  // The twin's store is the first entry's: it must not be deleted twice.
  DBList_get(twin)->dataStore = nullptr;
  // These two handles were not opened through the fixture, so they are removed here.
  DBList_remove(twin);
  DBList_remove(none);
}

TEST_F(KmTable, AddWithoutHandleOutAddsNothing) {
  const int before = DBList_count();
  NTXDataStore* store = memoryStore();
  EXPECT_EQ(DBList_add(1, "k", "p", 0, nullptr, nullptr, false, false, nullptr, nullptr, nullptr, store, nullptr,
                       nullptr),
            NTXKM_ERR_NULL_PARAMETER);
  // The refused call did not take the store, so the caller deletes it.
  delete store;
  EXPECT_EQ(DBList_count(), before);
}

TEST_F(KmTable, SecondaryLinks) {
  const int d1 = open(), d2 = open(), d3 = open();
  EXPECT_EQ(DBList_setSecondary(d1, d1), NTXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(DBList_setSecondary(d1, 0), NTXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(DBList_setSecondary(d1, 999999999), NTXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(DBList_unsetSecondary(d1), NTXKM_ERR_NO_SECONDARY_KEYDB);
  EXPECT_EQ(DBList_setSecondary(d1, d2), 0);
  EXPECT_EQ(DBList_setSecondary(d1, d2), 0);  // the same pair again
  // A link is stored on both sides, and the two fields must always agree.
  EXPECT_EQ(DBList_get(d1)->secondaryHandle, d2);
  EXPECT_EQ(DBList_get(d2)->primaryHandle, d1);
  // D2 still serves D1.
  EXPECT_EQ(DBList_setSecondary(d3, d2), NTXKM_ERR_SECONDARY_KEYDB_TO_OTHER);
  EXPECT_EQ(DBList_unsetSecondary(d1), 0);
  EXPECT_EQ(DBList_get(d2)->primaryHandle, 0);
  EXPECT_EQ(DBList_setSecondary(d3, d2), 0);
  // A new secondary for D3 frees D2; D3 keeps serving nobody.
  EXPECT_EQ(DBList_setSecondary(d3, d1), 0);
  // Replacing the secondary clears the old one's back link, so D2 is free for another primary.
  EXPECT_EQ(DBList_get(d2)->primaryHandle, 0);
  EXPECT_EQ(DBList_get(d3)->secondaryHandle, d1);
  EXPECT_EQ(DBList_get(d1)->primaryHandle, d3);
}

TEST_F(KmTable, ClosingEitherSideBreaksTheLink) {
  const int d1 = open(), d2 = open();
  ASSERT_EQ(DBList_setSecondary(d1, d2), 0);
  DBList_remove(d1);
  opened.erase(opened.begin());
  ASSERT_NE(DBList_get(d2), nullptr);
  EXPECT_EQ(DBList_get(d2)->primaryHandle, 0);
  const int d3 = open();
  ASSERT_EQ(DBList_setSecondary(d3, d2), 0);
  DBList_remove(d2);
  // D1's handle was erased earlier and D3's was added at the end, so the first element is now D2.
  opened.erase(opened.begin());
  EXPECT_EQ(DBList_get(d3)->secondaryHandle, 0);
  // The public functions answer with the same statuses as the table functions beneath them.
  EXPECT_EQ(NTXKM_UnsetSecondaryKeyDb(d3), NTXKM_ERR_NO_SECONDARY_KEYDB);
  EXPECT_EQ(NTXKM_SetSecondaryKeyDb(d3, 0), NTXKM_ERR_INVALID_DB_HANDLE);
}

}  // namespace
