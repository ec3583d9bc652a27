// Restores below a destination root never pass a symbolic link: a table of the calls
// that change the file system, each aimed through a link to a directory elsewhere.
#include "common/fio/fiopath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "common/filem/fmname.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiorest.h"
#include "common/fio/fiostream.h"
#include "common/ut/base/rc.h"
#include "call_count.h"
#include "stream_fixture.h"
#include "tests/common/fio/fd_count.h"

using attrtest::TempDir;
using attrtest::writeFile;
using namespace streamtest;

namespace {

Attrib plainFile(uint64_t size, mode_t mode = 0640) {
  Attrib a;
  memset(&a, 0, sizeof a);
  a.type = ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL;
  a.size = size;
  a.dep.mode = S_IFREG | mode;
  a.dep.uid = geteuid();
  a.dep.gid = getegid();
  a.dep.mtime = 1500000000;
  a.dep.atime = 1500000100;
  a.dep.allocKB = (size + 1023) / 1024;
  return a;
}

Bytes fourByteStream() {
  Bytes b{5};
  hdr(b, 2, 4);
  append(b, "data");
  return b;
}

bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

mode_t modeOf(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// dest is the destination root; dest/dl is a link to the directory elsewhere, which
// holds a file f (0644) and a link lnk.
class BelowTheRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, mkdir(dest().c_str(), 0755));
    ASSERT_EQ(0, mkdir(elsewhere().c_str(), 0755));
    ASSERT_EQ(0, mkdir((dest() + "/sub").c_str(), 0755));
    ASSERT_TRUE(writeFile(elsewhere() + "/f", "precious", 0644));
    ASSERT_EQ(0, symlink("f", (elsewhere() + "/lnk").c_str()));
    ASSERT_EQ(0, symlink(elsewhere().c_str(), (dest() + "/dl").c_str()));
  }
  std::string dest() const { return d / "dest"; }
  std::string elsewhere() const { return d / "elsewhere"; }
  // elsewhere holds exactly what SetUp put there, unchanged.
  void expectElsewhereUntouched(const char* name) {
    EXPECT_EQ("precious", slurp(elsewhere() + "/f")) << name;
    EXPECT_EQ(0644u, modeOf(elsewhere() + "/f")) << name;
    EXPECT_TRUE(exists(elsewhere() + "/lnk")) << name;
    EXPECT_EQ("f\nlnk\n", attrtest::run("ls -A '" + elsewhere() + "'")) << name;
  }
  TempDir d;
};

struct RootedCall {
  const char* name;
  const char* relative;  // below dest
  std::function<int(fileSpec_t*)> call;
  int rc;
};

TEST_F(BelowTheRoot, NoCallPassesALinkToADirectory) {
  const Attrib rec = plainFile(4);
  const RootedCall cases[] = {
      {"StreamReplace", "/dl/f", [&](fileSpec_t* s) {
         Attrib a = rec;
         return writeStream(s, &a, FIO_OPEN_REPLACE, fourByteStream(), 2);
       }, RC_FIO_NOT_DIR},
      {"StreamCreate", "/dl/new", [&](fileSpec_t* s) {
         Attrib a = rec;
         return writeStream(s, &a, FIO_OPEN_CREATE, fourByteStream(), 4);
       }, RC_FIO_NOT_DIR},
      {"StreamReplaceDeeper", "/dl/x/y/new", [&](fileSpec_t* s) {
         Attrib a = rec;
         return writeStream(s, &a, FIO_OPEN_REPLACE, fourByteStream(), 4);
       }, RC_FIO_NOT_DIR},
      {"HandleCreate", "/dl/new", [&](fileSpec_t* s) {
         Attrib a = rec;
         fioObjHandle_t* o = nullptr;
         uint64_t size = 0;
         int rc = HlOpen(s, &a, FIO_OPEN_CREATE, nullptr, &size, &o);
         if (rc == 0) HlClose(o);
         return rc;
       }, RC_FIO_NOT_DIR},
      {"MkDirPath", "/dl/made/deeper", [](fileSpec_t* s) { return fioMkDirPath(s, nullptr); }, RC_FIO_NOT_DIR},
      {"MkRestorePath", "/dl/made/f", [&](fileSpec_t* s) {
         Attrib a = rec;
         return fioMkRestorePath(s, &a);
       }, RC_FIO_NOT_DIR},
      {"Delete", "/dl/f", [](fileSpec_t* s) { return fioDelete(s); }, RC_FIO_NOT_DIR},
      {"DeleteIfNeeded", "/dl/lnk", [](fileSpec_t* s) { return fioDeleteIfNeeded(s, nullptr, nullptr); },
       RC_FIO_NOT_DIR},
      {"ResetAttrib", "/dl/f", [](fileSpec_t* s) { return fioResetAttrib(s); }, RC_FIO_NOT_DIR},
      // The attribute calls answer only EPERM and EROFS with a code of their own.
      {"ChgAttrib", "/dl/f", [&](fileSpec_t* s) {
         Attrib a = rec;
         a.dep.mode = S_IFREG | 0600;
         return FIOChgAttrib(s, &a);
       }, 0},
      {"ChgUtime", "/dl/f", [&](fileSpec_t* s) {
         Attrib a = rec;
         return FIOChgUtime(s, &a, nullptr);
       }, -1},
      {"DotDotLeavesTheRoot", "/sub/../../elsewhere/f", [&](fileSpec_t* s) {
         Attrib a = rec;
         return writeStream(s, &a, FIO_OPEN_REPLACE, fourByteStream(), 4);
       }, RC_INVALID_PARM},
  };
  for (const RootedCall& c : cases) {
    FSpec s(dest(), c.relative);
    EXPECT_EQ(c.rc, c.call(s)) << c.name;
    expectElsewhereUntouched(c.name);
    EXPECT_EQ("dl\nsub\n", attrtest::run("ls -A '" + dest() + "'")) << c.name;
  }
  struct stat st;
  ASSERT_EQ(0, lstat((dest() + "/dl").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(BelowTheRoot, ARootThatIsALinkIsOpenedAsGiven) {
  ASSERT_EQ(0, symlink(dest().c_str(), (d / "rootlink").c_str()));
  FSpec s(d / "rootlink", "/sub/new/f");
  Attrib a = plainFile(4);
  EXPECT_EQ(0, writeStream(s, &a, FIO_OPEN_REPLACE, fourByteStream(), 4));
  EXPECT_EQ("data", slurp(dest() + "/sub/new/f"));
  EXPECT_EQ(0640u, modeOf(dest() + "/sub/new/f"));
}

TEST_F(BelowTheRoot, RealDirectoriesBelowTheRootAreUsedAndMade) {
  FSpec s(dest(), "/sub/a/b/f");
  Attrib a = plainFile(4);
  EXPECT_EQ(0, writeStream(s, &a, FIO_OPEN_REPLACE, fourByteStream(), 1));
  EXPECT_EQ("data", slurp(dest() + "/sub/a/b/f"));
  EXPECT_EQ(0, fioDelete(s));
  EXPECT_FALSE(exists(dest() + "/sub/a/b/f"));
}

struct Resolve {
  const char* name;
  const char* dir;  // below the TempDir; "" is the TempDir itself
  size_t extraRoot;  // bytes of dir after the TempDir that belong to the root
  int err;           // 0: opens
};

TEST_F(BelowTheRoot, OpenDirBeneathTable) {
  const Resolve rows[] = {
      {"TheRootAlone", "/dest", 5, 0},
      {"RealDirectory", "/dest/sub", 5, 0},
      {"LinkBelowTheRoot", "/dest/dl", 5, ELOOP},
      {"LinkInsideTheRoot", "/dest/dl", 8, 0},
      {"FileBelowTheRoot", "/elsewhere/f", 10, ENOTDIR},
      {"DotDot", "/dest/sub/..", 5, EINVAL},
      {"DotIsSkipped", "/dest/./sub/.", 5, 0},
      {"Missing", "/dest/none", 5, ENOENT},
      {"LinkOnTheWay", "/dest/dl/x", 5, ELOOP},
      {"DoubledSlashes", "/dest//sub//", 5, 0},
      {"DotDotAfterALink", "/dest/dl/..", 5, ELOOP},
      {"DotDotDeeper", "/dest/sub/x/../y", 5, ENOENT},
      {"MissingDeeper", "/dest/sub/none/deeper", 5, ENOENT},
      {"FileOnTheWay", "/dest/dl/f/deeper", 8, ENOTDIR},
  };
  for (const Resolve& r : rows) {
    const std::string dir = d.path() + r.dir;
    errno = 0;
    const int fd = fioOpenDirBeneath(dir.c_str(), d.path().size() + r.extraRoot);
    if (r.err == 0) {
      EXPECT_GE(fd, 0) << r.name << " errno " << errno;
    } else {
      EXPECT_EQ(-1, fd) << r.name;
      // A link opened with O_NOFOLLOW | O_DIRECTORY may answer either.
      if (r.err == ELOOP)
        EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << r.name << " errno " << errno;
      else
        EXPECT_EQ(r.err, errno) << r.name;
    }
    if (fd >= 0) close(fd);
  }
  // Where a walk stopped: the name up to the component that failed.
  const struct {
    const char* dir;
    const char* upTo;
  } stops[] = {{"/dest/sub/none/deeper", "/dest/sub/none"}, {"/dest/dl/x", "/dest/dl"}, {"/dest/sub/..", "/dest/sub/.."}};
  for (const auto& st : stops) {
    const std::string dir = d.path() + st.dir;
    size_t at = 0;
    EXPECT_EQ(-1, fioOpenDirBeneath(dir.c_str(), d.path().size() + 5, &at)) << st.dir;
    EXPECT_EQ(d.path().size() + strlen(st.upTo), at) << st.dir;
  }
}

time_t mtimeOf(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Writes data through a stream opened on a name resolved before.
int writeStreamAt(fileSpec_t* fspec, Attrib* a, uint16_t type, const Bytes& data, const ParentRef* ref) {
  fioStream_t* h = nullptr;
  int rc = fioOpenAt(fspec, a, type, nullptr, &h, ref);
  if (rc != 0) return rc;
  uint32_t used = 0;
  rc = fioWrite(h, data.data(), static_cast<uint32_t>(data.size()), &used);
  if (rc == 0 && used != data.size()) rc = -2;
  const int crc = fioClose(h);
  return rc != 0 ? rc : crc;
}

// Moves dest/sub to dest/moved and plants dest/sub -> elsewhere in its place.
void plantParentLink(const std::string& dest, const std::string& elsewhere) {
  ASSERT_EQ(0, rename((dest + "/sub").c_str(), (dest + "/moved").c_str()));
  ASSERT_EQ(0, symlink(elsewhere.c_str(), (dest + "/sub").c_str()));
}

TEST_F(BelowTheRoot, TheWriteCheckLooksAtTheNameNeverThroughALink) {
  // elsewhere/ro is read-only; dest/sub/toro is a link to it.
  ASSERT_TRUE(writeFile(elsewhere() + "/ro", "ro", 0444));
  ASSERT_EQ(0, symlink((elsewhere() + "/ro").c_str(), (dest() + "/sub/toro").c_str()));
  ASSERT_TRUE(writeFile(dest() + "/sub/rw", "four", 0644));
  const struct {
    const char* name;
    const char* relative;
    int rc;
    uint64_t size;  // existingSize when 0
  } rows[] = {
      {"AFileOfItsOwn", "/sub/rw", 0, 4},
      {"ALinkAtTheNameIsTheLink", "/sub/toro", 0, strlen((elsewhere() + "/ro").c_str())},
      {"ALinkAboveTheNameIsNotPassed", "/dl/f", RC_NOT_FOUND, 0},
      {"Missing", "/sub/none", RC_NOT_FOUND, 0},
  };
  for (const auto& r : rows) {
    FSpec s(dest(), r.relative);
    EXPECT_EQ(r.rc, fioCheckRestoreWrite(s)) << r.name;
    if (r.rc == 0) {
      EXPECT_EQ(r.size, s.s->existingSize) << r.name;
    }
  }
  // The backup's check still follows the link.
  FSpec toro(dest(), "/sub/toro");
  EXPECT_NE(0, fioCheckFileAccess(toro, W_OK));
  // A replace over the link replaces the link: the read-only file it names is kept.
  Attrib a = plainFile(4);
  EXPECT_EQ(0, writeStream(toro, &a, FIO_OPEN_REPLACE, fourByteStream(), 4));
  EXPECT_EQ("data", slurp(dest() + "/sub/toro"));
  EXPECT_EQ("ro", slurp(elsewhere() + "/ro"));
  EXPECT_EQ(0444u, modeOf(elsewhere() + "/ro"));
}

TEST_F(BelowTheRoot, ALinkPlantedAboveTheNameAfterItsResolutionRedirectsNothing) {
  // Each step gets the name resolved before dest/sub became a link to elsewhere: it
  // works on the folder it resolved (now dest/moved), never on elsewhere.
  struct Step {
    const char* name;
    std::function<int(fileSpec_t*, const ParentRef&)> call;
    std::function<void(const std::string& moved)> check;
  };
  const Attrib rec = plainFile(4, 0600);
  const Step steps[] = {
      {"ChgAttribAt", [&](fileSpec_t* s, const ParentRef& ref) { return fioChgAttribAt(ref, fmGetFullName(s), &rec); },
       [&](const std::string& moved) {
         EXPECT_EQ(0600u, modeOf(moved + "/f"));
         EXPECT_EQ(1500000000, mtimeOf(moved + "/f"));
       }},
      {"ResetAttribAt", [](fileSpec_t*, const ParentRef& ref) { return fioResetAttribAt(ref); },
       [](const std::string& moved) { EXPECT_EQ(0600u, modeOf(moved + "/f")); }},
      {"CheckWriteAt", [](fileSpec_t* s, const ParentRef& ref) {
         const int rc = fioCheckWriteAt(ref, s);
         return rc == 0 && s->existingSize == 3 ? 0 : -1;  // "old", not "precious"
       }, [](const std::string&) {}},
      {"DeleteIfLinkAt", [](fileSpec_t*, const ParentRef& ref) {
         bool present = false;
         const int rc = fioDeleteIfLinkAt(ref, &present);
         return rc == 0 && present ? 0 : -1;
       }, [](const std::string& moved) { EXPECT_EQ("old", slurp(moved + "/f")); }},
      {"StreamReplaceAt", [&](fileSpec_t* s, const ParentRef& ref) {
         Attrib a = rec;
         return writeStreamAt(s, &a, FIO_OPEN_REPLACE, fourByteStream(), &ref);
       }, [](const std::string& moved) {
         EXPECT_EQ("data", slurp(moved + "/f"));
         EXPECT_EQ(0600u, modeOf(moved + "/f"));
       }},
  };
  for (const Step& st : steps) {
    ASSERT_TRUE(writeFile(dest() + "/sub/f", "old", 0644));
    FSpec s(dest(), "/sub/f");
    ParentRef ref;
    ASSERT_TRUE(fioOpenParentRef(s, &ref)) << st.name;
    plantParentLink(dest(), elsewhere());
    EXPECT_EQ(0, st.call(s, ref)) << st.name;
    st.check(dest() + "/moved");
    expectElsewhereUntouched(st.name);
    EXPECT_NE(1500000000, mtimeOf(elsewhere() + "/f")) << st.name;
    // back to the fixture's tree
    ASSERT_EQ(0, unlink((dest() + "/sub").c_str()));
    ASSERT_EQ(0, rename((dest() + "/moved").c_str(), (dest() + "/sub").c_str()));
    ASSERT_EQ(0, unlink((dest() + "/sub/f").c_str()));
  }
}

TEST_F(BelowTheRoot, ALinkPlantedAtTheNameAfterItsResolutionIsChangedAsItself) {
  const Attrib rec = plainFile(4, 0600);
  ASSERT_TRUE(writeFile(dest() + "/sub/f", "old", 0644));
  FSpec s(dest(), "/sub/f");
  ParentRef ref;
  ASSERT_TRUE(fioOpenParentRef(s, &ref));
  ASSERT_EQ(0, unlink((dest() + "/sub/f").c_str()));
  ASSERT_EQ(0, symlink((elsewhere() + "/f").c_str(), (dest() + "/sub/f").c_str()));
  EXPECT_EQ(0, fioChgAttribAt(ref, fmGetFullName(s), &rec));
  EXPECT_EQ(1500000000, mtimeOf(dest() + "/sub/f")) << "the link's own times";
  EXPECT_EQ(0, fioResetAttribAt(ref));
  expectElsewhereUntouched("attributes");
  EXPECT_NE(1500000000, mtimeOf(elsewhere() + "/f"));
  Attrib a = rec;
  EXPECT_EQ(0, writeStreamAt(s, &a, FIO_OPEN_REPLACE, fourByteStream(), &ref));
  struct stat st;
  ASSERT_EQ(0, lstat((dest() + "/sub/f").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced";
  EXPECT_EQ("data", slurp(dest() + "/sub/f"));
  expectElsewhereUntouched("write");
  // A resolution that failed gives the open's code to every step.
  FSpec below(dest(), "/dl/f");
  ParentRef failed;
  EXPECT_FALSE(fioOpenParentRef(below, &failed));
  EXPECT_EQ(RC_FIO_NOT_DIR, writeStreamAt(below, &a, FIO_OPEN_REPLACE, fourByteStream(), &failed));
  EXPECT_EQ(RC_FIO_NOT_DIR, fioDeleteIfLinkAt(failed));
  EXPECT_EQ(RC_FIO_NOT_DIR, fioResetAttribAt(failed));
  EXPECT_EQ(RC_NOT_FOUND, fioCheckWriteAt(failed, below));
  expectElsewhereUntouched("failed resolution");
}

// The folder a descriptor is open on: its device and inode, or {0, 0}.
std::pair<dev_t, ino_t> folderOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? std::make_pair(st.st_dev, st.st_ino) : std::make_pair(dev_t{0}, ino_t{0});
}
std::pair<dev_t, ino_t> folderAt(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? std::make_pair(st.st_dev, st.st_ino) : std::make_pair(dev_t{0}, ino_t{0});
}

// How many of the process's descriptors are open on the directory at path.
int descriptorsOn(const std::string& path) {
  const auto want = folderAt(path);
  return fdcount::OpenOnFolder(want.first, want.second);
}

// The next name in the folder resolved last takes that folder again: one descriptor,
// shared, and gone once the references and the thread's hold on it are.
TEST_F(BelowTheRoot, TheNextNameInTheSameFolderTakesTheFolderResolvedBefore) {
  fioReleaseFolderCache();
  const std::string sub = dest() + "/sub";
  FSpec a(dest(), "/sub/a"), b(dest(), "/sub/b");
  {
    ParentRef ra, rb;
    ASSERT_TRUE(fioOpenParentRef(a, &ra));
    ASSERT_TRUE(fioOpenParentRef(b, &rb));
    EXPECT_EQ(ra.dirFd, rb.dirFd) << "the folder is opened once";
    EXPECT_EQ("b", rb.base);
    EXPECT_EQ(folderAt(sub), folderOf(rb.dirFd));
    Attrib attr = plainFile(4, 0600);
    EXPECT_EQ(0, writeStreamAt(b, &attr, FIO_OPEN_CREATE, fourByteStream(), &rb));
    EXPECT_EQ("data", slurp(sub + "/b"));
    EXPECT_EQ(1, descriptorsOn(sub));
  }
  EXPECT_EQ(1, descriptorsOn(sub)) << "kept for the thread's next name";
  fioReleaseFolderCache();
  EXPECT_EQ(0, descriptorsOn(sub)) << "a restore's end leaves no folder held";
}

// A file made in a folder taken again looks at no descriptor's status: the folder's
// group comes from the look at its name, and the file still gets its owner, mode and
// times as they were recorded.
TEST_F(BelowTheRoot, AFileMadeInAFolderTakenAgainStatsNoDescriptor) {
  if (!callcount::supported()) GTEST_SKIP() << "counts calls on x86-64 Linux only";
  const std::string sub = dest() + "/sub";
  fioReleaseFolderCache();
  FSpec a(dest(), "/sub/a"), b(dest(), "/sub/b");
  {
    ParentRef ra;
    ASSERT_TRUE(fioOpenParentRef(a, &ra));
    Attrib attr = plainFile(4, 0600);
    ASSERT_EQ(0, writeStreamAt(a, &attr, FIO_OPEN_CREATE, fourByteStream(), &ra));
  }
  const callcount::Calls c = callcount::Count([&]() {
    ParentRef rb;
    if (!fioOpenParentRef(b, &rb) || !rb.folder) return 1;
    Attrib attr = plainFile(4, 0640);
    return writeStreamAt(b, &attr, FIO_OPEN_CREATE, fourByteStream(), &rb) == 0 ? 0 : 2;
  });
  fioReleaseFolderCache();
  if (c.refused) GTEST_SKIP() << "this system does not let a child be traced";
  ASSERT_TRUE(c.ok) << "the traced write did not complete";
  EXPECT_EQ(0, c.fdStats);
  struct stat st;
  ASSERT_EQ(0, lstat((sub + "/b").c_str(), &st));
  EXPECT_EQ(geteuid(), st.st_uid);
  EXPECT_EQ(getegid(), st.st_gid);
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ(1500000000, st.st_mtime);
  EXPECT_EQ(1500000100, st.st_atime);
  EXPECT_EQ("data", slurp(sub + "/b"));
}

// Whether this process may give an unnamed file a name by its descriptor alone.
bool linksByDescriptor(const std::string& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = linkat(fd, "", AT_FDCWD, (dir + "/probe").c_str(), AT_EMPTY_PATH) == 0;
  close(fd);
  unlink((dir + "/probe").c_str());
  return ok;
}

// A restored file written unnamed gets its name by its descriptor, with no walk through
// the descriptor's name under /proc, where the process may do so; the file at the name
// is the one written.
TEST_F(BelowTheRoot, AnUnnamedFileGetsItsNameByItsDescriptor) {
  if (!callcount::supported()) GTEST_SKIP() << "counts calls on x86-64 Linux only";
  const std::string sub = dest() + "/sub";
  if (!linksByDescriptor(sub)) GTEST_SKIP() << "this process may not link a descriptor";
  fioReleaseFolderCache();
  struct Case {
    const char* name;
    uint16_t type;
    bool before;  // something stands at the name before
    int links;    // a taken name: a name of its own first, then the rename
  };
  const Case cases[] = {{"/sub/new", FIO_OPEN_CREATE, false, 1}, {"/sub/old", FIO_OPEN_REPLACE, true, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.before) {
      ASSERT_TRUE(writeFile(dest() + k.name, "before", 0600));
    }
    FSpec s(dest(), k.name);
    const callcount::Calls c = callcount::Count([&]() {
      ParentRef ref;
      if (!fioOpenParentRef(s, &ref)) return 1;
      Attrib attr = plainFile(4, 0640);
      return writeStreamAt(s, &attr, k.type, fourByteStream(), &ref) == 0 ? 0 : 2;
    });
    if (c.refused) GTEST_SKIP() << "this system does not let a child be traced";
    ASSERT_TRUE(c.ok) << "the traced write did not complete";
    EXPECT_EQ(0, c.linksByName);
    EXPECT_EQ(k.links, c.linksByDescriptor);
    EXPECT_EQ(0640u, modeOf(dest() + k.name));
    EXPECT_EQ("data", slurp(dest() + k.name));
  }
  fioReleaseFolderCache();
  EXPECT_EQ("new\nold\n", attrtest::run("ls -A '" + sub + "'"));
}

// A run of names across folders, with the folder changed between two of them: each
// name gets its own folder as it is now, and a folder replaced by a link is refused.
TEST_F(BelowTheRoot, TheFolderTakenAgainIsTheOneTheNameLeadsToNow) {
  ASSERT_EQ(0, mkdir((dest() + "/other").c_str(), 0755));
  struct Step {
    const char* name;  // below dest
    std::function<void()> before;
    bool resolved;
  };
  const Step steps[] = {
      {"/sub/a", [] {}, true},
      {"/other/b", [] {}, true},
      {"/sub/c", [] {}, true},
      {"/sub/d", [&] {  // the folder replaced by a new one of the same name
         ASSERT_EQ(0, rename((dest() + "/sub").c_str(), (dest() + "/old").c_str()));
         ASSERT_EQ(0, mkdir((dest() + "/sub").c_str(), 0755));
       }, true},
      {"/sub/e", [&] {  // the folder moved away and a link put in its place
         ASSERT_EQ(0, rename((dest() + "/sub").c_str(), (dest() + "/moved").c_str()));
         ASSERT_EQ(0, symlink(elsewhere().c_str(), (dest() + "/sub").c_str()));
       }, false},
      {"/moved/f", [] {}, true},
  };
  fioReleaseFolderCache();
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    st.before();
    FSpec s(dest(), st.name);
    ParentRef ref;
    EXPECT_EQ(st.resolved, fioOpenParentRef(s, &ref));
    if (!st.resolved) {
      EXPECT_EQ(-1, ref.dirFd);
      continue;
    }
    const std::string full = dest() + st.name;
    EXPECT_EQ(folderAt(full.substr(0, full.rfind('/'))), folderOf(ref.dirFd));
    Attrib a = plainFile(4, 0600);
    EXPECT_EQ(0, writeStreamAt(s, &a, FIO_OPEN_CREATE, fourByteStream(), &ref));
    EXPECT_EQ("data", slurp(full));
  }
  EXPECT_EQ("a\nc\n", attrtest::run("ls -A '" + dest() + "/old'"));
  EXPECT_EQ("d\nf\n", attrtest::run("ls -A '" + dest() + "/moved'"));
  expectElsewhereUntouched("a folder replaced by a link");
  fioReleaseFolderCache();
}

}  // namespace
