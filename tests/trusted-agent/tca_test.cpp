// zortca as a real set-uid root program: installed root-owned, mode 4755, in a folder of
// the test's own, and served to a client that runs as the user nobody.
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/com/wire/sharedvals.h"
#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/com/ctl/tacli.h"
#include "common/com/pswd/pspswd.h"
#include "common/ut/buildstamp.h"
#include "common/com/pswd/pswdf.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "tests/common/test_agent.h"
#include "tests/common/test_files.h"
#include "trusted-agent/tca.h"

namespace {

// Installs the agent program in a temporary folder and checks its answers, exit codes, log
// entries, file rights and linked libraries. The fixture builds the folder tree once per suite and
// renews the options file, the password file and the log before each test. Client calls go through
// asNobody, which forks, gives up root and sends the result back over a pipe; startAgent instead
// runs the program with an argument vector of the test's choice, so that wrong arguments can be
// tried too. The parent stays root throughout and can therefore inspect files the child cannot
// read. A few tests call the verb builder, the request reader and the key reader in process.
const uid_t kNobody = 65534;
const char kNode[] = "NODE1";
const char kServer[] = "SRV";
// The lower case matters: the key is made from the upper-cased form, and the password verb carries
// "SECRET-PW", so these tests also cover the change of case.
const char kPassword[] = "secret-pw";

// Set by SetUpTestSuite and empty until then. gInstall holds the set-uid copy and gPlain the same
// program with mode 0755. gPwDir ends in a slash, so a file name is appended to it directly.
std::string gRoot, gInstall, gPwDir, gPlain;

// An empty source counts as a failure, so a test never goes on with an empty program or catalogue.
bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
  std::string s = testReadFile(from);
  if (s.empty() || !testWriteFile(to, s)) return false;
  // The mode has to come last: on Linux a change of owner clears the set-uid bit of an executable,
  // even when root makes it, and 04755 would be lost.
  return chown(to.c_str(), 0, 0) == 0 && chmod(to.c_str(), mode) == 0;
}

// extra is appended as it stands, so each option line in it needs its own newline. A failed ASSERT
// in here ends only this function; the calling test runs on.
void writeSys(const std::string& extra) {
  std::string sys = gInstall + "/zor.sys";
  ASSERT_TRUE(testWriteFile(sys, "SERVERNAME " + std::string(kServer) + "\n   PASSWORDDIR " + gPwDir + "\n" + extra));
  // The agent refuses an options file that others can write, as the 0666 row of ErrorLogLines
  // shows, so the mode is set explicitly and does not depend on the umask.
  ASSERT_EQ(0, chmod(sys.c_str(), 0644));
}

class TrustedAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Root is needed to give files to uid 0 and, in the children, to change to another user.
    ASSERT_EQ(geteuid(), 0u) << "these tests install a set-uid root program and must run as root";
    char t[] = "/tmp/zortcaXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    gRoot = t;
    // mkdtemp creates the folder with mode 0700. The user nobody must be able to pass through it
    // to start the agent.
    ASSERT_EQ(0, chmod(t, 0755));
    gInstall = gRoot + "/bin";
    gPlain = gRoot + "/plain";
    gPwDir = gRoot + "/pw/";
    for (const std::string& d : {gInstall, gPlain, gInstall + "/EN_US", gPlain + "/EN_US"}) ASSERT_EQ(0, mkdir(d.c_str(), 0755));
    // Closed to everyone but root: a child running as nobody cannot open the password file itself,
    // so a correct answer must have come through the agent.
    ASSERT_EQ(0, mkdir(gPwDir.c_str(), 0700));
    ASSERT_TRUE(copyFile(ZORTCA_PATH, gInstall + "/zortca", 04755));
    // Same bytes without the set-uid bit, for the tests that expect 138. This folder gets a
    // catalogue but no options file and no crypto builds.
    ASSERT_TRUE(copyFile(ZORTCA_PATH, gPlain + "/zortca", 0755));
    ASSERT_TRUE(testInstallCryptoBuilds(ZOR_CRXLIB_DIR, gInstall));
    const std::string cat = std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat";
    ASSERT_TRUE(copyFile(cat, gInstall + "/EN_US/zorclientV3.cat", 0644));
    ASSERT_TRUE(copyFile(cat, gPlain + "/EN_US/zorclientV3.cat", 0644));
    writeSys("");
    // Proof that set-uid programs run as their owner here.
    struct statvfs vfs;
    // On a file system mounted nosuid the kernel ignores the set-uid bit. The agent would then run
    // as nobody, and its refusals would look like faults of the program.
    ASSERT_EQ(0, statvfs(gInstall.c_str(), &vfs));
    ASSERT_FALSE(vfs.f_flag & ST_NOSUID) << gInstall << " is on a nosuid file system: set-uid cannot be tested";
    ASSERT_EQ(0, pswdFMutexInit());
  }
  static void TearDownTestSuite() {
    std::string cmd = "rm -rf " + gRoot;
    // The suite's setup can stop before gRoot is set, for instance when not run as root, and this
    // function is called all the same. With an empty name there is nothing to remove.
    if (!gRoot.empty()) {
      EXPECT_EQ(0, system(cmd.c_str()));
    }
  }
  // Each test starts with no error log, plain options and a password file that holds just the node
  // password. Tests may therefore change these files without putting them back.
  void SetUp() override {
    unlink((gInstall + "/" + TCA_ERROR_LOG).c_str());
    writeSys("");
    // Removing the file first drops saved keys along with the foreign owner and mode that
    // NewPasswordKeepsTheFilesOwnerGroupAndMode gives it.
    unlink((gPwDir + "KVT.PWD").c_str());
    psPasswordFile pf((gPwDir + "KVT.PWD").c_str());
    ASSERT_EQ(0, pf.writePassword(PSWD_NODE, kPassword, kNode, kServer, nullptr));
  }

  // The default argument is evaluated at each call, so it picks up the gInstall that
  // SetUpTestSuite has filled in.
  taCall_t call(const std::string& dir = gInstall) {
    callDir = dir;
    pwName = gPwDir + "KVT.PWD";
    return taCall_t{CRYPTO_AES256, ctCLAPI, callDir.c_str(), kServer, "en_US", kNode, "", pwName.c_str()};
  }

  // Runs fn as nobody in a child; its code and bytes come back.
  struct Result {
    int rc = -1;
    std::string bytes;
  };
  // The child sends the return code in four bytes, the length in four bytes and then the data. A
  // failed GoogleTest check inside fn would stay in the child's memory, so fn must report through
  // its return value and the string. Code 200 means the child could not become nobody and fn did
  // not run; -1 means no complete header arrived.
  Result asNobody(const std::function<int(std::string*)>& fn) {
    int p[2];
    EXPECT_EQ(0, pipe(p));
    pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      int rc = 200;
      std::string out;
      // Groups go first, then the group id, then the user id. Once the user id is given up, the
      // process no longer has the right to change its groups.
      if (setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
          setresuid(kNobody, kNobody, kNobody) == 0 && geteuid() == kNobody)
        rc = fn(&out);
      int32_t r = rc;
      uint32_t n = static_cast<uint32_t>(out.size());
      (void)!write(p[1], &r, 4);
      (void)!write(p[1], &n, 4);
      (void)!write(p[1], out.data(), n);
      // Leaves without running exit handlers or flushing stdio buffers copied from the parent;
      // otherwise the child could carry on as a second test program or print output twice.
      _exit(0);
    }
    // While the parent kept this end open, a child that died early would leave the read below
    // waiting forever instead of giving end of file.
    close(p[1]);
    Result res;
    int32_t r = -1;
    uint32_t n = 0;
    if (read(p[0], &r, 4) == 4 && read(p[0], &n, 4) == 4) {
      res.bytes.resize(n);
      size_t got = 0;
      // A pipe may deliver the data in pieces, so reading goes on until n bytes are there. If the
      // child ends early, the rest of the string stays zero bytes.
      while (got < n) {
        ssize_t k = read(p[0], &res.bytes[got], n - got);
        if (k <= 0) break;
        got += static_cast<size_t>(k);
      }
    }
    res.rc = r;
    close(p[0]);
    int st = 0;
    // Waiting comes after reading: a child with more data than the pipe holds could not finish
    // until someone reads.
    waitpid(pid, &st, 0);
    return res;
  }
  // Runs a name request (user name or platform) as nobody into an 80-byte buffer.
  using NameRequest = int (*)(const taCall_t*, unsigned char, unsigned char*, unsigned, unsigned*);
  Result nameAsNobody(NameRequest fn, const taCall_t* c) {
    return asNobody([&](std::string* out) {
      unsigned char buf[80];
      unsigned n = 0;
      int rc = fn(c, 21, buf, sizeof buf, &n);
      // Takes n bytes and not a C string, since cipher text may contain zero bytes.
      out->assign(reinterpret_cast<char*>(buf), n);
      return rc;
    });
  }

  // The cipher text the agent must produce: AES-256 under the key of the upper-cased password.
  static std::string expected(const std::string& in, int addend, char dir = 1) {
    int rc = 0;
    Crypto* c = new_Crypto(CRYPTO_AES256, &rc);
    // Works on a copy, because the password is folded to upper case in place before the key is
    // derived from it.
    std::string up = kPassword;
    for (char& ch : up) ch = static_cast<char>(toupper(ch));
    unsigned char key[32];
    c->utEncKey(reinterpret_cast<unsigned char*>(&up[0]), static_cast<unsigned>(up.size()), key);
    // Each key byte is raised by addend, modulo 256. An addend of 0 leaves the key for ordinary
    // data; ZOR_TCA_KEY_ADDEND gives the one for user name and platform.
    for (unsigned char& b : key) b = static_cast<unsigned char>(b + addend);
    // Cipher text is longer than its input: 64 bytes become 80. The extra 32 bytes leave room for
    // that padding.
    std::vector<unsigned char> out(in.size() + 32);
    unsigned n = 0;
    // Direction 1 enciphers and 0 deciphers. The const_cast is there because cipherData takes its
    // input through a non-const pointer.
    c->cipherData(dir, key, reinterpret_cast<unsigned char*>(const_cast<char*>(in.data())),
                  static_cast<unsigned>(in.size()), out.data(), &n);
    delete_Crypto(c);
    return std::string(reinterpret_cast<char*>(out.data()), n);
  }

  // These own the text that the taCall_t from call() points to. A further call() assigns them
  // anew, so a structure obtained earlier must not be used after it.
  std::string callDir, pwName;
};

// The first request is checked against cipher text computed here, the second turns that same
// cipher text back into the input. Comparing only the round trip would miss a wrong key used both
// ways.
TEST_F(TrustedAgent, EncryptsAndDecryptsForNobody) {
  taCall_t c = call();
  const std::string in = "sign-on bytes";
  Result r = asNobody([&](std::string* out) {
    unsigned char buf[80];
    unsigned n = 0;
    int rc = encryptNonRootBuffer(&c, 21, reinterpret_cast<const unsigned char*>(in.data()),
                                  static_cast<unsigned>(in.size()), buf, sizeof buf, &n);
    out->assign(reinterpret_cast<char*>(buf), n);
    return rc;
  });
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.bytes, expected(in, 0));
  const std::string cipher = r.bytes;
  r = asNobody([&](std::string* out) {
    unsigned char buf[80];
    unsigned n = 0;
    int rc = decryptNonRootBuffer(&c, 21, reinterpret_cast<const unsigned char*>(cipher.data()),
                                  static_cast<unsigned>(cipher.size()), buf, sizeof buf, &n);
    out->assign(reinterpret_cast<char*>(buf), n);
    return rc;
  });
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.bytes, in);
}

TEST_F(TrustedAgent, AnAnswerThatDoesNotFitIsRefused) {
  taCall_t c = call();
  const std::string in(64, 'x');
  // 64 would hold the input but not the padded result, and 80 holds it exactly. The array has 80
  // bytes both times; only the size passed on differs.
  for (unsigned cap : {64u, 80u}) {
    Result r = asNobody([&](std::string* out) {
      unsigned char buf[80];
      unsigned n = 0;
      int rc = encryptNonRootBuffer(&c, 21, reinterpret_cast<const unsigned char*>(in.data()), 64, buf, cap, &n);
      out->assign(reinterpret_cast<char*>(buf), n);
      return rc;
    });
    if (cap == 64) {
      EXPECT_EQ(r.rc, 168) << "64 bytes encipher to 80";
    } else {
      EXPECT_EQ(r.rc, 0);
      EXPECT_EQ(r.bytes, expected(in, 0));
    }
  }
}

// The agent supplies both texts itself: the name belongs to the user the child runs as, and no
// input is passed. Comparing with the raised key shows that these answers do not use the key for
// ordinary data.
TEST_F(TrustedAgent, UserNameAndPlatformUnderTheChangedKey) {
  taCall_t c = call();
  Result r = nameAsNobody(encryptNonRootUserName, &c);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.bytes, expected("nobody", ZOR_TCA_KEY_ADDEND));
  r = nameAsNobody(encryptNonRootPlatform, &c);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.bytes, expected("MULTI-USER", ZOR_TCA_KEY_ADDEND));
}

// The node password stored by SetUp does not count as a saved key, so the first request ends with
// 168.
TEST_F(TrustedAgent, StoredKeys) {
  taCall_t c = call();
  auto keys = [&]() {
    return asNobody([&](std::string* out) {
      unsigned char* k = nullptr;
      unsigned len = 0;
      int rc = getKeyforNonRootUser(&c, &k, &len);
      if (k) out->assign(reinterpret_cast<char*>(k), len);
      return rc;
    });
  };
  EXPECT_EQ(keys().rc, 168) << "no saved keys";
  {
    psPasswordFile pf((gPwDir + "KVT.PWD").c_str());
    ASSERT_EQ(0, pf.writePassword(PSWD_ENCRKEY, "key-one", kNode, kServer, nullptr));
    ASSERT_EQ(0, pf.writePassword(PSWD_ENCRKEY, "key-two", kNode, kServer, nullptr));
  }
  Result r = keys();
  ASSERT_EQ(r.rc, 0);
  // Two writes lead to three entries of 64 bytes, 192 in all. The newest key is at offset 0 and
  // the one before it at offset 64, each ended by a zero byte.
  ASSERT_EQ(r.bytes.size(), 3u * 64);
  EXPECT_STREQ(r.bytes.c_str(), "key-two");
  EXPECT_STREQ(r.bytes.c_str() + 64, "key-one");
}

// Descriptors another thread could open while a request ends: they take the lowest free
// numbers, among them the one the request's pipe to the agent had.
std::vector<int> gOpenedMeanwhile;
// Runs inside the forked child, in the middle of a request. A failed open stores -1, which the
// check afterwards counts as a lost descriptor.
void openThreeMeanwhile() {
  for (int i = 0; i < 3; ++i) gOpenedMeanwhile.push_back(open("/dev/null", O_RDONLY));
}

// A second close of the same number would hit whatever was opened in between. Each request
// therefore runs with the hook in place, and afterwards fcntl must find all three new descriptors
// still open; the numbers of those that are gone come back as text.
TEST_F(TrustedAgent, ARequestClosesItsPipeToTheAgentOnce) {
  taCall_t c = call();
  {
    psPasswordFile pf((gPwDir + "KVT.PWD").c_str());
    ASSERT_EQ(0, pf.writePassword(PSWD_ENCRKEY, "key-one", kNode, kServer, nullptr));
  }
  // Set in the parent before the forks, so every child inherits it.
  taAfterExchangeHook = openThreeMeanwhile;
  const std::string in = "sign-on bytes";
  struct Row {
    const char* what;
    std::function<int()> request;
  } const rows[] = {
      {"A", [&] {
         unsigned char buf[80];
         unsigned n = 0;
         return encryptNonRootBuffer(&c, 21, reinterpret_cast<const unsigned char*>(in.data()),
                                     static_cast<unsigned>(in.size()), buf, sizeof buf, &n);
       }},
      {"E", [&] {
         unsigned char buf[80];
         unsigned n = 0;
         return encryptNonRootUserName(&c, 21, buf, sizeof buf, &n);
       }},
      {"D", [&] {
         unsigned char* k = nullptr;
         unsigned len = 0;
         return getKeyforNonRootUser(&c, &k, &len);  // the child ends with its copy
       }},
  };
  for (const Row& row : rows) {
    Result r = asNobody([&](std::string* out) {
      // The child works on its own copy of the vector, so the parent's stays empty.
      gOpenedMeanwhile.clear();
      int rc = row.request();
      for (int fd : gOpenedMeanwhile)
        if (fd < 0 || fcntl(fd, F_GETFD) == -1) *out += std::to_string(fd) + " ";
      return rc;
    });
    EXPECT_EQ(r.rc, 0) << row.what;
    EXPECT_EQ(r.bytes, "") << row.what << ": descriptors opened meanwhile and closed by the request";
  }
  // The hook is global and would run in the requests of later tests too. Only EXPECT checks stand
  // in the loop above, so this line is reached even after a failure.
  taAfterExchangeHook = nullptr;
}

// The fake server: records the VerUpd verb it would get, then commits or refuses.
struct FakeServer {
  int vote = 0;  // 0 commit, else the reason code of a refusal
  std::string verb;
};
// Called back by taExchangeNewPassword with the two passwords in the form they would travel in.
// The value returned becomes the result of the exchange, so a vote of 7 reaches the test as return
// code 7.
int fakeConfirm(void* ctx, const unsigned char* o, unsigned ol, const unsigned char* n, unsigned nl) {
  auto* s = static_cast<FakeServer*>(ctx);
  // Large enough for these tests: 12 header bytes, 16 for the enciphered old password and 64 for
  // the new one make 92.
  unsigned char v[200];
  unsigned len = taBuildVerUpd(v, o, ol, n, nl);
  s->verb.assign(reinterpret_cast<char*>(v), len);
  return s->vote;
}

TEST_F(TrustedAgent, NewPasswordStoredOnlyAfterTheServerCommits) {
  taCall_t c = call();
  unsigned char key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i + 1);
  const std::string before = testReadFile(gPwDir + "KVT.PWD");
  // The refusal must run first, since "before" is read once and the committed round changes the
  // file.
  for (int vote : {7, 0}) {
    Result r = asNobody([&](std::string* out) {
      FakeServer s;
      s.vote = vote;
      int rc = taExchangeNewPassword(&c, 21, 1, key, 32, fakeConfirm, &s);
      *out = s.verb;
      return rc;
    });
    ASSERT_EQ(r.rc, vote);
    // The header takes 12 bytes, and the fields read below lie inside it.
    ASSERT_GE(r.bytes.size(), 12u);
    const std::string& v = r.bytes;
    EXPECT_EQ(static_cast<unsigned char>(v[2]), 0xDA);
    // Old password enciphered under the caller's key, 16-byte blocks.
    int rc = 0;
    Crypto* cr = new_Crypto(CRYPTO_AES256, &rc);
    unsigned char dec[96];
    unsigned dl = 0;
    // Lengths are two bytes, high byte first. Without the casts to unsigned char a byte of 0x80 or
    // more would be extended with its sign and spoil the sum.
    const unsigned l1 = (static_cast<unsigned char>(v[8]) << 8) | static_cast<unsigned char>(v[9]);
    // The old password starts right after the header at offset 12, the new one at 12 + l1.
    ASSERT_EQ(0, cr->cipherData(0, key, reinterpret_cast<unsigned char*>(const_cast<char*>(v.data())) + 12, l1, dec, &dl));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), dl), "SECRET-PW");
    const unsigned l2 = (static_cast<unsigned char>(v[10]) << 8) | static_cast<unsigned char>(v[11]);
    ASSERT_EQ(0, cr->cipherData(0, key, reinterpret_cast<unsigned char*>(const_cast<char*>(v.data())) + 12 + l1, l2,
                                dec, &dl));
    const std::string newUpper(reinterpret_cast<char*>(dec), dl);
    delete_Crypto(cr);
    EXPECT_EQ(newUpper.size(), 63u);
    psPasswordFile pf((gPwDir + "KVT.PWD").c_str());
    char out[65], node[65] = "NODE1";
    // The parent reads the file as root after the child has ended, so it sees what the agent left
    // on disk.
    ASSERT_EQ(0, pf.readPassword(PSWD_NODE, out, node, kServer, nullptr, false));
    if (vote != 0) {
      EXPECT_EQ(testReadFile(gPwDir + "KVT.PWD"), before) << "a refusal leaves the file unchanged";
    } else {
      std::string stored(out);
      // The verb carries the new password in upper case, so the stored one is folded before the
      // two are compared.
      for (char& ch : stored) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(stored, newUpper) << "the generated password is stored after the commit";
    }
  }
}

// Without the encryption flag the two passwords come as they are; refused by the server,
// nothing is stored.
TEST_F(TrustedAgent, WithoutTheFlagThePasswordsComeAsTheyAre) {
  // Same exchange with flag 0 and no key, so the lengths are those of the plain text: 9 for
  // SECRET-PW and 63 for the new password, without padding.
  taCall_t c = call();
  const std::string before = testReadFile(gPwDir + "KVT.PWD");
  Result r = asNobody([&](std::string* out) {
    FakeServer s;
    s.vote = 7;
    const int rc = taExchangeNewPassword(&c, 21, 0, nullptr, 0, fakeConfirm, &s);
    *out = s.verb;
    return rc;
  });
  ASSERT_EQ(r.rc, 7);
  ASSERT_GE(r.bytes.size(), 12u);
  const std::string& v = r.bytes;
  const unsigned l1 = (static_cast<unsigned char>(v[8]) << 8) | static_cast<unsigned char>(v[9]);
  const unsigned l2 = (static_cast<unsigned char>(v[10]) << 8) | static_cast<unsigned char>(v[11]);
  EXPECT_EQ(v.substr(12, l1), "SECRET-PW");
  EXPECT_EQ(l2, 63u);
  EXPECT_EQ(testReadFile(gPwDir + "KVT.PWD"), before);
}

// Fixes the layout that the exchange tests rely on. Twelve header bytes plus 3 plus 2 give 17,
// which is 0x11 in the first two bytes. Bytes 8 and 9 hold the old length 3, bytes 10 and 11 the
// new length 2, and the data follows in that order.
TEST(VerUpd, HandBuiltBytes) {
  const unsigned char o[3] = {0x11, 0x22, 0x33}, n[2] = {0x44, 0x55};
  unsigned char v[32];
  ASSERT_EQ(taBuildVerUpd(v, o, 3, n, 2), 17u);
  const unsigned char want[17] = {0x00, 0x11, 0xDA, 0xA5, 0x00, 0x00, 0x00, 0x03, 0x00,
                                  0x03, 0x00, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(0, memcmp(v, want, 17));
}

// Each refusal reaches the client as 168. The agent's own exit status for the USERS case is 138,
// as ErrorLogLines shows.
TEST_F(TrustedAgent, CallersTheSystemOptionsFileDoesNotAdmit) {
  writeSys("   USERS root\n");
  taCall_t c = call();
  Result r = nameAsNobody(encryptNonRootPlatform, &c);
  EXPECT_EQ(r.rc, 168);
  // asNobody leaves the child with group 65534 alone, so this case needs a system on which that
  // group is called nogroup.
  writeSys("   GROUPS nogroup\n");
  r = nameAsNobody(encryptNonRootPlatform, &c);
  EXPECT_EQ(r.rc, 0) << "nobody's group is admitted";
  writeSys("");
  // A caller naming another password folder.
  std::string other = gRoot + "/elsewhere/KVT.PWD";
  // Differs from the admitted call in the password file alone, so the 168 can only come from the
  // folder, which is not the one zor.sys names.
  taCall_t c2 = c;
  c2.passwordFile = other.c_str();
  r = nameAsNobody(encryptNonRootPlatform, &c2);
  EXPECT_EQ(r.rc, 168);
}

TEST_F(TrustedAgent, ProgramPathChecks) {
  char path[1280];
  EXPECT_EQ(0, GetProgramPath(ctCLAPI, gInstall.c_str(), path));
  EXPECT_EQ(std::string(path), gInstall + "/zortca");
  EXPECT_EQ(138, GetProgramPath(ctCLAPI, gPlain.c_str(), path)) << "not set-uid";
  // No program lies directly in gRoot, and that gives another code than a program without the
  // set-uid bit.
  EXPECT_EQ(160, GetProgramPath(ctCLAPI, gRoot.c_str(), path));
  taCall_t c = call(gPlain);
  unsigned char buf[80];
  unsigned n = 0;
  // The client function passes the 138 of the path check on to its caller. No agent needs to start
  // for that, so the test calls it without a child.
  EXPECT_EQ(138, encryptNonRootPlatform(&c, 21, buf, sizeof buf, &n));
}

// How the agent is started, and what came back.
struct AgentStart {
  std::string input;        // written to the request pipe first
  bool closeInput = false;  // then the request pipe is closed (the agent reads its end)
  std::string argv0;        // argument 0 when not the path
  mode_t mask = 022;        // the caller's file mode mask
};
struct AgentRun {
  int status = -1;  // exit status, -1 when it did not exit
  std::string reply;  // the bytes on the reply pipe
  std::string out;    // the bytes on its standard output
};

// Returns at end of file or on an error other than an interrupted read. End of file comes only
// when all write ends are closed, so the caller must close its own first.
std::string readToEnd(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return s;
    s.append(buf, static_cast<size_t>(n));
  }
}

// Runs the agent at path as nobody with argv (without argument 0).
AgentRun startAgent(const std::string& path, std::vector<std::string> args, const AgentStart& how = {}) {
  int in[2], out[2], so[2];
  EXPECT_EQ(0, pipe(in));
  EXPECT_EQ(0, pipe(out));
  EXPECT_EQ(0, pipe(so));
  // The placeholders become descriptor numbers only now, because the pipes have just been made: $0
  // and $1 are the two ends of the request pipe, $2 and $3 those of the reply pipe. The child
  // keeps all four open across execv, so the numbers are still valid in the agent.
  for (std::string& a : args) {
    if (a == "$0") a = std::to_string(in[0]);
    if (a == "$1") a = std::to_string(in[1]);
    if (a == "$2") a = std::to_string(out[0]);
    if (a == "$3") a = std::to_string(out[1]);
  }
  std::string arg0 = how.argv0.empty() ? path : how.argv0;
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(200);
    umask(how.mask);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    dup2(so[1], 1);
    // After dup2 the agent's descriptor 1 must be the only write end left, or reading its output
    // would not end when it exits.
    close(so[0]);
    close(so[1]);
    std::vector<char*> argv;
    argv.push_back(&arg0[0]);
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Reached only if execv failed. With 200 above, this tells a test that the agent never ran.
    _exit(201);
  }
  // The parent gives up the ends that belong to the agent; with its own copies open, the reads
  // below would not see end of file.
  close(in[0]);
  close(out[1]);
  close(so[1]);
  if (!how.input.empty()) {
    EXPECT_TRUE(taWriteAll(in[1], how.input.data(), how.input.size()));
  }
  // The agent then sees the end of its input. If the pipe stays open, a request that waits for
  // more input would never finish, and this function would wait with it.
  if (how.closeInput) close(in[1]);
  AgentRun run;
  // Both pipes are drained before waitpid, so the agent cannot hang on a full one.
  run.reply = readToEnd(out[0]);
  run.out = readToEnd(so[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (!how.closeInput) close(in[1]);
  close(out[0]);
  close(so[0]);
  // An agent ended by a signal has no exit status and is reported as -1.
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return run;
}

// Its exit status only.
int runAgent(const std::string& path, std::vector<std::string> args, bool closeInput = false) {
  AgentStart how;
  how.closeInput = closeInput;
  return startAgent(path, std::move(args), how).status;
}

// Places in the vector of agentArgs (argument 0 not counted).
const size_t kArgCliType = 14, kArgTrace = 15;

// Eighteen arguments, which with argument 0 make the 19 the agent is started with. The default
// date is the test's own build stamp and must equal the agent's; another date is enough to be
// refused with 138.
std::vector<std::string> agentArgs(char request, const std::string& date = zorBuildDate) {
  return {"0", ZOR_TCA_ALERT_STRING, "$0", "$1", "$2", "$3", "en_US", "", std::string(1, request), kNode, kServer,
          gPwDir + "KVT.PWD", date, zorBuildTime, std::string(1, static_cast<char>(ctCLAPI)), "0", "0", "4"};
}

// An exit status keeps only the low eight bits, hence the masks: 295 arrives as 39, 297 as 41 and
// 610 as 98.
TEST_F(TrustedAgent, ExitCodes) {
  const std::string agent = gInstall + "/zortca";
  EXPECT_EQ(runAgent(agent, {"0", "not the interface string"}), 255);
  EXPECT_EQ(runAgent(agent, {"0", ZOR_TCA_ALERT_STRING, "3"}), 138) << "argument count";
  EXPECT_EQ(runAgent(agent, agentArgs('A', "Jan 01 1970")), 138) << "build stamp";
  EXPECT_EQ(runAgent(agent, agentArgs('Z')), 295 & 0xFF);
  // The input is closed without a byte written, so the request fails at its first read.
  EXPECT_EQ(runAgent(agent, agentArgs('A'), true), 297 & 0xFF) << "297 arrives as 41";
  EXPECT_EQ(runAgent(gPlain + "/zortca", agentArgs('A')), 138) << "not running as root";
  // A folder without the catalogue.
  const std::string bare = gRoot + "/bare";
  ASSERT_EQ(0, mkdir(bare.c_str(), 0755));
  ASSERT_TRUE(copyFile(ZORTCA_PATH, bare + "/zortca", 04755));
  // This folder has no options file either, yet 610 is the answer: the missing catalogue is
  // noticed first.
  EXPECT_EQ(runAgent(bare + "/zortca", agentArgs('A')), 610 & 0xFF);
}

std::string logPath() { return gInstall + "/" + TCA_ERROR_LOG; }

// "<digits and separators> <blanks> <digits and colons>": the date and time of a log entry.
bool isDateAndTime(const std::string& s) {
  // For "12/34  5:6" gap is 5 and time is 7: the first character that is no digit or separator
  // must be that blank, and from time on only digits and colons may follow. An empty text, one
  // without a blank and one that starts with a blank all fail.
  size_t gap = s.find(' ');
  size_t time = s.find_first_not_of(' ', gap);
  if (gap == 0 || gap == std::string::npos || time == std::string::npos) return false;
  return s.find_first_not_of("0123456789/.-") == gap && s.find_first_not_of("0123456789:", time) == std::string::npos;
}

// Each line the agent owes its error log, as the only entry: "<date> <time> <text>\n", in
// a root-owned log that the caller's file mode mask cannot open to others.
TEST_F(TrustedAgent, ErrorLogLines) {
  // A row sets up the request, the build stamp, the options file and the trace flag, then gives
  // the expected status and the text after date and time. The log has the full code, such as 295,
  // where the status has only 39.
  struct Row {
    const char* name;
    char request;
    bool otherStamp;
    std::string sysExtra;
    mode_t sysMode;
    const char* trace;
    int status;
    const char* line;
  } const rows[] = {
      {"unknown request", 'Z', false, "", 0644, "0", 295 & 0xFF, "TCA EXIT rc = 295"},
      {"build stamps differ", 'A', true, "", 0644, "0", 138, "TCA EXIT Build Dates do not match rc = 138"},
      {"system options file others can write", 'A', false, "", 0666, "0", 138,
       "TCA EXIT system options file not trusted rc = 138"},
      {"caller the system options file refuses", 'A', false, "   USERS root\n", 0644, "0", 138,
       "TCA EXIT caller refused rc = 138"},
      {"success with the trace flag", 'D', false, "", 0644, "1", 0, "TCA EXIT rc = 0"},
  };
  for (const Row& r : rows) {
    unlink(logPath().c_str());
    writeSys(r.sysExtra);
    // Must follow writeSys, which sets the mode back to 0644.
    ASSERT_EQ(0, chmod((gInstall + "/zor.sys").c_str(), r.sysMode));
    std::vector<std::string> args = agentArgs(r.request, r.otherStamp ? "Jan 01 1970" : zorBuildDate);
    args[kArgTrace] = r.trace;
    AgentStart how;
    // With a mask of 0 nothing is taken away from the mode the agent asks for, so the 0644 checked
    // below has to be its own doing.
    how.mask = 0;
    EXPECT_EQ(startAgent(gInstall + "/zortca", args, how).status, r.status) << r.name;
    const std::string log = testReadFile(logPath());
    const std::string tail = std::string(" ") + r.line + "\n";
    // Stops here if the entry is too short, because the subtractions below would wrap around for a
    // log smaller than its expected tail.
    ASSERT_GT(log.size(), tail.size()) << r.name << ": no entry";
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << r.name << ": " << log;
    const std::string stamp = log.substr(0, log.size() - tail.size());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << r.name << ": " << log;
    EXPECT_TRUE(isDateAndTime(stamp)) << r.name << ": date and time first: " << log;
    struct stat st;
    ASSERT_EQ(0, stat(logPath().c_str(), &st));
    EXPECT_EQ(st.st_uid, 0u) << r.name;
    EXPECT_EQ(st.st_mode & 0777, 0644u) << r.name;
  }
  writeSys("");
}

// The agent writes its log as root: never through a link put in its place, and never in a
// folder where others than root could put one.
TEST_F(TrustedAgent, ErrorLogOnlyWhereNoCallerCanPlaceAFile) {
  const std::string target = gRoot + "/not-a-log";
  ASSERT_TRUE(testWriteFile(target, "keep\n"));
  ASSERT_EQ(0, symlink(target.c_str(), logPath().c_str()));
  // The exit status is still that of the unknown request: a link in the log's place does not
  // change the answer.
  EXPECT_EQ(runAgent(gInstall + "/zortca", agentArgs('Z')), 295 & 0xFF);
  EXPECT_EQ(testReadFile(target), "keep\n");
  struct stat st;
  // Passes both when the link was replaced by a real file and when nothing is left there.
  EXPECT_FALSE(lstat(logPath().c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "the link is not followed";
  unlink(logPath().c_str());

  const std::string open = gRoot + "/open";
  ASSERT_EQ(0, mkdir(open.c_str(), 0755));
  ASSERT_EQ(0, mkdir((open + "/EN_US").c_str(), 0755));
  // A separate chmod is needed, since the mode given to mkdir is reduced by the umask.
  ASSERT_EQ(0, chmod(open.c_str(), 0777));
  ASSERT_TRUE(copyFile(ZORTCA_PATH, open + "/zortca", 04755));
  ASSERT_TRUE(copyFile(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", open + "/EN_US/zorclientV3.cat", 0644));
  EXPECT_EQ(runAgent(open + "/zortca", agentArgs('Z')), 138) << "no system options file there: refused";
  // Uses lstat, so that even a dangling link under the log's name would be noticed.
  EXPECT_NE(0, lstat((open + "/" + TCA_ERROR_LOG).c_str(), &st)) << "no log in a folder anyone can write";
}

// An empty key list is the count 0 and nothing else; the client still takes it for no keys.
TEST_F(TrustedAgent, NoSavedKeysIsTheCountZero) {
  AgentRun r = startAgent(gInstall + "/zortca", agentArgs('D'));
  EXPECT_EQ(r.status, 0);
  // Compares the whole reply: four zero bytes are the count, and a single byte more would fail.
  EXPECT_EQ(r.reply, std::string(4, '\0'));
  taCall_t c = call();
  Result k = asNobody([&](std::string*) {
    unsigned char* keys = nullptr;
    unsigned len = 0;
    return getKeyforNonRootUser(&c, &keys, &len);
  });
  EXPECT_EQ(k.rc, 168);
}

// The agent's standard output is its caller's: nothing goes there, whatever the client type,
// before and after the root check.
TEST_F(TrustedAgent, NothingOnStandardOutput) {
  const cliType_t types[] = {ctCLBackup, ctCLAPI, ctUtlAppl, ctCLUtlAppl, ctGUIUtlAppl};
  // The first copy gets past the root check, the second stops at it with 138, so output from
  // either stage would be caught. Two programs, five client types and two requests make 20 runs.
  for (const std::string& agent : {gInstall + "/zortca", gPlain + "/zortca"}) {
    for (cliType_t type : types) {
      for (char request : {'Z', 'D'}) {
        std::vector<std::string> args = agentArgs(request);
        args[kArgCliType] = type == ctCLBackup ? std::string() : std::string(1, static_cast<char>(type));
        AgentRun r = startAgent(agent, args);
        // An agent killed by a signal might have had no chance to print, and empty output would
        // then prove nothing.
        EXPECT_NE(r.status, -1);
        EXPECT_EQ(r.out, "") << agent << " type " << type << " request " << request;
      }
    }
  }
}

// The crypto library builds come from beside the program the kernel started, whatever
// argument 0 its caller chose.
TEST_F(TrustedAgent, CryptoBuildsFromBesideTheAgentWhateverArgumentZero) {
  // An empty string makes startAgent use the real path. The second value points to gPlain, which
  // has no crypto builds, and the third has no folder at all; a search based on argument 0 would
  // find nothing in either case.
  for (const std::string& argv0 : {std::string(), gPlain + "/zortca", std::string("zortca")}) {
    AgentStart how;
    // Character 0x15 is 21, the same value the client calls in this file pass. It is all the input
    // this request needs.
    how.input = "\x15";
    how.closeInput = true;
    how.argv0 = argv0;
    AgentRun r = startAgent(gInstall + "/zortca", agentArgs('F'), how);
    EXPECT_EQ(r.status, 0) << "argument 0 '" << argv0 << "'";
    EXPECT_EQ(r.reply, expected("MULTI-USER", ZOR_TCA_KEY_ADDEND)) << "argument 0 '" << argv0 << "'";
  }
}

// A new password stored for a caller without root rights leaves the password file with the
// owner and group it had, readable by that owner only.
TEST_F(TrustedAgent, NewPasswordKeepsTheFilesOwnerGroupAndMode) {
  const std::string file = gPwDir + "KVT.PWD";
  // Owner and group differ from each other, from root and from nobody, so a file rewritten under
  // any of those ids would show.
  ASSERT_EQ(0, chown(file.c_str(), 4321, 4322));
  ASSERT_EQ(0, chmod(file.c_str(), 0640));
  const std::string before = testReadFile(file);
  taCall_t c = call();
  unsigned char key[32] = {};
  Result r = asNobody([&](std::string*) {
    FakeServer s;
    return taExchangeNewPassword(&c, 21, 1, key, 32, fakeConfirm, &s);
  });
  ASSERT_EQ(r.rc, 0);
  // Without this check the owner and group tests would pass on a file that nobody had touched.
  EXPECT_NE(testReadFile(file), before) << "the new password was stored";
  struct stat st;
  ASSERT_EQ(0, stat(file.c_str(), &st));
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Runs a command; its standard output.
std::string commandOutput(const std::string& cmd) {
  // A command that cannot be run yields an empty string and its exit status is not looked at, so
  // callers must first find something they expect in the output.
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// True when path and every folder above it belong to root and only root can change them.
bool rootOnly(const std::string& path, std::string* bad) {
  // Links are resolved first, so the walk goes through the folders where the file really lies. For
  // /usr/lib/x.so it tests the file, /usr/lib, /usr and then /. The first place that fails is left
  // in bad.
  char* real = realpath(path.c_str(), nullptr);
  if (!real) {
    *bad = path + " (no such file)";
    return false;
  }
  std::string p = real;
  free(real);
  for (;;) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) {
      *bad = p;
      return false;
    }
    // Stands after the test of owner and mode, so the root folder itself is tested as well.
    if (p == "/") return true;
    size_t slash = p.rfind('/');
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
}

// The set-uid program loads no code others than root can change: no run path, none of the
// suite's own libraries nor the TLS and crypto libraries it does not call, and every library
// the loader resolves in root's folders.
TEST(TrustedAgentProgram, LinksOnlySystemLibrariesAndNoRunPath) {
  const std::string dyn = commandOutput(std::string("readelf -d ") + ZORTCA_PATH);
  // Proves that readelf gave a dynamic section. On empty output all the checks for absent entries
  // below would pass.
  ASSERT_NE(dyn.find("(NEEDED)"), std::string::npos) << dyn;
  EXPECT_EQ(dyn.find("(RPATH)"), std::string::npos) << dyn;
  EXPECT_EQ(dyn.find("(RUNPATH)"), std::string::npos) << dyn;
  // Each name is only a beginning, bracket included, so "[libssl" matches any version of that
  // library.
  for (const char* lib : {"[libntx8ssl", "[libssl", "[libcrypto", "[libsec.", "[libntx8crxs"})
    EXPECT_EQ(dyn.find(lib), std::string::npos) << lib << " is needed:\n" << dyn;
  // The two variables are removed so that ldd resolves the libraries without the settings of the
  // test run, which may point to the build's own folders.
  const std::string ldd = commandOutput(std::string("env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd ") + ZORTCA_PATH);
  EXPECT_EQ(ldd.find("not found"), std::string::npos) << ldd;
  std::istringstream lines(ldd);
  std::string line;
  int resolved = 0;
  while (std::getline(lines, line)) {
    size_t at = line.find("=> /");
    if (at == std::string::npos) continue;
    // Three characters past the match is the slash: "libc.so.6 => /lib/libc.so.6 (0x1)" gives
    // /lib/libc.so.6 once it is cut at the next blank. Lines without "=> /" name no file found by
    // search and are skipped.
    std::string file = line.substr(at + 3);
    file = file.substr(0, file.find(' '));
    std::string bad;
    EXPECT_TRUE(rootOnly(file, &bad)) << file << ": " << bad << " may be changed by others than root";
    ++resolved;
  }
  EXPECT_GT(resolved, 0) << ldd;
}

// Argument 1 of the started agent: "1" (stop for a debugger) only with the test flag.
TEST_F(TrustedAgent, DebugStopFlagIsArgumentOne) {
  for (int flag : {1, 0}) {
    TEST_TCASTOP.on = static_cast<unsigned char>(flag);
    taCall_t c = call();
    int rfd = -1, wfd = -1;
    pid_t pid = -1;
    ASSERT_EQ(0, ForkTA(&c, 'A', &rfd, &wfd, &pid)) << flag;
    // Switched off as soon as the agent is started, so that later requests in this process do not
    // carry the flag.
    TEST_TCASTOP.on = 0;
    std::vector<std::string> args;
    // Right after the fork /proc still shows the command line of the test program itself. The loop
    // looks again every 10 ms, for about 5 seconds at most, until the agent's path and its 19
    // arguments appear.
    for (int i = 0; i < 500; ++i) {
      std::string cmd = testReadFile("/proc/" + std::to_string(pid) + "/cmdline");
      args.clear();
      // The arguments are separated by zero bytes, and empty ones must be kept because their place
      // counts: "a", zero, zero, "b", zero gives "a", "" and "b".
      for (size_t at = 0; at < cmd.size();) {
        size_t end = cmd.find('\0', at);
        if (end == std::string::npos) end = cmd.size();
        args.push_back(cmd.substr(at, end - at));
        at = end + 1;
      }
      if (args.size() == 19 && args[0] == gInstall + "/zortca") break;
      usleep(10000);
    }
    ASSERT_EQ(args.size(), 19u) << flag;
    EXPECT_EQ(args[1], flag ? "1" : "0");
    EXPECT_EQ(args[2], ZOR_TCA_ALERT_STRING);
    // The agent is either stopped for a debugger or waiting for a request that is never sent, so
    // it would not end by itself. SIGKILL also ends a stopped process.
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    close(rfd);
    close(wfd);
  }
}

// The request reader fed from a buffer, in process (as root, over a pipe).
TEST(RequestReader, ShortAndOversizedInput) {
  char t[] = "/tmp/zortcarXXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  std::string file = std::string(t) + "/KVT.PWD";
  psPasswordFile pf(file.c_str());
  ASSERT_EQ(0, pf.writePassword(PSWD_NODE, kPassword, kNode, kServer, nullptr));
  // Input is built with an explicit length where it holds control bytes. The third 'C' row
  // announces 0x21 = 33 key bytes, one more than the 32 of an AES-256 key.
  struct Row {
    char req;
    std::string in;
    int rc;
  } const rows[] = {
      {'A', "", TCA_RC_PIPE},                         // no code-set byte
      {'C', std::string("\x15\x01", 2), TCA_RC_PIPE}, // no key length
      {'C', std::string("\x15\x01\x21", 3), TCA_RC_PIPE},  // key length 33
      {'Q', "", TCA_RC_UNKNOWN_REQUEST},
  };
  for (const Row& r : rows) {
    int in[2], out[2];
    ASSERT_EQ(0, pipe(in));
    ASSERT_EQ(0, pipe(out));
    // A few bytes fit into the pipe's buffer, so they can be written before anyone reads and no
    // second process is needed.
    ASSERT_EQ(static_cast<ssize_t>(r.in.size()), write(in[1], r.in.data(), r.in.size()));
    // With the write end closed, input that is too short gives end of file; otherwise tcaServe
    // would wait in this same process for bytes that never come.
    close(in[1]);
    tcaState st{in[0], out[1], CRYPTO_AES256, kNode, kServer, &pf};
    EXPECT_EQ(tcaServe(r.req, &st), r.rc) << r.req << " " << r.in.size();
    close(in[0]);
    close(out[1]);
    char b;
    // The only write end was closed just before, so a result of 0 means end of file with nothing
    // sent. A reply byte would make it 1.
    EXPECT_EQ(0, read(out[0], &b, 1)) << "nothing written after a failure";
    close(out[0]);
  }
  std::string cmd = std::string("rm -rf ") + t;
  ASSERT_EQ(0, system(cmd.c_str()));
}

}  // namespace

namespace {

// The saved keys as the agent writes them: every entry the count announces is read,
// however many there are.
TEST(KeyReader, TakesEveryEntryTheCountAnnounces) {
  // The sizes lie on both sides of 64 entries; the largest sends 4 + 200 * 64 = 12804 bytes.
  for (uint32_t count : {1u, 64u, 65u, 200u}) {
    SCOPED_TRACE(count);
    int p[2];
    ASSERT_EQ(0, pipe(p));
    std::vector<unsigned char> sent(4 + size_t{count} * 64);
    memcpy(sent.data(), &count, 4);
    // Thirteen is odd, so i * 13 modulo 256 repeats only after 256 bytes. Adjoining 64-byte
    // entries therefore differ, and one that was skipped or read twice shows in the comparison.
    for (size_t i = 4; i < sent.size(); ++i) sent[i] = static_cast<unsigned char>(i * 13);
    // Writing in a thread lets the reader empty the pipe meanwhile, so the test does not depend on
    // how much a pipe can hold.
    std::thread writer([&] {
      EXPECT_EQ(static_cast<ssize_t>(sent.size()), write(p[1], sent.data(), sent.size()));
      close(p[1]);
    });
    unsigned char* keys = nullptr;
    unsigned len = 0;
    EXPECT_EQ(taReadKeys(p[0], &keys, &len), 0);
    // Joined before the first ASSERT after the start: leaving the test with the thread still
    // joinable would end the whole program.
    writer.join();
    close(p[0]);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(len, count * 64u);
    EXPECT_EQ(memcmp(keys, sent.data() + 4, len), 0);
    // taReadKeys hands over a buffer that the caller owns and releases with zorFree.
    zorFree(keys, trSrcFile, __LINE__);
  }
}

}  // namespace
