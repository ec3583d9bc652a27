// Changes through the library reach the file before the call says they were made:
// PKCS#12 files (whose store changes memory until a commit) under another process's
// lock and on a full disk; an expired password changed; the trust of roots a PKCS#12
// file brings along.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>

#include "kit/keymgmt/ntxkmcert.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmrecv.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "kit_openssl.h"
#include "km_test.h"

namespace {

const char kCommitPw[] = "Commit-pass1";

// Another process holding a shared lock on the file's first byte (as a reader does),
// or an exclusive one on the whole file (as a writer does), until the holder goes.
class CommitReadLock {
 public:
  explicit CommitReadLock(const std::string& path, bool writer = false) {
    int up[2], down[2];
    EXPECT_EQ(pipe(up), 0);
    EXPECT_EQ(pipe(down), 0);
    d_pid = fork();
    if (d_pid == 0) {
      // System calls only: the child of a threaded program.
      close(up[0]);
      close(down[1]);
      const int fd = open(path.c_str(), writer ? O_RDWR : O_RDONLY);
      struct flock fl;
      memset(&fl, 0, sizeof fl);
      fl.l_type = writer ? F_WRLCK : F_RDLCK;
      fl.l_whence = SEEK_SET;
      fl.l_len = writer ? 0 : 1;
      const char ok = (fd >= 0 && fcntl(fd, F_SETLKW, &fl) == 0) ? 'l' : 'x';
      if (write(up[1], &ok, 1) != 1) _exit(2);
      char c;
      if (read(down[0], &c, 1) < 0) _exit(3);
      _exit(ok == 'l' ? 0 : 1);
    }
    close(up[1]);
    close(down[0]);
    char c = 0;
    EXPECT_EQ(read(up[0], &c, 1), 1);
    EXPECT_EQ(c, 'l') << "the holder took its lock";
    close(up[0]);
    d_down = down[1];
  }
  ~CommitReadLock() {
    close(d_down);
    int status = 0;
    EXPECT_EQ(waitpid(d_pid, &status, 0), d_pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  CommitReadLock(const CommitReadLock&) = delete;
  CommitReadLock& operator=(const CommitReadLock&) = delete;

 private:
  pid_t d_pid = -1;
  int d_down = -1;
};

// The labels of the database as a new read-only open finds them in the file.
std::vector<std::string> commitLabelsOnDisk(const std::string& file) {
  int h = 0;
  EXPECT_EQ(NTXKM_OpenKeyDbMode(file.c_str(), kCommitPw, "ro", &h), NTXKM_OK) << file;
  std::vector<std::string> out;
  NTXKM_LabelList* list = nullptr;
  EXPECT_EQ(NTXKM_GetKeyDbLabelList(h, &list), NTXKM_OK);
  for (NTXKM_LabelList* l = list; l && l->label; l = l->next) out.push_back(l->label);
  NTXKM_FreeLabelList(list);
  NTXKM_CloseKeyDb(h);
  std::sort(out.begin(), out.end());
  return out;
}

const unsigned char* commitBytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

class KmCommit : public ::testing::Test {
 protected:
  void SetUp() override { kmInit(); }
  // A new PKCS#12 database; its handle stays open in h.
  void makeP12(const std::string& name) {
    file = d.file(name);
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(file.c_str(), kCommitPw, 0, 5, false, false, &h), NTXKM_OK);
  }
  void TearDown() override {
    if (h) NTXKM_CloseKeyDb(h);
  }
  KitTempDir d;
  std::string file;
  int h = 0;
};

TEST_F(KmCommit, APkcs12ChangeIsInTheFileWhenTheCallReturns) {
  makeP12("db.p12");
  const KmCert ca = kmMakeCert("Commit CA");
  ASSERT_EQ(NTXKM_StoreCACert(h, commitBytes(ca.der), static_cast<int>(ca.der.size()), "ca"), NTXKM_OK);
  EXPECT_EQ(commitLabelsOnDisk(file), std::vector<std::string>{"ca"});
  ASSERT_EQ(NTXKM_SetKeyLabel(h, "ca", "renamed"), NTXKM_OK);
  EXPECT_EQ(commitLabelsOnDisk(file), std::vector<std::string>{"renamed"});
}

TEST_F(KmCommit, AFileInUseRefusesTheChangeSaysSoAndNeverWritesItLater) {
  makeP12("db.p12");
  const KmCert one = kmMakeCert("Commit One"), two = kmMakeCert("Commit Two");
  ASSERT_EQ(NTXKM_StoreCACert(h, commitBytes(one.der), static_cast<int>(one.der.size()), "one"), NTXKM_OK);
  {
    CommitReadLock reader(file);
    // The file's refused lock is no kit code of the table: an unknown failure.
    EXPECT_EQ(NTXKM_StoreCACert(h, commitBytes(two.der), static_cast<int>(two.der.size()), "two"),
              NTXKM_ERR_UNKNOWN);
    EXPECT_EQ(NTXKM_DeleteKey(h, "one"), NTXKM_ERR_UNKNOWN);
    EXPECT_EQ(NTXKM_SetKeyLabel(h, "one", "other"), NTXKM_ERR_UNKNOWN);
  }
  // Neither the handle nor its close writes the refused changes after all.
  NTXKM_LabelList* list = nullptr;
  ASSERT_EQ(NTXKM_GetKeyDbLabelList(h, &list), NTXKM_OK);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->label, "one");
  NTXKM_FreeLabelList(list);
  ASSERT_EQ(NTXKM_CloseKeyDb(h), NTXKM_OK);
  h = 0;
  EXPECT_EQ(commitLabelsOnDisk(file), std::vector<std::string>{"one"});
}

TEST_F(KmCommit, APasswordChangeOfAFileInUseSaysSo) {
  makeP12("db.p12");
  ASSERT_EQ(NTXKM_CloseKeyDb(h), NTXKM_OK);
  h = 0;
  {
    CommitReadLock reader(file);
    // The refused lock is no kit code of the table; the password change's catch makes
    // such a failure 19.
    EXPECT_EQ(NTXKM_ChangeKeyDbPwd(file.c_str(), kCommitPw, "Other-pass2", 0), NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION);
  }
  // The old password still opens it.
  ASSERT_EQ(NTXKM_OpenKeyDbMode(file.c_str(), kCommitPw, "ro", &h), NTXKM_OK);
}

// An open the file's lock refuses: a key-database file refused twice (a pause between)
// cannot be opened; a PKCS#12 file says it is in use.  Whatever the mode.
TEST_F(KmCommit, AnOpenTheLockRefuses) {
  for (const char* name : {"keys.kdb", "keys.p12"}) {
    const std::string db = d.file(name);
    const bool p12 = std::string(name).find(".p12") != std::string::npos;
    int made = 0;
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(db.c_str(), kCommitPw, 0, p12 ? 5 : 1, false, false, &made), NTXKM_OK);
    const KmCert ca = kmMakeCert("Commit Lock");
    ASSERT_EQ(NTXKM_StoreCACert(made, commitBytes(ca.der), static_cast<int>(ca.der.size()), "ca"), NTXKM_OK);
    ASSERT_EQ(NTXKM_CloseKeyDb(made), NTXKM_OK);
    CommitReadLock writer(db, true);
    for (const char* mode : {"ro", "rw"}) {
      int o = 0;
      // A refused lock is a database that could not be opened: the PKCS#12 store's
      // failed open maps to its own code.
      EXPECT_EQ(NTXKM_OpenKeyDbMode(db.c_str(), kCommitPw, mode, &o),
                p12 ? NTXKM_ERR_DATABASE_NOT_OPENED : NTXKM_ERR_DATABASE_OPEN)
          << name << " " << mode;
      EXPECT_EQ(o, 0);
      if (o) NTXKM_CloseKeyDb(o);
    }
  }
}

TEST_F(KmCommit, AFullDiskRefusesTheChange) {
  makeP12("db.p12");
  const KmCert ca = kmMakeCert("Commit Full");
  // In a child: the file size limit holds the new file below the certificate's size.
  const int rc = kmInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {64, 64};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 90;
    return NTXKM_StoreCACert(h, commitBytes(ca.der), static_cast<int>(ca.der.size()), "ca");
  });
  EXPECT_EQ(rc, NTXKM_ERR_DATABASE_WRITE);
  EXPECT_TRUE(commitLabelsOnDisk(file).empty());
}

// A writer killed mid-write leaves its temporary (as large as the database) beside the
// file: the next writer of the database removes it, for a key-database file and a
// PKCS#12 file alike; one a live writer holds stays, a read removes nothing, and the
// files a user named like the database stay always.
TEST_F(KmCommit, AWriterRemovesTheTemporariesOfKilledWritersAndNothingElse) {
  for (const char* name : {"keys.kdb", "keys.p12"}) {
    SCOPED_TRACE(name);
    const std::string db = d.file(name);
    const bool p12 = std::string(name).find(".p12") != std::string::npos;
    int made = 0;
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(db.c_str(), kCommitPw, 0, p12 ? 5 : 1, false, false, &made), NTXKM_OK);
    ASSERT_EQ(NTXKM_CloseKeyDb(made), NTXKM_OK);
    const std::string stale = db + ".ntxtmp~Q1w2E3", held = db + ".ntxtmp~HeLd42";
    const std::vector<std::string> users = {db + ".backup", db + ".old123", db + ".Q1w2E3", db + ".ntxtmp~Q1w2E"};
    for (const std::string& f : users) ASSERT_TRUE(kitWriteFile(f, std::string(8192, 'u')));
    ASSERT_TRUE(kitWriteFile(stale, std::string(8192, 's')));
    ASSERT_TRUE(kitWriteFile(held, std::string(8192, 'h')));
    // A writer of another process at work on its temporary.
    CommitReadLock writer(held);
    int o = 0;
    ASSERT_EQ(NTXKM_OpenKeyDbMode(db.c_str(), kCommitPw, "ro", &o), NTXKM_OK);
    NTXKM_CloseKeyDb(o);
    EXPECT_TRUE(kmExists(stale)) << "a read removed a temporary";
    ASSERT_EQ(NTXKM_OpenKeyDbMode(db.c_str(), kCommitPw, "rw", &o), NTXKM_OK);
    const KmCert ca = kmMakeCert("Sweep CA");
    EXPECT_EQ(NTXKM_StoreCACert(o, commitBytes(ca.der), static_cast<int>(ca.der.size()), "ca"), NTXKM_OK);
    NTXKM_CloseKeyDb(o);
    EXPECT_FALSE(kmExists(stale));
    EXPECT_TRUE(kmExists(held));
    for (const std::string& f : users) EXPECT_TRUE(kmExists(f)) << f;
  }
}

long g_commitNow = 0;
long commitClock() { return g_commitNow; }

TEST_F(KmCommit, AnExpiredLongPasswordCanStillBeChanged) {
  const std::string kdb = d.file("keys.kdb");
  const long expiry = static_cast<long>(std::time(nullptr)) + 86400;
  kmMakeKdb(kdb, "long password 1", expiry);
  g_commitNow = expiry + 1;
  KMCMS_SetClock(commitClock);
  int o = 0;
  EXPECT_EQ(NTXKM_OpenKeyDb(kdb.c_str(), "long password 1", &o), NTXKM_ERR_PASSWORD_EXPIRATION_TIME);
  EXPECT_EQ(NTXKM_ChangeKeyDbPwd(kdb.c_str(), "long password 1", "long password 2", 0), NTXKM_OK);
  // A wrong old password is still refused.
  EXPECT_NE(NTXKM_ChangeKeyDbPwd(kdb.c_str(), "wrong password 9", "long password 3", 0), NTXKM_OK);
  KMCMS_SetClock(nullptr);
  ASSERT_EQ(NTXKM_OpenKeyDb(kdb.c_str(), "long password 2", &o), NTXKM_OK);
  NTXKM_CloseKeyDb(o);
}

TEST_F(KmCommit, APkcs12ImportLeavesTheRootsItBringsUntrusted) {
  KitTempDir p;
  kitMakeCa(p);
  kitSh(p,
        "openssl ecparam -name prime256v1 -genkey -noout -out l.key "
        "&& openssl req -new -key l.key -subj '/CN=Commit Leaf' -out l.csr "
        "&& openssl x509 -req -in l.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -out l.pem "
        "&& openssl pkcs12 -export -legacy -in l.pem -inkey l.key -certfile ca.pem -name leaf "
        "-passout pass:P12-pass -out l.p12");
  const std::string kdb = d.file("keys.kdb");
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(kdb.c_str(), kCommitPw, 0, 1, false, false, &h), NTXKM_OK);
  ASSERT_EQ(NTXKM_ImportKeysFromPFXFile(h, p.file("l.p12").c_str(), "P12-pass"), NTXKM_OK);
  NTXKM_LabelList* list = nullptr;
  ASSERT_EQ(NTXKM_GetKeyDbLabelList(h, &list), NTXKM_OK);
  int roots = 0;
  for (NTXKM_LabelList* l = list; l && l->label; l = l->next) {
    if (std::string(l->label) == "leaf") continue;
    ++roots;
    unsigned char trusted = 9;
    EXPECT_EQ(NTXKM_IsTrusted(h, l->label, &trusted), NTXKM_OK) << l->label;
    EXPECT_EQ(trusted, 0) << l->label;
  }
  NTXKM_FreeLabelList(list);
  EXPECT_EQ(roots, 1);
}

// ---- changes made of several steps: whole or not at all

// Drops the process's right to write where the permissions forbid it (a root run).
bool commitDropWriteOverride() {
  __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct c[2]{};
  if (syscall(SYS_capget, &h, c) != 0) return false;
  c[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
  return syscall(SYS_capset, &h, c) == 0;
}

enum class Refusal { kWriteLimit, kReadOnlyFolder, kLock };

const char* refusalName(Refusal r) {
  switch (r) {
    case Refusal::kWriteLimit: return "write limit";
    case Refusal::kReadOnlyFolder: return "read-only folder";
    case Refusal::kLock: return "lock";
  }
  return "?";
}

struct MultiStepChange {
  const char* name;
  std::function<int(int)> run;  // the library call on the open handle
};

const MultiStepChange kMultiStepChanges[] = {
    {"rename a key entry", [](int h) { return NTXKM_SetKeyLabel(h, "a", "a2"); }},
    {"rename a certificate entry", [](int h) { return NTXKM_SetKeyLabel(h, "ca", "ca2"); }},
    {"move the default", [](int h) { return NTXKM_SetDefaultKeyByLabel(h, "b"); }},
    {"clear the default", [](int h) { return NTXKM_SetDefaultKeyByLabel(h, nullptr); }},
};

class KmWhole : public ::testing::Test {
 protected:
  void SetUp() override { kmInit(); }
  void TearDown() override {
    chmod(d.path().c_str(), 0700);
    if (h) NTXKM_CloseKeyDb(h);
  }
  // A database of a certificate entry "ca" and key entries "a" (the default) and "b",
  // in its file, open read-write in h.
  void make(const std::string& name) {
    file = d.file(name);
    const bool p12 = name.find(".p12") != std::string::npos;
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(file.c_str(), kCommitPw, 0, p12 ? 5 : 1, false, false, &h), NTXKM_OK);
    kmStoreCertEntry(h, "ca", kmMakeCert("Whole CA"), true);
    kmStoreKeyEntry(h, "a", kmMakeCert("Whole A"), true);
    kmStoreKeyEntry(h, "b", kmMakeCert("Whole B"));
    ASSERT_EQ(NTXKM_CloseKeyDb(h), NTXKM_OK);
    h = 0;
    ASSERT_EQ(NTXKM_OpenKeyDb(file.c_str(), kCommitPw, &h), NTXKM_OK);
  }
  // The change under the refusal: its code (the call in a child for a write limit and a
  // read-only folder).
  int refused(Refusal how, const MultiStepChange& change) {
    switch (how) {
      case Refusal::kWriteLimit: {
        const rlim_t size = static_cast<rlim_t>(kitReadFile(file).size());
        return kmInChild([&] {
          signal(SIGXFSZ, SIG_IGN);
          struct rlimit lim = {size - 1, size - 1};
          if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 90;
          return change.run(h);
        });
      }
      case Refusal::kReadOnlyFolder: {
        EXPECT_EQ(chmod(d.path().c_str(), 0500), 0);
        const int rc = kmInChild([&] { return commitDropWriteOverride() ? change.run(h) : 91; });
        EXPECT_EQ(chmod(d.path().c_str(), 0700), 0);
        return rc;
      }
      case Refusal::kLock: {
        CommitReadLock reader(file);
        return change.run(h);
      }
    }
    return -1;
  }
  KitTempDir d;
  std::string file;
  int h = 0;
};

// Every change of several steps is refused whole: an error, and the file keeps every
// byte it had.  (A key-database file is held by its own writer while open, so another
// process's lock stops it at the open; the tool's tests show that.)
TEST_F(KmWhole, AChangeOfSeveralStepsThatCannotBeWrittenLeavesTheFileAsItWas) {
  for (const char* name : {"whole.p12", "whole.kdb"}) {
    const bool p12 = std::string(name).find(".p12") != std::string::npos;
    for (Refusal how : {Refusal::kWriteLimit, Refusal::kReadOnlyFolder, Refusal::kLock}) {
      if (how == Refusal::kLock && !p12) continue;
      for (const MultiStepChange& change : kMultiStepChanges) {
        SCOPED_TRACE(std::string(name) + ", " + refusalName(how) + ": " + change.name);
        make(name);
        const std::string before = kitReadFile(file);
        const int rc = refused(how, change);
        // A PKCS#12 store has no default to clear: nothing to write, rightly done.
        if (p12 && std::string(change.name) == "clear the default") {
          EXPECT_EQ(rc, NTXKM_OK);
        } else {
          EXPECT_NE(rc, NTXKM_OK);
        }
        EXPECT_TRUE(rc != 90 && rc != 91 && rc != 98 && rc != -1) << "the child ended with " << rc;
        EXPECT_EQ(kitReadFile(file) == before, true) << "the file changed";
        EXPECT_EQ(commitLabelsOnDisk(file), (std::vector<std::string>{"a", "b", "ca"}));
        ASSERT_EQ(NTXKM_CloseKeyDb(h), NTXKM_OK);
        h = 0;
        // (A PKCS#12 file is written anew by the close, with new salts: its content counts.)
        if (!p12) {
          EXPECT_EQ(kitReadFile(file) == before, true) << "the close wrote the refused change";
        }
        EXPECT_EQ(commitLabelsOnDisk(file), (std::vector<std::string>{"a", "b", "ca"}));
        unlink(file.c_str());
        for (const char* ext : {".rdb", ".crl", ".sth"})
          unlink((file.substr(0, file.size() - 4) + ext).c_str());
      }
    }
  }
}

// A new default entry moves the default: with room for a rewrite of the file as it is
// but not for one that grows, the failure is reported and the entry is not stored.
TEST_F(KmWhole, ANewDefaultEntryThatCannotBeStoredIsReportedAndNotStored) {
  make("grow.kdb");
  const std::string before = kitReadFile(file);
  const rlim_t size = static_cast<rlim_t>(before.size());
  _ntxkm_dnitem subject;
  std::memset(&subject, 0, sizeof subject);
  subject.commonName = const_cast<char*>("Whole C");
  const int rc = kmInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {size, size};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 90;
    return NTXKM_CreateSelfSignedCertSigExt(h, "c", 1, 2, 0, &subject, 30, KM_SIG_ECDSA_SHA256, nullptr, 0, nullptr,
                                            0);
  });
  EXPECT_NE(rc, NTXKM_OK);
  EXPECT_TRUE(rc != 90 && rc != 98 && rc != -1) << rc;
  EXPECT_EQ(commitLabelsOnDisk(file), (std::vector<std::string>{"a", "b", "ca"}));
  // With room the new entry is the only default.
  ASSERT_EQ(NTXKM_CreateSelfSignedCertSigExt(h, "c", 1, 2, 0, &subject, 30, KM_SIG_ECDSA_SHA256, nullptr, 0, nullptr,
                                             0),
            NTXKM_OK);
  for (const char* label : {"a", "b", "c"}) {
    _ntxkm_KeyItem* item = nullptr;
    ASSERT_EQ(NTXKM_GetKeyItemByLabel(h, label, &item), NTXKM_OK) << label;
    EXPECT_EQ(item->isDefault, std::string(label) == "c" ? 1 : 0) << label;
    NTXKM_FreeKeyItem(item);
  }
}

// A certificate received for a request of a key-database file: a key entry that cannot
// be stored is reported and the request stays; with room the request becomes the key.
TEST_F(KmWhole, AReceivedCertificateReplacesItsRequest) {
  make("recv.kdb");
  KitTempDir p;
  kitMakeCa(p);
  const std::string ca = kitFile(p, "ca.der");
  ASSERT_EQ(NTXKM_StoreCACert(h, commitBytes(ca), static_cast<int>(ca.size()), "issuer"), NTXKM_OK);
  _ntxkm_dnitem subject;
  std::memset(&subject, 0, sizeof subject);
  subject.commonName = const_cast<char*>("Whole R");
  unsigned char* req = nullptr;
  int reqLength = 0;
  ASSERT_EQ(NTXKM_CreateNewCertReqSigExt(h, "r", 0, &subject, KM_SIG_ECDSA_SHA256, nullptr, 0, nullptr, &req,
                                         &reqLength),
            NTXKM_OK);
  ASSERT_TRUE(kitWriteFile(p.file("r.der"), std::string(reinterpret_cast<char*>(req), reqLength)));
  NTXKM_Free(req);
  kitSh(p, "openssl x509 -req -inform DER -in r.der -CA ca.pem -CAkey ca.key -set_serial 9 -days 30 -outform DER "
           "-out r.crt");
  const std::string cert = kitFile(p, "r.crt");
  ASSERT_FALSE(cert.empty());
  const std::string requests = file.substr(0, file.size() - 4) + ".rdb";
  const std::string keys0 = kitReadFile(file), requests0 = kitReadFile(requests);
  const rlim_t size = static_cast<rlim_t>(keys0.size());
  const int rc = kmInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {size, size};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 90;
    return NTXKM_ReceiveCert(h, commitBytes(cert), static_cast<int>(cert.size()), 1);
  });
  EXPECT_NE(rc, NTXKM_OK);
  EXPECT_TRUE(rc != 90 && rc != 98 && rc != -1) << rc;
  EXPECT_EQ(commitLabelsOnDisk(file), (std::vector<std::string>{"a", "b", "ca", "issuer"}));
  EXPECT_TRUE(kitReadFile(requests) == requests0) << "the request file changed";
  // With room: the request is the default key entry, in both files on disk.
  ASSERT_EQ(NTXKM_ReceiveCert(h, commitBytes(cert), static_cast<int>(cert.size()), 1), NTXKM_OK);
  ASSERT_EQ(NTXKM_CloseKeyDb(h), NTXKM_OK);
  h = 0;
  ASSERT_EQ(NTXKM_OpenKeyDbMode(file.c_str(), kCommitPw, "ro", &h), NTXKM_OK);
  NTXKM_LabelList* pending = nullptr;
  ASSERT_EQ(NTXKM_GetReqKeyDbLabelList(h, &pending), NTXKM_OK);
  EXPECT_EQ(pending, nullptr) << "the request stayed";
  NTXKM_FreeLabelList(pending);
  _ntxkm_KeyItem* item = nullptr;
  ASSERT_EQ(NTXKM_GetDefaultKeyItem(h, &item), NTXKM_OK);
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->label, "r");
  EXPECT_EQ(item->hasPrivateKey, 1);
  NTXKM_FreeKeyItem(item);
}

// A PKCS#12 file keeps no trust bit and no default mark: a change of either is refused
// (80), and what a read finds stays as it was.
TEST_F(KmWhole, APkcs12StoreRefusesTrustAndDefaultChangesItCannotKeep) {
  make("flags.p12");
  EXPECT_EQ(NTXKM_SetTrustStatus(h, "ca", 0), NTXKM_ERR_UNSUPPORTED_OPTION);
  EXPECT_EQ(NTXKM_SetTrustStatus(h, "a", 2), NTXKM_ERR_UNSUPPORTED_OPTION);
  EXPECT_EQ(NTXKM_SetTrustStatus(h, "ca", 1), NTXKM_OK) << "already so";
  EXPECT_EQ(NTXKM_SetTrustStatus(h, "none", 0), NTXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_EQ(NTXKM_SetDefaultKeyByLabel(h, "b"), NTXKM_ERR_UNSUPPORTED_OPTION);
  EXPECT_EQ(NTXKM_SetDefaultKeyByLabel(h, "none"), NTXKM_ERR_KEY_GET_BY_LABEL);
  ASSERT_EQ(NTXKM_CloseKeyDb(h), NTXKM_OK);
  ASSERT_EQ(NTXKM_OpenKeyDbMode(file.c_str(), kCommitPw, "ro", &h), NTXKM_OK);
  unsigned char trusted = 0;
  ASSERT_EQ(NTXKM_IsTrusted(h, "ca", &trusted), NTXKM_OK);
  EXPECT_EQ(trusted, 1);
  _ntxkm_KeyItem* item = nullptr;
  ASSERT_EQ(NTXKM_GetDefaultKeyItem(h, &item), NTXKM_OK);
  EXPECT_EQ(item, nullptr);
  NTXKM_FreeKeyItem(item);
}

// The same changes with room to write are made, and the file shows them.
TEST_F(KmWhole, TheSameChangesWithRoomAreMade) {
  make("whole.kdb");
  ASSERT_EQ(NTXKM_SetKeyLabel(h, "a", "a2"), NTXKM_OK);
  ASSERT_EQ(NTXKM_SetKeyLabel(h, "ca", "ca2"), NTXKM_OK);
  EXPECT_EQ(commitLabelsOnDisk(file), (std::vector<std::string>{"a2", "b", "ca2"}));
  ASSERT_EQ(NTXKM_SetDefaultKeyByLabel(h, "b"), NTXKM_OK);
  NTXKM_CloseKeyDb(h);
  h = 0;
  ASSERT_EQ(NTXKM_OpenKeyDbMode(file.c_str(), kCommitPw, "ro", &h), NTXKM_OK);
  _ntxkm_KeyItem* item = nullptr;
  ASSERT_EQ(NTXKM_GetDefaultKeyItem(h, &item), NTXKM_OK);
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->label, "b");
  NTXKM_FreeKeyItem(item);
}

}  // namespace
