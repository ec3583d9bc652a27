/*
 * Drives the stream handles that turn a file into a tagged byte stream and back. A read opens a
 * handle, calls fioRead until RC_NO_MORE and closes it; the bytes are a version byte, then blocks
 * made of a nine-byte header and its payload, with the ACL before the data. A write feeds such
 * bytes to fioWrite in pieces of chosen size, and the tests then check that the target is
 * complete, or untouched after an error. Regular files can also be opened through a folder
 * descriptor kept for each thread, so tests release that cache where an earlier folder would
 * change the outcome. Options, trace flags, attribute services and the memory observer are
 * process-wide, and tests put them back after use.
 */
#include "common/fio/fiostream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/fio/fiodata.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiopath.h"
#include "common/fio/fiorest.h"
#include "common/fio/fioxattr.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/nls/logfile.h"
#include "call_count.h"
#include "stream_fixture.h"
#ifndef ZOR_TEST_NLS_DIR
// Defined ahead of nls_fixture.h so that the header can see it; a value already set by the build
// is kept.
#define ZOR_TEST_NLS_DIR ZOR_NLS_DIR
#endif
#include "tests/common/nls/msg/nls_fixture.h"
#include "tests/common/fio/fd_count.h"

using attrtest::TempDir;
using attrtest::writeFile;
using namespace streamtest;

namespace {

std::string aclText(const std::string& path);

Bytes tenByteStream(uint8_t version = 5) {
  // Version 5 gives 1 + 9 + 10 = 20 bytes. Version 1 has a four-byte length in its header, so the
  // same file takes 1 + 5 + 10 = 16.
  Bytes b{version};
  if (version == 1) {
    b.push_back(2);
    be32(b, 10);
  } else {
    hdr(b, 2, 10);
  }
  append(b, "0123456789");
  return b;
}

Attrib fileRecord(uint64_t size, mode_t mode = 0640);
// A record made by hand, for restores that have no source file. The ids are the process's own, so
// no root is needed to apply them, and the two times differ by 100 seconds so that a mix-up would
// show.
Attrib fileRecord(uint64_t size, mode_t mode) {
  Attrib a;
  memset(&a, 0, sizeof a);
  a.type = ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL;
  a.size = size;
  a.dep.mode = S_IFREG | mode;
  a.dep.uid = geteuid();
  a.dep.gid = getegid();
  a.dep.mtime = 1500000000;
  a.dep.atime = 1500000100;
  // Rounds up to whole kilobytes: 0 bytes give 0, 10 bytes give 1, and 5000 bytes give 5.
  a.dep.allocKB = (size + 1023) / 1024;
  return a;
}

// A ten-byte file opened for reading, with a cleared marker state.
struct TenByteRead {
  // Members are initialised in the order they are declared, and each step needs the one before:
  // the file is written, its attributes are read, then it is opened. Tests check written and
  // openRc first and close h themselves, since nothing here closes it.
  TempDir d;
  bool written = writeFile(d / "f", "0123456789");
  FSpec s{d.path(), "/f"};
  Attrib a = attribOf(s);
  fioStream_t* h = nullptr;
  int openRc = fioOpen(s, &a, FIO_OPEN_READ, nullptr, &h);
  sendMarkerState sm = clearedMarkers();

  static sendMarkerState clearedMarkers() {
    sendMarkerState m;
    memset(&m, 0, sizeof m);
    return m;
  }
};

TEST(StreamRead, TenByteFileGivesHeaderAndData) {
  TenByteRead r;
  ASSERT_TRUE(r.written);
  ASSERT_EQ(0, r.openRc);
  fioStream_t* h = r.h;
  sendMarkerState& sm = r.sm;
  unsigned char buf[100];
  uint32_t placed = 0;
  ASSERT_EQ(0, fioRead(h, buf, sizeof buf, &placed, &sm));
  EXPECT_EQ(tenByteStream(), Bytes(buf, buf + placed));
  // The end is told by a call of its own: the first read returns 0 together with the whole 20
  // bytes, and the next one returns RC_NO_MORE with nothing placed.
  EXPECT_EQ(RC_NO_MORE, fioRead(h, buf, sizeof buf, &placed, &sm));
  EXPECT_EQ(0u, placed);
  EXPECT_EQ(0, fioClose(h));
}

TEST(StreamRead, BufferBelowNineBytesPlacesNothing) {
  TenByteRead r;
  ASSERT_TRUE(r.written);
  ASSERT_EQ(0, r.openRc);
  fioStream_t* h = r.h;
  sendMarkerState& sm = r.sm;
  unsigned char buf[8];
  // Eight bytes cannot hold a block header, so the call succeeds without progress and must
  // overwrite the 99 with 0. A caller that loops until RC_NO_MORE therefore needs a buffer of at
  // least nine bytes.
  uint32_t placed = 99;
  EXPECT_EQ(0, fioRead(h, buf, sizeof buf, &placed, &sm));
  EXPECT_EQ(0u, placed);
  EXPECT_EQ(0, fioClose(h));
}

TEST(StreamRead, SmallBuffersGiveTheSameBytes) {
  TempDir d;
  std::string data(5000, 'x');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(writeFile(d / "f", data));
  FSpec s(d.path(), "/f");
  Attrib a = attribOf(s);
  Bytes big, small;
  ASSERT_EQ(0, readStream(s, &a, &big, 65536));
  // Nine is the smallest size that makes progress; it also cuts the 5000 data bytes into many
  // pieces, which must not add headers or repeat bytes.
  ASSERT_EQ(0, readStream(s, &a, &small, 9));
  EXPECT_EQ(big, small);
  // One version byte and one nine-byte header, however small the pieces: the data stays a single
  // block.
  ASSERT_EQ(big.size(), 10u + data.size());
}

TEST(StreamRead, EmptyFileAndDirectoryWithoutAclGiveNoBytes) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "empty", ""));
  ASSERT_EQ(0, mkdir((d / "dir").c_str(), 0755));
  for (const char* rel : {"/empty", "/dir"}) {
    FSpec s(d.path(), rel);
    Attrib a = attribOf(s);
    Bytes out;
    // With nothing to send, not even the version byte is produced, so the stream is empty rather
    // than {5}.
    EXPECT_EQ(0, readStream(s, &a, &out)) << rel;
    EXPECT_TRUE(out.empty()) << rel;
  }
}

TEST(StreamRead, ShrunkFileKeepsBlockLengthPaddedWithZeros) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "0123456789"));
  FSpec s(d.path(), "/f");
  Attrib a = attribOf(s);
  a.size = 100;  // recorded before the file shrank
  Bytes out;
  // The header promising 100 bytes goes out before the read finds only 10, so the other 90 must
  // follow as zeros; otherwise a reader would take whatever comes next as part of this block.
  ASSERT_EQ(0, readStream(s, &a, &out, 32));
  Bytes want{5};
  hdr(want, 2, 100);
  append(want, "0123456789");
  want.resize(want.size() + 90, 0);
  EXPECT_EQ(want, out);
}

TEST(StreamRead, SendMarkersCacheDataVersionAndHeader) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "0123456789"));
  FSpec s(d.path(), "/f");
  Attrib a = attribOf(s);
  sendMarkerState sm;
  memset(&sm, 0, sizeof sm);
  sm.enabled = 1;
  // With caching on, the version byte and the data header go into the marker state instead of the
  // buffer. The output is then the ten file bytes alone, and the sender can take the rest from the
  // state.
  sm.cacheHeaders = 1;
  Bytes out;
  ASSERT_EQ(0, readStream(s, &a, &out, 100, &sm));
  EXPECT_EQ(Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}), out);
  EXPECT_EQ(5, sm.versionCache);
  Bytes h;
  hdr(h, 2, 10);
  EXPECT_EQ(h, Bytes(sm.headerCache, sm.headerCache + 9));
  EXPECT_EQ(1, sm.dataHeaderCached);
  EXPECT_EQ(1, sm.sendDataMarker);
  EXPECT_EQ(1, sm.dataBegun);
  // The metadata phase counts as ended even though this file had no metadata block to send.
  EXPECT_EQ(1, sm.metadataEnded);
}

TEST(StreamRead, BadHandleAndWrongType) {
  unsigned char buf[64];
  uint32_t n = 0;
  sendMarkerState sm;
  memset(&sm, 0, sizeof sm);
  fioStream_t fake;
  // A zeroed handle is not null, so the call has to recognise from its contents that it was never
  // opened.
  memset(static_cast<void*>(&fake), 0, sizeof fake);
  EXPECT_EQ(RC_BAD_HANDLE, fioRead(&fake, buf, sizeof buf, &n, &sm));
  EXPECT_EQ(RC_BAD_HANDLE, fioRead(nullptr, buf, sizeof buf, &n, &sm));
  EXPECT_EQ(RC_BAD_HANDLE, fioWrite(nullptr, buf, 1, &n));
  EXPECT_EQ(RC_BAD_HANDLE, fioClose(&fake));
}

// The code of a read open of base/rel with the attributes a, in a child whose real and
// effective user ids are set as given (only root may set them); 255 when the child failed.
int readOpenCodeAs(const std::string& base, const std::string& rel, const Attrib& a, uid_t real, uid_t effective) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The ids are changed only in the child, so the test process stays root for the next case and
    // for the cleanup.
    if (setresuid(real, effective, 0) != 0) _exit(255);
    FSpec s(base, rel);
    Attrib rec = a;
    fioStream_t* h = nullptr;
    const int rc = fioOpen(s, &rec, FIO_OPEN_READ, nullptr, &h);
    if (rc == 0) fioClose(h);
    // An exit status holds eight bits, so a code outside 0 to 254 is folded into 255, the value
    // for a failed child. _exit also keeps the child from running the parent's cleanup.
    _exit(rc >= 0 && rc < 255 ? rc : 255);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 255;
  return WEXITSTATUS(status);
}

TEST(StreamOpen, FailedReadOpensGiveTheAccessCheckCodes) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "plain", "0123456789", 0644));
  const Attrib rec = fileRecord(10);
  // For "/plain/below" the system reports a path component that is no folder, not a missing entry;
  // both must come back as RC_NOT_FOUND.
  struct Case {
    const char* name;
    const char* rel;
    int want;
  } cases[] = {
      {"missing file", "/missing", RC_NOT_FOUND},
      {"a file used as a folder", "/plain/below", RC_NOT_FOUND},
  };
  for (const Case& c : cases) {
    FSpec s(d.path(), c.rel);
    Attrib a = rec;
    fioStream_t* h = nullptr;
    EXPECT_EQ(c.want, fioOpen(s, &a, FIO_OPEN_READ, nullptr, &h)) << c.name;
    // A failed open leaves the handle null, so the caller has nothing to close.
    EXPECT_EQ(nullptr, h) << c.name;
  }
}

// The open of a regular file as the walk saw it: a link, a folder or a file of another
// inode in its place is refused, a name that holds nothing any more is not found; the
// file itself opens with the status of its descriptor.
TEST(StreamOpen, RegularOpenRefusesWhatIsNotTheFileSeen) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "plain", "0123456789", 0644));
  ASSERT_TRUE(writeFile(d / "other", "abc", 0644));
  ASSERT_EQ(0, symlink((d / "plain").c_str(), (d / "link").c_str()));
  ASSERT_EQ(0, mkdir((d / "dir").c_str(), 0755));
  ASSERT_EQ(0, mkfifo((d / "pipe").c_str(), 0644));
  struct stat plain;
  ASSERT_EQ(0, stat((d / "plain").c_str(), &plain));
  // The walk's inode is kept in 32 bits, so the comparison uses the same shortened value; 0 stands
  // for no inode to compare.
  const uint32_t ino = static_cast<uint32_t>(plain.st_ino);
  // The rows with inode 0 are refused for the kind of object alone, while "/other" is a good
  // regular file refused for its inode. Opening a pipe for reading normally waits for a writer,
  // and nothing here writes, so the open must not wait or the test would hang.
  struct Case {
    const char* name;
    const char* rel;
    uint32_t inode;
    uint16_t type;
    int want;
  } cases[] = {
      {"the file", "/plain", ino, FIO_OPEN_READ, 0},
      {"the file, locked", "/plain", ino, FIO_OPEN_READ_LOCKED, 0},
      {"the file, no inode to compare", "/plain", 0, FIO_OPEN_READ, 0},
      {"a link to the file", "/link", 0, FIO_OPEN_READ, RC_FIO_NOT_THE_FILE},
      {"a folder", "/dir", 0, FIO_OPEN_READ, RC_FIO_NOT_THE_FILE},
      {"a pipe", "/pipe", 0, FIO_OPEN_READ, RC_FIO_NOT_THE_FILE},
      {"a link to the file, its inode given", "/link", ino, FIO_OPEN_READ, RC_FIO_NOT_THE_FILE},
      {"a missing name", "/missing", 0, FIO_OPEN_READ, RC_NOT_FOUND},
      {"another file at the name", "/other", ino, FIO_OPEN_READ, RC_FIO_NOT_THE_FILE},
      {"a write type", "/plain", ino, FIO_OPEN_REPLACE, RC_INVALID_PARM},
  };
  for (const Case& c : cases) {
    FSpec s(d.path(), c.rel);
    Attrib a = fileRecord(10);
    fioStream_t* h = nullptr;
    struct stat st;
    EXPECT_EQ(c.want, fioOpenRegular(s, &a, c.type, c.inode, &h, &st)) << c.name;
    if (c.want != 0) {
      EXPECT_EQ(nullptr, h) << c.name;
      continue;
    }
    ASSERT_NE(nullptr, h) << c.name;
    EXPECT_EQ(plain.st_ino, st.st_ino) << c.name;
    EXPECT_EQ(plain.st_dev, st.st_dev) << c.name;
    EXPECT_EQ(10, st.st_size) << c.name;
    // The stream's status comes from its descriptor, so it must name the same inode as the status
    // filled in by the open.
    struct stat again;
    EXPECT_EQ(0, fioStreamStat(h, &again)) << c.name;
    EXPECT_EQ(st.st_ino, again.st_ino) << c.name;
    EXPECT_EQ(0, fioClose(h)) << c.name;
  }
  struct stat st;
  EXPECT_EQ(RC_BAD_HANDLE, fioStreamStat(nullptr, &st));
}

// Reading regular files as the walk saw them looks up their folder once, checks each
// file's read access by its name, opens each by its last name in that folder, and takes
// the status of each descriptor once after the open and once after the data.  A folder the walk saw is looked up in its parent and
// its status taken once, for all its files.
struct FolderReadRow {
  const char* name;
  bool seen;
  // Expected totals for both files together, as counted in the traced child.
  int byName, inFolder, fdStats, closes;
};
class RegularReads : public ::testing::TestWithParam<FolderReadRow> {};
TEST_P(RegularReads, OfOneFolderLookItUpOnceAndStatEachDescriptorTwice) {
  const FolderReadRow& row = GetParam();
  if (!callcount::supported()) GTEST_SKIP() << "counts calls on x86-64 Linux only";
  TempDir d;
  ASSERT_TRUE(writeFile(d / "plain", "0123456789", 0644));
  ASSERT_TRUE(writeFile(d / "other", "abcdefghijk", 0644));
  struct stat plain, other;
  ASSERT_EQ(0, stat((d / "plain").c_str(), &plain));
  ASSERT_EQ(0, stat((d / "other").c_str(), &other));
  FSpec s(d.path(), "/plain"), t(d.path(), "/other");
  struct stat folder;
  ASSERT_EQ(0, stat(d.path().c_str(), &folder));
  for (fileSpec_t* f : {static_cast<fileSpec_t*>(s), static_cast<fileSpec_t*>(t)}) {
    f->folderSeen = row.seen ? 1 : 0;
    // Device and inode are filled in for both rows; folderSeen alone decides whether they are
    // used.
    f->folderDev = folder.st_dev;
    f->folderIno = folder.st_ino;
  }
  fioReleaseFolderCache();  // no folder of an earlier test held by the traced child
  // The reads run in a traced child, where a failed gtest check would not reach this process, so
  // the lambda reports trouble through its return value.
  const callcount::Calls c = callcount::Count([&]() {
    for (auto [spec, ino, size] : {std::tuple{static_cast<fileSpec_t*>(s), plain.st_ino, 10},
                                   std::tuple{static_cast<fileSpec_t*>(t), other.st_ino, 11}}) {
      Attrib a = fileRecord(size);
      fioStream_t* h = nullptr;
      struct stat opened, after;
      if (fioOpenRegular(spec, &a, FIO_OPEN_READ, static_cast<uint32_t>(ino), &h, &opened) != 0) return 1;
      unsigned char buf[64];
      uint32_t placed = 0, total = 0;
      sendMarkerState sm;
      memset(&sm, 0, sizeof sm);
      int rc = 0;
      while ((rc = fioRead(h, buf, sizeof buf, &placed, &sm)) == 0) total += placed;
      const int st = fioStreamStat(h, &after);
      fioClose(h);
      // The total must be larger than the file, since it includes the version byte and the header:
      // 20 for the ten-byte file.
      if (rc != RC_NO_MORE || st != 0 || total <= static_cast<uint32_t>(size) || opened.st_ino != after.st_ino)
        return 2;
    }
    return 0;
  });
  fioReleaseFolderCache();
  if (c.refused) GTEST_SKIP() << "this system does not let a child be traced";
  ASSERT_TRUE(c.ok) << "the traced reads did not complete";
  EXPECT_EQ(row.byName, c.byName)
      << "the folder once (through its parent when seen), each file's access check, then its last name";
  EXPECT_EQ(row.inFolder, c.inFolder) << "each file in the folder's descriptor";
  EXPECT_EQ(row.fdStats, c.fdStats) << "after each open and after each file's data (and the folder seen's)";
  EXPECT_EQ(row.closes, c.closes) << "the files (and the parent); the folder stays open for the next";
  EXPECT_LE(2, c.reads);
}
// By name: one lookup of the folder plus an access check and a last name for each of two files, 1
// + 2 * 2 = 5, with 2 opens in the folder, 2 * 2 = 4 statuses and 2 closes. A folder seen by the
// walk adds one of each: its parent by name, itself inside the parent, its own status and the
// parent's close, giving 6, 3, 5 and 3.
const FolderReadRow kFolderReads[] = {
    {"FolderByItsName", false, 5, 2, 4, 2},
    {"FolderSeenByTheWalk", true, 6, 3, 5, 3},
};
INSTANTIATE_TEST_SUITE_P(Rows, RegularReads, ::testing::ValuesIn(kFolderReads),
                         [](const auto& i) { return std::string(i.param.name); });

// A regular file's data read looks for holes only when the descriptor's status shows
// fewer blocks than bytes: a file with a block for every byte is read without a seek, a
// sparse one by its hole map.  Either way the bytes of the record's size come back as they
// are, also when the file grew after its open.
struct HoleLookRow {
  const char* name;
  off_t holeBefore;     // bytes of hole before the data (0: written whole)
  uint32_t grownAfter;  // bytes appended between the open and the read
  bool seeks;
};
class RegularHoleLook : public ::testing::TestWithParam<HoleLookRow> {};
TEST_P(RegularHoleLook, OnlyForAFileWithFewerBlocksThanBytes) {
  const HoleLookRow& row = GetParam();
  if (!callcount::supported()) GTEST_SKIP() << "counts calls on x86-64 Linux only";
  TempDir d;
  const std::string path = d / "f";
  const std::string data(5000, 'x');
  {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writing past the end of the new file leaves a hole before the data; at an offset of 1 << 20
    // the file reads as 1048576 zeros and then the 5000 bytes.
    ASSERT_EQ(static_cast<ssize_t>(data.size()), pwrite(fd, data.data(), data.size(), row.holeBefore));
    close(fd);
  }
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // st_blocks counts units of 512 bytes. A 5000-byte file stored in two 4096-byte blocks has 16
  // units, or 8192 bytes, which is not less than its size, so it has no hole. A row that wants a
  // hole is pointless where the file system filled it in.
  if (row.holeBefore && static_cast<uint64_t>(st.st_blocks) * 512 >= static_cast<uint64_t>(st.st_size))
    GTEST_SKIP() << "this file system keeps no holes";
  std::string want(static_cast<size_t>(row.holeBefore), '\0');
  want += data;
  fioReleaseFolderCache();
  const callcount::Calls c = callcount::Count([&]() {
    FSpec s(d.path(), "/f");
    // The size is taken before the file grows, so the record covers the original bytes and not the
    // 3000 added later.
    Attrib a = fileRecord(static_cast<uint64_t>(st.st_size));
    a.dep.allocKB = 0;  // as the attribute read leaves it
    fioStream_t* h = nullptr;
    struct stat opened;
    if (fioOpenRegular(s, &a, FIO_OPEN_READ, static_cast<uint32_t>(st.st_ino), &h, &opened) != 0) return 1;
    if (row.grownAfter) {
      // The append uses a second descriptor after the stream is open, so the decision about holes
      // has to cope with a file that is now longer than its record.
      const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
      const std::string more(row.grownAfter, 'y');
      if (fd < 0 || write(fd, more.data(), more.size()) != static_cast<ssize_t>(more.size())) return 2;
      close(fd);
    }
    std::vector<unsigned char> buf(1 << 16);
    uint32_t placed = 0;
    sendMarkerState sm;
    memset(&sm, 0, sizeof sm);
    Bytes all;
    int rc = 0;
    do {
      // Cleared before each call, so a call that places nothing adds nothing, while bytes placed
      // together with the last code are still kept.
      placed = 0;
      rc = fioRead(h, buf.data(), static_cast<uint32_t>(buf.size()), &placed, &sm);
      all.insert(all.end(), buf.begin(), buf.begin() + placed);
    } while (rc == 0);
    fioClose(h);
    if (rc != RC_NO_MORE) return 3;
    // The data block holds the bytes the record's size covers, as they are.
    if (std::search(all.begin(), all.end(), want.begin(), want.end()) == all.end()) return 4;
    return 0;
  });
  fioReleaseFolderCache();
  if (c.refused) GTEST_SKIP() << "this system does not let a child be traced";
  ASSERT_TRUE(c.ok) << "the traced read failed or gave other bytes";
  if (row.seeks)
    EXPECT_LE(2, c.seeks) << "the hole map looks for data and holes";
  else
    EXPECT_EQ(0, c.seeks) << "no look for holes in a file without any";
}
const HoleLookRow kHoleLooks[] = {
    {"WrittenWhole", 0, 0, false},
    {"WrittenWholeThenGrown", 0, 3000, false},
    {"HoleThenData", 1 << 20, 0, true},
    {"HoleThenDataThenGrown", 1 << 20, 3000, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, RegularHoleLook, ::testing::ValuesIn(kHoleLooks),
                         [](const auto& i) { return std::string(i.param.name); });

// The folder a thread's reads keep open is the one the first read of it found: a folder
// put at its name later (here a link to another folder with a file of the same name)
// changes nothing for the file the walk saw; a walk that saw the file now at the name is
// answered by the folder looked up again; another folder's file is still refused when its
// inode is not the walk's.
TEST(StreamOpen, RegularReadsKeepTheFolderTheirFirstReadFound) {
  TempDir d;
  ASSERT_EQ(0, mkdir((d / "dir").c_str(), 0755));
  ASSERT_EQ(0, mkdir((d / "elsewhere").c_str(), 0755));
  ASSERT_TRUE(writeFile(d / "dir/first", "first", 0644));
  ASSERT_TRUE(writeFile(d / "dir/second", "the file seen", 0644));
  ASSERT_TRUE(writeFile(d / "elsewhere/second", "another file", 0644));
  struct stat seen, elsewhere;
  ASSERT_EQ(0, stat((d / "dir/second").c_str(), &seen));
  ASSERT_EQ(0, stat((d / "elsewhere/second").c_str(), &elsewhere));
  FSpec first(d.path(), "/dir/first"), second(d.path(), "/dir/second");
  fioReleaseFolderCache();
  // Opens and closes at once, since only the code and the status in opened are of interest. Inside
  // this test the name hides the system's open.
  auto open = [](fileSpec_t* spec, ino_t ino, size_t size, struct stat* opened) {
    Attrib a = fileRecord(size);
    fioStream_t* h = nullptr;
    const int rc = fioOpenRegular(spec, &a, FIO_OPEN_READ, static_cast<uint32_t>(ino), &h, opened);
    if (h) fioClose(h);
    return rc;
  };
  struct stat opened;
  struct stat firstSt;
  ASSERT_EQ(0, stat((d / "dir/first").c_str(), &firstSt));
  // This read puts the descriptor of "dir" into the thread's cache, and the checks after the
  // rename depend on it.
  ASSERT_EQ(0, open(first, firstSt.st_ino, 5, &opened));
  // The folder moves away and a link to another folder takes its name.
  ASSERT_EQ(0, rename((d / "dir").c_str(), (d / "moved").c_str()));
  ASSERT_EQ(0, symlink((d / "elsewhere").c_str(), (d / "dir").c_str()));
  // An open descriptor stays with its folder through a rename, so the last name is found in what
  // is now "moved", although the path leads to "elsewhere".
  EXPECT_EQ(0, open(second, seen.st_ino, 13, &opened));
  EXPECT_EQ(seen.st_ino, opened.st_ino) << "the file the walk saw, in the folder the first read found";
  // The kept folder has no file with this inode under that name, so the folder is looked up again
  // and the link followed. That is allowed here because the spec does not say which folder the
  // walk saw.
  EXPECT_EQ(0, open(second, elsewhere.st_ino, 12, &opened)) << "a walk of the folder now at the name";
  EXPECT_EQ(elsewhere.st_ino, opened.st_ino);
  // Once the thread let its folder go, the name leads through the link: what it finds
  // there is not the walk's file.
  fioReleaseFolderCache();
  EXPECT_EQ(RC_FIO_NOT_THE_FILE, open(second, seen.st_ino, 13, &opened));
  EXPECT_EQ(0, open(second, elsewhere.st_ino, 12, &opened));
  fioReleaseFolderCache();
}

// A file whose name knows the folder the walk saw is opened, and its attributes read,
// only in that folder: once a link to another folder takes the folder's name, neither
// the kept folder nor the name leads to the other folder's file of the same name.
TEST(StreamOpen, AFileOfAFolderSeenIsReadOnlyInThatFolder) {
  TempDir d;
  ASSERT_EQ(0, mkdir((d / "dir").c_str(), 0755));
  ASSERT_EQ(0, mkdir((d / "elsewhere").c_str(), 0755));
  ASSERT_TRUE(writeFile(d / "dir/first", "first", 0644));
  ASSERT_TRUE(writeFile(d / "dir/second", "the file seen", 0644));
  ASSERT_TRUE(writeFile(d / "elsewhere/second", "another file", 0644));
  struct stat folder, first, seen, elsewhere;
  ASSERT_EQ(0, stat((d / "dir").c_str(), &folder));
  ASSERT_EQ(0, stat((d / "dir/first").c_str(), &first));
  ASSERT_EQ(0, stat((d / "dir/second").c_str(), &seen));
  ASSERT_EQ(0, stat((d / "elsewhere/second").c_str(), &elsewhere));
  // "unknown" has the same path as "second" but is not given the folder's identity below, so the
  // last check can show that the identity is what causes the refusals.
  FSpec firstSpec(d.path(), "/dir/first"), second(d.path(), "/dir/second"), unknown(d.path(), "/dir/second");
  for (fileSpec_t* f : {static_cast<fileSpec_t*>(firstSpec), static_cast<fileSpec_t*>(second)}) {
    f->folderSeen = 1;
    f->folderDev = folder.st_dev;
    f->folderIno = folder.st_ino;
  }
  auto open = [](fileSpec_t* spec, ino_t ino, size_t size) {
    Attrib a = fileRecord(size);
    fioStream_t* h = nullptr;
    struct stat opened;
    const int rc = fioOpenRegular(spec, &a, FIO_OPEN_READ, static_cast<uint32_t>(ino), &h, &opened);
    if (h) fioClose(h);
    return rc;
  };
  fioReleaseFolderCache();
  Attrib a;
  ASSERT_EQ(0, fioGetAttribSeen(second, &a));
  EXPECT_EQ(static_cast<uint32_t>(seen.st_ino), a.dep.inode);
  ASSERT_EQ(0, open(firstSpec, first.st_ino, 5)) << "the folder seen, kept for the next read";
  ASSERT_EQ(0, rename((d / "dir").c_str(), (d / "moved").c_str()));
  ASSERT_EQ(0, symlink((d / "elsewhere").c_str(), (d / "dir").c_str()));
  // This must come while the folder is still kept. The next call asks for an inode the kept folder
  // does not hold and so gives the folder up, after which the name leads only to the link.
  EXPECT_EQ(0, open(second, seen.st_ino, 13)) << "the file seen, in the folder kept";
  EXPECT_EQ(RC_FIO_NOT_THE_FILE, open(second, elsewhere.st_ino, 12)) << "the kept folder let go, the link refused";
  fioReleaseFolderCache();
  EXPECT_EQ(RC_FIO_NOT_THE_FILE, open(second, elsewhere.st_ino, 12)) << "the link refused";
  EXPECT_EQ(RC_FIO_NOT_THE_FILE, open(second, 0, 12)) << "the link refused, no inode to compare";
  EXPECT_EQ(RC_FIO_NOT_THE_FILE, fioGetAttribSeen(second, &a));
  // A name that knows no folder is read as it is now.
  ASSERT_EQ(0, fioGetAttribSeen(unknown, &a));
  EXPECT_EQ(static_cast<uint32_t>(elsewhere.st_ino), a.dep.inode);
  fioReleaseFolderCache();
}

// How many of the process's descriptors are open on the folder at path.
int heldOn(const std::string& path) {
  struct stat want;
  // A folder that cannot be looked up gives -1, so it is not mistaken for 0, which means that no
  // descriptor is open on it.
  if (stat(path.c_str(), &want) != 0) return -1;
  return fdcount::OpenOnFolder(want.st_dev, want.st_ino);
}

// Two names of the folder the walk saw, as a walk gives them.
struct SeenPair {
  TempDir d;
  struct stat folder {}, first {}, second {};
  FSpec a, b;
  // Fatal assertions cannot be used in a constructor, so the setup uses EXPECT and continues after
  // a failure. The folder is declared first because both specs are built from its path.
  SeenPair() : a(d.path(), "/dir/first"), b(d.path(), "/dir/second") {
    EXPECT_EQ(0, mkdir((d / "dir").c_str(), 0755));
    EXPECT_TRUE(writeFile(d / "dir/first", "first", 0644));
    EXPECT_TRUE(writeFile(d / "dir/second", "the file seen", 0644));
    EXPECT_EQ(0, stat((d / "dir").c_str(), &folder));
    EXPECT_EQ(0, stat((d / "dir/first").c_str(), &first));
    EXPECT_EQ(0, stat((d / "dir/second").c_str(), &second));
    for (fileSpec_t* f : {static_cast<fileSpec_t*>(a), static_cast<fileSpec_t*>(b)}) {
      f->folderSeen = 1;
      f->folderDev = folder.st_dev;
      f->folderIno = folder.st_ino;
    }
  }
};

// The attribute reads of the files of one folder look the folder up by its name once and
// keep it, shared with the data reads, until the thread lets it go or ends; no child
// started meanwhile inherits it.
TEST(StreamOpen, AttribReadsOfOneFolderOpenItOnce) {
  SeenPair p;
  const std::string dir = p.d / "dir";
  fioReleaseFolderCache();
  // Earlier tests may have looked up folders too, so only the growth of the counter from here on
  // is compared.
  const uint64_t walks = fioSeenFolderWalks();
  Attrib a;
  ASSERT_EQ(0, fioGetAttribSeen(p.a, &a));
  EXPECT_EQ(static_cast<uint32_t>(p.first.st_ino), a.dep.inode);
  ASSERT_EQ(0, fioGetAttribSeen(p.b, &a));
  EXPECT_EQ(static_cast<uint32_t>(p.second.st_ino), a.dep.inode);
  EXPECT_EQ(walks + 1, fioSeenFolderWalks()) << "the second name's read takes the kept folder";
  for (auto [spec, ino, size] : {std::tuple{static_cast<fileSpec_t*>(p.a), p.first.st_ino, 5},
                                 std::tuple{static_cast<fileSpec_t*>(p.b), p.second.st_ino, 13}}) {
    Attrib rec = fileRecord(size);
    fioStream_t* h = nullptr;
    struct stat opened;
    ASSERT_EQ(0, fioOpenRegular(spec, &rec, FIO_OPEN_READ, static_cast<uint32_t>(ino), &h, &opened));
    fioClose(h);
    ASSERT_EQ(0, fioGetAttribSeen(spec, &a));
  }
  EXPECT_EQ(walks + 1, fioSeenFolderWalks()) << "the data reads and the reads after them take it too";
  EXPECT_EQ(1, heldOn(dir));
  const int kept = fioThreadFolderCache().read.fd;
  ASSERT_LE(0, kept);
  // The flag closes the descriptor when another program is executed; without it, a program started
  // meanwhile would keep the folder open.
  EXPECT_NE(0, fcntl(kept, F_GETFD) & FD_CLOEXEC);
  fioReleaseFolderCache();
  EXPECT_EQ(0, heldOn(dir));
  // The new thread has a cache of its own, and this thread has just emptied its one. A descriptor
  // still open after the join could therefore only be one that the ended thread left behind.
  std::thread t([&p]() {
    Attrib b;
    EXPECT_EQ(0, fioGetAttribSeen(p.a, &b));
  });
  t.join();
  EXPECT_EQ(0, heldOn(dir)) << "a thread's folder goes with the thread";
}

// A folder put at the name between two attribute reads, a link or another folder with a
// file of the same name, is refused as when each read looks the folder up; the kept one
// is let go.  A folder gone fails as its name does.
struct FolderSwapRow {
  const char* name;
  // Runs after "dir" has been renamed away and puts something else at the name, or nothing. It
  // returns 0 on success, like the system calls inside.
  int (*swap)(const std::string& dir, const std::string& elsewhere);
  int rc;
};
class AttribReadAfterSwap : public ::testing::TestWithParam<FolderSwapRow> {};
TEST_P(AttribReadAfterSwap, IsRefusedAndLetsTheKeptFolderGo) {
  SeenPair p;
  const std::string dir = p.d / "dir", moved = p.d / "moved", elsewhere = p.d / "elsewhere";
  ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0755));
  ASSERT_TRUE(writeFile(elsewhere + "/second", "another file", 0644));
  fioReleaseFolderCache();
  Attrib a;
  ASSERT_EQ(0, fioGetAttribSeen(p.a, &a));
  ASSERT_EQ(0, rename(dir.c_str(), moved.c_str()));
  ASSERT_EQ(0, GetParam().swap(dir, elsewhere));
  // A data read goes on in the kept folder after a rename, but an attribute read must notice that
  // the name now leads elsewhere, even though the kept folder still holds the file.
  EXPECT_EQ(GetParam().rc, fioGetAttribSeen(p.b, &a));
  EXPECT_EQ(0, heldOn(moved)) << "the folder no longer at the name is not kept";
  EXPECT_EQ(GetParam().rc, fioGetAttribSeen(p.b, &a)) << "nor is anything found in its place";
  fioReleaseFolderCache();
}
const FolderSwapRow kFolderSwaps[] = {
    {"LinkToAnotherFolder",
     [](const std::string& dir, const std::string& elsewhere) { return symlink(elsewhere.c_str(), dir.c_str()); },
     RC_FIO_NOT_THE_FILE},
    {"AnotherFolder",
     [](const std::string& dir, const std::string& elsewhere) { return rename(elsewhere.c_str(), dir.c_str()); },
     RC_FIO_NOT_THE_FILE},
    {"NoFolder", [](const std::string&, const std::string&) { return 0; }, RC_NOT_FOUND},
};
INSTANTIATE_TEST_SUITE_P(Rows, AttribReadAfterSwap, ::testing::ValuesIn(kFolderSwaps),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(StreamOpen, ReadAccessIsTheRealUsersWhereTheIdsDiffer) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set the user ids of a child";
  TempDir d;
  // Other users must be able to enter the test folder, or a denied result would say nothing about
  // the file itself.
  ASSERT_EQ(0, chmod(d.path().c_str(), 0755));
  ASSERT_TRUE(writeFile(d / "private", "0123456789", 0600));
  ASSERT_TRUE(writeFile(d / "public", "0123456789", 0644));
  ASSERT_EQ(0, mkfifo((d / "pipe").c_str(), 0600));
  FSpec pipe(d.path(), "/pipe");
  const Attrib special = attribOf(pipe);
  ASSERT_EQ(ATTR_KIND_SPECIAL, special.type & ATTR_KIND_MASK);
  const uid_t nobody = 65534;
  const Attrib rec = fileRecord(10);
  // An open is judged by the effective id and access() by the real one. With real nobody and
  // effective root the open alone would succeed, and with the ids swapped the access check alone
  // would, so a zero needs both. The pipe is not opened, so for it the access check decides by
  // itself.
  struct Case {
    const char* name;
    const char* rel;
    const Attrib& a;
    uid_t real, effective;
    int want;
  } cases[] = {
      {"unreadable to both ids", "/private", rec, nobody, nobody, RC_ACCESS_DENIED},
      {"readable to the effective id only", "/private", rec, nobody, 0, RC_ACCESS_DENIED},
      {"readable to the real id only", "/private", rec, 0, nobody, RC_ACCESS_DENIED},
      {"readable to both", "/public", rec, nobody, nobody, 0},
      {"readable to both, ids differ", "/public", rec, nobody, 0, 0},
      {"special file, not opened, unreadable", "/pipe", special, nobody, nobody, RC_ACCESS_DENIED},
      {"special file, not opened, readable", "/pipe", special, 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, readOpenCodeAs(d.path(), c.rel, c.a, c.real, c.effective)) << c.name;
}

// Extended-attribute services that count the listings and fail every one.
int gListings = 0;
int64_t failingList(const char*, char*, uint64_t, int, uint32_t) {
  ++gListings;
  // EIO makes this a real failure, so the read cannot take it for a file without attributes.
  errno = EIO;
  return -1;
}

TEST(StreamRead, NamesAreListedOnlyWhenAttributeBytesWereCounted) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "0123456789"));
  FSpec s(d.path(), "/f");
  Attrib a = attribOf(s);
  ASSERT_EQ(0u, a.dep.xattrSize);
  // Only the listing is replaced; the other three entries are the usual functions.
  const psXattrServices svc = {failingList, psGetXattrData, psSetXattrData, psRemoveXattr};
  psXattrSetServices(&svc);
  gListings = 0;
  Bytes out;
  EXPECT_EQ(0, readStream(s, &a, &out));
  EXPECT_EQ(tenByteStream(), out);
  EXPECT_EQ(0, gListings);
  // Counted bytes are listed, and the listing's failure fails the read.
  a.dep.xattrSize = 22;
  out.clear();
  EXPECT_NE(0, readStream(s, &a, &out));
  EXPECT_EQ(1, gListings);
  // The services apply to the whole process, so the failing listing must be taken out before
  // another test reads attributes.
  psXattrSetServices(nullptr);
}

TEST(StreamTable, SearchVectorRows) {
  // The table gives the row for a block type and -1 for a type without one. Among the types used
  // in these streams, 35 (ACL) is row 1, 99 is row 3, 2 (data) is row 4 and 0 (end of stream) is
  // row 5.
  EXPECT_EQ(0, SearchVector(17));
  EXPECT_EQ(1, SearchVector(35));
  EXPECT_EQ(2, SearchVector(51));
  EXPECT_EQ(3, SearchVector(99));
  EXPECT_EQ(4, SearchVector(2));
  EXPECT_EQ(5, SearchVector(0));
  EXPECT_EQ(-1, SearchVector(1));
  EXPECT_EQ(-1, SearchVector(7));
}

// ---- restore side -----------------------------------------------------------

struct WriteCase {
  const char* name;
  Bytes stream;
  // How many stream bytes go into each write; small values cut headers and payloads at many
  // different places.
  size_t piece;
};

TEST(StreamWrite, FormsThatRestoreTheTenByteFile) {
  // This header takes 12 bytes after the version byte and the next form 11. The writer has to skip
  // the right number, or it would look for the first block one byte off.
  Bytes withDataHeader{5, 0x80, 4, 0, 0, 41, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0, 5};
  hdr(withDataHeader, 2, 10);
  append(withDataHeader, "0123456789");
  Bytes oldDataHeader{5, 0x80, 2, 0, 0, 41, 0, 1, 2, 3, 4, 5};
  hdr(oldDataHeader, 2, 10);
  append(oldDataHeader, "0123456789");
  // The empty block 99 between the data blocks must not disturb the position: the second block
  // goes on at offset 4, so "0123" and "456789" join up.
  Bytes split{5};
  hdr(split, 2, 4);
  append(split, "0123");
  hdr(split, 99, 0);
  hdr(split, 2, 6);
  append(split, "456789");
  Bytes withEof = tenByteStream();
  hdr(withEof, 0, 0);
  const WriteCase cases[] = {
      {"whole", tenByteStream(), 1 << 20},
      {"one byte at a time", tenByteStream(), 1},
      {"version 1 header", tenByteStream(1), 3},
      {"12-byte stream data header", withDataHeader, 1},
      {"11-byte stream data header", oldDataHeader, 5},
      {"two data blocks around block 99", split, 2},
      {"end-of-stream block", withEof, 7},
  };
  for (const WriteCase& c : cases) {
    TempDir d;
    // The folder "sub" does not exist yet, so the restore has to make it before it can create the
    // file.
    FSpec s(d.path(), "/sub/f");
    Attrib a = fileRecord(10, 0640);
    EXPECT_EQ(0, writeStream(s, &a, FIO_OPEN_REPLACE, c.stream, c.piece)) << c.name;
    struct stat st;
    ASSERT_EQ(0, lstat((d / "sub/f").c_str(), &st)) << c.name;
    EXPECT_EQ("0123456789", slurp(d / "sub/f")) << c.name;
    EXPECT_EQ(0640u, st.st_mode & 07777) << c.name;
    // Writing moves the modification time, so the recorded times can only be right if they are set
    // after the last byte.
    EXPECT_EQ(1500000000, st.st_mtime) << c.name;
    EXPECT_EQ(1500000100, st.st_atime) << c.name;
  }
}

struct BadCase {
  const char* name;
  Bytes stream;
  // The expected code, or -1 where just some non-zero code is wanted.
  int rc;
};

TEST(StreamWrite, MalformedStreamsAreRefusedAndLeaveTheOldFile) {
  Bytes badType{5};
  // Type 7 has no row in the table of block types, so it is refused at its header.
  hdr(badType, 7, 1);
  badType.push_back(0);
  Bytes afterEof{5};
  hdr(afterEof, 0, 0);
  afterEof.push_back(1);
  Bytes hugeAcl{5};  // a metadata block of any length is taken: its bytes end first
  hdr(hugeAcl, 35, 16u * 1024 * 1024 + 1);
  hugeAcl.push_back(0);
  Bytes forgedAcl{5};
  // The header claims 2^40 - 1 bytes and one follows. The result must be the code for a stream
  // that ended early, which rules out a failure from trying to reserve that much.
  hdr(forgedAcl, 35, 0xFFFFFFFFFFull);
  forgedAcl.push_back(0);
  Bytes shortData{5};
  hdr(shortData, 2, 1000);
  append(shortData, "0123456789");
  // The version byte and then three of the nine header bytes.
  Bytes cutHeader{5, 2, 0, 0};
  Bytes badAcl{5};  // structured ACL whose sub-block claims more bytes than there are
  Bytes acl;
  // Appends eight bytes, lowest first, the byte order of the structured ACL buffer.
  auto le = [&](uint64_t v) {
    for (int i = 0; i < 8; i++) acl.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  le(1); le(96 + 8); le(1);
  le(5000); le(2); le(0); le(0); le(0); le(0); le(0); le(0); le(5000);
  acl.resize(acl.size() + 8, 0);
  hdr(badAcl, 35, acl.size());
  badAcl.insert(badAcl.end(), acl.begin(), acl.end());
  Bytes badVersion{6};
  const BadCase cases[] = {
      {"unknown block type", badType, RC_FIO_BAD_STREAM},
      {"bytes after end of stream", afterEof, RC_UNEXPECTED},
      {"metadata block longer than the stream", hugeAcl, RC_UNEXPECTED},
      {"metadata block longer than a buffer can be", forgedAcl, RC_UNEXPECTED},
      {"data block shorter than its header", shortData, RC_UNEXPECTED},
      {"stream ends inside a block header", cutHeader, RC_UNEXPECTED},
      {"ACL sub-block longer than the block", badAcl, -1},
      {"stream version 6", badVersion, RC_FIO_BAD_STREAM},
  };
  for (const BadCase& c : cases) {
    TempDir d;
    ASSERT_TRUE(writeFile(d / "f", "old contents", 0644));
    // The second name shows whether the file was touched: an overwrite in place would show through
    // "hard", and a replacement would drop the link count from 2 to 1.
    ASSERT_EQ(0, link((d / "f").c_str(), (d / "hard").c_str()));
    FSpec s(d.path(), "/f");
    // The recorded mode 0600 differs from the file's 0644, so attributes applied in spite of the
    // error would be seen.
    Attrib a = fileRecord(10, 0600);
    int rc = writeStream(s, &a, FIO_OPEN_REPLACE, c.stream, 4);
    if (c.rc == -1) {
      EXPECT_NE(0, rc) << c.name;
    } else {
      EXPECT_EQ(c.rc, rc) << c.name;
    }
    EXPECT_EQ("old contents", slurp(d / "f")) << c.name;
    EXPECT_EQ("old contents", slurp(d / "hard")) << c.name;
    struct stat st;
    ASSERT_EQ(0, stat((d / "f").c_str(), &st));
    EXPECT_EQ(2u, st.st_nlink) << c.name;
    EXPECT_EQ(0644u, st.st_mode & 07777) << c.name;
    // nothing temporary stays behind
    EXPECT_EQ("f\nhard\n", attrtest::run("ls -A '" + d.path() + "'")) << c.name;
  }
}

// Bytes after the end-of-stream block are an error of the stream the server sent: the
// error log says how many were left.
class StreamEofLog : public NlsTest {
 protected:
  void TearDown() override {
    if (errorLogFile.stream) fclose(errorLogFile.stream);
    // The log object outlives the test, so the closed stream must not stay in it; a later message
    // would otherwise be written to a closed file.
    errorLogFile.stream = nullptr;
    errorLogFile.loggingOn = 0;
    NlsTest::TearDown();
  }
};

TEST_F(StreamEofLog, BytesAfterTheEndOfStreamAreLogged) {
  ASSERT_EQ(start("C"), 0);
  TempDir d;
  const std::string log = d / "zorerror.log";
  errorLogFile.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(errorLogFile.utOpenOutputFile(log.c_str()), nullptr);
  Bytes afterEof{5};
  hdr(afterEof, 0, 0);
  append(afterEof, "abc");
  FSpec s(d.path(), "/f");
  Attrib a = fileRecord(0, 0600);
  // The stream is 1 + 9 + 3 = 13 bytes and goes in as one piece of up to 64, so all three extra
  // bytes are still in the buffer when the message counts them.
  EXPECT_EQ(RC_UNEXPECTED, writeStream(s, &a, FIO_OPEN_REPLACE, afterEof, 64));
  EXPECT_NE(slurp(log).find("fioWrite(): Unrecoverable error: 3 Bytes left in receive buffer with a BLOCK_EOF sdb type."),
            std::string::npos)
      << slurp(log);
}

TEST(StreamWrite, SymlinkAtTargetIsReplacedNotFollowed) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "victim", "precious", 0644));
  ASSERT_EQ(0, symlink((d / "victim").c_str(), (d / "f").c_str()));
  FSpec s(d.path(), "/f");
  // The recorded mode differs from the victim's 0644, so a change of mode that went through the
  // link would show on the victim.
  Attrib a = fileRecord(10, 04755);
  ASSERT_EQ(0, writeStream(s, &a, FIO_OPEN_REPLACE, tenByteStream(), 3));
  EXPECT_EQ("precious", slurp(d / "victim"));
  struct stat st;
  ASSERT_EQ(0, lstat((d / "f").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(04755u, st.st_mode & 07777);
  EXPECT_EQ("0123456789", slurp(d / "f"));
  ASSERT_EQ(0, stat((d / "victim").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
}

TEST(StreamWrite, CreateRefusesAnExistingObject) {
  TempDir d;
  // The link points nowhere, so a check that followed it would find nothing and think the name
  // free; the link itself must count as the existing object.
  ASSERT_EQ(0, symlink("/nonexistent", (d / "f").c_str()));
  FSpec s(d.path(), "/f");
  Attrib a = fileRecord(10);
  fioStream_t* h = nullptr;
  EXPECT_EQ(RC_EXISTS, fioOpen(s, &a, FIO_OPEN_CREATE, nullptr, &h));
  EXPECT_EQ(nullptr, h);
}

TEST(StreamWrite, EmptyStreamMakesEmptyFileWithAttributes) {
  TempDir d;
  FSpec s(d.path(), "/e");
  Attrib a = fileRecord(0, 0604);
  // This matches what reading an empty file gives, no bytes at all. The file and its attributes
  // must therefore come from the open and the close alone.
  ASSERT_EQ(0, writeStream(s, &a, FIO_OPEN_CREATE, Bytes{}, 1));
  struct stat st;
  ASSERT_EQ(0, lstat((d / "e").c_str(), &st));
  EXPECT_EQ(0, st.st_size);
  EXPECT_EQ(0604u, st.st_mode & 07777);
  EXPECT_EQ(1500000000, st.st_mtime);
}

TEST(StreamWrite, PartialFileRestoreTakesRawBytes) {
  TempDir d;
  FSpec s(d.path(), "/p");
  Attrib a = fileRecord(4);
  fioStream_t* h = nullptr;
  ASSERT_EQ(0, fioOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &h));
  // After this call the bytes go to the file as they are. It has to come before the first write,
  // or the 'a' would be taken as the stream's version byte.
  ASSERT_EQ(0, fioPrepareForPFR(h, 4));
  uint32_t used = 0;
  ASSERT_EQ(0, fioWrite(h, reinterpret_cast<const unsigned char*>("abcd"), 4, &used));
  EXPECT_EQ(4u, used);
  ASSERT_EQ(0, fioClose(h));
  EXPECT_EQ("abcd", slurp(d / "p"));
}

TEST(StreamRead, GotoStartRereadsFromTheFirstByte) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "0123456789"));
  FSpec s(d.path(), "/f");
  Attrib a = attribOf(s);
  fioStream_t* h = nullptr;
  ASSERT_EQ(0, fioOpen(s, &a, FIO_OPEN_READ, nullptr, &h));
  sendMarkerState sm;
  memset(&sm, 0, sizeof sm);
  // Twelve bytes hold the version, the header and two data bytes, so the restart happens in the
  // middle of the data block. The second read must begin with the version byte again.
  unsigned char buf[12];
  uint32_t n = 0;
  ASSERT_EQ(0, fioRead(h, buf, sizeof buf, &n, &sm));
  ASSERT_EQ(0, fioGotoStart(h));
  unsigned char all[64];
  ASSERT_EQ(0, fioRead(h, all, sizeof all, &n, &sm));
  EXPECT_EQ(tenByteStream(), Bytes(all, all + n));
  EXPECT_EQ(0, fioClose(h));
}


namespace {
// The observer is a plain function without a context argument, so the messages are collected here
// and cleared before each case.
std::vector<std::string> gStreamDiags;
void keepStreamDiag(const char* text) { gStreamDiags.push_back(text); }
}  // namespace

// Reading a stream, starting it again and closing it release only what was taken: no
// memory diagnostic (a release of a block never taken) for a plain file, one with
// extended attributes, or one that is mostly holes.
TEST(StreamRead, ReadAndRestartWriteNoMemoryDiagnostics) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "plain", "0123456789"));
  ASSERT_TRUE(writeFile(d / "marked", "0123456789"));
  // Some file systems refuse user attributes; this case is then left out and not counted as a
  // failure.
  const bool marked = setxattr((d / "marked").c_str(), "user.colour", "blue", 4, 0) == 0;
  const int fd = open((d / "sparse").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(1, pwrite(fd, "x", 1, 1 << 20));
  close(fd);
  const struct {
    const char* name;
    bool run;
  } cases[] = {{"/plain", true}, {"/marked", marked}, {"/sparse", true}};
  for (const auto& c : cases) {
    if (!c.run) continue;
    FSpec s(d.path(), c.name);
    Attrib a = attribOf(s);
    gStreamDiags.clear();
    zorSetMemDiagObserver(keepStreamDiag);
    fioStream_t* h = nullptr;
    int rc = fioOpen(s, &a, FIO_OPEN_READ, nullptr, &h);
    sendMarkerState sm;
    memset(&sm, 0, sizeof sm);
    std::vector<unsigned char> buf(65536);
    uint32_t n = 0;
    // The codes are kept and checked after the observer is removed, so a fatal assertion cannot
    // leave it installed for later tests.
    int readRc = -1, restartRc = -1, againRc = -1, closeRc = -1;
    if (rc == 0) {
      readRc = fioRead(h, buf.data(), static_cast<uint32_t>(buf.size()), &n, &sm);
      restartRc = fioGotoStart(h);
      againRc = fioRead(h, buf.data(), static_cast<uint32_t>(buf.size()), &n, &sm);
      closeRc = fioClose(h);
    }
    zorSetMemDiagObserver(nullptr);
    ASSERT_EQ(0, rc) << c.name;
    EXPECT_TRUE(readRc == 0 || readRc == RC_NO_MORE) << c.name << " " << readRc;
    EXPECT_EQ(0, restartRc) << c.name;
    EXPECT_TRUE(againRc == 0 || againRc == RC_NO_MORE) << c.name << " " << againRc;
    EXPECT_EQ(0, closeRc) << c.name;
    std::string seen;
    for (const std::string& t : gStreamDiags) seen += t;
    EXPECT_TRUE(gStreamDiags.empty()) << c.name << ": " << seen;
  }
}


TEST(StreamRead, DiskBuffSizeCapsEachPieceWithoutChangingBytes) {
  TempDir d;
  std::string data(50000, 'x');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 13);
  ASSERT_TRUE(writeFile(d / "f", data));
  FSpec s(d.path(), "/f");
  Attrib a = attribOf(s);
  Bytes whole, capped;
  ASSERT_EQ(0, readStream(s, &a, &whole, 65536));
  fioOptions saved = fioGetOptions(), o = saved;
  // Pieces are now limited to 1 KB despite the 64 KB buffer, so the 50000 bytes need at least 49
  // of them; the stream must still be the same.
  o.diskBuffSizeKB = 1;
  fioSetOptions(&o);
  // Not a fatal check, since the saved options have to be put back on the next line even if the
  // read fails.
  EXPECT_EQ(0, readStream(s, &a, &capped, 65536));
  fioSetOptions(&saved);
  EXPECT_EQ(whole, capped);
}

TEST(StreamWrite, MalformedStreamsWithTraceOnDoNotCrash) {
  unsigned char saved = TR_FILEOPS;
  // With tracing on, the trace statements on the error paths also run, over headers whose blocks
  // never arrive in full.
  TR_FILEOPS = 1;
  Bytes badType{5};
  hdr(badType, 7, 1);
  Bytes shortData{5};
  hdr(shortData, 2, 100);
  append(shortData, "abc");
  // The last stream is just a version byte that no reader knows, so it fails before any block
  // header.
  for (const Bytes& b : {badType, shortData, Bytes{9}}) {
    TempDir d;
    FSpec s(d.path(), "/f");
    Attrib a = fileRecord(3);
    EXPECT_NE(0, writeStream(s, &a, FIO_OPEN_REPLACE, b, 2));
    struct stat st;
    EXPECT_NE(0, lstat((d / "f").c_str(), &st));  // no half-made file
  }
  TR_FILEOPS = saved;
}

TEST(StreamAcl, FailedRestoreKeepsOldFileAndItsAcl) {
  TempDir d;
  if (!attrtest::aclsSupported(d)) GTEST_SKIP() << "no POSIX ACLs here";
  ASSERT_TRUE(writeFile(d / "src", "new data"));
  attrtest::run("setfacl -m u:1234:rw '" + (d / "src") + "'");
  ASSERT_TRUE(writeFile(d / "old", "old data", 0644));
  attrtest::run("setfacl -m u:4321:r '" + (d / "old") + "'");
  std::string oldAcl = aclText(d / "old");
  FSpec s(d.path(), "/src");
  Attrib a = attribOf(s);
  Bytes stream;
  ASSERT_EQ(0, readStream(s, &a, &stream));
  ASSERT_GT(stream.size(), 3u);
  stream.erase(stream.end() - 3, stream.end());  // the data block is cut short
  FSpec t(d.path(), "/old");
  // The ACL comes before the data, so it has arrived whole when the data runs short. It must not
  // have reached "old" by then, nor may the old text have been replaced.
  EXPECT_EQ(RC_UNEXPECTED, writeStream(t, &a, FIO_OPEN_REPLACE, stream, 64));
  EXPECT_EQ("old data", slurp(d / "old"));
  EXPECT_EQ(oldAcl, aclText(d / "old"));
}

TEST(StreamWrite, ReadOnlyTargetWithType64) {
  for (bool good : {true, false}) {
    TempDir d;
    ASSERT_TRUE(writeFile(d / "f", "old", 0444));
    FSpec s(d.path(), "/f");
    Attrib a = fileRecord(10, 0444);
    fioStream_t* h = nullptr;
    // The plain replace type refuses a file without write permission, for root as well, while the
    // read-only variant below accepts the same file.
    EXPECT_EQ(RC_ACCESS_DENIED, fioOpen(s, &a, FIO_OPEN_REPLACE, nullptr, &h));
    Bytes b = tenByteStream();
    // Keeps the version, the header and two of the ten data bytes, so the stream fails after
    // writing could have begun; the old text and its 0444 mode must still be there.
    if (!good) b.resize(12);
    int rc = writeStream(s, &a, FIO_OPEN_REPLACE_RO, b, 4);
    struct stat st;
    ASSERT_EQ(0, stat((d / "f").c_str(), &st));
    EXPECT_EQ(0444u, st.st_mode & 07777) << good;
    if (good) {
      EXPECT_EQ(0, rc);
      EXPECT_EQ("0123456789", slurp(d / "f"));
    } else {
      EXPECT_EQ(RC_UNEXPECTED, rc);
      EXPECT_EQ("old", slurp(d / "f"));
    }
  }
}

// ---- round trip of a real tree ------------------------------------------------

std::vector<std::pair<off_t, off_t>> dataExtents(const std::string& path) {
  std::vector<std::pair<off_t, off_t>> ext;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return ext;
  off_t pos = 0;
  for (;;) {
    // The loop goes from data to the next hole and ends when no data follows. The end of a file
    // counts as a hole, so an extent that reaches the end stops at the file's size. A file system
    // that does not report holes shows the file as one extent.
    off_t d = lseek(fd, pos, SEEK_DATA);
    if (d < 0) break;
    off_t h = lseek(fd, d, SEEK_HOLE);
    if (h < 0) break;
    ext.emplace_back(d, h);
    pos = h;
  }
  close(fd);
  return ext;
}

// The extents of a restored file whose source is ext: a file that ends in a hole gets
// its length from a zero byte written last, so the block that holds it has data.
std::vector<std::pair<off_t, off_t>> withLastBlock(std::vector<std::pair<off_t, off_t>> ext, off_t size,
                                                   off_t block) {
  if (size == 0 || (!ext.empty() && ext.back().second >= size)) return ext;
  // The start of the block with the last byte: for 8388608 bytes and blocks of 4096 it is 8388607
  // / 4096 * 4096 = 8384512. An extent that already reaches this point is lengthened to the end of
  // the file, otherwise a new one is added.
  const off_t start = (size - 1) / block * block;
  if (!ext.empty() && ext.back().second >= start)
    ext.back().second = size;
  else
    ext.emplace_back(start, size);
  return ext;
}

std::string aclText(const std::string& path) {
  // Ids are printed as numbers, so they need no account on the system. The header is left out
  // because it contains the file's name, which differs between source and copy.
  return attrtest::run("getfacl -n --omit-header '" + path + "' 2>/dev/null");
}

void setTimes(const std::string& path, time_t a, time_t m) {
  struct timespec ts[2] = {{a, 0}, {m, 0}};
  // Not following links gives each link times of its own, which the dangling link needs because it
  // has no target to change.
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW)) << path;
}

void makeSparse(const std::string& path, off_t size, std::vector<off_t> dataAt) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Sets the full length without writing data, so whatever is not written below stays a hole.
  ASSERT_EQ(0, ftruncate(fd, size));
  std::string chunk(4096, 'd');
  for (off_t at : dataAt) {
    // The alphabet starts at a letter that depends on the block number: block 256 (1 MiB) starts
    // with 'W' and block 1536 (6 MiB) with 'C', so exchanged blocks would be noticed.
    for (size_t i = 0; i < chunk.size(); i++) chunk[i] = static_cast<char>('A' + (at / 4096 + i) % 26);
    ASSERT_EQ(4096, pwrite(fd, chunk.data(), chunk.size(), at));
  }
  close(fd);
}

struct Entry {
  std::string rel;
  Attrib a;
  Bytes stream;
  // Filled for symbolic links and empty for other entries; the restore loop uses this to tell them
  // apart, and a link has no stream.
  std::string linkText;
};

TEST(StreamRoundTrip, TreeComesBackWithBytesHolesAndAttributes) {
  TempDir src, dst;
  const bool acls = attrtest::aclsSupported(src);
  ASSERT_EQ(0, mkdir((src / "dir").c_str(), 0750));
  ASSERT_EQ(0, mkdir((src / "dir/sub").c_str(), 0705));
  ASSERT_TRUE(writeFile(src / "plain", "plain text\n", 0640));
  ASSERT_TRUE(writeFile(src / "setuid", "#!/bin/sh\n", 04755));
  ASSERT_TRUE(writeFile(src / "dir/sub/nested", std::string(70000, 'n'), 0600));
  ASSERT_TRUE(writeFile(src / "empty", "", 0444));
  // This file ends in a hole and the next one ends in data, which covers both ways a restore can
  // arrive at the right length.
  makeSparse(src / "sparse", 8 << 20, {1 << 20, 6 << 20});
  makeSparse(src / "dataatend", 4 << 20, {(4 << 20) - 4096});
  ASSERT_EQ(0, symlink("plain", (src / "link").c_str()));
  ASSERT_EQ(0, symlink("/nonexistent/target", (src / "dir/dangling").c_str()));
  if (acls) {
    attrtest::run("setfacl -m u:1234:r,g:2345:rw '" + (src / "plain") + "'");
    attrtest::run("setfacl -m u:1234:rx '" + (src / "dir") + "'");
  }
  // Folders come before what they contain, since the restore goes through the list in this order.
  // The ACL checks below also rely on "/dir" at index 0 and "/plain" at index 2.
  const char* order[] = {"/dir", "/dir/sub", "/plain", "/setuid", "/dir/sub/nested", "/empty",
                         "/sparse", "/dataatend", "/link", "/dir/dangling"};
  time_t t = 1400000000;
  for (const char* rel : order) {
    // Gives each entry times of its own, so times taken from a neighbouring entry would be
    // noticed.
    t += 1000;
    setTimes(src.path() + rel, t, t + 77);
  }
  setTimes(src / "dir/sub", 1400500000, 1400500077);
  setTimes(src / "dir", 1400600000, 1400600077);

  std::vector<Entry> entries;
  for (const char* rel : order) {
    FSpec s(src.path(), rel);
    Entry e{rel, attribOf(s, 0), {}, {}};
    if ((e.a.type & ATTR_PLACE_MASK) == ATTR_PLACE_SYMLINK) {
      char buf[256];
      ssize_t n = readlink((src.path() + rel).c_str(), buf, sizeof buf);
      ASSERT_GT(n, 0);
      // readlink adds no terminator, so the text is taken by its returned length.
      e.linkText.assign(buf, static_cast<size_t>(n));
    } else {
      // A buffer of 4099 bytes is not a multiple of 4096, so the pieces do not keep ending at
      // block boundaries.
      ASSERT_EQ(0, readStream(s, &e.a, &e.stream, 4099)) << rel;
    }
    entries.push_back(e);
  }
  if (acls) {
    // Byte 0 of a stream is its version, so byte 1 is the type of the first block.
    EXPECT_EQ(SDB_STRUCT_ACL, entries[2].stream.at(1)) << "ACL block comes first";
    EXPECT_EQ(SDB_STRUCT_ACL, entries[0].stream.at(1));
  }

  // restore: directories first, their times last
  size_t piece = 1;
  for (Entry& e : entries) {
    FSpec s(dst.path(), e.rel);
    std::string path = dst.path() + e.rel;
    if (!e.linkText.empty()) {
      ASSERT_EQ(0, symlink(e.linkText.c_str(), path.c_str()));
      EXPECT_EQ(0, fioChgAttribPath(path.c_str(), &e.a));
      continue;
    }
    if ((e.a.type & ATTR_KIND_MASK) == ATTR_KIND_DIR) {
      ASSERT_EQ(0, fioMkRestorePath(s, &e.a)) << e.rel;
    }
    // Directories take this path too, because their ACL travels in a stream. The folder made just
    // above is opened with the create type and must not be refused as already existing.
    EXPECT_EQ(0, writeStream(s, &e.a, FIO_OPEN_CREATE, e.stream, piece)) << e.rel;
    // The piece size grows from one stream to the next: 1, 10, 73, 514, 3601 and so on, from
    // single bytes up to more than a whole stream.
    piece = piece * 7 + 3;
  }
  // Each entry made in a folder moves the folder's modification time, so the folders get their
  // attributes again now that nothing more is made in them.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if ((it->a.type & ATTR_KIND_MASK) == ATTR_KIND_DIR) {
      FSpec s(dst.path(), it->rel);
      EXPECT_EQ(0, FIOChgAttrib(s, &it->a)) << it->rel;
    }

  for (const Entry& e : entries) {
    std::string sp = src.path() + e.rel, dp = dst.path() + e.rel;
    struct stat ss, ds;
    ASSERT_EQ(0, lstat(sp.c_str(), &ss)) << e.rel;
    ASSERT_EQ(0, lstat(dp.c_str(), &ds)) << e.rel;
    EXPECT_EQ(ss.st_mode, ds.st_mode) << e.rel;
    EXPECT_EQ(ss.st_uid, ds.st_uid) << e.rel;
    EXPECT_EQ(ss.st_gid, ds.st_gid) << e.rel;
    EXPECT_EQ(ss.st_size, ds.st_size) << e.rel;
    EXPECT_EQ(ss.st_mtime, ds.st_mtime) << e.rel;
    // Compared with the record and not with the source, because reading the source for its stream
    // may have moved its access time.
    EXPECT_EQ(e.a.dep.atime, ds.st_atime) << e.rel;
    if (S_ISREG(ss.st_mode)) {
      EXPECT_EQ(withLastBlock(dataExtents(sp), ss.st_size, ds.st_blksize), dataExtents(dp)) << e.rel;
      // Allows eight units of 512 bytes, one 4096-byte block, for the zero byte written at the end
      // of a file that ends in a hole.
      EXPECT_LE(ds.st_blocks, ss.st_blocks + 8) << e.rel;
      EXPECT_TRUE(slurp(sp) == slurp(dp)) << e.rel;
    }
    // Links are left out because getfacl would report on what they point to, and one of them
    // points nowhere.
    if (acls && !S_ISLNK(ss.st_mode)) {
      EXPECT_EQ(aclText(sp), aclText(dp)) << e.rel;
    }
  }
  char buf[256];
  ssize_t n = readlink((dst / "link").c_str(), buf, sizeof buf);
  EXPECT_EQ("plain", std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
  // the sparse file's holes came back as holes, but for the block of its last byte
  std::vector<std::pair<off_t, off_t>> want = {
      {1 << 20, (1 << 20) + 4096}, {6 << 20, (6 << 20) + 4096}, {(8 << 20) - 4096, 8 << 20}};
  EXPECT_EQ(want, dataExtents(dst / "sparse"));
}

TEST(StreamAcl, SendMarkersSplitMetadataFromData) {
  TempDir d;
  if (!attrtest::aclsSupported(d)) GTEST_SKIP() << "no POSIX ACLs here";
  std::string data(1000, 'q');
  ASSERT_TRUE(writeFile(d / "f", data));
  attrtest::run("setfacl -m u:1234:r '" + (d / "f") + "'");
  FSpec s(d.path(), "/f");
  Attrib a = attribOf(s);
  ASSERT_EQ(160u, a.dep.aclSize);
  fioStream_t* h = nullptr;
  ASSERT_EQ(0, fioOpen(s, &a, FIO_OPEN_READ, nullptr, &h));
  sendMarkerState sm;
  memset(&sm, 0, sizeof sm);
  sm.enabled = 1;
  Bytes buf(4096);
  uint32_t n = 0;
  ASSERT_EQ(0, fioRead(h, buf.data(), 4096, &n, &sm));
  // The read stops after the metadata although the buffer still has room for the 1000 data bytes:
  // version, ACL header, 160 ACL bytes and one more header make 179.
  ASSERT_EQ(1u + 9 + 160 + 9, n);
  Bytes head(buf.begin(), buf.begin() + 10);
  Bytes wantHead{5};
  hdr(wantHead, 35, 160);
  EXPECT_EQ(wantHead, head);
  EXPECT_EQ(1, buf[10]);     // structured buffer version, little-endian
  EXPECT_EQ(160, buf[18]);   // its total length
  EXPECT_EQ(1, buf[26]);     // one sub-block
  // The last nine bytes are the header of an empty block 99, which separates the metadata from the
  // data.
  Bytes tail(buf.begin() + 170, buf.begin() + 179);
  Bytes want99;
  hdr(want99, 99, 0);
  EXPECT_EQ(want99, tail);
  EXPECT_EQ(1, sm.bSendMetadataMarker);
  EXPECT_EQ(1, sm.metadataEnded);
  ASSERT_EQ(0, fioRead(h, buf.data(), 4096, &n, &sm));
  // The second part begins with a version byte of its own, 1 + 9 + 1000 = 1010 bytes, so each part
  // can be read as a stream by itself.
  ASSERT_EQ(1u + 9 + 1000, n);
  Bytes wantData{5};
  hdr(wantData, 2, 1000);
  EXPECT_EQ(wantData, Bytes(buf.begin(), buf.begin() + 10));
  EXPECT_EQ(1, sm.sendDataMarker);
  EXPECT_EQ(RC_NO_MORE, fioRead(h, buf.data(), 4096, &n, &sm));
  EXPECT_EQ(0, fioClose(h));
}

TEST(StreamAcl, AclOnlyStreamCreatesEmptyFileWithAcl) {
  TempDir d;
  if (!attrtest::aclsSupported(d)) GTEST_SKIP() << "no POSIX ACLs here";
  ASSERT_TRUE(writeFile(d / "src", ""));
  attrtest::run("setfacl -m u:1234:rw '" + (d / "src") + "'");
  FSpec s(d.path(), "/src");
  Attrib a = attribOf(s);
  Bytes stream;
  ASSERT_EQ(0, readStream(s, &a, &stream));
  // An empty file with an ACL gives the version and one ACL block, with no data block after it.
  ASSERT_EQ(1u + 9 + 160, stream.size());
  FSpec t(d.path(), "/dst");
  // No data block arrives, so the file must be created by the open and the ACL block alone, and
  // its recorded times still have to be applied at the end.
  ASSERT_EQ(0, writeStream(t, &a, FIO_OPEN_REPLACE, stream, 13));
  EXPECT_EQ(aclText(d / "src"), aclText(d / "dst"));
  struct stat st;
  ASSERT_EQ(0, stat((d / "dst").c_str(), &st));
  EXPECT_EQ(0, st.st_size);
  EXPECT_EQ(a.dep.mtime, st.st_mtime);
}

}  // namespace
