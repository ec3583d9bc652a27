// Small platform services and the answers of this platform.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

// The macro is set ahead of the project headers because it reaches only the text that follows it,
// so nls_fixture.h and the headers after it are read with the name already defined.
#define ZOR_TEST_NLS_DIR ZOR_NLS_DIR
#include "common/mem/zormem.h"
#include "common/nls/msg/nls_fixture.h"
#include "common/string/DSharedBuffer.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/unx/psfile.h"
#include "common/unx/fs/pskestrane.h"
#include "common/unx/pssmall.h"
#include "common/ut/trace.h"
#include "unxtest_util.h"

namespace {

// Owns one new directory under /tmp for as long as the object lives. A failed ASSERT returns from
// the test early, but the destructor still runs and hands the directory to psFileRemoveDirEx. Do
// not copy an object: both copies would hold the same path, and the first to die would remove the
// directory under the other.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X in place, so this must be a writable array and not a pointer to
    // a literal. It returns the same array, whose text path_ copies before t goes out of scope.
    char t[] = "/tmp/pssmall_testXXXXXX";
    path_ = mkdtemp(t);
  }
  ~TempDir() { psFileRemoveDirEx(path_.c_str()); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& n) const { return path_ + "/" + n; }
  // The temporary stream is flushed and closed at the end of the statement, so the file exists
  // with its one byte when touch returns.
  void touch(const std::string& n) const { std::ofstream(file(n)) << "x"; }

 private:
  std::string path_;
};

// Saves and restores one environment variable.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = getenv(name);
    // Keeps an unset variable apart from one set to the empty string. old_ is empty in both cases,
    // so without this flag the destructor could not tell whether to set or to unset.
    had_ = v != nullptr;
    // The text is copied because the pointer from getenv leads into the environment, which a later
    // setenv may change.
    if (had_) old_ = v;
  }
  ~EnvGuard() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_;
};

TEST(PsAnswers, FixedAnswers) {
  EXPECT_EQ(1, psSupportsLanFree());
  EXPECT_EQ(0, psSupportsSnapshot());
  EXPECT_EQ(1, psSupportsImage());
  EXPECT_EQ(1, psSupportsNas());
  EXPECT_EQ(0, psSupportsPowerMgmt());
  EXPECT_EQ(0, psIsDRSupported());
  EXPECT_EQ(0, psImageRebootMachine());
  EXPECT_EQ(0, psPrepareSystemDriveForBackup());
  EXPECT_EQ(0, psHandleSystemObjects());
  EXPECT_EQ(0, psQuerySystemWriters());
  EXPECT_EQ(0, psDoAsrBackup());
  // Starts as a non-null value that is not followed here, so the null checked below must have been
  // written by the call.
  void* req = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(0, psGetBackupRequestor(&req));
  EXPECT_EQ(nullptr, req);
  EXPECT_EQ(0, psIsCatRootFile("/etc/passwd"));
  EXPECT_EQ(0, psIsKVTTmpFile("/tmp/x"));
  EXPECT_EQ(0u, psPwrMgmtGetTotalTimeSlept());
  EXPECT_EQ(0, psPowerThread());
  char name[] = "name";
  wchar_t wname[] = L"name";
  EXPECT_EQ(0, psCuUtConvertFromHFS(name));
  EXPECT_EQ(0, psCuUtConvertToHFS(wname));
  EXPECT_STREQ("name", name);
  EXPECT_EQ(0, psFileSubsystemPostInit());
  EXPECT_EQ(0, psFileSubsystemTerm());
  EXPECT_EQ(0, psIsSysObjAvailable(3));
  EXPECT_EQ(0, psIsWitnessDisk("d"));
  EXPECT_EQ(1, psIsDeferredClusterStartup());
  EXPECT_EQ(0, psIsProcessRunning("init"));
  EXPECT_EQ(0, psFileSubsystemInit());
}

TEST(PsAnswers, AutomounterHooksAndTheApiPath) {
  psAdjustAutomounter(nullptr);  // nothing to adjust
  EXPECT_EQ(RC_CONTINUE, psCheckRootAutomounter(nullptr, nullptr));
  char path[1024] = "x";
  EXPECT_EQ(0, psGetApiPath(path, sizeof path));
  EXPECT_STREQ("/opt/vantor/kvt/client/api/bin64", path);
  // The path expected above has 32 characters and needs 33 bytes with its terminator. sizeof on
  // the constant counts that terminator, so this array is the smallest that works and the next one
  // is a byte short.
  char exact[sizeof PS_API_INSTALL_DIR];
  EXPECT_EQ(0, psGetApiPath(exact, sizeof exact)) << "the terminator just fits";
  // Filled with "x" first, so that the empty string found afterwards shows that a refused call
  // clears the buffer.
  char small[sizeof PS_API_INSTALL_DIR - 1] = "x";
  EXPECT_EQ(RC_INVALID_PARM, psGetApiPath(small, sizeof small));
  EXPECT_STREQ("", small) << "never a cut path";
  EXPECT_EQ(RC_INVALID_PARM, psGetApiPath(nullptr, 10));
}

TEST(PsAnswers, ParseBracketsAndDomainCopy) {
  char out[32];
  // The bracketed part is not split off: the whole text, braces included, arrives in the output.
  psParseBrackets("{fs}/a/b", out);
  EXPECT_STREQ("{fs}/a/b", out);
  char out2[32];
  EXPECT_EQ(0, psDomainCallBack("dom", out2));
  EXPECT_STREQ("dom", out2);
}

TEST(PsAnswers, RemoveDirEntriesAndFileType) {
  // Only the exact value 0x2000000 gives 1 here. 0x2000001 contains the same high bit and still
  // gives 0, so a test of that bit alone would not do.
  EXPECT_EQ(1, psRemoveDirEntries(0x2000000));
  EXPECT_EQ(0, psRemoveDirEntries(0x2000001));
  EXPECT_EQ(0, psRemoveDirEntries(0));
  EXPECT_EQ(1, psCheckFileType(nullptr));
  // 0x106 has the same low byte as 6 and gets the same answer, while 1, 2, 7 and 0 are answered
  // with 1, as is a null record.
  struct Case {
    unsigned short type;
    int answer;
  } cases[] = {{6, 0}, {0x0E, 0}, {0x106, 0}, {1, 1}, {2, 1}, {7, 1}, {0, 1}};
  for (const auto& c : cases) {
    // The type goes into the first two bytes of a zeroed record in the host's byte order. memcpy
    // makes this independent of the alignment of rec.
    unsigned char rec[16] = {};
    memcpy(rec, &c.type, sizeof c.type);
    EXPECT_EQ(c.answer, psCheckFileType(rec)) << c.type;
  }
}

TEST(PsAnswers, NoClusterService) {
  int rc = 0;
  EXPECT_EQ(nullptr, psGetClusterHandle(&rc));
  EXPECT_EQ(4605, rc);
  // Starts at 9, so the 0 checked below shows that the state is written even though the call
  // returns 4605.
  int state = 9;
  char n[68] = "";
  EXPECT_EQ(4605, psGetClusterName(nullptr, n, &state));
  EXPECT_EQ(0, state);
}

TEST(PsBADir, FromEnvironmentOrDefault) {
  EnvGuard g("ZOR_DIR");
  char out[256];
  // A result ends in one slash whether or not the variable did: "/opt/x/bin" and "/opt/x/bin/"
  // both give "/opt/x/bin/". An empty variable counts as unset and gives the default, and a
  // relative name stays relative.
  struct Case {
    const char* value;  // null: unset
    const char* expect;
  } cases[] = {{"/opt/x/bin", "/opt/x/bin/"}, {"/opt/x/bin/", "/opt/x/bin/"},
               {"", PS_DEFAULT_BA_DIR},       {nullptr, PS_DEFAULT_BA_DIR},
               {"rel", "rel/"}};
  for (const auto& c : cases) {
    if (c.value)
      setenv("ZOR_DIR", c.value, 1);
    else
      unsetenv("ZOR_DIR");
    ASSERT_EQ(0, psGetBADir(out, sizeof out)) << (c.value ? c.value : "<unset>");
    EXPECT_STREQ(c.expect, out);
  }
  // This value has 16 characters, so with the added slash and the terminator it needs 18 bytes.
  // The 8-byte buffer is refused with 109, the same code as a null buffer.
  setenv("ZOR_DIR", "/a/very/long/dir", 1);
  char small[8];
  EXPECT_EQ(109, psGetBADir(small, sizeof small));
  EXPECT_EQ(109, psGetBADir(nullptr, 10));
}

TEST(PsStagingDir, Default) {
  EXPECT_EQ(109, psGetDefaultStagingDir(nullptr));
  char preset[] = "x";
  // The caller's pointer must be null on entry. One that already holds something is refused with
  // 109, just like a missing out parameter.
  char* held = preset;
  EXPECT_EQ(109, psGetDefaultStagingDir(&held));
  char* dir = nullptr;
  ASSERT_EQ(0, psGetDefaultStagingDir(&dir));
  EXPECT_STREQ("/tmp/KVT/", dir);
  // The returned string belongs to the caller, who gives it back through zorFree.
  zorFree(dir, __FILE_NAME__, __LINE__);
}

TEST(PsCheckLibPath, Table) {
  EnvGuard g1("ZOR_DIR");
  EnvGuard g2("LD_LIBRARY_PATH");
  setenv("ZOR_DIR", "/opt/x/bin", 1);
  // An entry counts only if it is the directory as a whole: "/opt/x/binary" and "/opt/x/bin/lib"
  // merely begin with it and do not match. The call can also change the variable: in the first row
  // the entry "/opt/x/bin/" matches and loses its final slash.
  struct Case {
    const char* value;
    int answer;
    const char* after;  // the variable afterwards
  } cases[] = {
      {"/a:/opt/x/bin/", 1, "/a:/opt/x/bin"},
      {"/opt/x/bin:/b", 1, "/opt/x/bin:/b"},
      {"/opt/x/bin", 1, "/opt/x/bin"},
      {"/opt/x/binary:/c", 0, "/opt/x/binary:/c"},
      {"/a:/b", 0, "/a:/b"},
      {"/opt/x/bin/lib:/opt/x/bin", 1, "/opt/x/bin/lib:/opt/x/bin"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    setenv("LD_LIBRARY_PATH", c.value, 1);
    EXPECT_EQ(c.answer, psCheckLibPath()) << c.value;
    // The variable is read again after the call because its value may have been replaced.
    EXPECT_STREQ(c.after, getenv("LD_LIBRARY_PATH")) << c.value;
  }
  unsetenv("LD_LIBRARY_PATH");
  EXPECT_EQ(0, psCheckLibPath());
}

TEST(PsDelimiters, CollapseRuns) {
  // Each run of slashes shrinks to one, also at the start and the end, so "//a///b/c//" becomes
  // "/a/b/c/" and "///" becomes "/". A single slash at the end is kept.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"//a///b/c//", "/a/b/c/"}, {"/a/b", "/a/b"}, {"", ""},
               {"///", "/"},               {"a//b", "a/b"}};
  for (const auto& c : cases) {
    std::string s = c.in;
    // The function edits the text in place, so it needs a writable copy with its own terminator.
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    psRemoveUnnecessaryDelimiters(buf.data());
    EXPECT_STREQ(c.out, buf.data()) << c.in;
    // The same rows go through the wide overload. Widening character by character is right only
    // while the table holds plain ASCII.
    std::wstring w(s.begin(), s.end());
    std::vector<wchar_t> wbuf(w.begin(), w.end());
    wbuf.push_back(L'\0');
    psRemoveUnnecessaryDelimiters(wbuf.data());
    std::string o = c.out;
    EXPECT_EQ(std::wstring(o.begin(), o.end()), std::wstring(wbuf.data())) << c.in;
  }
}

TEST(PsOtherFS, SymbolicLinksToOtherDevices) {
  TempDir d;
  struct stat tmpSt, procSt;
  ASSERT_EQ(0, stat(d.path().c_str(), &tmpSt));
  ASSERT_EQ(0, stat("/proc", &procSt));
  // The answers of 1 below need a second device. If the temporary directory and /proc report the
  // same st_dev, no link made here leaves the file system.
  if (tmpSt.st_dev == procSt.st_dev) GTEST_SKIP() << "no second device";
  d.touch("file");
  ASSERT_EQ(0, mkdir(d.file("dir").c_str(), 0700));
  ASSERT_EQ(0, symlink("/proc", d.file("toproc").c_str()));
  ASSERT_EQ(0, symlink(d.file("file").c_str(), d.file("tofile").c_str()));
  ASSERT_EQ(0, symlink(d.file("dir").c_str(), d.file("todir").c_str()));
  ASSERT_EQ(0, symlink("/proc/version", d.file("toprocfile").c_str()));

  // The link is followed and its target's device counts, for a directory and for a file alike. A
  // link that stays on the device and a name that does not exist both give 0.
  EXPECT_EQ(1, dsIsObjectLocatedOnOtherFS(d.file("toproc").c_str()));
  EXPECT_EQ(1, dsIsObjectLocatedOnOtherFS(d.file("toprocfile").c_str()));
  EXPECT_EQ(0, dsIsObjectLocatedOnOtherFS(d.file("tofile").c_str()));
  EXPECT_EQ(0, dsIsObjectLocatedOnOtherFS(d.file("file").c_str()));
  EXPECT_EQ(0, dsIsObjectLocatedOnOtherFS(d.file("missing").c_str()));

  // The last component is left out, so here the link toproc itself is tested and leads to another
  // device.
  EXPECT_EQ(1, psDoesPathCrossFSBorder((d.file("toproc") + "/self").c_str()));
  EXPECT_EQ(0, psDoesPathCrossFSBorder(d.file("toproc").c_str()));  // the whole path is not tested
  EXPECT_EQ(0, psDoesPathCrossFSBorder((d.file("todir") + "/x").c_str()));
  // Neither x nor x/y exists below dir; missing components do not count as a crossing.
  EXPECT_EQ(0, psDoesPathCrossFSBorder((d.file("dir") + "/x/y").c_str()));
  EXPECT_EQ(0, psDoesPathCrossFSBorder(""));
  EXPECT_EQ(0, psDoesPathCrossFSBorder(nullptr));
}

TEST(PsProcess, Running) {
  EXPECT_EQ(1, psIsProcessRunning(getpid()));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running the exit handlers or flushing the stream buffers it
  // inherited from the test program.
  if (child == 0) _exit(0);
  int st;
  // The child must be reaped before the question is asked: until then it stays as a zombie and its
  // process id is still taken.
  ASSERT_EQ(child, waitpid(child, &st, 0));
  EXPECT_EQ(0, psIsProcessRunning(child));
}

TEST(PsProcess, OtherUsersProcessIsRunning) {
  if (getuid() != 0) {
    EXPECT_EQ(1, psIsProcessRunning(1));  // EPERM is not ESRCH
    return;
  }
  // As the superuser: ask from a child that dropped to another user.
  int code = unxtest::runAsNobody([] { return psIsProcessRunning(1) == 1 ? 0 : 1; });
  // The lambda gives 0 for the right answer and 1 for a wrong one. The two special codes are ruled
  // out first, so trouble with the child is not taken for a wrong answer.
  ASSERT_NE(-1, code) << "the child did not exit";
  ASSERT_NE(unxtest::kCannotDropRoot, code) << "cannot give up root";
  EXPECT_EQ(0, code);
}

// Runs f with the working directory set to dir.
template <typename F>
void inDir(const std::string& dir, F f) {
  char old[1280];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_EQ(0, chdir(dir.c_str()));
  // A failed ASSERT inside a lambda returns only from that lambda, so the old directory is
  // restored all the same. That matters because the caller's TempDir is removed afterwards.
  f();
  ASSERT_EQ(0, chdir(old));
}

std::set<std::string> listNames(LinkedList_t* list) {
  // A set makes the comparison independent of the order in which the search found the files. A
  // null list gives an empty set.
  std::set<std::string> names;
  if (list == nullptr) return names;
  // Passing null asks for the first node and passing a node asks for the one after it; null ends
  // the walk.
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) {
    auto* e = static_cast<psEnumEntry_t*>(list->llGetData(list, n));
    std::string p = e->path;
    // Only the part after the last slash is kept. Without a slash, rfind gives npos, and npos + 1
    // wraps to 0, so the whole name is taken.
    names.insert(p.substr(p.rfind('/') + 1));
  }
  return names;
}

TEST(PsFindDump, CoreDotPidThenCore) {
  TempDir d;
  inDir(d.path(), [&] {
    // The pointer need not be null on entry, unlike with psGetDefaultStagingDir: the call replaces
    // whatever it held. Each list returned belongs to the caller, who deletes it.
    LinkedList_t* list = reinterpret_cast<LinkedList_t*>(0x1);
    EXPECT_EQ(0, psFindDump(&list));
    ASSERT_NE(nullptr, list) << "the second search's list, empty";
    EXPECT_EQ(0u, static_cast<unsigned>(list->llGetNumItems(list)));
    delete_LinkedList(list);

    d.touch("core");
    list = nullptr;
    psFindDump(&list);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(std::set<std::string>{"core"}, listNames(list));
    delete_LinkedList(list);

    // The file core from the step before is still there, yet only core.4242 is listed: plain core
    // is looked for only when the first search finds nothing. notcore shows that the name must
    // match from its start.
    d.touch("core.4242");
    d.touch("notcore");
    list = nullptr;
    psFindDump(&list);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(std::set<std::string>{"core.4242"}, listNames(list));
    delete_LinkedList(list);
  });
  EXPECT_EQ(109, psFindDump(nullptr));
}

TEST(PsReadDir, ReadsEveryEntry) {
  TempDir d;
  d.touch("a");
  d.touch("b");
  EXPECT_EQ(-1, psReadDir(nullptr, nullptr, nullptr));
  DIR* dir = opendir(d.path().c_str());
  ASSERT_NE(nullptr, dir);
  struct dirent entry;
  struct dirent* result = nullptr;
  std::set<std::string> names;
  unsigned char savedFlag = TR_FILEOPS;
  TR_FILEOPS = 1;  // the trace sites run (no trace target is open)
  // Four entries and the end mark take five calls. The bound of ten keeps the test from looping
  // forever if the end is not reported.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(0, psReadDir(dir, &entry, &result));
    // The end of the directory is a return of 0 with a null result, so the return code alone
    // cannot end the loop.
    if (result == nullptr) break;
    EXPECT_EQ(&entry, result);
    names.insert(entry.d_name);
  }
  TR_FILEOPS = savedFlag;
  closedir(dir);
  EXPECT_EQ((std::set<std::string>{".", "..", "a", "b"}), names);
}

TEST(PsNullBuffer, SharedUntilReleased) {
  DSharedBuffer* a = getNullBuffer(0);
  ASSERT_NE(nullptr, a);
  // Asking again gives the same object and its count stays at 1, so repeated requests do not add
  // references.
  EXPECT_EQ(a, getNullBuffer(0));
  EXPECT_EQ(1, a->getRefCount());
  EXPECT_EQ(0, a->getByteLen());
  // An argument of 1 drops the shared buffer and returns null; a must not be used from here on.
  EXPECT_EQ(nullptr, getNullBuffer(1));
  // A request after the release works again. The address is not compared with a, since an
  // allocator may hand out the same one.
  DSharedBuffer* b = getNullBuffer(0);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(nullptr, getNullBuffer(1));
  EXPECT_EQ(nullptr, getNullBuffer(1));  // nothing left to drop
}

TEST(PsBmMutex, InitAndDestroy) {
  EXPECT_EQ(0, psbmMutexInit());
  EXPECT_EQ(0, psbmMutexDestroy());
}

class KestraneTest : public NlsTest {};

TEST_F(KestraneTest, EveryCallShowsTheMessageOnce) {
  // The message catalogue has to be open before the calls, since the checks look for text of the
  // message.
  ASSERT_EQ(0, start("en_US.UTF-8", ZOR_NLS_DIR));
  int rc = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, psKestraneHlpr::instance(&rc));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(-1, rc);
  EXPECT_NE(std::string::npos, err.find("QJS1184E"));
  EXPECT_NE(std::string::npos, err.find("BACKUP KESTRANE"));

  // instance() gives null, so an object is built directly to reach the members.
  psKestraneHlpr h;
  using Member = int (psKestraneHlpr::*)(void*);
  // These seven share one signature and can run from a table. disMountKestraneVolume comes in a
  // one-argument and a two-argument form and is called separately below.
  Member members[] = {&psKestraneHlpr::getHubLocations,       &psKestraneHlpr::getHubRepositories,
                      &psKestraneHlpr::getKestraneInformation, &psKestraneHlpr::createKvtScripts,
                      &psKestraneHlpr::executeKestraneMountVolume,
                      &psKestraneHlpr::getKestraneCredentials, &psKestraneHlpr::getStagingDirectory};
  for (Member m : members) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(4321, (h.*m)(nullptr));
    std::string e = testing::internal::GetCapturedStderr();
    size_t first = e.find("BACKUP KESTRANE");
    EXPECT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, e.find("BACKUP KESTRANE", first + 1));
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(4321, h.disMountKestraneVolume(nullptr));
  EXPECT_EQ(4321, h.disMountKestraneVolume(nullptr, nullptr));
  std::string e = testing::internal::GetCapturedStderr();
  size_t n = 0;
  // Both calls ran under one capture, so two hits of the message number stand for one message per
  // call.
  for (size_t p = e.find("QJS1184E"); p != std::string::npos; p = e.find("QJS1184E", p + 1)) ++n;
  EXPECT_EQ(2u, n);
}

}  // namespace
