// The password file: records byte for byte, saved copies of replaced encryption keys,
// version-1 records, damaged records, links, deletes; the front end's kinds; record
// keys, encryption permission and generated passwords.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ut/base/byteorder.h"
#include "common/com/sess.h"
#include "common/filem/fmname.h"
#include "common/nls/nlcat.h"
#include "common/nls/rcglobal.h"
#include "common/enc/descrypt.h"
#include "common/com/psdenied.h"
#include "common/com/pswd/psident.h"
#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/pswdf.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "tests/common/test_files.h"
#include "tests/common/test_trace_file.h"

namespace {

// Gives the four bytes of a length field as a string, so that record() can join binary lengths and
// text with plain concatenation.
std::string be4(uint32_t v) {
  unsigned char b[4];
  SetFour(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}

// DES one-shot of text under the record key of name (or of a given 16-byte key).
std::string encipher(const std::string& text, const unsigned char* key) {
  // The output has the size of the input, so the expected records count on cipher text being as
  // long as its clear text. The length reported in n is not looked at.
  DESCrypt des;
  std::string out(text.size(), '\0');
  unsigned n = 0;
  des.cipherData(1, const_cast<unsigned char*>(key), reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                 static_cast<unsigned>(text.size()), reinterpret_cast<unsigned char*>(&out[0]), &n);
  return out;
}

// Lays out a record by hand, without the client's own writer: three single bytes (type, 0xEF,
// version), five 4-byte lengths, then the five fields in the order of their lengths. The fixed
// part is 3 + 5 * 4 = 23 bytes. A node record for SRV, NODE1 and a 9-character password takes 23 +
// 4 + 3 + 5 + 5 + 9 = 49 bytes, the 4 being the default user text "NULL".
std::string record(unsigned char type, unsigned char version, const std::string& server, const std::string& node,
                   const std::string& check, const std::string& pw, const std::string& user = "NULL") {
  std::string r;
  r += static_cast<char>(type);
  r += '\xEF';
  r += static_cast<char>(version);
  r += be4(user.size()) + be4(server.size()) + be4(node.size()) + be4(check.size()) + be4(pw.size());
  return r + user + server + node + check + pw;
}

// The key can hold any byte values as far as this helper cares, so the string is built with an
// explicit length of 16 and callers read it through data().
std::string keyOf(const std::string& name) {
  unsigned char k[16];
  psCreateCryptoKey(k, const_cast<char*>(name.c_str()));
  return std::string(reinterpret_cast<char*>(k), 16);
}

// A current-format record as the client writes it.
std::string v3(unsigned char type, const std::string& server, const std::string& node, const std::string& pw) {
  // The key comes from the node name, and the check field is that same name enciphered under it. A
  // reader who deciphers the check and does not get the node name back knows that the key does not
  // fit the record.
  std::string k = keyOf(node);
  auto* kp = reinterpret_cast<const unsigned char*>(k.data());
  return record(type, 3, server, node, encipher(node, kp), encipher(pw, kp));
}

class PasswordFileTest : public ::testing::Test {
 protected:
  // Each test gets a directory of its own and a psPasswordFile for a path in it; the file itself
  // does not exist until a test writes it.
  void SetUp() override {
    char t[] = "/tmp/zorpwfXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    name = dir + "/KVT.PWD";
    // The object is built from the path as it is now. A test that changes name must also replace
    // pf, or the two speak of different files.
    pf = new psPasswordFile(name.c_str());
  }
  void TearDown() override {
    delete pf;
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(0, system(cmd.c_str()));
  }
  // Returns what follows the header. The "<short>" answer for a file smaller than the header keeps
  // substr from throwing and cannot equal an expected record.
  std::string body() {
    std::string s = testReadFile(name);
    return s.size() >= PWF_HEADER_LEN ? s.substr(PWF_HEADER_LEN) : std::string("<short>");
  }
  std::string header() { return std::string(testReadFile(name), 0, PWF_HEADER_LEN); }
  // Puts chosen records behind a header of filler letters, which shows along the way that reading
  // does not depend on the header's text. An ASSERT in here ends only this helper, not the test
  // that called it.
  void writeFile(const std::string& records) {
    ASSERT_TRUE(testWriteFile(name, std::string(PWF_HEADER_LEN, 'H') + records));
  }
  // Reads a node password and gives an empty string on failure, because out is then not known to
  // be filled. The node name is copied since readPassword takes a writable buffer; it must fit in
  // 64 characters plus the terminator.
  std::string read0(const char* node, const char* server, int* rc) {
    char out[65];
    char n[65];
    strcpy(n, node);
    *rc = pf->readPassword(PSWD_NODE, out, n, server, nullptr, false);
    return *rc == 0 ? std::string(out) : std::string();
  }

  std::string dir, name;
  psPasswordFile* pf = nullptr;
};

TEST_F(PasswordFileTest, WriteGivesHeaderAndOneRecordByteForByte) {
  ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "secret-pw", "NODE1", "SRV", nullptr));
  std::string all = testReadFile(name);
  ASSERT_GE(all.size(), 71u);
  EXPECT_EQ(body(), v3(0, "SRV", "NODE1", "secret-pw"));
  // The header is message 11342 when the catalogue is open, else 71 zero bytes.
  const std::string h = header();
  EXPECT_TRUE(h.find("Password file") == 0 || h == std::string(71, '\0')) << h;
  struct stat st;
  ASSERT_EQ(0, stat(name.c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int rc;
  EXPECT_EQ(read0("NODE1", "SRV", &rc), "secret-pw");
  EXPECT_EQ(rc, 0);
  // Same node, other server: a record has to match on both names, and 168 is the answer when none
  // does.
  read0("NODE1", "OTHER", &rc);
  EXPECT_EQ(rc, 168);
  char lock[1400];
  // The lock file lies beside the password file, so a directory that takes no new files affects
  // the lock as well.
  pf->getLockFileName(lock);
  EXPECT_EQ(std::string(lock), dir + "/kvtpswd.lck");
}

// A rewrite (a temporary file renamed over the old one) hands the new file the owner and group
// of the one it replaces, also when root rewrites another user's file; a new password leaves
// the file readable by its owner only, a delete keeps the permissions.
TEST_F(PasswordFileTest, RewriteKeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  struct Row {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } const rows[] = {{0, 0, 0600}, {4321, 4322, 0640}, {4321, 0, 0604}, {0, 4322, 0660}};
  // The loop changes the owner and mode of an existing file, so one has to be there before the
  // first row.
  ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "first", "N", "S", nullptr));
  for (const Row& r : rows) {
    ASSERT_EQ(0, chown(name.c_str(), r.uid, r.gid));
    ASSERT_EQ(0, chmod(name.c_str(), r.mode));
    struct stat before;
    ASSERT_EQ(0, stat(name.c_str(), &before));
    ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "next", "N", "S", nullptr));
    struct stat st;
    ASSERT_EQ(0, stat(name.c_str(), &st));
    // The old file still exists while its replacement is being made, so the new file cannot have
    // been given the same inode number. An equal number would mean a rewrite in place.
    EXPECT_NE(st.st_ino, before.st_ino) << "the file was rewritten";
    EXPECT_EQ(st.st_uid, r.uid) << r.uid << ":" << r.gid;
    EXPECT_EQ(st.st_gid, r.gid) << r.uid << ":" << r.gid;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << r.mode;
    // A delete rewrites the file too and keeps what it finds.
    ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "other", "M", "S", nullptr));
    // The write just above has set the mode to 0600, so the row's mode is put back before the
    // delete is judged. The owner and group need no second chown, as a rewrite keeps them.
    ASSERT_EQ(0, chmod(name.c_str(), r.mode));
    // Only M goes. The record of N stays, so the file still has a record when the next row starts.
    ASSERT_EQ(0, pf->deletePassword(PSWD_NODE, "M", "S"));
    ASSERT_EQ(0, stat(name.c_str(), &st));
    EXPECT_EQ(st.st_uid, r.uid) << r.uid << ":" << r.gid;
    EXPECT_EQ(st.st_gid, r.gid) << r.uid << ":" << r.gid;
    EXPECT_EQ(st.st_mode & 07777, r.mode) << std::oct << r.mode;
  }
}

// Every new password leaves the file readable and writable by its owner only.
TEST_F(PasswordFileTest, WriteMakesTheFileOwnerOnly) {
  ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "first", "N", "S", nullptr));
  // The modes cover extra rights for group, for others and for both, and with 0700 an execute
  // right of the owner, which is dropped too.
  for (mode_t m : {0644, 0660, 0604, 0700}) {
    ASSERT_EQ(0, chmod(name.c_str(), m));
    ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "next", "N", "S", nullptr));
    struct stat st;
    ASSERT_EQ(0, stat(name.c_str(), &st));
    EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << m;
  }
}

TEST_F(PasswordFileTest, SecondWriteReplacesTheRecordAndPlacesItLast) {
  ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "one", "N", "S", nullptr));
  // The record of M between the two writes for N makes the order visible: N was first and must
  // come out after M.
  ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "x", "M", "S", nullptr));
  ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "two", "N", "S", nullptr));
  EXPECT_EQ(body(), v3(0, "S", "M", "x") + v3(0, "S", "N", "two"));
}

TEST_F(PasswordFileTest, MissingFileAndDirectory) {
  int rc;
  read0("N", "S", &rc);
  EXPECT_EQ(rc, 168);
  // pf still holds the old path, so it is replaced by an object for the new one; TearDown then
  // deletes the replacement.
  delete pf;
  // Neither a nor b exists yet, so the write has to make both directories before it can make the
  // file.
  name = dir + "/a/b/KVT.PWD";
  pf = new psPasswordFile(name.c_str());
  ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "p", "N", "S", nullptr));
  EXPECT_EQ(body(), v3(0, "S", "N", "p"));
}

TEST_F(PasswordFileTest, EncryptionKeyReplacementKeepsTwoSavedCopies) {
  ASSERT_EQ(0, pf->writePassword(PSWD_ENCRKEY, "key-one", "N", "S", nullptr));
  std::string first = body();
  ASSERT_EQ(0, pf->writePassword(PSWD_ENCRKEY, "key-two", "N", "S", nullptr));
  std::string k = keyOf("N");
  auto* kp = reinterpret_cast<const unsigned char*>(k.data());
  // A saved copy carries a \x01 or \x02 byte before the server and node names, but its check and
  // key still come from the plain node name, so v3() cannot build it. The hexadecimal escapes end
  // here only because S and N are not hex digits; a name starting with A to F would be swallowed
  // by the escape.
  std::string saved1 = record(1, 3, "\x01S", "\x01N", encipher("N", kp), encipher("key-one", kp));
  std::string saved2 = record(1, 3, "\x02S", "\x02N", encipher("N", kp), encipher("key-one", kp));
  EXPECT_EQ(body(), saved1 + saved2 + v3(1, "S", "N", "key-two"));
  // From the second replacement on, only the current record changes: key-two is not saved, and
  // both copies go on holding key-one.
  ASSERT_EQ(0, pf->writePassword(PSWD_ENCRKEY, "key-three", "N", "S", nullptr));
  EXPECT_EQ(body(), saved1 + saved2 + v3(1, "S", "N", "key-three")) << "later changes keep the saved copies";
  // Reading an encryption key fills three slots of 64 bytes: the current key at 0, the first saved
  // copy at 64 and the second at 128, so the buffer needs 3 * 64 = 192 bytes.
  char slots[192];
  char n[65] = "N";
  ASSERT_EQ(0, pf->readPassword(PSWD_ENCRKEY, slots, n, "S", nullptr, false));
  EXPECT_STREQ(slots, "key-three");
  EXPECT_EQ(std::string(slots + 64, 7), "key-one");
  EXPECT_EQ(std::string(slots + 128, 7), "key-one");
}

TEST_F(PasswordFileTest, VersionOneRecords) {
  unsigned char hk[16];
  // The version-1 key is asked for by version number and not by node name. The same hk enciphers
  // the records below, so the call for version 3, which answers 0, must leave it unchanged.
  ASSERT_EQ(1, psOldCryptoKey(hk, 1));
  EXPECT_EQ(0, psOldCryptoKey(hk, 3));
  // Version-1 records have an empty check field, so there is no enciphered node name to compare.
  writeFile(record(0, 1, "S", "N", "", encipher("old-node-pw", hk)) +
            record(1, 1, "S", "N", "", encipher("old-key", hk)));
  int rc;
  // This read also rewrites the file: the node password is converted although the last argument is
  // false. The body can therefore be compared only after it.
  EXPECT_EQ(read0("N", "S", &rc), "old-node-pw");
  EXPECT_EQ(rc, 0);
  // The node password is now a current-format record, last in the file.
  EXPECT_EQ(body(), record(1, 1, "S", "N", "", encipher("old-key", hk)) + v3(0, "S", "N", "old-node-pw"));
  char slots[192];
  char n[65] = "N";
  EXPECT_EQ(168, pf->readPassword(PSWD_ENCRKEY, slots, n, "S", nullptr, false)) << "ignored without conversion";
  // For an encryption key the last argument decides: with false the version-1 record counts as not
  // found, with true it is deciphered.
  EXPECT_EQ(0, pf->readPassword(PSWD_ENCRKEY, slots, n, "S", nullptr, true));
  EXPECT_STREQ(slots, "old-key");
}

TEST_F(PasswordFileTest, ForeignKeyGives168) {
  std::string k = keyOf("OTHER");
  auto* kp = reinterpret_cast<const unsigned char*>(k.data());
  // Server and node match the request, but the check was enciphered under the key of OTHER. The
  // read gives the same 168 as for a record that is not there.
  writeFile(record(0, 3, "S", "N", encipher("N", kp), encipher("pw", kp)));
  int rc;
  read0("N", "S", &rc);
  EXPECT_EQ(rc, 168);
}

TEST_F(PasswordFileTest, DamagedRecordHidesTheRestAndStopsRewrites) {
  std::string bad = record(0, 3, "S", "X", "", "");
  // Offset 7 is the first byte of the server length: 3 single bytes plus the 4-byte user length.
  // Names fit in 64 characters, so 65 is one too many. It also runs past the end, as only 34 bytes
  // follow from the server field on: S, X and the 32-byte record of B.
  SetFour(reinterpret_cast<unsigned char*>(&bad[7]), 65);  // server length 65
  const std::string content = v3(0, "S", "A", "pa") + bad + v3(0, "S", "B", "pb");
  writeFile(content);
  int rc;
  EXPECT_EQ(read0("A", "S", &rc), "pa");
  read0("B", "S", &rc);
  EXPECT_EQ(rc, 168) << "records after a damaged one are not seen";
  // A rewrite copies the records it can read, so going on here would lose the damaged record and B
  // behind it. The write is refused with 165 even though C is a new node.
  EXPECT_EQ(165, pf->writePassword(PSWD_NODE, "new", "C", "S", nullptr));
  EXPECT_EQ(body(), content) << "the file is left as it was";
  // The record of A is readable and stands before the damage, yet deleting it also needs a rewrite
  // and is refused as well.
  EXPECT_EQ(165, pf->deletePassword(PSWD_NODE, "A", "S"));
  EXPECT_EQ(body(), content);
}

TEST_F(PasswordFileTest, ShortRecordIsDamagedToo) {
  const std::string good = v3(0, "S", "A", "pa");
  // The whole record has 23 + 4 + 1 + 1 + 1 + 2 = 32 bytes. Cut at 30 it loses exactly the two
  // password bytes, while its length field still says 2.
  const std::string cut = v3(0, "S", "B", "pb").substr(0, 30);
  writeFile(good + cut);
  EXPECT_EQ(165, pf->writePassword(PSWD_NODE, "n", "A", "S", nullptr));
  EXPECT_EQ(body(), good + cut);
}

TEST_F(PasswordFileTest, LinksAreRefused) {
  std::string real = dir + "/real";
  // The linked file holds a good record for N, so the 168 below can come only from the link and
  // not from a missing password.
  ASSERT_TRUE(testWriteFile(real, std::string(71, 'H') + v3(0, "S", "N", "pw")));
  ASSERT_EQ(0, symlink(real.c_str(), name.c_str()));
  int rc;
  read0("N", "S", &rc);
  EXPECT_EQ(rc, 168);
  EXPECT_EQ(-1, pf->writePassword(PSWD_NODE, "p", "N", "S", nullptr));
  ASSERT_EQ(0, unlink(name.c_str()));
  // Now the name is a regular file with a link count of 2, a case that a test for symbolic links
  // alone would not notice.
  ASSERT_EQ(0, link(real.c_str(), name.c_str()));
  read0("N", "S", &rc);
  EXPECT_EQ(rc, 168) << "a second hard link";
  EXPECT_EQ(-1, pf->writePassword(PSWD_NODE, "p", "N", "S", nullptr));
  // Both refused writes must have left the target of the links untouched.
  EXPECT_EQ(testReadFile(real), std::string(71, 'H') + v3(0, "S", "N", "pw"));
}

// A write that cannot make or open the file is reported with message 1834, which raises
// the run's return code; run as nobody in a child, in a folder only root may write.
TEST_F(PasswordFileTest, WriteThatCannotMakeTheFileIsReported) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to nobody";
  // mkdtemp makes the directory with mode 0700. With 0755 nobody can enter it and look for the
  // file but still cannot create one, which is the failure wanted here.
  ASSERT_EQ(0, chmod(dir.c_str(), 0755));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child ends with _exit and a number for each step that can fail, since its own assertions
  // would not reach the parent's test result.
  if (pid == 0) {
    // The group is changed first: once the user is no longer root, the process may not change its
    // group any more.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
    if (!getNlsGlobalObjectHandle()) newDefaultNlsGlobalObject();
    if (nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, "zorclientV3.cat") != 0) _exit(4);
    gRC = GlobalRC::Instance();
    // The child inherits the return codes raised by earlier tests, so they are cleared before the
    // write is judged.
    gRC->clearAllRC();
    psPasswordFile f(name.c_str());
    int rc = f.writePassword(PSWD_NODE, "p", "N", "S", nullptr);
    if (rc != -1) _exit(5);
    // The second condition keeps the check from passing when the code for 1834 is 0, which would
    // equal a maximum that nothing has raised.
    _exit(gRC->getMax() == GlobalRC::codeFor(1834) && gRC->getMax() > 0 ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3 no nobody, 4 no catalogue, 5 not -1, 6 not reported";
  EXPECT_NE(0, access(name.c_str(), F_OK));
}

// A folder that takes neither the lock file nor a temporary file (a file given to a user
// in a folder the user cannot write): the file is rewritten where it stands.
TEST_F(PasswordFileTest, AFolderThatTakesNoNewFileGetsTheRewriteInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to nobody";
  ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "a", "A", "S", nullptr));
  ASSERT_EQ(0, chmod(dir.c_str(), 0755));
  // The file goes to nobody while the directory stays with root, so its content may be changed but
  // nothing can be created or renamed beside it.
  ASSERT_EQ(0, chown(name.c_str(), 65534, 65534));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
    if (!getNlsGlobalObjectHandle()) newDefaultNlsGlobalObject();
    psPasswordFile f(name.c_str());
    if (!f.isAuthorized()) _exit(4);
    if (f.writePassword(PSWD_NODE, "b", "B", "S", nullptr) != 0) _exit(5);
    _exit(f.deletePassword(PSWD_NODE, "A", "S") == 0 ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3 no nobody, 4 not authorised, 5 write failed, 6 delete failed";
  // The write makes the file two records long, 62 bytes behind the header, and the delete leaves
  // 31. Bytes left over from the longer content would show up here, so this also checks that the
  // file was shortened.
  EXPECT_EQ(body(), v3(0, "S", "B", "b"));
}

// Every encryption-key record's server is read for the node, whichever node it was
// written for.
TEST_F(PasswordFileTest, TheKeyListReadsTheServerOfEveryKeyRecord) {
  // The request is for node N. The records of N and M on server S each lead to the key of N on S,
  // so it is listed twice; server T has a key for M only and adds nothing.
  writeFile(v3(1, "S", "N", "key-n") + v3(1, "S", "M", "key-m") + v3(1, "T", "M", "key-t"));
  char n[65] = "N";
  LinkedList_t* list = nullptr;
  ASSERT_EQ(0, pf->readEncrkeyList(n, "S", nullptr, &list, false));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->llGetNumItems(list), 2u) << "S is read twice, T finds no key for N";
  for (llNode_t* i = list->llGetNextItem(list, nullptr); i; i = list->llGetNextItem(list, i))
    EXPECT_STREQ(static_cast<const char*>(list->llGetData(list, i)), "key-n");
  // readEncrkeyList made the list through the pointer argument, and the caller has to release it.
  delete_LinkedList(list);
}

// A record whose check does not decipher to its node name: the trace shows both.
TEST_F(PasswordFileTest, TheNodeCheckFailureTracesWhatWasDeciphered) {
  std::string k = keyOf("N");
  auto* kp = reinterpret_cast<const unsigned char*>(k.data());
  std::string other = keyOf("OTHER");
  auto* op = reinterpret_cast<const unsigned char*>(other.data());
  // The check deciphers, under N's key, to "Q".
  DESCrypt des;
  // One letter in place of another keeps the check as long as the node name, so only the
  // deciphered content differs, not the length.
  unsigned char q[1] = {'Q'}, enc[1];
  unsigned outLen = 0;
  des.cipherData(1, const_cast<unsigned char*>(kp), q, 1, enc, &outLen);
  writeFile(record(0, 3, "S", "N", std::string(1, static_cast<char>(enc[0])), encipher("pw", op)));
  std::string text;
  int rc;
  {
    TestTraceFile trace("PASSWORD");
    ASSERT_TRUE(trace.ok());
    read0("N", "S", &rc);
    text = trace.text();
  }
  EXPECT_EQ(rc, 168);
  EXPECT_NE(text.find("Failed to decrypt the nodename.  Expected 'N' got 'Q'\n"), std::string::npos) << text;
}

// A read of a file that is not there is an open that fails, and is reported as one.
TEST_F(PasswordFileTest, AMissingFileIsAFailedOpen) {
  std::string text;
  int rc;
  {
    TestTraceFile trace("PASSWORD");
    ASSERT_TRUE(trace.ok());
    read0("N", "S", &rc);
    text = trace.text();
  }
  EXPECT_EQ(rc, 168);
  // Error number 2 is ENOENT on the Unix systems: no such file.
  EXPECT_NE(text.find("fopen() for password file failed with errno = 2"), std::string::npos) << text;
}

TEST_F(PasswordFileTest, Deletes) {
  ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "a", "A", "S", nullptr));
  ASSERT_EQ(0, pf->writePassword(PSWD_NODE, "b", "B", "S", nullptr));
  ASSERT_EQ(0, pf->deletePassword(PSWD_NODE, "A", "S"));
  EXPECT_EQ(body(), v3(0, "S", "B", "b"));
  ASSERT_EQ(0, pf->deletePassword(PSWD_NODE, "B", "S"));
  EXPECT_EQ(testReadFile(name).size(), 71u) << "the header stays";
  // No record matches any more, but the delete still answers 0, and finding only the header it
  // removes the file.
  ASSERT_EQ(0, pf->deletePassword(PSWD_NODE, "B", "S"));
  EXPECT_NE(0, access(name.c_str(), F_OK)) << "a file without records is removed";
}

TEST_F(PasswordFileTest, OtherCredentialsUseTheirOwnKey) {
  unsigned char k[16];
  psSetUpCryptoKey(k, const_cast<char*>("vcenter"));
  // The caller passes the key here, made from the server name, and it replaces the key otherwise
  // derived from the node name. The name admin is stored in the node field, while the user field
  // keeps the text "NULL".
  ASSERT_EQ(0, pf->writePassword(3, "vm-pw", "admin", "vcenter", k));
  char out[65], user[65] = "";
  // The user buffer starts out empty and is filled with the name stored in the record, so it has
  // to be writable and large enough.
  ASSERT_EQ(0, pf->readPassword(3, out, user, "vcenter", k, false));
  EXPECT_STREQ(out, "vm-pw");
  EXPECT_STREQ(user, "admin");
  EXPECT_EQ(body(), record(3, 3, "vcenter", "admin", encipher("admin", k), encipher("vm-pw", k)));
}

TEST_F(PasswordFileTest, FrontEndKinds) {
  char* out = nullptr;
  char n[65] = "N";
  // Kind 2 is refused with 4321 by both the reading and the writing call.
  EXPECT_EQ(4321, pf->getPassword(2, out, nullptr, n, "S", nullptr, false));
  EXPECT_EQ(4321, pf->setPassword(2, "x", "N", "S", nullptr));
  // An encryption-key read can return several slots, so it needs somewhere to put their number; a
  // null count pointer gives 109.
  EXPECT_EQ(109, pf->getPassword(PSWD_ENCRKEY, out, nullptr, n, "S", nullptr, false));
  EXPECT_NE(0, access(name.c_str(), F_OK));
  ASSERT_EQ(0, pf->setPassword(PSWD_ENCRKEY, "k1", "N", "S", nullptr));
  ASSERT_EQ(0, pf->setPassword(PSWD_ENCRKEY, "k2", "N", "S", nullptr));
  unsigned count = 0;
  // getPassword allocates out and counts the 64-byte slots: the current key and two saved copies,
  // so 3.
  ASSERT_EQ(0, pf->getPassword(PSWD_ENCRKEY, out, &count, n, "S", nullptr, false));
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(out, "k2");
  EXPECT_STREQ(out + 64, "k1");
  // The size given to secureFree has to cover the whole block, here 3 * 64 = 192 bytes.
  PasswordFile::secureFree(out, count * 64);
}

// The entry trace comes first, whatever the kind asked for.
TEST_F(PasswordFileTest, FrontEndTracesTheRequestBeforeItsKindIsJudged) {
  char* out = nullptr;
  char n[65] = "N";
  std::string text;
  {
    TestTraceFile trace("PASSWORD");
    ASSERT_TRUE(trace.ok());
    EXPECT_EQ(4321, pf->getPassword(2, out, nullptr, n, "S", nullptr, false));
    EXPECT_EQ(109, pf->getPassword(PSWD_ENCRKEY, out, nullptr, n, "S", nullptr, false));
    text = trace.text();
  }
  const size_t entry = text.find("type = 2, nodeName = 'N', serverName = 'S'\n");
  const size_t unknown = text.find("unknown password type 2\n");
  ASSERT_NE(entry, std::string::npos) << text;
  ASSERT_NE(unknown, std::string::npos) << text;
  // Finding both lines is not enough: the position of the entry line has to be the smaller one.
  EXPECT_LT(entry, unknown) << text;
  EXPECT_NE(text.find("type = 1, nodeName = 'N', serverName = 'S'\n"), std::string::npos) << text;
}

TEST(RecordKeys, StableAndFromTheCryptAlphabet) {
  unsigned char a[16], b[16], e[16];
  psCreateCryptoKey(a, const_cast<char*>("NODE"));
  psCreateCryptoKey(b, const_cast<char*>("NODE"));
  EXPECT_EQ(0, memcmp(a, b, 16));
  // Only the last letter differs, so a key that ignored the end of the name would fail here.
  psCreateCryptoKey(b, const_cast<char*>("NODF"));
  EXPECT_NE(0, memcmp(a, b, 16));
  for (unsigned char c : a) EXPECT_TRUE(isalnum(c) || c == '.' || c == '/') << int(c);
  psCreateCryptoKey(e, const_cast<char*>(""));
  psCreateCryptoKey(b, const_cast<char*>(""));
  EXPECT_EQ(0, memcmp(e, b, 16));
}

TEST(Identity, EncryptionPermission) {
  struct Row {
    // In these rows key 0 makes the answer follow auth, and any other key makes it follow access:
    // {1, 0, 0} is allowed by auth, while {1, 0, 2} is refused because access is 0.
    int auth, access, key, want;
  } const rows[] = {{0, 1, 1, 1}, {0, 1, 0, 0}, {1, 0, 0, 1}, {1, 0, 2, 0}, {1, 1, 3, 1}, {0, 0, 1, 0}};
  for (const Row& r : rows)
    EXPECT_EQ(psCanUseEncryption(r.auth, r.access, r.key), r.want) << r.auth << r.access << r.key;
  // The password is null in all three calls, so the name alone makes the difference: none gives
  // 109, a known user 0 and an unknown one 212.
  EXPECT_EQ(psVerifyLocalUsernamePassword(nullptr, nullptr), 109);
  EXPECT_EQ(psVerifyLocalUsernamePassword(const_cast<char*>("root"), nullptr), 0);
  EXPECT_EQ(psVerifyLocalUsernamePassword(const_cast<char*>("no-such-user-zz"), nullptr), 212);
}

TEST(Generated, LengthsAndClasses) {
  char out[65];
  struct Row {
    int flag;
    size_t len;
  } const rows[] = {{0, 63}, {7, 63}, {64, 63}, {8, 8}, {20, 20}};
  for (const Row& r : rows) {
    TEST_MINPWLENGTH.on = r.flag ? 1 : 0;
    TEST_MINPWLENGTH.value = r.flag;
    ASSERT_EQ(0, pswdFGeneratePswd(out));
    EXPECT_EQ(strlen(out), r.len) << r.flag;
    // The loop stops before the terminator, which matters because strchr would also find a zero
    // byte and let it pass.
    for (size_t i = 0; i < strlen(out); ++i) EXPECT_NE(strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-+&", out[i]), nullptr);
  }
  // The flag is global to the program, so it is switched off again for the calls below and for
  // later tests.
  TEST_MINPWLENGTH.on = 0;
  char again[65];
  pswdFGeneratePswd(again);
  pswdFGeneratePswd(out);
  EXPECT_STRNE(out, again);
  // The output is random, so a single password could meet the rules by chance; several rounds make
  // a broken rule likely to show.
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(0, pswdFGenerateComplexPswd(out));
    ASSERT_EQ(strlen(out), 63u);
    EXPECT_TRUE(isalpha(static_cast<unsigned char>(out[0])));
    EXPECT_TRUE(isalpha(static_cast<unsigned char>(out[62])));
    int up = 0, low = 0, dig = 0, sp = 0;
    for (int i = 0; i < 63; ++i) {
      unsigned char c = static_cast<unsigned char>(out[i]);
      up += isupper(c) != 0;
      low += islower(c) != 0;
      dig += isdigit(c) != 0;
      sp += !isalnum(c);
      // The first character has no predecessor; from the second on, no character may repeat the
      // one before it.
      if (i) {
        EXPECT_NE(out[i], out[i - 1]);
      }
    }
    EXPECT_GE(up, 2);
    EXPECT_GE(low, 2);
    EXPECT_GE(dig, 2);
    EXPECT_GE(sp, 2);
  }
}

}  // namespace

namespace {

// A minimal session that answers only the question for the owner. It keeps the pointer it was
// given, so the owner string must outlive it.
class OwnerSession : public Sess_o {
 public:
  explicit OwnerSession(const char* o) : owner(o) {}
  int sessLock(int) override { return 0; }
  const char* sessGetString(int a) override { return a == SESS_ATTR_OWNER ? owner : nullptr; }
  const char* owner;
};

// Output of psHandlePermissionDenied in a child, as root or as nobody.
std::string deniedReport(const char* owner, bool asNobody) {
  int p[2];
  if (pipe(p) != 0) return "<pipe>";
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    // Standard output now leads into the pipe, so what the report prints reaches the parent.
    dup2(p[1], 1);
    if (asNobody && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(3);
    if (!getNlsGlobalObjectHandle()) newDefaultNlsGlobalObject();
    nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, "zorclientV3.cat");
    fileSpec_t fs{};
    char a[] = "/home", b[] = "/user/", c[] = "secret.txt";
    fs.fs = a;
    fs.hl = b;
    fs.ll = c;
    OwnerSession s(owner);
    psHandlePermissionDenied(&s, &fs);
    // The second call has no session and so no owner to ask for. Its output is collected together
    // with that of the first call.
    psHandlePermissionDenied(nullptr, &fs);
    // _exit does not flush stdio buffers, and output to a pipe is held back in one, so without
    // this line the report would be lost.
    fflush(stdout);
    _exit(0);
  }
  // The parent has to close its own writing end, or read() would never see the end of the data and
  // the loop below would hang.
  close(p[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(p[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

TEST(PermissionDenied, ReportUnlessTheOwnerMayNotUseThePasswordFile) {
  std::string root = deniedReport("someone", false);
  EXPECT_NE(root.find("/home/user/secret.txt"), std::string::npos) << root;
  EXPECT_NE(root.find("QJS4007E"), std::string::npos) << root;
  // An empty result means that both calls in the child stayed silent, the one without a session
  // too.
  EXPECT_EQ(deniedReport("someone", true), "") << "an owner's session, and nobody may not use the file";
  EXPECT_NE(deniedReport("", true).find("secret.txt"), std::string::npos) << "no owner: always reported";
}

}  // namespace
