// The key ring: filling from the password file, saving new keys, cursor walks, reset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/com/ctl/keyring.h"
#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/pswdf.h"
#include "tests/common/test_files.h"

namespace {

class FakeSession : public Sess_o {
 public:
  int sessLock(int) override { return 0; }
  const char* sessGetString(int a) override { return a == SESS_ATTR_AUTH_NODE ? "NODE" : nullptr; }
};

class KeyRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/zorkeyringXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    file = dir + "/KVT.PWD";
    pwFile = new psPasswordFile(file.c_str());
    ASSERT_EQ(0, keyInitGlobalKeyRing());
  }
  void TearDown() override {
    keyDestroyGlobalKeyRing();
    delete pwFile;
    pwFile = nullptr;
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(0, system(cmd.c_str()));
  }
  keyRingObject* handle(int save) {
    int rc = -1;
    keyRingObject* k = new_keyRingObject(&sess, save, 0, &rc);
    EXPECT_EQ(rc, 0);
    return k;
  }
  void add(keyRingObject* k, const char* text) {
    strcpy(k->keyBuffer, text);
    ASSERT_NE(k->keyAddKeyToRing(k), nullptr);
  }
  std::string ring() {
    std::string s;
    for (keyEntry* e = keyRingP->first; e; e = e->next) s += std::string(e->keyPassword) + (e->valid ? "+" : "") + " ";
    return s;
  }
  FakeSession sess;
  std::string dir, file;
};

TEST_F(KeyRingTest, FirstCallFillsTheRingFromTheFile) {
  ASSERT_EQ(0, pwFile->writePassword(PSWD_ENCRKEY, "k-other", "NODE", "OTHER", nullptr));
  ASSERT_EQ(0, pwFile->writePassword(PSWD_ENCRKEY, "k-current", "NODE", "", nullptr));
  const std::string before = testReadFile(file);
  keyRingObject* k = handle(1);
  char* first = k->keyGetKeyFromRing(k);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "k-current");
  EXPECT_EQ(ring(), "k-current+ k-other+ ");
  EXPECT_EQ(testReadFile(file), before) << "the file is not rewritten";
  EXPECT_STREQ(k->keyGetKeyFromRing(k), "k-other");
  EXPECT_EQ(k->keyGetKeyFromRing(k), nullptr);
  delete_keyRingObject(k);
}

TEST_F(KeyRingTest, AddedKeyIsSavedWhenAsked) {
  keyRingObject* k = handle(1);
  add(k, "typed-key");
  char slots[192];
  char n[65] = "NODE";
  ASSERT_EQ(0, pwFile->readPassword(PSWD_ENCRKEY, slots, n, "", nullptr, false));
  EXPECT_STREQ(slots, "typed-key");
  EXPECT_EQ(k->keyBuffer[0], '\0') << "the key buffer is wiped";
  delete_keyRingObject(k);
}

TEST_F(KeyRingTest, ResetKeepsValidKeysAndTheLast) {
  keyRingObject* k = handle(0);
  add(k, "one");
  add(k, "two");
  add(k, "three");
  keyRingObject* walker = handle(0);
  ASSERT_STREQ(walker->keyGetKeyFromRing(walker), "one");
  ASSERT_STREQ(walker->keyGetKeyFromRing(walker), "two");
  walker->keySetKeyValid(walker);
  delete_keyRingObject(walker);
  k->keyResetKeyRing(k);
  EXPECT_EQ(ring(), "two+ three ");
  EXPECT_STREQ(k->keyGetKeyFromRing(k), "two") << "after reset the walk starts at the first";
  EXPECT_STREQ(k->keyGetKeyFromRing(k), "three");
  EXPECT_EQ(k->keyGetKeyFromRing(k), nullptr);
  delete_keyRingObject(k);
}

// One handle's reset leaves the entry another handle's cursor is on: that handle may
// still be deciphering with it.  Once that handle has moved on, a reset removes it.
TEST_F(KeyRingTest, ResetKeepsTheKeyAnotherHandleIsTrying) {
  keyRingObject* k = handle(0);
  add(k, "tried");
  add(k, "last");
  keyRingObject* trying = handle(0);
  char* key = trying->keyGetKeyFromRing(trying);
  ASSERT_STREQ(key, "tried");
  k->keyResetKeyRing(k);
  EXPECT_EQ(ring(), "tried last ");
  EXPECT_STREQ(key, "tried");
  trying->keySetKeyValid(trying);
  EXPECT_EQ(ring(), "tried+ last ");

  add(k, "other");  // k's cursor is on it now
  keyRingObject* walker = handle(0);
  ASSERT_STREQ(walker->keyGetKeyFromRing(walker), "tried");
  ASSERT_STREQ(walker->keyGetKeyFromRing(walker), "last");
  delete_keyRingObject(trying);
  walker->keyResetKeyRing(walker);
  EXPECT_EQ(ring(), "tried+ other ") << "k's cursor was on other, nobody's on last";
  delete_keyRingObject(walker);
  delete_keyRingObject(k);
}

// A handle with no key in hand marks nothing valid.
TEST_F(KeyRingTest, MarkValidWithoutACursorDoesNothing) {
  keyRingObject* k = handle(0);
  add(k, "one");
  keyRingObject* fresh = handle(0);
  fresh->keySetKeyValid(fresh);
  EXPECT_EQ(ring(), "one ");
  delete_keyRingObject(fresh);
  delete_keyRingObject(k);
}

TEST_F(KeyRingTest, WithoutSaveAnEmptyRingGivesNone) {
  keyRingObject* k = handle(0);
  EXPECT_EQ(k->keyGetKeyFromRing(k), nullptr);
  EXPECT_NE(0, access(file.c_str(), F_OK)) << "the password file is not touched";
  keyRingObject* d = k->keyDupKeyObject(k, &sess);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->save, 0);
  EXPECT_EQ(d->mayPrompt, 1);
  delete_keyRingObject(d);
  delete_keyRingObject(k);
}

}  // namespace
