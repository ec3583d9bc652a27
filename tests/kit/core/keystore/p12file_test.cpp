// PKCS#12 files: opening and creating through descriptors, read-only stores, commits,
// other processes holding the locks, writes that fail at each step (the old file
// stays whole), files the store refuses to open without losing them, the file manager
// and the certificate source.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/keystore/ntxp12datasource.h"
#include "kit/core/keystore/ntxp12fault.h"
#include "kit/core/keystore/ntxp12file.h"
#include "kit/core/keystore/ntxp12filemanager.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "p12_util.h"

namespace {

using CI = NTXDBConnectInfo;
const NTXASNOID::Type kDes3 = NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC;

// Another process holding a lock on the file's first byte until it is let go.
class P12LockHolder {
 public:
  // The child reports on the pipe "up" whether it has the lock, and stays alive until the pipe
  // "down" closes. The constructor returns only after that report, so the lock is in place when
  // the test goes on. It takes a second process because fcntl record locks belong to a process and
  // never conflict with its own.
  P12LockHolder(const std::string& path, bool exclusive) {
    int up[2], down[2];
    EXPECT_EQ(pipe(up), 0);
    EXPECT_EQ(pipe(down), 0);
    d_pid = fork();
    if (d_pid == 0) {
      // Only system calls here: the child of a threaded program.
      close(up[0]);
      // The child must drop its copy of this write end, or its read below would never see the end
      // of the pipe and the destructor would wait forever.
      close(down[1]);
      // fcntl grants a write lock only on a descriptor open for writing, and a read lock only on
      // one open for reading.
      const int fd = open(path.c_str(), exclusive ? O_RDWR : O_RDONLY);
      struct flock fl;
      memset(&fl, 0, sizeof fl);
      fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
      fl.l_whence = SEEK_SET;
      // l_start is 0 from the memset, so the lock covers byte 0 alone; a length of 0 would reach
      // to the end of the file.
      fl.l_len = 1;
      const char ok = (fd >= 0 && fcntl(fd, F_SETLKW, &fl) == 0) ? 'l' : 'x';
      // _exit rather than exit: the child has copies of the parent's stdio buffers and exit
      // handlers, and must neither flush nor run them.
      if (write(up[1], &ok, 1) != 1) _exit(2);
      char c;
      // Blocks until the parent closes its end. The read then returns 0, which is the normal way
      // out; only a negative result is an error. The lock goes when the process ends.
      if (read(down[0], &c, 1) < 0) _exit(3);
      _exit(ok == 'l' ? 0 : 1);
    }
    // With this end closed, a child that dies before reporting makes the read below return 0
    // instead of blocking.
    close(up[1]);
    close(down[0]);
    char c = 0;
    EXPECT_EQ(read(up[0], &c, 1), 1);
    EXPECT_EQ(c, 'l') << "the holder took its lock";
    close(up[0]);
    d_down = down[1];
  }
  ~P12LockHolder() {
    // The close must come before the wait, since it is what lets the child end. Once waitpid has
    // returned the lock is gone, so code after the holder's scope can write the file.
    close(d_down);
    int status = 0;
    EXPECT_EQ(waitpid(d_pid, &status, 0), d_pid);
    // Status 0 means the lock was held to the end, 1 that it was not obtained, 2 and 3 that a pipe
    // call failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

 private:
  pid_t d_pid = -1;
  int d_down = -1;
};

// A fault hook failing one point with an error number.
const char* s_point = nullptr;
int s_errno = 0;
// Returns the error number the step should fail with, or 0 to let it go on. With the case {"sync",
// EIO}, the point "write" gets 0 and "sync" gets EIO.
int p12FailAt(const char* point) { return s_point && std::strcmp(point, s_point) == 0 ? s_errno : 0; }
// The hook and its two variables are global, so only one fault can be active at a time: the
// destructor of an inner one would switch off the outer one too. The point's text is not copied
// and must outlive the object.
struct P12Fault {
  P12Fault(const char* point, int error) {
    s_point = point;
    s_errno = error;
    ntxp12_set_fault_hook(&p12FailAt);
  }
  ~P12Fault() {
    ntxp12_set_fault_hook(nullptr);
    s_point = nullptr;
  }
};

// Sorted because readdir gives no fixed order. Tests compare the whole list, so a stray temporary
// shows up; a folder that can't be opened gives an empty list.
std::vector<std::string> p12Folder(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Tells a replaced file from an untouched one: a write that puts a new file under the name changes
// the inode number. The result is 0 if the file can't be examined.
ino_t p12Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A file store holding the CA, written and closed.
std::string p12Written(const KitTempDir& dir, const std::string& name = "s.p12", const std::string& password = "pw") {
  const std::string file = dir.file(name);
  // Creating refuses a file that exists, so the name must be new in dir.
  NTXP12DataStore s(kDes3, p12Descriptor(file, password, CI::CREATE_FIPS));
  EXPECT_EQ(s.insertItem(p12Ca("ca")), 1);
  // Committed explicitly so that a failed write throws here; the destructor would only trace it.
  s.commitCurrentVersion();
  return file;
}

TEST(P12File, OpeningAndCreating) {
  KitTempDir dir;
  const std::string missing = dir.file("missing.p12");
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { NTXP12DataStore(kDes3, p12Descriptor(missing, "pw", CI::OPEN)); }, &message), 574031);
  EXPECT_EQ(message, "Unable to decode PKCS12 data from file");
  // The constructor taking a password and a file name reports a missing file with the same code as
  // the descriptor form.
  EXPECT_EQ(kitErrorOf([&] { NTXP12DataStore(kdbBuf("pw"), kDes3, missing.c_str()); }), 574031);

  const std::string file = p12Written(dir);
  const std::string bytes = kitReadFile(file);
  for (CI::ConnectType type : {CI::CREATE, CI::CREATE_FIPS}) {
    EXPECT_EQ(kitErrorOf([&] { NTXP12DataStore(kDes3, p12Descriptor(file, "pw", type)); }, &message), 574030);
    EXPECT_EQ(message, "could not create new file (file exists): " + file);
  }
  // Checked after both create types, so neither refusal may have emptied or rewritten the existing
  // file.
  EXPECT_EQ(kitReadFile(file), bytes);

  std::string instance;
  EXPECT_EQ(kitErrorOf([&] { NTXP12DataStore(kDes3, p12Descriptor(file, "wrong", CI::OPEN)); }, &message, &instance),
            ASN_PKCS12_BAD_PASSWORD);
  EXPECT_EQ(instance, "NTXASNException");
  EXPECT_EQ(kitReadFile(file), bytes) << "a refused open writes nothing";
  // A PFX without MAC is refused the same way.
  const KdbMaterial& k = p12Material().kdb;
  kitSh(dir, "openssl x509 -inform DER -in '" + k.path("rsa.der") + "' -out rsa.pem && openssl pkcs12 -export -in "
             "rsa.pem -inkey '" + k.path("rsa.key") + "' -keypbe NONE -certpbe NONE -nomac -passout pass:pw -out "
             "nomac.p12");
  // The password is the one the file was exported with, so the code here comes from the missing
  // MAC and not from a wrong password.
  EXPECT_EQ(kitErrorOf([&] { NTXP12DataStore(kdbBuf("pw"), kDes3, dir.file("nomac.p12").c_str()); }),
            ASN_PKCS12_BAD_PASSWORD);
}

TEST(P12File, ReadOnlyStoresNeverWrite) {
  KitTempDir dir;
  const std::string file = p12Written(dir);
  const std::string bytes = kitReadFile(file);
  ino_t inode = p12Inode(file);
  {
    NTXP12DataStore s(kDes3, p12Descriptor(file, "pw", CI::OPEN, CI::READ_ONLY));
    EXPECT_TRUE(s.isReadOnly());
    std::string message;
    EXPECT_EQ(kitErrorOf([&] { s.write(); }, &message), 574009);
    EXPECT_EQ(message, "Unable to write (readOnly open) on file:" + file);
    // Both calls give 574009, but the commit stops with a message of its own that doesn't name the
    // file.
    EXPECT_EQ(kitErrorOf([&] { s.commitCurrentVersion(); }, &message), 574009);
    EXPECT_EQ(message, "read only");
  }
  EXPECT_EQ(kitReadFile(file), bytes);
  EXPECT_EQ(p12Inode(file), inode);

  // A read-write store that changed nothing leaves its file as it is when it goes; a
  // commit rewrites it, and one with an insertion not yet written writes it then.
  { NTXP12DataStore s(kDes3, p12Descriptor(file, "pw", CI::OPEN)); }
  EXPECT_EQ(p12Inode(file), inode) << "an unchanged store wrote its file";
  EXPECT_EQ(kitReadFile(file), bytes);
  {
    NTXP12DataStore s(kDes3, p12Descriptor(file, "pw", CI::OPEN));
    s.commitCurrentVersion();
  }
  EXPECT_NE(p12Inode(file), inode) << "a commit rewrote the file";
  EXPECT_NE(kitReadFile(file), bytes) << "fresh salts";
  // The commit replaced the file, so the baseline is taken again; otherwise the next comparison
  // would pass without any new write.
  inode = p12Inode(file);
  {
    NTXP12DataStore s(kDes3, p12Descriptor(file, "pw", CI::OPEN));
    // There is no commit on purpose: leaving the scope has to write the insertion.
    ASSERT_EQ(s.insertItem(p12Request()), 1);
  }
  EXPECT_NE(p12Inode(file), inode) << "a new file took the name";
  {
    NTXP12DataStore s(kDes3, p12Descriptor(file, "pw", CI::OPEN));
    // The caller owns the item that getItem returns.
    std::unique_ptr<NTXKeyCertReqItem> r(s.getItem(NTXDataStore::KEYCERTREQ_INDEX_LABEL, *p12Utf8("request")));
    ASSERT_TRUE(r != nullptr) << "the insertion reached the file";
    EXPECT_EQ(s.deleteItem(*r), 1);
  }
  NTXP12DataStore again(kdbBuf("pw"), kDes3, file.c_str());
  EXPECT_EQ(p12CertLabels(again), std::vector<std::string>{"ca"});
  // After several rewrites the store's file is still the only entry, so no write left its
  // temporary behind.
  EXPECT_EQ(p12Folder(dir.path()), std::vector<std::string>{"s.p12"});

  // A store over a buffer has no file to write.
  NTXP12DataStore export_(kdbBuf("pw"), kDes3);
  // On a store without a file this must neither throw nor create anything, as the folder listing
  // below confirms.
  export_.commitCurrentVersion();
  EXPECT_EQ(p12Folder(dir.path()), std::vector<std::string>{"s.p12"});
}

TEST(P12File, WriteAccessDecidesReadOnly) {
  KitTempDir dir;
  const std::string file = p12Written(dir);
  NTXP12DataStore s(kDes3, p12Descriptor(file, "pw", CI::OPEN));
  EXPECT_FALSE(s.isReadOnly());
  // The mode changes while the store is open, and the same object is asked again: isReadOnly has
  // to look at the file's present state, not at what held when it was opened.
  ASSERT_EQ(chmod(file.c_str(), 0400), 0);
  // The superuser may write whatever the mode says.
  EXPECT_EQ(s.isReadOnly(), geteuid() != 0);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
}

TEST(P12File, AnotherProcessHoldingTheReadLockStopsAWriteAtOnce) {
  KitTempDir dir;
  const std::string file = p12Written(dir);
  NTXP12DataStore s(kDes3, p12Descriptor(file, "pw", CI::OPEN));
  // Inserted before the lock is taken. The refused commit must not lose this item, because the
  // commit after the holder's scope is expected to write it.
  ASSERT_EQ(s.insertItem(p12Pair("pair")), 1);
  const std::string bytes = kitReadFile(file);
  {
    P12LockHolder reader(file, false);
    std::string message;
    EXPECT_EQ(kitErrorOf([&] { s.commitCurrentVersion(); }, &message), -1);
    EXPECT_EQ(message, "Unable to obtain lock for file: " + file);
    EXPECT_EQ(kitReadFile(file), bytes);
    NTXP12FileManager manager(file.c_str(), false);
    NTXBuffer raw = kdbBuf("other bytes");
    EXPECT_EQ(kitErrorOf([&] { manager.write(raw); }, &message), -1);
    EXPECT_EQ(message, "Unable to obtain lock for file: " + file);
    NTXASNPFX empty;
    // An empty PFX would normally empty the file, so this form too must be stopped by the lock
    // before it changes anything.
    EXPECT_EQ(kitErrorOf([&] { manager.write(empty, "pw"); }), -1);
    EXPECT_EQ(kitReadFile(file), bytes);
    // Readers share the lock.
    NTXP12DataStore reading(kdbBuf("pw"), kDes3, file.c_str());
    EXPECT_EQ(p12CertLabels(reading), std::vector<std::string>{"ca"});
    // This store changed nothing, but a commit rewrites the file regardless and so needs the write
    // lock.
    EXPECT_EQ(kitErrorOf([&] { reading.commitCurrentVersion(); }), -1);
  }
  s.commitCurrentVersion();
  NTXP12DataStore after(kdbBuf("pw"), kDes3, file.c_str());
  EXPECT_EQ(p12PairLabels(after), std::vector<std::string>{"pair"});
}

TEST(P12File, AWriterHoldingTheLockStopsAReadAtOnce) {
  KitTempDir dir;
  const std::string file = p12Written(dir);
  // The store under test must fail rather than wait: this lock is released only when the holder is
  // destroyed, at the end of the test.
  P12LockHolder writer(file, true);
  KitTraceCapture trace;
  std::string message;
  // A refused lock is an open that failed: 574002, traced with the error number.
  EXPECT_EQ(kitErrorOf([&] { NTXP12DataStore(kDes3, p12Descriptor(file, "pw", CI::OPEN)); }, &message), 574002);
  // The text is the same as for a missing file, so only the code (574002 here, 574031 there) and
  // the trace tell the two apart.
  EXPECT_EQ(message, "Unable to decode PKCS12 data from file");
  EXPECT_EQ(trace.count(NTXTRACE_COMP_DB, NTXTRACE_TYPE_EXCEPTION, "Couldn't open [" + file + "] for reading: "), 1);
  NTXP12FileManager manager(NTXString(file.c_str()), true);
  unsigned char* data = nullptr;
  // The file manager reports the same refused lock as -1, and leaves the pointer null, so there is
  // nothing to free.
  EXPECT_EQ(kitErrorOf([&] { manager.read(&data); }, &message), -1);
  EXPECT_EQ(message, "could not read file: " + file);
  EXPECT_EQ(data, nullptr);
}

struct P12FaultCase {
  const char* point;
  int error;
};

class P12FailedWrite : public ::testing::TestWithParam<P12FaultCase> {};
void PrintTo(const P12FaultCase& c, std::ostream* os) { *os << c.point; }

// The scopes set the order: the fault ends before the store s does, so every attempt inside fails,
// while the destructor of s writes normally. The file read at the end therefore shows what s still
// held in memory after its failures.
TEST_P(P12FailedWrite, LeavesTheOldFileWholeAndNoStrayFile) {
  KitTempDir dir;
  const std::string file = p12Written(dir);
  const std::string bytes = kitReadFile(file);
  {
    NTXP12DataStore s(kDes3, p12Descriptor(file, "pw", CI::OPEN));
    ASSERT_EQ(s.insertItem(p12Pair("pair")), 1);
    {
      P12Fault fault(GetParam().point, GetParam().error);
      std::string message;
      EXPECT_EQ(kitErrorOf([&] { s.commitCurrentVersion(); }, &message), 574009);
      // rfind with position 0 tests for a prefix, which lets the message go on after the file
      // name.
      EXPECT_EQ(message.rfind("Unable to write to file:" + file, 0), 0u) << message;
      EXPECT_EQ(kitReadFile(file), bytes);
      EXPECT_EQ(p12Folder(dir.path()), std::vector<std::string>{"s.p12"});
      // A deletion commits at once: it fails the same way, and the store keeps the item
      // in memory too, so no later commit removes it after all.
      EXPECT_EQ(kitErrorOf([&] { s.deleteItem(p12Ca("ca")); }), 574009);
      // The certificate iterator gives only plain certificates; the inserted pair is listed
      // separately, by p12PairLabels.
      EXPECT_EQ(p12CertLabels(s), std::vector<std::string>{"ca"});
      EXPECT_EQ(kitReadFile(file), bytes);
      // Destruction commits too: the failure is traced, not thrown.
      KitTraceCapture trace;
      {
        // In a scope of its own, so that the destructor runs while both the fault and the trace
        // capture are still active.
        NTXP12DataStore other(kDes3, p12Descriptor(file, "pw", CI::OPEN));
        other.insertItem(p12Request("r"));
      }
      EXPECT_GE(trace.count(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_EXCEPTION, "Unable to write to file:"), 1);
      EXPECT_EQ(kitReadFile(file), bytes);
    }
  }
  // Without the fault the last store's destruction wrote its content: the insertion,
  // not the refused deletion.
  NTXP12DataStore after(kdbBuf("pw"), kDes3, file.c_str());
  EXPECT_EQ(p12PairLabels(after), std::vector<std::string>{"pair"});
  EXPECT_EQ(p12CertLabels(after), std::vector<std::string>{"ca"});
}

// The three points fail a write at successive stages: putting out the data, flushing it to disk
// and giving the new file its name.
INSTANTIATE_TEST_SUITE_P(Points, P12FailedWrite,
                         ::testing::Values(P12FaultCase{"write", ENOSPC}, P12FaultCase{"sync", EIO},
                                           P12FaultCase{"rename", EXDEV}),
                         [](const ::testing::TestParamInfo<P12FaultCase>& info) {
                           // The point becomes part of the test's name, so it may hold only
                           // letters, digits and underscores.
                           return std::string(info.param.point);
                         });

TEST(P12File, ALinkedStoreFileStaysALink) {
  KitTempDir dir;
  const std::string real = p12Written(dir, "real.p12");
  const std::string link = dir.file("link.p12");
  ASSERT_EQ(symlink("real.p12", link.c_str()), 0);
  {
    NTXP12DataStore s(kDes3, p12Descriptor(link, "pw", CI::OPEN));
    ASSERT_EQ(s.insertItem(p12Pair("pair")), 1);
    s.commitCurrentVersion();
  }
  struct stat st;
  // lstat looks at the link itself, where stat would follow it. A rewrite that renamed its new
  // file onto the link's name would leave a regular file here and the old content in real.p12,
  // which is why the store is then read by its real name.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  NTXP12DataStore after(kdbBuf("pw"), kDes3, real.c_str());
  EXPECT_EQ(p12PairLabels(after), std::vector<std::string>{"pair"});
}

// Root changing a store of another user, or anyone one of their own: the new file keeps
// the old one's owner, group and mode.
TEST(P12File, ARewriteKeepsTheOwnerGroupAndMode) {
  KitTempDir dir;
  const std::string path = p12Written(dir);
  const bool root = geteuid() == 0;
  // Root uses ids other than its own 0, so a new file that simply stayed root's would be noticed.
  // Any other user can only use their own ids, and then the owner check proves little.
  const uid_t owner = root ? 65534 : geteuid();
  const gid_t group = root ? 65534 : getegid();
  ASSERT_EQ(chown(path.c_str(), owner, group), 0);
  // 0640 differs from the 0600 that the file manager gives a file it creates, so a mode that was
  // not carried over shows.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  {
    NTXP12DataStore s(kDes3, p12Descriptor(path, "pw", CI::OPEN));
    ASSERT_EQ(s.insertItem(p12Pair("pair")), 1);
    s.commitCurrentVersion();
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  NTXP12DataStore after(kdbBuf("pw"), kDes3, path.c_str());
  EXPECT_EQ(p12PairLabels(after), std::vector<std::string>{"pair"});
}

TEST(P12File, TwentyByteSaltsAreRefusedAndTheFileKept) {
  KitTempDir dir;
  const std::string file = dir.file("salt20.p12");
  kitSh(dir, std::string(ZOR_PYTHON3) + " '" + P12SALT_PY + "' pw '" + file + "'");
  const std::string bytes = kitReadFile(file);
  // Without this check, a script that wrote nothing would make the later comparison of contents
  // meaningless.
  ASSERT_FALSE(bytes.empty());
  KitTraceCapture trace;
  std::string message;
  std::string instance;
  const int code = kitErrorOf([&] { NTXP12DataStore(kDes3, p12Descriptor(file, "pw", CI::OPEN)); }, &message, &instance);
  // The provider refuses the derivation (572006) and traces why.
  EXPECT_EQ(code, 572006);
  EXPECT_EQ(instance, "NTXKRYException");
  EXPECT_EQ(trace.count(NTXTRACE_COMP_CRX, NTXTRACE_TYPE_KRYALGORITHM, "Invalid Salt"), 1);
  EXPECT_EQ(kitReadFile(file), bytes);
  // The wrong password still fails first, at the MAC.
  EXPECT_EQ(kitErrorOf([&] { NTXP12DataStore(kDes3, p12Descriptor(file, "wrong", CI::OPEN)); }),
            ASN_PKCS12_BAD_PASSWORD);
}

TEST(P12File, IterationCountsAboveTheLimitAreRefusedBeforeDeriving) {
  KitTempDir dir;
  const KdbMaterial& k = p12Material().kdb;
  // Keeps the test meaningful: if the limit were raised to 2000000 or more, the file below would
  // no longer exceed it.
  ASSERT_LT(NTXKRYUtility::getIterationLimit(), 2000000u);
  kitSh(dir, "openssl x509 -inform DER -in '" + k.path("rsa.der") + "' -out rsa.pem");
  p12Openssl(dir, "-export -in rsa.pem -inkey '" + k.path("rsa.key") + "' -iter 2000000 -passout pass:pw -out i.p12");
  // The password is right, so the refusal is about the count alone.
  EXPECT_EQ(kitErrorOf([&] { NTXP12DataStore(kdbBuf("pw"), kDes3, dir.file("i.p12").c_str()); }), ASN_INVALID_VALUE);
}

TEST(P12FileManager, RawAndPfxForms) {
  KitTempDir dir;
  const std::string file = dir.file("m.p12");
  NTXP12FileManager manager;
  EXPECT_EQ(std::string(manager.getFileName().c_str()), "");
  manager.setFileName(file.c_str());
  std::string message;
  NTXBuffer bytes = kdbBuf("x");
  EXPECT_EQ(kitErrorOf([&] { manager.write(bytes); }, &message), 574031) << "never creates";
  EXPECT_EQ(message, "Unable to write to file:" + file);
  EXPECT_EQ(kitErrorOf([&] { manager.read(nullptr); }, &message), 574031);
  EXPECT_EQ(message, "could not read file: " + file);
  EXPECT_EQ(manager.create(), 0);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(kitErrorOf([&] { manager.create(); }, &message), 574030);
  EXPECT_EQ(message, "could not create new file: " + file);
  // Any non-null address serves as a marker here and is never read through. Reading the empty file
  // returns 0 and must leave the pointer alone, so a caller must not free it after a result of 0.
  unsigned char* data = reinterpret_cast<unsigned char*>(&message);
  EXPECT_EQ(manager.read(&data), 0);
  EXPECT_EQ(data, reinterpret_cast<unsigned char*>(&message)) << "left as it was";
  NTXASNPFX pfx;
  // An empty file is accepted as a PFX without any MAC or password check; create() leaves the file
  // in just this state.
  EXPECT_EQ(manager.read(pfx, "pw"), 0);

  // The PFX form always enciphers with triple DES.
  NTXP12DataStore source(kdbBuf("pw"), NTXASNOID::PKCS12pbeWithSHA1And128BitRC4);
  ASSERT_EQ(source.insertItem(p12Ca("ca")), 1);
  std::unique_ptr<NTXASNPFX> fromStore = p12Decode(p12Bytes(source), "pw");
  // The source store was set to RC4, so the triple DES that openssl reports below can only come
  // from the manager. The result is the number of bytes written, which equals the file's size.
  const int written = manager.write(*fromStore, "pw");
  EXPECT_EQ(written, kdbSize(file));
  const std::string info = p12Openssl(dir, "-info -nokeys -passin pass:pw -in m.p12");
  EXPECT_NE(info.find("PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC"), std::string::npos) << info;
  // For a file with content, read allocates the buffer and returns its length; the caller releases
  // it with ntx_free.
  EXPECT_EQ(manager.read(&data), written);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(written)), kitReadFile(file));
  ntx_free(data, nullptr);
  NTXASNPFX back;
  EXPECT_EQ(manager.read(back, "pw"), 0);
  EXPECT_EQ(KitPfxBlobs(back).certs.size(), 1u);
  std::string instance;
  EXPECT_EQ(kitErrorOf([&] { manager.read(back, "wrong"); }, &message, &instance), ASN_PKCS12_BAD_PASSWORD);
  // The manager reports a wrong password as an NTXException with the same code that a store throws
  // as an NTXASNException.
  EXPECT_EQ(instance, "NTXException");
  EXPECT_EQ(message.rfind("Unable to read keystore file: ", 0), 0u) << message;
  // An empty PFX empties the file.
  NTXASNPFX none;
  EXPECT_EQ(manager.write(none, "pw"), 0);
  EXPECT_EQ(kdbSize(file), 0);

  // Read-only refuses before opening: the file is not touched.
  ASSERT_EQ(NTXP12FileManager(file.c_str(), false).write(*fromStore, "pw"), written);
  const std::string kept = kitReadFile(file);
  NTXP12FileManager readOnly(file.c_str(), true);
  EXPECT_EQ(kitErrorOf([&] { readOnly.write(bytes); }, &message), 574009);
  EXPECT_EQ(message, "Unable to write (readOnly open) on file:" + file);
  EXPECT_EQ(kitReadFile(file), kept);
}

TEST(P12DataSource, TheStoresCertificatesForValidation) {
  KitTempDir dir;
  const KdbMaterial& k = p12Material().kdb;
  const std::string file = dir.file("v.p12");
  {
    NTXP12DataStore s(kDes3, p12Descriptor(file, "pw", CI::CREATE_FIPS));
    ASSERT_EQ(s.insertItem(p12Ca("ca")), 1);
    ASSERT_EQ(s.insertItem(p12Pair("pair")), 1);
  }
  const std::string bytes = kitReadFile(file);
  const ino_t inode = p12Inode(file);
  {
    // The scope ends the copy, the source and the store before the file is compared, so a write
    // from any of their destructors would be noticed.
    NTXP12DataStore store(kDes3, p12Descriptor(file, "pw", CI::OPEN));
    NTXP12DataSource source(store);
    EXPECT_TRUE(source.isKindOf("NTXP12DataSource") && source.isKindOf("NTXDataSource"));
    EXPECT_FALSE(source.isKindOf("NTXP12DataStore"));
    const NTXASNx500Name empty;
    std::unique_ptr<NTXASNCertificateContainer> all(source.getCACertificates(empty));
    // The empty name matches every certificate, including the one that belongs to a key pair, here
    // in the order of insertion.
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ(kdbDer(*(*all)[0]), k.caDer);
    EXPECT_EQ(kdbDer(*(*all)[1]), k.rsaDer);
    std::unique_ptr<NTXASNx509Certificate> leaf = kdbDecode<NTXASNx509Certificate>(k.rsaDer);
    std::unique_ptr<NTXASNCertificateContainer> users(source.getUserCertificates(leaf->tbsCertificate.subject));
    ASSERT_EQ(users->size(), 1u);
    EXPECT_EQ(kdbDer(*(*users)[0]), k.rsaDer);
    NTXASNx500Name nobody;
    NTXASNUtility::setRFC2253CName(nobody, "CN=Nobody", false);
    EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(source.getCACertificates(nobody))->size(), 0u);
    // A store source has no CRLs to give, but each of these calls still returns a container, empty
    // and owned by the caller, never null.
    EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(source.getCRLs(empty))->size(), 0u);
    EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(source.getARLs(nobody))->size(), 0u);
    EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(source.getViaURI("ldap://x"))->size(), 0u);
    std::unique_ptr<NTXDataSource> copy(source.duplicate());
    EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(copy->getCACertificates(empty))->size(), 2u);
  }
  // The source's store was a read-only duplicate, and the store itself changed nothing:
  // the file is as it was.
  EXPECT_EQ(p12Inode(file), inode);
  EXPECT_EQ(kitReadFile(file), bytes);
  NTXP12DataStore store(kDes3, p12Descriptor(file, "pw", CI::OPEN, CI::READ_ONLY));
  const ino_t before = p12Inode(file);
  { NTXP12DataSource source(store); }
  // The same holds for a source made over a store that is itself read-only.
  EXPECT_EQ(p12Inode(file), before);

}

// A writer killed mid-write leaves its temporary beside the file: the next write
// removes it, but never one a live writer holds, nor a file of another name form; a
// read removes nothing.
TEST(P12File, AWriteRemovesTheTemporariesOfDeadWritersAndNothingElse) {
  KitTempDir dir;
  const std::string file = p12Written(dir, "db.p12");
  // The names that go are the store file's own name, ".ntxtmp~" and exactly six letters or digits.
  // "toolong1" has eight characters, "ab-cd!" has six but not all of that kind, and the last entry
  // belongs to another store file.
  const struct {
    const char* name;
    bool held;   // a writer holds it
    bool stays;  // after a write
  } cases[] = {
      {"db.p12.ntxtmp~a1B2c3", false, false},
      {"db.p12.ntxtmp~ZZZZZZ", false, false},
      {"db.p12.ntxtmp~q9q9q9", true, true},
      {"db.p12.ntxtmp~toolong1", false, true},
      {"db.p12.ntxtmp~ab-cd!", false, true},
      {"db.p12.a1B2c3", false, true},
      {"db.p12.old123", false, true},
      {"db.p12.backup", false, true},
      {"other.p12.ntxtmp~a1B2c3", false, true},
  };
  std::vector<int> holders;
  for (const auto& c : cases) {
    ASSERT_TRUE(kitWriteFile(dir.file(c.name), std::string(4096, 'x'))) << c.name;
    if (c.held) {
      // The descriptor stays open in holders because closing it would drop the lock. O_CLOEXEC
      // keeps a command started meanwhile from inheriting it.
      const int fd = open(dir.file(c.name).c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      struct flock fl;
      memset(&fl, 0, sizeof fl);
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      // An open file description lock conflicts with other descriptors even inside one process, so
      // this test can play the live writer itself; an ordinary F_SETLK lock would not stand in its
      // own process's way. The length is 0 from the memset, which covers the whole file.
      ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
      holders.push_back(fd);
    }
  }
  struct stat st;
  {
    NTXP12DataStore reading(kDes3, p12Descriptor(file, "pw", CI::OPEN, CI::READ_ONLY));
    EXPECT_EQ(p12CertLabels(reading), std::vector<std::string>{"ca"});
  }
  for (const auto& c : cases) EXPECT_EQ(lstat(dir.file(c.name).c_str(), &st), 0) << "a read removed " << c.name;
  {
    NTXP12DataStore writing(kDes3, p12Descriptor(file, "pw", CI::OPEN));
    EXPECT_EQ(writing.insertItem(p12Pair("pair")), 1);
    writing.commitCurrentVersion();
  }
  // The held temporary has a matching name and stays only because of its lock.
  for (const auto& c : cases) EXPECT_EQ(lstat(dir.file(c.name).c_str(), &st) == 0, c.stays) << c.name;
  // Once its writer is gone, the next write removes that one too; a whole write leaves
  // no temporary of its own.
  for (int fd : holders) close(fd);
  {
    NTXP12DataStore writing(kDes3, p12Descriptor(file, "pw", CI::OPEN));
    EXPECT_EQ(writing.insertItem(p12Request()), 1);
    writing.commitCurrentVersion();
  }
  // The entry that survived the first write is gone after the second, with only its lock released
  // in between.
  EXPECT_NE(lstat(dir.file("db.p12.ntxtmp~q9q9q9").c_str(), &st), 0);
  EXPECT_EQ(NTXP12File::removeStaleTemporaries(file.c_str()), 0);
}

}  // namespace
