/*
 * Restores and reads files in temporary folders through the object and data handles, then checks
 * with stat, listings and read-back what the file system really holds. A restore starts from a
 * path and an attribute record; HlOpen yields the object handle, FileOpen puts a data handle on
 * it, FileWrite or FileRead moves the bytes, and FileClose must come before HlClose, with HlAbort
 * in between when the result is to be dropped. Trace settings, options, the virtual mount point
 * list and the held folder outlive a single call, so tests that depend on them set or release them
 * explicitly. Later tests change folders between two objects or use several threads, to check that
 * a kept folder and a marked path stay tied to the right handle.
 */
#include "common/fio/fiohandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/fio/fiodata.h"
#include "common/fio/fiopath.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "stream_fixture.h"
#include "tests/common/fio/fd_count.h"

using attrtest::TempDir;
using attrtest::writeFile;
using namespace streamtest;

namespace {

// Builds the smallest record the opens here accept: an ordinary file with mode 0644 owned by the
// running user. Tests overwrite single fields afterwards, for instance the type and mode together
// to turn it into a FIFO.
Attrib record(uint64_t size, uint32_t dataFlags) {
  Attrib a;
  // Fields not set below stay zero, among them depVersion, so a test that depends on the record
  // version has to set it itself.
  memset(&a, 0, sizeof a);
  a.type = ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL;
  a.size = size;
  a.dataFlags = dataFlags;
  a.dep.mode = S_IFREG | 0644;
  // The effective ids are ones that a process without privileges may also give to its own file, so
  // most tests run as any user.
  a.dep.uid = geteuid();
  a.dep.gid = getegid();
  // A fixed time in the past; a file that merely kept its creation time would not match it when
  // st_mtime is compared after the close.
  a.dep.mtime = 1600000000;
  a.dep.atime = 1600000000;
  return a;
}

// Restores the given pieces through HlOpen / FileWrite and returns st_blocks.
struct Restored {
  std::string bytes;
  // Counted in units of 512 bytes, whatever block size the file system uses, hence the factor 512
  // in the checks.
  blkcnt_t blocks;
  off_t size;
};
// ASSERT macros need a function returning void, so the steps here use EXPECT and carry on after a
// failure; the first reported failure is the one to look at.
Restored restore(const TempDir& d, const std::vector<std::string>& pieces, uint32_t dataFlags) {
  FSpec s(d.path(), "/r");
  uint64_t total = 0;
  // The record must carry the full length before the open, so the pieces are summed up first.
  for (auto& p : pieces) total += p.size();
  Attrib a = record(total, dataFlags);
  fioObjHandle_t* o = nullptr;
  uint64_t size = 0;
  EXPECT_EQ(0, HlOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &size, &o));
  fioDataHandle_t* dh = nullptr;
  EXPECT_EQ(0, FileOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &dh, o));
  for (auto& p : pieces) {
    uint32_t n = 0;
    EXPECT_EQ(0, FileWrite(dh, reinterpret_cast<const unsigned char*>(p.data()),
                           static_cast<uint32_t>(p.size()), &n));
    // The count has to cover the whole piece even where zeros were left out as a hole; a caller
    // cannot tell a skipped byte from a written one.
    EXPECT_EQ(p.size(), n);
  }
  EXPECT_EQ(0, FileClose(dh));
  EXPECT_EQ(0, HlClose(o));
  // Looked at after HlClose, because the file has no name before that.
  struct stat st;
  EXPECT_EQ(0, stat((d / "r").c_str(), &st));
  return {slurp(d / "r"), st.st_blocks, st.st_size};
}

// A file of nothing but zeros is the hard case for holes: no data follows the last hole, so the
// length of 1048576 must be reached without a final write, and it must still read back in full.
TEST(FileWriteHoles, ZeroFileWithSparseMarkAllocatesAlmostNothing) {
  TempDir d;
  std::string zeros(1 << 20, '\0');
  Restored r = restore(d, {zeros}, ATTR_DF_SPARSE);
  EXPECT_EQ(zeros.size(), static_cast<size_t>(r.size));
  EXPECT_EQ(zeros, r.bytes);
  EXPECT_LE(r.blocks, 8);  // at most one file-system block
}

TEST(FileWriteHoles, WithoutSparseMarkEveryByteIsWritten) {
  TempDir d;
  std::string zeros(1 << 20, '\0');
  Restored r = restore(d, {zeros}, 0);
  EXPECT_EQ(zeros, r.bytes);
  // 1048576 zero bytes fill 2048 units of 512, so fewer blocks would mean that a hole was made
  // without the record asking for it.
  EXPECT_GE(r.blocks * 512, static_cast<blkcnt_t>(zeros.size()));
}

// Data is placed at the start and at 200000, with long runs of zeros between and after, so both
// the kept bytes and the skipped ones are checked in one file.
TEST(FileWriteHoles, MixedDataKeepsBytesAndHoles) {
  TempDir d;
  std::string a(300000, '\0');
  memcpy(&a[0], "head", 4);
  memcpy(&a[200000], "middle", 6);
  std::vector<std::string> pieces;
  // 7777 divides no block size evenly, so holes have to be found across calls that start at odd
  // offsets. The 300000 bytes make 39 pieces, the last one 4474 bytes long; "middle" falls into
  // the piece that starts at 194425.
  for (size_t off = 0; off < a.size(); off += 7777) pieces.push_back(a.substr(off, 7777));
  Restored r = restore(d, pieces, ATTR_DF_SPARSE);
  EXPECT_EQ(a, r.bytes);
  // Less than a third of the length may be allocated: 195 units of 512 are 99840 bytes and pass,
  // 196 are 100352 and fail.
  EXPECT_LT(r.blocks * 512, 100000);
}

// Two non-zero bytes at offsets 2 and 3 are enough to switch holes off for this buffer, although
// the record has the sparse flag and the rest is zeros.
TEST(FileWriteHoles, MarkedDataIsNeverSparse) {
  TempDir d;
  std::string a(100000, '\0');
  a[2] = 1;
  a[3] = 8;
  Restored r = restore(d, {a}, ATTR_DF_SPARSE);
  EXPECT_EQ(a, r.bytes);
  // At least 196 units of 512 bytes must be allocated, since 195 hold just 99840.
  EXPECT_GE(r.blocks * 512, 100000);
}

// One call of bufferMayContainSparse: the buffer is built from len and zeroAt, and head is the
// length of a first part that is judged apart from the 1024-byte blocks after it.
struct SparseCase {
  const char* name;
  std::vector<int> zeroAt;  // bytes set to zero in a buffer of 0xFF
  uint32_t len, head;
  int want;
};

// Closing a restored file says why it leaves the file tags alone: records before version 5
// carry no tag words, records before version 3 no tags at all.
TEST(FileClose, TracesWhyARecordOfAnOldVersionGetsNoTags) {
  struct Case {
    uint8_t depVersion;
    const char* expected;  // null: neither line
  } const cases[] = {
      {2, "FileClose: Downlevel attrib struct detected.  NOT setting extended attributes for "},
      {3, "FileClose: Downlevel attrib struct detected.  NOT setting file tag attributes for "},
      {4, "FileClose: Downlevel attrib struct detected.  NOT setting file tag attributes for "},
      {5, nullptr},
      {8, nullptr},
  };
  // Each version gets a fresh folder, trace file and trace object, so the text searched below
  // stems from one restore alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.depVersion));
    TempDir d;
    const std::string tracePath = d / "trace.out";
    // Drops a trace object left from earlier before a new one is made.
    delete_TraceObject();
    ASSERT_EQ(0, new_TraceObject(ctCLBackup, 1, trTIDProc));
    ASSERT_EQ(0, trBegin(tracePath.c_str(), 0));
    ASSERT_EQ(0, trEnable("FILEOPS", 0));
    FSpec s(d.path(), "/r");
    // The size 3 matches the three bytes "abc" written below.
    Attrib a = record(3, 0);
    a.dep.depVersion = c.depVersion;
    fioObjHandle_t* o = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(0, HlOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &size, &o));
    fioDataHandle_t* dh = nullptr;
    ASSERT_EQ(0, FileOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &dh, o));
    uint32_t n = 0;
    EXPECT_EQ(0, FileWrite(dh, reinterpret_cast<const unsigned char*>("abc"), 3, &n));
    EXPECT_EQ(0, FileClose(dh));
    EXPECT_EQ(0, HlClose(o));
    // The trace is closed before the file is read, so that the lines written during FileClose are
    // in it.
    trClose(0);
    delete_TraceObject();
    // Switches the trace class off again, as the flag would otherwise stay set for the tests that
    // follow.
    TR_FILEOPS = 0;
    std::ifstream in(tracePath);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    // These words are common to both messages, while the next search hits just the one for records
    // without any tags. Looking for both shows that a version yields its own message and not the
    // other.
    const bool downlevel = text.find("Downlevel attrib struct detected") != std::string::npos;
    const bool noneAtAll = text.find("NOT setting extended attributes") != std::string::npos;
    if (c.expected == nullptr) {
      EXPECT_FALSE(downlevel);
      EXPECT_FALSE(noneAtAll);
    } else {
      EXPECT_NE(std::string::npos, text.find(c.expected)) << text;
      EXPECT_TRUE(downlevel);
      // Version 2 must give the line about extended attributes; versions 3 and 4 must not, because
      // for them the other line applies.
      EXPECT_EQ(c.depVersion < 3, noneAtAll);
    }
  }
}

// The rows set just the first and last byte of a stretch to zero and still expect 1, so the answer
// is a quick hint from the ends, not proof that everything between is zero. With head 100 the
// blocks start at 100, 1124, 2148 and 3172; the last would end at 4196, beyond the 4096 bytes, and
// so does not count.
TEST(BufferMayContainSparse, Table) {
  const SparseCase cases[] = {
      {"all ones", {}, 4096, 0, 0},
      {"zero head ends", {0, 99}, 4096, 100, 1},
      {"head only first byte", {0}, 4096, 100, 0},
      {"block after head", {100, 1123}, 4096, 100, 1},
      {"block ends beyond the buffer", {3172, 4095}, 4096, 100, 0},
      {"head longer than buffer counts as 0", {0, 1023}, 2000, 3000, 1},
      {"short buffer has no whole block", {0, 999}, 1000, 0, 0},
  };
  for (const SparseCase& c : cases) {
    std::vector<unsigned char> b(c.len, 0xFF);
    // Everything else stays 0xFF, so a wrong offset by even one byte meets a non-zero value and
    // changes the result.
    for (int i : c.zeroAt) b[i] = 0;
    EXPECT_EQ(c.want, bufferMayContainSparse(b.data(), c.len, c.head, 1024)) << c.name;
  }
  std::vector<unsigned char> z(10, 0);
  // The arguments after the buffer are a start and a length. An empty range counts as not sparse,
  // although it holds no non-zero byte.
  EXPECT_EQ(1, IsItSparse(z.data(), 0, 10));
  EXPECT_EQ(0, IsItSparse(z.data(), 0, 0));
  z[9] = 1;
  // Start 2 with length 8 covers bytes 2 to 9 and meets the 1 at the end; length 7 stops at byte 8
  // and sees zeros alone.
  EXPECT_EQ(0, IsItSparse(z.data(), 2, 8));
  EXPECT_EQ(1, IsItSparse(z.data(), 2, 7));
}

// Bad input must be turned down with its own code and must leave the out handle null, so that a
// caller can test the pointer after a failed open.
TEST(HlOpen, ArgumentChecks) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "x"));
  FSpec s(d.path(), "/f");
  fioObjHandle_t* o = nullptr;
  uint64_t size = 0;
  Attrib a = record(1, 0);
  // 3 is not accepted as an open type, even with a valid path and record.
  EXPECT_EQ(RC_INVALID_PARM, HlOpen(s, &a, 3, nullptr, &size, &o));
  EXPECT_EQ(RC_INVALID_PARM, HlOpen(s, nullptr, FIO_OPEN_READ, nullptr, &size, &o));
  EXPECT_EQ(nullptr, o);
  // A socket is refused by its mode within a record of the special kind, the same kind under which
  // a FIFO is accepted.
  Attrib sock = record(0, 0);
  sock.type = ATTR_KIND_SPECIAL | ATTR_TYPE_NORMAL;
  sock.dep.mode = S_IFSOCK | 0644;
  EXPECT_EQ(RC_FIO_SOCKET, HlOpen(s, &sock, FIO_OPEN_REPLACE, nullptr, &size, &o));
  fioObjHandle_t fake;
  // A handle of all zeros stands for memory that no HlOpen filled in; HlClose has to notice that
  // and return an error. The cast tells the compiler that clearing the object bytewise is
  // intended.
  memset(static_cast<void*>(&fake), 0, sizeof fake);
  EXPECT_EQ(RC_BAD_HANDLE, HlClose(&fake));
  EXPECT_EQ(RC_BAD_HANDLE, HlClose(nullptr));
}

// Starts with an ordinary file at the name, so the replace has to remove it before the FIFO can be
// made there.
TEST(HlOpen, FifoIsMadeAgainOnReplace) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "p", "old"));
  FSpec s(d.path(), "/p");
  Attrib a = record(0, 0);
  a.type = ATTR_KIND_SPECIAL | ATTR_TYPE_NORMAL;
  a.dep.mode = S_IFIFO | 0620;
  fioObjHandle_t* o = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(0, HlOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &size, &o));
  fioDataHandle_t* dh = nullptr;
  // A special file goes through the same four calls as an ordinary one, just without a write
  // between FileOpen and FileClose.
  ASSERT_EQ(0, FileOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &dh, o));
  EXPECT_EQ(0, FileClose(dh));
  EXPECT_EQ(0, HlClose(o));
  struct stat st;
  ASSERT_EQ(0, lstat((d / "p").c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // Group write is the telling bit: under the common umask 022 a plain mkfifo with 0620 would
  // leave 0600, so the mode must be set in full.
  EXPECT_EQ(0620u, st.st_mode & 07777);
}

// A record whose data flags carry bit 25 is refused for writing (204), unless it is a
// special file: that one opens nothing and is made as the record says.
TEST(HlOpen, DataFlagBit25RefusesFilesButNotSpecialFiles) {
  // The same flag is tried on both kinds of object and with both open types; want is the code
  // expected from HlOpen.
  struct Row {
    const char* what;
    bool special;
    uint16_t type;
    int want;
  } rows[] = {
      {"file replaced", false, FIO_OPEN_REPLACE, RC_FIO_REFUSED},
      {"file created", false, FIO_OPEN_CREATE, RC_FIO_REFUSED},
      {"fifo replaced", true, FIO_OPEN_REPLACE, 0},
      {"fifo created", true, FIO_OPEN_CREATE, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir d;
    // A replace gets an old file to find, a create an empty folder.
    if (r.type == FIO_OPEN_REPLACE) {
      ASSERT_TRUE(writeFile(d / "p", "old"));
    }
    FSpec s(d.path(), "/p");
    Attrib a = record(0, 1u << 25);
    if (r.special) {
      a.type = ATTR_KIND_SPECIAL | ATTR_TYPE_NORMAL;
      a.dep.mode = S_IFIFO | 0640;
    }
    fioObjHandle_t* o = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(r.want, HlOpen(s, &a, r.type, nullptr, &size, &o));
    struct stat st;
    if (r.want == 0) {
      ASSERT_NE(nullptr, o);
      EXPECT_EQ(0, HlClose(o));
      ASSERT_EQ(0, lstat((d / "p").c_str(), &st));
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    } else {
      EXPECT_EQ(nullptr, o);
      const bool there = lstat((d / "p").c_str(), &st) == 0;
      // A refused open must leave the folder untouched: after a replace the old ordinary file is
      // still there, after a create there is nothing. The order of the test matters, as st is
      // filled in only when lstat succeeds.
      EXPECT_EQ(r.type == FIO_OPEN_REPLACE, there && S_ISREG(st.st_mode));
    }
  }
}

// In a folder the user may not write, a file the user may write is replaced at its own
// name: over its old bytes (cut to the new length at close) when it is no longer than
// the new data, else truncated first; the file stays the same inode.
TEST(HlOpen, AWritableFileInAFolderThatIsNotIsReplacedAtItsName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kOther = 65534;
  // The old file holds 15 bytes. A record of 20 is not shorter, so the data goes over the old
  // bytes and the 5 of "NEWER" remain after the cut; a record of 4 is shorter, so the file is
  // emptied first.
  const struct {
    const char* what;
    uint64_t recordSize;
    const char* data;
  } rows[] = {
      {"in place, cut at close", 20, "NEWER"},
      {"truncated", 4, "tiny"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir d;
    ASSERT_EQ(0, chmod(d.path().c_str(), 0755));
    // The folder stays with root and mode 0755, so the other user can enter it but cannot create
    // or rename anything in it; just the file is handed over.
    ASSERT_EQ(0, mkdir((d / "ro").c_str(), 0755));
    ASSERT_TRUE(writeFile(d / "ro/f", "old old old old"));
    ASSERT_EQ(0, chown((d / "ro/f").c_str(), kOther, kOther));
    struct stat before;
    ASSERT_EQ(0, stat((d / "ro/f").c_str(), &before));
    // The ids are given up in a child, since the test process could not get root back afterwards.
    // The child leaves through _exit, which runs no destructors, so the temporary folder is not
    // removed under the parent.
    const pid_t pid = fork();
    if (pid == 0) {
      // The group goes first: once the user id is dropped, the process may no longer change its
      // groups.
      if (setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0) _exit(255);
      if (access((d / "ro").c_str(), X_OK) != 0) _exit(254);  // the test folder is out of reach
      FSpec s(d.path(), "/ro/f");
      static_cast<fileSpec_t*>(s)->overwriteInPlace = 1;
      // Must agree with the file's real length, because it is what the record size is compared
      // with.
      static_cast<fileSpec_t*>(s)->existingSize = 15;
      Attrib a = record(r.recordSize, 0);
      a.dep.uid = kOther;
      a.dep.gid = kOther;
      fioObjHandle_t* o = nullptr;
      uint64_t size = 0;
      int rc = HlOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &size, &o);
      // An exit status has just eight bits; keeping the low seven holds a return code below 253 to
      // 255, which the child uses for its own failures.
      if (rc != 0) _exit(rc & 0x7f);
      fioDataHandle_t* dh = nullptr;
      uint32_t n = 0;
      if (FileOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &dh, o) != 0 ||
          FileWrite(dh, reinterpret_cast<const unsigned char*>(r.data), static_cast<uint32_t>(strlen(r.data)), &n) != 0 ||
          FileClose(dh) != 0 || HlClose(o) != 0)
        _exit(253);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 254) GTEST_SKIP() << "the temporary folder is not searchable by another user";
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(r.data, slurp(d / "ro/f"));
    struct stat after;
    ASSERT_EQ(0, stat((d / "ro/f").c_str(), &after));
    // An equal inode number shows that the bytes went into the existing file, not into a new one
    // renamed over it.
    EXPECT_EQ(before.st_ino, after.st_ino);
  }
}

// An open handle marks its path as in use. A second thread is refused until HlClose takes the mark
// away, and then the same open works.
TEST(HlOpen, SamePathOnTwoThreadsIsRefused) {
  TempDir d;
  FSpec s(d.path(), "/f");
  Attrib a = record(1, 0);
  fioObjHandle_t* o = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(0, HlOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &size, &o));
  // A value the open does not return here, so a thread that failed to store its result would be
  // noticed.
  int other = -1;
  std::thread t([&] {
    FSpec s2(d.path(), "/f");
    fioObjHandle_t* o2 = nullptr;
    uint64_t sz = 0;
    other = HlOpen(s2, &a, FIO_OPEN_REPLACE, nullptr, &sz, &o2);
    // The handle belongs to the lambda, so it is closed there if the open succeeded; otherwise the
    // path would stay marked.
    if (o2) HlClose(o2);
  });
  // The join comes before other is read, so the two threads do not touch it at the same time.
  t.join();
  EXPECT_EQ(RC_ACCESS_DENIED, other);
  EXPECT_EQ(0, HlClose(o));
  std::thread t2([&] {
    FSpec s2(d.path(), "/f");
    fioObjHandle_t* o2 = nullptr;
    uint64_t sz = 0;
    other = HlOpen(s2, &a, FIO_OPEN_REPLACE, nullptr, &sz, &o2);
    if (o2) HlClose(o2);
  });
  t2.join();
  EXPECT_EQ(0, other);
}

// One thread holds two paths. Closing /b must remove the mark of /b alone; if it cleared all marks
// of the thread, the other thread could open /a while it is still being written.
TEST(HlOpen, ClosingOneHandleKeepsTheOtherPathMarked) {
  TempDir d;
  FSpec a1(d.path(), "/a"), b1(d.path(), "/b");
  Attrib a = record(1, 0);
  fioObjHandle_t *oa = nullptr, *ob = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(0, HlOpen(a1, &a, FIO_OPEN_REPLACE, nullptr, &size, &oa));
  ASSERT_EQ(0, HlOpen(b1, &a, FIO_OPEN_REPLACE, nullptr, &size, &ob));
  EXPECT_EQ(0, HlClose(ob));
  int other = -1;
  std::thread t([&] {
    FSpec s2(d.path(), "/a");
    fioObjHandle_t* o2 = nullptr;
    uint64_t sz = 0;
    other = HlOpen(s2, &a, FIO_OPEN_CREATE, nullptr, &sz, &o2);
    if (o2) HlClose(o2);
  });
  t.join();
  EXPECT_EQ(RC_ACCESS_DENIED, other);
  EXPECT_EQ(0, HlClose(oa));
}

TEST(HlOpen, AbortedReplaceKeepsOldFileAndHardLink) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "old"));
  // The second name shares the inode of f, so writing into the old file instead of a new one would
  // show up in h as well.
  ASSERT_EQ(0, link((d / "f").c_str(), (d / "h").c_str()));
  FSpec s(d.path(), "/f");
  // Five bytes are announced and two written, so the abort comes in the middle of the data.
  Attrib a = record(5, 0);
  fioObjHandle_t* o = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(0, HlOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &size, &o));
  fioDataHandle_t* dh = nullptr;
  ASSERT_EQ(0, FileOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &dh, o));
  uint32_t n = 0;
  ASSERT_EQ(0, FileWrite(dh, reinterpret_cast<const unsigned char*>("ne"), 2, &n));
  EXPECT_EQ("old", slurp(d / "f"));  // nothing lands before the end
  struct stat tst;
  // The new file has no name yet, so it can be examined only through the descriptor in the handle.
  ASSERT_EQ(0, fstat(o->fd, &tst));
  EXPECT_EQ(0600u, tst.st_mode & 07777);  // private until it is complete
  EXPECT_EQ(0, FileClose(dh));
  // HlAbort decides what the close will do and does not replace it: the handle still has to be
  // passed to HlClose, which returns 0 here.
  HlAbort(o);
  EXPECT_EQ(0, HlClose(o));
  EXPECT_EQ("old", slurp(d / "f"));
  EXPECT_EQ("old", slurp(d / "h"));
  // The listing would also show a leftover under some temporary name.
  EXPECT_EQ("f\nh\n", attrtest::run("ls -A '" + d.path() + "'"));
}

// A restored file takes its name only at a clean close, whatever the open type: while
// it is written the folder holds nothing new under any name (a killed restore leaves
// nothing), an abort leaves the folder as it was, and a create whose name was taken in
// the meantime keeps what is there.  A special file is made at its name when opened.
TEST(HlOpen, AFileTakesItsNameOnlyWhenItIsWholeASpecialFileAtOnce) {
  struct Row {
    const char* name;
    uint16_t type;
    bool fifo;
    const char* before;  // the file at the name before the restore, null for none
    bool abort;
    const char* plantedMeanwhile;  // written at the name while the object is open
    int closeRc;
    const char* after;   // what the name holds at the end ("<fifo>" for the special file)
  } rows[] = {
      {"create", FIO_OPEN_CREATE, false, nullptr, false, nullptr, 0, "data"},
      {"create aborted", FIO_OPEN_CREATE, false, nullptr, true, nullptr, 0, nullptr},
      {"create over a name taken meanwhile", FIO_OPEN_CREATE, false, nullptr, false, "other", RC_EXISTS, "other"},
      {"replace", FIO_OPEN_REPLACE, false, "old", false, nullptr, 0, "data"},
      {"replace aborted", FIO_OPEN_REPLACE, false, "old", true, nullptr, 0, "old"},
      {"special file created", FIO_OPEN_CREATE, true, nullptr, false, nullptr, 0, "<fifo>"},
      {"special file aborted", FIO_OPEN_CREATE, true, nullptr, true, nullptr, 0, "<fifo>"},
      {"special file over a file", FIO_OPEN_REPLACE, true, "old", false, nullptr, 0, "<fifo>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir d;
    if (r.before) {
      ASSERT_TRUE(writeFile(d / "f", r.before));
    }
    // The listing before the open is the reference for later: empty for a create, "f" for a
    // replace.
    const std::string listed = attrtest::run("ls -A '" + d.path() + "'");
    FSpec s(d.path(), "/f");
    Attrib a = record(r.fifo ? 0 : 4, 0);
    if (r.fifo) {
      a.type = ATTR_KIND_SPECIAL | ATTR_TYPE_NORMAL;
      a.dep.mode = S_IFIFO | 0640;
    }
    fioObjHandle_t* o = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(0, HlOpen(s, &a, r.type, nullptr, &size, &o));
    if (r.fifo) {
      struct stat made;
      ASSERT_EQ(0, lstat((d / "f").c_str(), &made));
      EXPECT_TRUE(S_ISFIFO(made.st_mode));
      // Unlike an ordinary file, the FIFO is already visible here, before any data handle exists;
      // this is why aborting it below still leaves it in place.
      EXPECT_EQ("f\n", attrtest::run("ls -A '" + d.path() + "'"));
    }
    fioDataHandle_t* dh = nullptr;
    ASSERT_EQ(0, FileOpen(s, &a, r.type, nullptr, &dh, o));
    if (!r.fifo) {
      uint32_t n = 0;
      ASSERT_EQ(0, FileWrite(dh, reinterpret_cast<const unsigned char*>("data"), 4, &n));
    }
    EXPECT_EQ(0, FileClose(dh));
    if (!r.fifo) {
      // Even after FileClose the name must not show; it is HlClose that puts the finished file
      // there.
      EXPECT_EQ(listed, attrtest::run("ls -A '" + d.path() + "'")) << "a name appeared before the end";
    }
    if (r.plantedMeanwhile) {
      // Written between the last data call and HlClose, the moment at which a create finds its
      // name taken and must return RC_EXISTS without touching the other file.
      ASSERT_TRUE(writeFile(d / "f", r.plantedMeanwhile));
    }
    if (r.abort) HlAbort(o);
    EXPECT_EQ(r.closeRc, HlClose(o));
    struct stat st;
    if (!r.after) {
      EXPECT_EQ(listed, attrtest::run("ls -A '" + d.path() + "'"));
    } else if (std::string(r.after) == "<fifo>") {
      ASSERT_EQ(0, lstat((d / "f").c_str(), &st));
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      EXPECT_EQ(0640u, st.st_mode & 07777);
      EXPECT_EQ("f\n", attrtest::run("ls -A '" + d.path() + "'"));
    } else {
      EXPECT_EQ(r.after, slurp(d / "f"));
      ASSERT_EQ(0, lstat((d / "f").c_str(), &st));
      // Mode and time are checked only where the restored file took the name; in the other rows
      // the name holds the old or the planted file with its own attributes.
      if (r.closeRc == 0 && !r.abort) {
        EXPECT_EQ(0644u, st.st_mode & 07777);
        EXPECT_EQ(1600000000, st.st_mtime);
      }
      EXPECT_EQ("f\n", attrtest::run("ls -A '" + d.path() + "'"));
    }
  }
}

// Reads a file that is mostly holes and expects the same bytes as from a fully written one, with
// no error for the parts without data.
TEST(FileRead, HolesReadAsZerosWithoutData) {
  TempDir d;
  std::string p = d / "s";
  int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Stretches the file to 3145728 bytes without writing, so holes lie both before and after the
  // five bytes at 1048576.
  ASSERT_EQ(0, ftruncate(fd, 3 << 20));
  ASSERT_EQ(5, pwrite(fd, "hello", 5, 1 << 20));
  close(fd);
  FSpec s(d.path(), "/s");
  Attrib a = attribOf(s);
  fioObjHandle_t* o = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(0, HlOpen(s, &a, FIO_OPEN_READ, nullptr, &size, &o));
  EXPECT_EQ(3u << 20, size);
  fioDataHandle_t* dh = nullptr;
  ASSERT_EQ(0, FileOpen(s, &a, FIO_OPEN_READ, &size, &dh, o));
  std::string got;
  // 100000 is no multiple of a block size, so reads may begin and end inside a hole or next to the
  // data.
  std::vector<unsigned char> buf(100000);
  for (;;) {
    uint32_t n = 0;
    ASSERT_EQ(0, FileRead(dh, buf.data(), static_cast<uint32_t>(buf.size()), &n));
    // The end is reported as success with a count of zero, not through an error code; a short
    // count before that is fine, as just n bytes are appended.
    if (n == 0) break;
    got.append(reinterpret_cast<char*>(buf.data()), n);
  }
  std::string want(3 << 20, '\0');
  memcpy(&want[1 << 20], "hello", 5);
  EXPECT_EQ(want, got);
  uint32_t n = 0;
  // The data handle keeps the open type it was given, so a write through a read handle is refused
  // and the file stays as it is.
  EXPECT_EQ(RC_ACCESS_DENIED, FileWrite(dh, buf.data(), 1, &n));
  EXPECT_EQ(0, FileClose(dh));
  EXPECT_EQ(0, HlClose(o));
}

// ---- Virtual mount points and special file systems ------------------------

struct VmpCase {
  const char* name;
  int virt;
};

TEST(IsVirtual, ExactNamesOfTheOptionList) {
  // The null pointer ends the list; no count is passed.
  const char* list[] = {"/vmp/a", "/data/b", nullptr};
  ASSERT_EQ(0, fioSetVirtualMountPoints(list));
  const VmpCase cases[] = {
      {"/vmp/a", 1},     // listed
      {"/data/b", 1},    // listed
      {"/vmp", 0},       // parent of a listed name
      {"/vmp/a/x", 0},   // below a listed name
      {"/vmp/a/", 0},    // not the same text
      {"/VMP/A", 0},     // names are case sensitive
      {"", 0},
  };
  for (const VmpCase& c : cases) EXPECT_EQ(c.virt, IsVirtual(c.name)) << c.name;
  EXPECT_EQ(0, IsVirtual(nullptr));
  // Passing null empties the list. It would otherwise stay in force for later tests, and the check
  // after it proves that the old names are gone.
  ASSERT_EQ(0, fioSetVirtualMountPoints(nullptr));
  EXPECT_EQ(0, IsVirtual("/vmp/a"));
}

// Being on the list is not enough: the name must also be a directory now, and a link to one counts
// only with followSymbolic set.
TEST(FioCheckIfVmp, ListedUsableDirectoriesOnly) {
  TempDir d;
  ASSERT_EQ(0, mkdir((d / "dir").c_str(), 0755));
  ASSERT_EQ(0, mkdir((d / "unlisted").c_str(), 0755));
  ASSERT_EQ(0, symlink((d / "dir").c_str(), (d / "link").c_str()));
  ASSERT_TRUE(writeFile(d / "file", "x"));
  // The list below holds pointers into these strings, so they are kept in locals until the list is
  // emptied at the end.
  std::string dir = d / "dir", link = d / "link", file = d / "file", missing = d / "missing";
  std::string unlisted = d / "unlisted";
  const char* list[] = {dir.c_str(), link.c_str(), file.c_str(), missing.c_str(), nullptr};
  ASSERT_EQ(0, fioSetVirtualMountPoints(list));
  const fioOptions saved = fioGetOptions();

  struct Case {
    std::string name;
    int follow;
    int want;
  } cases[] = {
      {dir, 0, 1},       // a listed directory
      {unlisted, 0, 0},  // a directory the options do not name
      {link, 0, 0},      // a link to a directory without FOLLOWSYMBOLIC
      {link, 1, 1},      // the same link with FOLLOWSYMBOLIC
      {file, 0, 0},      // not a directory
      {missing, 0, 0},   // listed but gone
  };
  for (const Case& c : cases) {
    // Each case starts from a copy of the saved options and changes one field, so no case inherits
    // the setting of the one before.
    fioOptions o = saved;
    o.followSymbolic = c.follow;
    fioSetOptions(&o);
    EXPECT_EQ(c.want, fioCheckIfVmp(c.name.c_str())) << c.name << " follow " << c.follow;
  }
  EXPECT_EQ(0, fioCheckIfVmp(nullptr));
  // Puts back both settings changed above, so later tests see the options they would have had
  // without this one.
  fioSetOptions(&saved);
  ASSERT_EQ(0, fioSetVirtualMountPoints(nullptr));
}

constexpr int kSkipped = 196;  // object never backed up

// The decision depends on the file system and the name together: under /etc, mnttab is skipped and
// passwd is not.
TEST(FioCheckIsSpecialFS, ObjectsThatAreNeverBackedUp) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "x"));
  struct Case {
    const char* fs;
    const char* rel;
    int want;
  } cases[] = {
      {"/proc", "/self/status", kSkipped},
      {"/etc", "/mnttab", kSkipped},
      {"/etc", "/passwd", 0},
      {d.path().c_str(), "/f", 0},
  };
  for (const Case& c : cases) {
    FSpec s(c.fs, c.rel);
    // A null spec also yields 0, as checked after the loop, so without this line a spec that
    // failed to build would pass the rows that expect 0.
    ASSERT_NE(nullptr, static_cast<fileSpec_t*>(s));
    EXPECT_EQ(c.want, fioCheckIsSpecialFS(s)) << c.fs << c.rel;
  }
  EXPECT_EQ(0, fioCheckIsSpecialFS(nullptr));
}

}  // namespace

namespace {

// Restores data at rel below d's root; HlOpen's code (0: the object is written whole).
int restoreAt(const TempDir& d, const std::string& rel, const std::string& data) {
  FSpec s(d.path(), rel);
  Attrib a = record(data.size(), 0);
  fioObjHandle_t* o = nullptr;
  uint64_t size = 0;
  const int rc = HlOpen(s, &a, FIO_OPEN_CREATE, nullptr, &size, &o);
  // A refused open leaves no handle to close, so the code can be returned at once; callers compare
  // it with the expected one.
  if (rc != 0) return rc;
  fioDataHandle_t* dh = nullptr;
  EXPECT_EQ(0, FileOpen(s, &a, FIO_OPEN_CREATE, nullptr, &dh, o));
  uint32_t n = 0;
  EXPECT_EQ(0, FileWrite(dh, reinterpret_cast<const unsigned char*>(data.data()), static_cast<uint32_t>(data.size()),
                         &n));
  EXPECT_EQ(0, FileClose(dh));
  EXPECT_EQ(0, HlClose(o));
  return 0;
}

}  // namespace

// The first object leaves its folder held for the next one, and the change is made behind its
// back. The second open must go by what the path means now: a last folder that has become a link
// is refused even if it leads to the same directory, and a new folder of the same name gets the
// data instead of the old one.
TEST(HlOpen, TheNextObjectOfAFolderStillRefusesAFolderChangedBetween) {
  struct Row {
    const char* name;
    const char* change;  // shell commands run in the root between the two objects
    int rc;              // HlOpen's code for the second object
    const char* where;   // the file that then holds its data, relative to the root
  } rows[] = {
      {"folder unchanged", "true", 0, "sub/b"},
      {"folder replaced by a link elsewhere", "mv sub old && mkdir other && ln -s other sub", RC_FIO_NOT_DIR, nullptr},
      {"folder replaced by a link to itself", "mv sub old && ln -s old sub", RC_FIO_NOT_DIR, nullptr},
      // A link on the way that leads to the very folder opened before: its data goes into
      // that folder, never into one reached only through the link.
      {"folder on the way moved behind a link", "mkdir x && mv top x/top && ln -s x/top top", 0, "x/top/in/b"},
      {"folder on the way replaced by a link elsewhere", "mv top old && mkdir -p x/in && ln -s x top", RC_FIO_NOT_DIR,
       nullptr},
      {"folder replaced by another folder", "mv sub old && mkdir sub", 0, "sub/b"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir d;
    ASSERT_EQ(0, mkdir((d / "sub").c_str(), 0755));
    ASSERT_EQ(0, mkdir((d / "top").c_str(), 0755));
    ASSERT_EQ(0, mkdir((d / "top/in").c_str(), 0755));
    // The row's own commands tell which folder it is about: those that mention "top" test a change
    // one level above the target, the others a change of the target itself.
    const bool deep = std::string(r.change).find("top") != std::string::npos;
    const std::string folder = deep ? "/top/in" : "/sub";
    ASSERT_EQ(0, restoreAt(d, folder + "/a", "first"));
    // The commands run in a shell whose current folder is the test root, so the relative names in
    // the table stay inside it.
    attrtest::run("cd '" + d.path() + "' && " + r.change);
    EXPECT_EQ(r.rc, restoreAt(d, folder + "/b", "second"));
    if (r.where) {
      EXPECT_EQ("second", slurp(d / r.where));
    }
    // Nothing of the second object anywhere else.
    const std::string found = attrtest::run("cd '" + d.path() + "' && find . -name b");
    // find does not follow links by default, so x/top/in/b is listed once and not a second time
    // through the link top. A refused row expects no b at all.
    EXPECT_EQ(r.where ? std::string("./") + r.where + "\n" : std::string(), found);
  }
}

// How many of the process's descriptors are open on the directory at path.
int descriptorsOn(const std::string& path) {
  // Compares device and inode rather than names, so a descriptor is counted whichever path it was
  // opened by. A failed stat gives -1, which matches neither of the expected counts.
  struct stat want;
  if (stat(path.c_str(), &want) != 0) return -1;
  return fdcount::OpenOnFolder(want.st_dev, want.st_ino);
}

// One descriptor on the folder outlives HlClose on purpose, to save the next object the walk. It
// would keep the folder busy, for example against an unmount, so the end of a restore has to call
// fioReleaseFolderCache.
TEST(HlOpen, TheLastFolderIsHeldUntilItsReleaseAndNoLonger) {
  TempDir d;
  const std::string sub = d / "sub";
  ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
  FSpec s(d.path(), "/sub/f");
  Attrib a = record(0, 0);
  fioObjHandle_t* o = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(0, HlOpen(s, &a, FIO_OPEN_CREATE, nullptr, &size, &o));
  EXPECT_EQ(0, HlClose(o));
  EXPECT_EQ(1, descriptorsOn(sub)) << "kept for the next object of the folder";
  fioReleaseFolderCache();
  EXPECT_EQ(0, descriptorsOn(sub)) << "a restore's end leaves no folder held";
  fioReleaseFolderCache();  // twice is harmless
}

// Opens in folder one, then two, then one again, so the folder held last changes while earlier
// handles are still open. Each file must land in the folder its own handle was opened for, not in
// the latest one.
TEST(HlOpen, HandlesOfTwoFoldersOpenAtOnceEachKeepTheirFolder) {
  TempDir d;
  ASSERT_EQ(0, mkdir((d / "one").c_str(), 0755));
  ASSERT_EQ(0, mkdir((d / "two").c_str(), 0755));
  FSpec s1(d.path(), "/one/f"), s2(d.path(), "/two/f"), s3(d.path(), "/one/g");
  Attrib a = record(0, 0);
  fioObjHandle_t *o1 = nullptr, *o2 = nullptr, *o3 = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(0, HlOpen(s1, &a, FIO_OPEN_CREATE, nullptr, &size, &o1));
  ASSERT_EQ(0, HlOpen(s2, &a, FIO_OPEN_CREATE, nullptr, &size, &o2));
  ASSERT_EQ(0, HlOpen(s3, &a, FIO_OPEN_CREATE, nullptr, &size, &o3));
  // Closed in another order than opened, one of them on another thread.
  EXPECT_EQ(0, HlClose(o2));
  int rc3 = -1;
  // The closing thread did not open anything, so the close must rely on what the handle carries
  // and not on the state of the thread.
  std::thread([&] { rc3 = HlClose(o3); }).join();
  EXPECT_EQ(0, rc3);
  EXPECT_EQ(0, HlClose(o1));
  EXPECT_EQ("f\ng\n", attrtest::run("ls -A '" + (d / "one") + "'"));
  EXPECT_EQ("f\n", attrtest::run("ls -A '" + (d / "two") + "'"));
}

// A new file usually gets the creator's group, but in a set-group-id folder it gets the folder's.
// The rows cover both starting points with a record that agrees or differs, so skipping the change
// of owner is right in some rows and wrong in others.
TEST(HlOpen, ARestoredFileGetsItsRecordedOwnerWhateverTheFolderGivesIt) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  struct Row {
    const char* name;
    gid_t folderGid;  // 0: the effective group
    bool setGid;      // the folder's set-group-id bit
    gid_t recordGid;  // 0: the effective group
  } rows[] = {
      {"the owner a new file gets", 0, false, 0},
      {"another group", 0, false, 4321},
      {"a set-group-id folder of another group", 4321, true, 0},
      {"a folder of another group without the bit", 4321, false, 0},
      {"the set-group-id folder's own group", 4321, true, 4321},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir d;
    const std::string sub = d / "sub";
    ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
    const gid_t folderGid = r.folderGid ? r.folderGid : getegid();
    ASSERT_EQ(0, chown(sub.c_str(), geteuid(), folderGid));
    // The mode given to mkdir is cut by the umask, so it is set outright here, together with the
    // set-group-id bit.
    ASSERT_EQ(0, chmod(sub.c_str(), r.setGid ? 02755 : 0755));
    // Two files per folder: the first open has to walk to the folder, the second can use the one
    // still held, and both must end with the recorded group.
    for (const char* name : {"/sub/a", "/sub/b"}) {
      FSpec s(d.path(), name);
      Attrib a = record(1, 0);
      a.dep.gid = r.recordGid ? r.recordGid : getegid();
      fioObjHandle_t* o = nullptr;
      uint64_t size = 0;
      ASSERT_EQ(0, HlOpen(s, &a, FIO_OPEN_CREATE, nullptr, &size, &o));
      fioDataHandle_t* dh = nullptr;
      ASSERT_EQ(0, FileOpen(s, &a, FIO_OPEN_CREATE, nullptr, &dh, o));
      uint32_t n = 0;
      ASSERT_EQ(0, FileWrite(dh, reinterpret_cast<const unsigned char*>("x"), 1, &n));
      EXPECT_EQ(0, FileClose(dh));
      EXPECT_EQ(0, HlClose(o));
      struct stat st;
      ASSERT_EQ(0, lstat((d.path() + name).c_str(), &st));
      // The owner is compared with the record and not with the folder; in the third row the file
      // would start with group 4321 and has to end with the effective one.
      EXPECT_EQ(a.dep.uid, st.st_uid) << name;
      EXPECT_EQ(a.dep.gid, st.st_gid) << name;
      EXPECT_EQ(0644u, st.st_mode & 07777) << name;
    }
  }
}

namespace {

// A read follows a link at its name unless the open is given a no-follow read; one that
// merely lives on the thread changes no open.
TEST(HlOpen, AReadTakesTheNameAsItIsOnlyWhenTheOpenIsGivenSo) {
  // Goes on after the first row with the same link, so the sole difference between success and
  // refusal is whether the open was handed the no-follow object.
  TempDir d;
  ASSERT_TRUE(writeFile(d / "file", "data"));
  ASSERT_EQ(0, symlink((d / "file").c_str(), (d / "link").c_str()));
  FSpec s(d.path(), "/link");
  Attrib a = record(4, 0);
  struct Row {
    const char* name;
    bool asItIs;
    bool opens;
  } rows[] = {{"followed", false, true}, {"taken as it is", true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new cache for each row, so the second open cannot profit from a folder kept by the first.
    fioFolderCache cache;
    // Exists in both rows, but is handed over through way.asItIs in just one; the row "followed"
    // therefore also shows that its mere presence has no effect.
    fioReadNoFollow noFollow(nullptr);
    fioHlOpenWay way;
    way.asItIs = r.asItIs ? &noFollow : nullptr;
    way.cache = &cache;
    fioObjHandle_t* o = nullptr;
    uint64_t size = 0;
    const int rc = fioHlOpenAt(s, &a, FIO_OPEN_READ, nullptr, &size, &o, way);
    EXPECT_EQ(r.opens, rc == 0) << rc;
    if (o) {
      EXPECT_EQ(0, HlClose(o));
    }
  }
  // The same point for the plain HlOpen, which takes no way argument: the object is alive during
  // the call and the link is still followed.
  fioReadNoFollow unused(nullptr);
  fioObjHandle_t* o = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(0, HlOpen(s, &a, FIO_OPEN_READ, nullptr, &size, &o));
  EXPECT_EQ(0, HlClose(o));
}

// A write handle and a resolved name of one thread share its one folder cache: the
// folder resolved for one name is the one the next object of that folder is written in.
TEST(HlOpen, AWriteTakesTheFolderResolvedBeforeForAnotherName) {
  TempDir d;
  const std::string sub = d / "sub";
  ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
  // Starts with nothing held, so the count of one below can come only from the calls in this test.
  fioReleaseFolderCache();
  FSpec a(d.path(), "/sub/a");
  {
    // The inner scope ends the reference before the restore begins; what remains open on the
    // folder afterwards is held by the cache.
    ParentRef ref;
    ASSERT_TRUE(fioOpenParentRef(a, &ref));
  }
  EXPECT_EQ(0, restoreAt(d, "/sub/b", "second"));
  EXPECT_EQ("second", slurp(sub + "/b"));
  EXPECT_EQ(1, descriptorsOn(sub)) << "one folder kept, not one per kind of open";
  fioReleaseFolderCache();
  EXPECT_EQ(0, descriptorsOn(sub));
}

// A folder cache of the caller's own keeps the folders of the opens given it, apart from
// the thread's, until it lets them go.
TEST(FolderCache, ACacheOfItsOwnHoldsItsFoldersUntilItLetsThemGo) {
  TempDir d;
  const std::string sub = d / "sub";
  ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
  ASSERT_TRUE(writeFile(sub + "/f", "data"));
  // Empties the thread's cache first, so the descriptors counted below belong to the local cache.
  fioReleaseFolderCache();
  fioFolderCache cache;
  const std::string w = sub + "/w";
  {
    ParentRef ref;
    // The second argument is the length of the root at the front of w, so the rest, "/sub/w", is
    // the part below the root. The file w does not exist; resolving its parent is enough.
    ASSERT_TRUE(openParentRef(w.c_str(), d.path().size(), &ref, cache));
    EXPECT_TRUE(ref.folder != nullptr);
  }
  FSpec f(d.path(), "/sub/f");
  Attrib a = record(4, 0);
  fioReadNoFollow asItIs(nullptr);
  fioHlOpenWay way;
  way.asItIs = &asItIs;
  way.cache = &cache;
  fioObjHandle_t* o = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(0, fioHlOpenAt(f, &a, FIO_OPEN_READ, nullptr, &size, &o, way));
  EXPECT_EQ(0, HlClose(o));
  // The cache has two separate places: the parent reference filled restore and the read open
  // filled read. Each holds a descriptor of its own on the same folder, which makes the two
  // counted below.
  EXPECT_TRUE(cache.restore != nullptr);
  EXPECT_EQ(sub, cache.read.dir);
  fioReleaseFolderCache();
  EXPECT_EQ(2, descriptorsOn(sub)) << "the thread's release leaves another cache alone";
  cache.release();
  EXPECT_EQ(0, descriptorsOn(sub));
  // The return value tells whether there was a folder to let go, so a second release gives false
  // and does no harm.
  EXPECT_FALSE(cache.read.release()) << "nothing left to let go";
}

}  // namespace
