// A PKCS#12 database another process holds: every change fails and ends the tool with
// a failure; nothing reaches the file later.  A change that cannot be written (a lock,
// a write limit, a read-only folder) leaves the file byte for byte as it was; a PKCS#12
// store refuses the trust and default changes it cannot keep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kit/keymgmt/ntxkmerr.h"
#include "kit/keytool/ntxcapicmd.h"
#include "kt_util.h"

namespace {

// What a failed import of the source "src.kdb" says, whatever stopped it.
const char* const kImportFailed = "QVNTX3046W The key file \"src.kdb\" could not be imported.";

// A PKCS#12 file's lock refused: at the opening the busy status, whose key is printed;
// at a change the file refuses, an unknown failure.
bool ktLockRefused(const std::string& out) {
  return ktContains(out, "NTXKM_ERR_DATABASE_BUSY") || ktContains(out, "QVNTX2001W Unknown error occurred");
}

// Another process holding a shared lock on the file's first byte, as a reader does (or
// an exclusive one on the whole file, as a writer does while it replaces it).
class BusyReader {
 public:
  explicit BusyReader(const std::string& path, bool writer = false) {
    int up[2], down[2];
    EXPECT_EQ(pipe(up), 0);
    EXPECT_EQ(pipe(down), 0);
    d_pid = fork();
    if (d_pid == 0) {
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
    EXPECT_EQ(c, 'l');
    close(up[0]);
    d_down = down[1];
  }
  ~BusyReader() {
    close(d_down);
    int status = 0;
    EXPECT_EQ(waitpid(d_pid, &status, 0), d_pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  BusyReader(const BusyReader&) = delete;
  BusyReader& operator=(const BusyReader&) = delete;

 private:
  pid_t d_pid = -1;
  int d_down = -1;
};

// The busy text follows the library's code alone: a lock another process holds when
// the tool looks again afterwards makes no other failure "in use", and a busy code is
// "in use" though the holder has let go since.
TEST(BusyText, FollowsTheCodeNotASecondLookAtTheLock) {
  NTXCapiCmdUtilities::loadmsg(nullptr);
  KitTempDir d;
  const std::string file = d.file("held.p12");
  kitWriteFile(file, "x");
  {
    BusyReader writer(file, true);
    testing::internal::CaptureStdout();
    const bool said = ntxcapiSayBusy(NTXKM_ERR_DATABASE_NOT_OPENED, file);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(said);
    EXPECT_EQ(out, "");
  }
  testing::internal::CaptureStdout();
  const bool said = ntxcapiSayBusy(NTXKM_ERR_DATABASE_BUSY, file);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(said);
  // The busy status has no text in the package: its key is printed.
  EXPECT_EQ(out, "NTXKM_ERR_DATABASE_BUSY");
}

TEST(BusyPkcs12, ChangesFailAndSayTheFileIsInUse) {
  KitTempDir d;
  ktOk(d, {"-keydb", "-create", "-db", "L", "-type", "pkcs12", "-pw", KT_PW});
  ktOk(d, {"-cert", "-create", "-db", "L.p12", "-pw", KT_PW, "-label", "first", "-dn", "CN=First"});
  {
    BusyReader reader(d.file("L.p12"));
    KtResult create = ktRun(d, {"-cert", "-create", "-db", "L.p12", "-pw", KT_PW, "-label", "second", "-dn",
                                "CN=Second"});
    EXPECT_NE(create.status, 0) << create.out;
    EXPECT_NE(create.status, 86) << create.err;
    EXPECT_TRUE(ktLockRefused(create.out)) << create.out;
    KtResult del = ktRun(d, {"-cert", "-delete", "-db", "L.p12", "-pw", KT_PW, "-label", "first"});
    EXPECT_NE(del.status, 0) << del.out;
    EXPECT_TRUE(ktLockRefused(del.out)) << del.out;
    KtResult pw = ktRun(d, {"-keydb", "-changepw", "-db", "L.p12", "-pw", KT_PW, "-new_pw", "Other.Passw0rd"});
    EXPECT_NE(pw.status, 0) << pw.out;
    EXPECT_TRUE(ktContains(pw.out, "QVNTX3023W")) << pw.out;
  }
  KtResult list = ktRun(d, {"-cert", "-list", "-db", "L.p12", "-pw", KT_PW});
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_TRUE(ktContains(list.out, "first")) << list.out;
  EXPECT_FALSE(ktContains(list.out, "second")) << list.out;
}

// Two runs changing one PKCS#12 file at once: a run that read the file before the
// other replaced it must not write over that change.  Each run that answers 0 has its
// entry in the file at the end; a run that lost the race fails (an unknown failure).
// *answered0: how many short runs answered 0.
void raceOnePkcs12File(int* answered0) {
  KitTempDir d;
  ktOk(d, {"-keydb", "-create", "-db", "S", "-type", "pkcs12", "-pw", KT_PW});
  // The long run: a big key is made between its read and its write.
  std::atomic<bool> done{false};
  int bigStatus = -1;
  std::string bigOut;
  std::thread big([&] {
    const std::string cmd = std::string("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86:verify_asan_link_order=0 ") +
                            ZOR_KEYTOOL_BIN + " -cert -create -db S.p12 -pw " + KT_PW +
                            " -label big -dn CN=big -size 4096 </dev/null 2>big.err";
    bigOut = ktSh(d, cmd, &bigStatus);
    done = true;
  });
  // Short runs while it works, each with its own label, from separate folders' output.
  struct Run {
    std::string label;
    KtResult result;
  };
  std::vector<Run> runs;
  do {
    KitTempDir side;  // its own stderr file
    const std::string label = "s" + std::to_string(runs.size());
    KtResult r = ktRun(side, {"-cert", "-create", "-db", d.file("S.p12"), "-pw", KT_PW, "-label", label, "-dn",
                              "CN=" + label});
    runs.push_back({label, r});
  } while (!done && runs.size() < 40);
  big.join();
  KtResult list = ktRun(d, {"-cert", "-list", "-db", "S.p12", "-pw", KT_PW});
  ASSERT_EQ(list.status, 0) << list.out << list.err;
  auto held = [&](const std::string& label) { return ktContains(list.out, "\n" + label + "\n") ||
                                                     ktContains(list.out, "\t" + label + "\n") ||
                                                     ktContains(list.out, " " + label + "\n"); };
  EXPECT_NE(bigStatus, 86) << bigOut;
  if (bigStatus == 0) {
    EXPECT_TRUE(held("big")) << list.out;
  } else {
    EXPECT_TRUE(ktLockRefused(bigOut)) << bigStatus << "\n" << bigOut;
    EXPECT_FALSE(held("big")) << list.out;
  }
  for (const Run& run : runs) {
    SCOPED_TRACE(run.label);
    EXPECT_NE(run.result.status, 86) << run.result.err;
    if (run.result.status == 0) {
      ++*answered0;
      EXPECT_TRUE(held(run.label)) << "a change answered 0 was lost\n" << list.out;
    } else {
      EXPECT_TRUE(ktLockRefused(run.result.out)) << run.result.status << "\n" << run.result.out;
      EXPECT_FALSE(held(run.label)) << list.out;
    }
  }
}

TEST(BusyPkcs12, TwoRunsAtOnceKeepEveryChangeAnswered0) {
  // The race was run: a short run answered 0 while the long one had the file read.  On a
  // busy machine the long run may end before a short one gets in; the race is run again.
  int answered0 = 0;
  for (int attempt = 1; attempt <= 5 && answered0 == 0 && !HasFailure(); ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    raceOnePkcs12File(&answered0);
  }
  EXPECT_GT(answered0, 0);
}

// Every change of a database file another process holds (a reader or a writer) fails
// and changes nothing.  A file either kind whose opening is refused is one that cannot
// be opened; a PKCS#12 file that a reader holds opens, and its refused write lock is an
// unknown failure (an import that it refuses says the key file could not be imported).
TEST(BusyFile, EveryChangeOfAHeldFileFails) {
  for (const char* db : {"S.kdb", "S.p12"}) {
    KitTempDir d;
    ktOk(d, {"-keydb", "-create", "-db", db, "-pw", KT_PW});
    ktOk(d, {"-cert", "-create", "-db", db, "-pw", KT_PW, "-label", "a", "-dn", "CN=A"});
    ktOk(d, {"-cert", "-create", "-db", db, "-pw", KT_PW, "-label", "b", "-dn", "CN=B"});
    ktMakeCa(d);
    ktOk(d, {"-keydb", "-create", "-db", "src.kdb", "-pw", KT_PW});
    ktOk(d, {"-cert", "-create", "-db", "src.kdb", "-pw", KT_PW, "-label", "moved", "-dn", "CN=Moved"});
    const bool kdb = std::string(db) == "S.kdb";
    std::vector<std::vector<std::string>> changes = {
        {"-cert", "-add", "-db", db, "-pw", KT_PW, "-label", "ca", "-file", "ca.pem"},
        {"-cert", "-delete", "-db", db, "-pw", KT_PW, "-label", "a"},
        {"-cert", "-rename", "-db", db, "-pw", KT_PW, "-label", "a", "-new_label", "a2"},
        {"-cert", "-import", "-db", "src.kdb", "-pw", KT_PW, "-target", db, "-target_pw", KT_PW},
        {"-cert", "-create", "-db", db, "-pw", KT_PW, "-label", "c", "-dn", "CN=C"},
        {"-certreq", "-create", "-db", db, "-pw", KT_PW, "-label", "r", "-dn", "CN=R", "-file", "r.csr"},
        {"-keydb", "-changepw", "-db", db, "-pw", KT_PW, "-new_pw", "Other.Passw0rd"},
    };
    if (kdb) {
      changes.push_back({"-cert", "-setdefault", "-db", db, "-pw", KT_PW, "-label", "b"});
      changes.push_back({"-cert", "-modify", "-db", db, "-pw", KT_PW, "-label", "a", "-trust", "disable"});
    }
    const std::string before = kitReadFile(d.file(db));
    for (bool writer : {false, true}) {
      for (const auto& args : changes) {
        SCOPED_TRACE(std::string(db) + (writer ? " writer " : " reader ") + args[0] + " " + args[1]);
        BusyReader holder(d.file(db), writer);
        KtResult r = ktRun(d, args);
        EXPECT_GT(r.status, 0) << r.out;
        EXPECT_NE(r.status, 86) << r.err;
        // A password change has one failure text, whatever the cause.
        const bool changepw = args[1] == "-changepw";
        EXPECT_EQ(ktContains(r.out, "QVNTX3023W An invalid password was provided"), changepw) << r.out;
        if (kdb || changepw) continue;
        if (writer) {
          EXPECT_TRUE(ktContains(r.out, "QVNTX2011W Database not opened error.")) << r.out;
          continue;
        }
        // The write lock of a PKCS#12 file a reader holds fails as an unknown failure; an
        // import the held file refuses names the key file.
        const bool importRefused = args[1] == "-import";
        // An addition or a request the held file refuses has the command's one text.
        const bool addRefused = (args[1] == "-add" && ktContains(r.out, "QVNTX3005W")) ||
                                (args[0] == "-certreq" && ktContains(r.out, "QVNTX3039W"));
        EXPECT_TRUE(addRefused || (importRefused ? ktContains(r.out, kImportFailed) : ktLockRefused(r.out))) << r.out;
      }
    }
    EXPECT_TRUE(kitReadFile(d.file(db)) == before) << db;
  }
}

// ---- refused changes leave the file as it was

enum class KtRefusal { kWriteLimit, kReadOnlyFolder, kLock };

// Runs the tool under the refusal; the database file is db in d.
KtResult ktRefused(const KitTempDir& d, KtRefusal how, const std::string& db, const std::vector<std::string>& args) {
  switch (how) {
    case KtRefusal::kWriteLimit: {
      const size_t size = kitReadFile(d.file(db)).size();
      return ktRun(d, args, "prlimit --fsize=" + std::to_string(size - 1) + " --");
    }
    case KtRefusal::kReadOnlyFolder: {
      EXPECT_EQ(chmod(d.path().c_str(), 0500), 0);
      KtResult r = ktRun(d, args, "setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --");
      EXPECT_EQ(chmod(d.path().c_str(), 0700), 0);
      return r;
    }
    case KtRefusal::kLock: {
      BusyReader reader(d.file(db));
      return ktRun(d, args);
    }
  }
  return KtResult{};
}

const char* ktRefusalName(KtRefusal how) {
  return how == KtRefusal::kWriteLimit ? "write limit" : how == KtRefusal::kReadOnlyFolder ? "read-only folder" : "lock";
}

// A rename, and every change of several steps, is refused whole.
TEST(Refused, ARenameThatCannotBeWrittenKeepsTheEntryAndTheFile) {
  for (const char* db : {"L.p12", "L.kdb"}) {
    for (KtRefusal how : {KtRefusal::kWriteLimit, KtRefusal::kReadOnlyFolder, KtRefusal::kLock}) {
      SCOPED_TRACE(std::string(db) + ", " + ktRefusalName(how));
      KitTempDir d;
      ktOk(d, {"-keydb", "-create", "-db", db, "-pw", KT_PW});
      ktOk(d, {"-cert", "-create", "-db", db, "-pw", KT_PW, "-label", "a", "-dn", "CN=A"});
      const bool kdb = std::string(db).find(".kdb") != std::string::npos;
      ktOk(d, {"-cert", "-create", "-db", db, "-pw", KT_PW, "-label", "b", "-dn", "CN=B", "-default_cert",
               kdb ? "yes" : "no"});
      const std::string before = kitReadFile(d.file(db));
      KtResult r = ktRefused(d, how, db, {"-cert", "-rename", "-db", db, "-pw", KT_PW, "-label", "a", "-new_label", "a2"});
      EXPECT_GT(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.status, 86) << r.err;
      EXPECT_TRUE(kitReadFile(d.file(db)) == before) << "the file changed\n" << r.out;
      KtResult list = ktRun(d, {"-cert", "-list", "-db", db, "-pw", KT_PW});
      EXPECT_EQ(list.status, 0) << list.out;
      EXPECT_TRUE(ktContains(list.out, "a")) << list.out;
      EXPECT_FALSE(ktContains(list.out, "a2")) << list.out;
      if (!kdb) continue;
      KtResult def = ktRefused(d, how, db, {"-cert", "-setdefault", "-db", db, "-pw", KT_PW, "-label", "a"});
      EXPECT_GT(def.status, 0) << def.out << def.err;
      EXPECT_TRUE(kitReadFile(d.file(db)) == before) << "the default change reached the file\n" << def.out;
      // The opening's failure text, or the command's one failure text.
      EXPECT_TRUE(ktContains(def.out, "QVNTX3026W") || ktContains(def.out, "QVNTX3029W")) << def.out;
    }
  }
}

// -certreq -create that cannot store its key fails and leaves the database as it was
// (the request file is written before the key is stored, so it may be there).
TEST(Refused, ARequestThatCannotBeStoredLeavesTheDatabaseAsItWas) {
  for (const char* db : {"R.p12", "R.kdb"}) {
    for (KtRefusal how : {KtRefusal::kWriteLimit, KtRefusal::kReadOnlyFolder, KtRefusal::kLock}) {
      SCOPED_TRACE(std::string(db) + ", " + ktRefusalName(how));
      KitTempDir d;
      KitTempDir out;  // the request file's folder stays writable
      ktOk(d, {"-keydb", "-create", "-db", db, "-pw", KT_PW});
      ktOk(d, {"-cert", "-create", "-db", db, "-pw", KT_PW, "-label", "a", "-dn", "CN=A"});
      const std::string before = kitReadFile(d.file(db));
      const std::string csr = out.file("r.csr");
      KtResult r = ktRefused(d, how, db,
                             {"-certreq", "-create", "-db", db, "-pw", KT_PW, "-label", "r", "-dn", "CN=R", "-file", csr});
      EXPECT_GT(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.status, 86) << r.err;
      EXPECT_TRUE(kitReadFile(d.file(db)) == before) << r.out;
    }
  }
  // With room, the file follows the stored request.
  KitTempDir d;
  ktOk(d, {"-keydb", "-create", "-db", "R.kdb", "-pw", KT_PW});
  ktOk(d, {"-certreq", "-create", "-db", "R.kdb", "-pw", KT_PW, "-label", "r", "-dn", "CN=R", "-file", "r.csr"});
  EXPECT_EQ(access(d.file("r.csr").c_str(), F_OK), 0);
}

// Under another process's lock each change fails with its text; an import says the
// key file could not be imported.
TEST(Refused, EveryRefusedChangeOfAFileInUseSaysSo) {
  KitTempDir d;
  ktOk(d, {"-keydb", "-create", "-db", "L", "-type", "pkcs12", "-pw", KT_PW});
  ktOk(d, {"-cert", "-create", "-db", "L.p12", "-pw", KT_PW, "-label", "first", "-dn", "CN=First"});
  ktMakeCa(d);
  ktOk(d, {"-keydb", "-create", "-db", "src.kdb", "-pw", KT_PW});
  ktOk(d, {"-cert", "-create", "-db", "src.kdb", "-pw", KT_PW, "-label", "moved", "-dn", "CN=Moved"});
  const std::vector<std::vector<std::string>> changes = {
      {"-cert", "-add", "-db", "L.p12", "-pw", KT_PW, "-label", "ca", "-file", "ca.pem"},
      {"-cert", "-import", "-db", "src.kdb", "-pw", KT_PW, "-target", "L.p12", "-target_pw", KT_PW},
  };
  const std::string before = kitReadFile(d.file("L.p12"));
  for (const auto& args : changes) {
    SCOPED_TRACE(args[1]);
    BusyReader reader(d.file("L.p12"));
    KtResult r = ktRun(d, args);
    EXPECT_GT(r.status, 0) << r.out;
    EXPECT_NE(r.status, 86) << r.err;
    const bool import = args[1] == "-import";
    const bool addRefused = args[1] == "-add" && ktContains(r.out, "QVNTX3005W");
    EXPECT_TRUE(addRefused || (import ? ktContains(r.out, kImportFailed) : ktLockRefused(r.out))) << r.out;
    EXPECT_EQ(ktContains(r.out, "could not be imported"), import) << r.out;
    EXPECT_FALSE(ktContains(r.out, "does not contain")) << r.out;
  }
  EXPECT_TRUE(kitReadFile(d.file("L.p12")) == before);
}

// A PKCS#12 file keeps no trust bit and no default mark: the library refuses such
// changes and the command says so in its own text; an import that brings a root prints
// nothing on success.
TEST(Refused, APkcs12StoreKeepsNoTrustOrDefault) {
  KitTempDir d;
  ktOk(d, {"-keydb", "-create", "-db", "P", "-type", "pkcs12", "-pw", KT_PW});
  ktOk(d, {"-cert", "-create", "-db", "P.p12", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
  ktMakeCa(d);
  ktOk(d, {"-cert", "-add", "-db", "P.p12", "-pw", KT_PW, "-label", "root", "-file", "ca.pem"});
  const std::string noSetting = "keeps no trust or default setting";
  // A trust change is refused with the key-management library's own text.
  KtResult off = ktRun(d, {"-cert", "-modify", "-db", "P.p12", "-pw", KT_PW, "-label", "root", "-trust", "disable"});
  EXPECT_GT(off.status, 0) << off.out;
  EXPECT_NE(off.status, 86) << off.err;
  EXPECT_TRUE(ktContains(off.out, "QVNTX2080W Unsupported option error.")) << off.out;
  EXPECT_FALSE(ktContains(off.out, noSetting)) << off.out;
  KtResult on = ktRun(d, {"-cert", "-modify", "-db", "P.p12", "-pw", KT_PW, "-label", "root", "-trust", "enable"});
  EXPECT_EQ(on.status, 0) << on.out;
  // A default mark the store cannot keep: the command's one failure text, the library's status.
  KtResult def = ktRun(d, {"-cert", "-setdefault", "-db", "P.p12", "-pw", KT_PW, "-label", "me"});
  EXPECT_EQ(def.status, 80) << def.out;
  EXPECT_TRUE(ktContains(def.out, "QVNTX3029W The database does not contain a certificate with label \"me\"")) << def.out;
  EXPECT_FALSE(ktContains(def.out, noSetting)) << def.out;
  KtResult get = ktRun(d, {"-cert", "-getdefault", "-db", "P.p12", "-pw", KT_PW});
  EXPECT_FALSE(ktContains(get.out, "me")) << get.out;
  // Asked for on the way in: the library answers, and a failure is told by the
  // command's own text with the library's status.
  int st = 0;
  const std::string made =
      ktSh(d, "openssl req -x509 -newkey rsa:2048 -nodes -keyout o.key -out other.pem -days 5 -subj /CN=Other", &st);
  ASSERT_EQ(st, 0) << made;
  KtResult distrusted = ktRun(d, {"-cert", "-add", "-db", "P.p12", "-pw", KT_PW, "-label", "distrusted", "-file",
                                  "other.pem", "-trust", "disable"});
  EXPECT_EQ(distrusted.status, 80) << distrusted.out;
  EXPECT_EQ(distrusted.out.rfind("QVNTX3003W", 0), 0u) << distrusted.out;
  EXPECT_FALSE(ktContains(distrusted.out, noSetting)) << distrusted.out;
  // A certificate made as the default: the store takes the entry and keeps no mark.
  ktOk(d, {"-cert", "-create", "-db", "P.p12", "-pw", KT_PW, "-label", "def", "-dn", "CN=Def", "-default_cert", "yes"});
  KtResult listed = ktRun(d, {"-cert", "-list", "-db", "P.p12", "-pw", KT_PW});
  EXPECT_TRUE(ktContains(listed.out, "-\tdef\n")) << listed.out;
  EXPECT_FALSE(ktContains(listed.out, "*-\tdef")) << listed.out;
  // A root imported into a PKCS#12 target or a key-database file: nothing is printed.
  ktOk(d, {"-keydb", "-create", "-db", "src.kdb", "-pw", KT_PW});
  ktOk(d, {"-cert", "-create", "-db", "src.kdb", "-pw", KT_PW, "-label", "newroot", "-dn", "CN=New Root"});
  ktOk(d, {"-keydb", "-create", "-db", "dst.kdb", "-pw", KT_PW});
  for (const char* target : {"P.p12", "dst.kdb"}) {
    SCOPED_TRACE(target);
    KtResult imp =
        ktRun(d, {"-cert", "-import", "-db", "src.kdb", "-pw", KT_PW, "-target", target, "-target_pw", KT_PW});
    EXPECT_EQ(imp.status, 0) << imp.out;
    EXPECT_EQ(imp.out, "");
    KtResult list = ktRun(d, {"-cert", "-list", "-db", target, "-pw", KT_PW});
    EXPECT_TRUE(ktContains(list.out, "\tnewroot\n")) << list.out;
  }
}

}  // namespace
