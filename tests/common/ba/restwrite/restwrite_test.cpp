// The restore writer: data headers byte by byte, a source folder read as backup
// streams and written back through hand-built data verbs (contents, holes, modes,
// owners, ACLs with default entries, FIFOs, directory times), compressed and
// encrypted objects, the key prompts, and what a failed object leaves behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "restwrite_util.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restwrite.h"
#include "common/enc/crypto.h"
#include "common/com/ctl/keyring.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorest.h"
#include "common/dc/dcreslst.h"
#include "common/rs/rsrequest.h"
#include "common/thrd/mutex.h"
#include "common/ut/listclass.h"
#include "common/nls/nlcat.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "tests/common/fio/attr_fixture.h"

namespace {

using namespace rwtest;
using attrtest::run;
using attrtest::TempDir;
using attrtest::writeFile;

// ---- Data headers ----

struct HeaderRow {
  const char* name;
  Bytes bytes;
  // RC_NO_MORE rows have their need checked, rows with 0 have the parsed header checked, and the
  // RC_RW_BAD_DATA_HEADER rows have nothing but this code checked.
  int rc;
  size_t need;
  // The values stand in the order length, version, compression, encryption, build, modification,
  // clientDedup, keyCheck. For the version 4 row, {11, 4, 3, 0, 1, 2, 1, 1} means that bytes 6 to
  // 9 (0, 0, 0, 1) give a check of 1 and byte 10 gives the dedup flag.
  rcDataHeader_t want;
};

TEST(RestWriteHeader, HeadersParseByVersion) {
  const HeaderRow rows[] = {
      {"one byte, plain", {0x00, 0x05}, 0, 1, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"one byte, compressed", {0x01}, 0, 1, {1, 0, 1, 0, 0, 0, 0, 0}},
      {"version 2: five bytes unread, check in host order",
       {0x80, 2, 1, 0x82, 9, 9, 9, 9, 9, 0x11, 0x22, 0x33, 0x44},
       0,
       13,
       {13, 2, 1, 0x82, 0, 0, 0, 0}},
      {"version 3: build, modification, check big-endian",
       {0x80, 3, 0, 0x84, 7, 8, 0xDE, 0xAD, 0xBE, 0xEF},
       0,
       10,
       {10, 3, 0, 0x84, 7, 8, 0, 0xDEADBEEF}},
      {"version 4: dedup flag", {0x80, 4, 3, 0, 1, 2, 0, 0, 0, 1, 1}, 0, 11, {11, 4, 3, 0, 1, 2, 1, 1}},
      {"version 5", {0x80, 5, 0, 0x81, 1, 2, 0, 0, 1, 0, 0}, 0, 11, {11, 5, 0, 0x81, 1, 2, 0, 256}},
      {"marker alone: the longest header assumed", {0x80}, RC_NO_MORE, 13, {}},
      {"version 3 one byte short", {0x80, 3, 0, 0, 0, 0, 0, 0, 0}, RC_NO_MORE, 10, {}},
      {"version 1 is unknown", {0x80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, RC_RW_BAD_DATA_HEADER, 0, {}},
      {"version 6 is unknown", {0x80, 6}, RC_RW_BAD_DATA_HEADER, 0, {}},
  };
  for (const HeaderRow& r : rows) {
    rcDataHeader_t h{};
    size_t need = 0;
    EXPECT_EQ(r.rc, rcParseDataHeader(r.bytes.data(), r.bytes.size(), &h, &need)) << r.name;
    if (r.rc == RC_NO_MORE) {
      // On RC_NO_MORE the parser says how long the header has to be, not how many bytes are
      // lacking: nine bytes of version 3 give 10, and the marker alone gives 13 because the
      // version byte is not there yet.
      EXPECT_EQ(r.need, need) << r.name;
    }
    if (r.rc != 0) continue;
    rcDataHeader_t w = r.want;
    // The check of version 2 is read in host order, so no constant in the table would suit both
    // byte orders. The same four bytes, at offset 9 after the five unread ones, are copied into
    // the expected value instead.
    if (w.version == 2) memcpy(&w.keyCheck, r.bytes.data() + 9, 4);
    EXPECT_EQ(w.length, h.length) << r.name;
    EXPECT_EQ(w.version, h.version) << r.name;
    EXPECT_EQ(w.compression, h.compression) << r.name;
    EXPECT_EQ(w.encryption, h.encryption) << r.name;
    EXPECT_EQ(w.build, h.build) << r.name;
    EXPECT_EQ(w.modification, h.modification) << r.name;
    EXPECT_EQ(w.clientDedup, h.clientDedup) << r.name;
    EXPECT_EQ(w.keyCheck, h.keyCheck) << r.name;
  }
}

// ---- Objects written back ----

// A source folder and a destination folder beside it.
struct Tree {
  TempDir src, dst;
  // The names join with a slash of their own, so rel must not start with one. FSpec takes the
  // opposite form, which is why restoreOne puts "/" before rel.
  std::string s(const std::string& rel) const { return src / rel; }
  std::string d(const std::string& rel) const { return dst / rel; }
};

// Restores the object at rel (relative, no leading '/') of the source into the
// destination as the writer does, in verbs of piece bytes.
int restoreOne(Harness& h, RestoreData_t* d, Tree& t, const std::string& rel, size_t piece = 32768,
               uint8_t header = 0) {
  FSpec src(t.src.path(), "/" + rel);
  FSpec dst(t.dst.path(), "/" + rel);
  Attrib a = streamtest::attribOf(src);
  Bytes data = objectData(src, &a, header);
  // objectData puts the header byte before the stream, so a size of 1 means that there was no
  // stream to send. Such an object never goes through the data verbs and has to be created by
  // rcCreateZeroLengthFile.
  if (data.size() == 1) {
    // Nothing but the header: an object without data.
    d->attrib = a;
    d->destSpec = dst;
    // The parent has to be entered before the object is made. Creating an entry changes the
    // folder's modification time, and the time to be put back later would already be lost.
    rcSetupParentFileSpec(d);
    int rc = rcCreateZeroLengthFile(h.obj, nullptr, d);
    // RC_CONTINUE is how rcCreateZeroLengthFile reports success. It is turned into 0 so that
    // callers can compare both ways of restoring with one value.
    return rc == RC_CONTINUE ? 0 : rc;
  }
  int rc = feedObject(h, d, dst, a, verbsOf(data, piece));
  return rc;
}

// An empty file's parent gets its saved times back, unless the restore's request picks
// its objects.
TEST(RestWriteZeroLength, TheParentsTimesComeBackUnlessTheRequestPicks) {
  for (int pick : {0, 1}) {
    TempDir out;
    const std::string parent = out.path() + "/p";
    ASSERT_EQ(0, mkdir(parent.c_str(), 0755));
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    // The old time is set after mkdir and before rcSetupParentFileSpec, which has to find it on
    // the folder. The value lies far in the past, so the change made by the new file cannot be
    // mistaken for it.
    ASSERT_EQ(0, utimensat(AT_FDCWD, parent.c_str(), times, 0));
    Harness h(0);
    RestoreSpec_t* req = new_RestoreSpec(-1);
    ASSERT_NE(req, nullptr);
    req->pick = pick;
    RestoreData_t d;
    rcSetupRestData(h.obj, req, &d);
    FSpec dest(out.path(), "/p/empty");
    d.destSpec = dest;
    d.attrib.type = ATTR_KIND_FILE | ATTR_TYPE_NORMAL;
    d.attrib.dep.mode = S_IFREG | 0644;
    // This differs from the parent's 1000000000, so a mix-up of the file's time with the folder's
    // would show in the last check.
    d.attrib.dep.mtime = 1111111111;
    ASSERT_EQ(0, rcSetupParentFileSpec(&d));
    // The new file itself changes the parent's time. With pick 0 the call has to undo that before
    // it returns, since no release of the parent follows here.
    EXPECT_EQ(RC_CONTINUE, rcCreateZeroLengthFile(h.obj, req, &d)) << pick;
    struct stat st;
    ASSERT_EQ(0, stat(parent.c_str(), &st));
    if (pick)
      EXPECT_NE(1000000000, st.st_mtime) << "left as the new file made it";
    else
      EXPECT_EQ(1000000000, st.st_mtime);
    delete_RestoreSpec(req);
  }
}

// Every entry below root, parents first, names sorted.
std::vector<std::string> walk(const std::string& root, const std::string& rel = "") {
  std::vector<std::string> out;
  DIR* dir = opendir((root + (rel.empty() ? "" : "/" + rel)).c_str());
  // A folder that cannot be opened counts as empty and raises no failure, so comparing two walks
  // proves something only together with other checks.
  if (!dir) return out;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(dir);
  // readdir gives names in no fixed order. Sorting them makes two walks comparable as plain
  // vectors and gives the same restore order on each run.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    const std::string r = rel.empty() ? n : rel + "/" + n;
    out.push_back(r);
    struct stat st;
    // lstat is used so that a link to a directory is listed as an entry but not entered, which
    // also keeps a link loop from recursing without end.
    if (lstat((root + "/" + r).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      for (const std::string& c : walk(root, r)) out.push_back(c);
  }
  return out;
}

// The seed is fixed and the output of mt19937 is laid down by the standard, so a failure can be
// repeated with the same bytes. Each character takes the low eight bits of one generated number.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

TEST(RestWriteTree, ATreeComesBackWithContentsModesOwnersAclsHolesAndTimes) {
  Tree t;
  const bool acls = attrtest::aclsSupported(t.src);
  ASSERT_EQ(0, mkdir(t.s("a").c_str(), 0755));
  ASSERT_EQ(0, mkdir(t.s("a/b").c_str(), 0750));
  ASSERT_EQ(0, mkdir(t.s("a/empty dir").c_str(), 0700));
  ASSERT_EQ(0, mkdir(t.s("a/b/grün").c_str(), 0755));
  ASSERT_TRUE(writeFile(t.s("a/empty"), ""));
  ASSERT_TRUE(writeFile(t.s("a/one"), "x"));
  ASSERT_TRUE(writeFile(t.s("a/b/grün/blank name.txt"), "text with UTF-8 äöü\n"));
  // Random bytes let a swapped, lost or doubled piece show up in the comparison. At 60000 bytes a
  // verb, the 9437201 bytes of content need at least 158 verbs, and the odd 17 keep the size off a
  // block boundary.
  ASSERT_TRUE(writeFile(t.s("a/b/large"), randomBytes(9 * 1024 * 1024 + 17, 7)));
  // Holes at the start, between two data runs and at the end.
  {
    int fd = open(t.s("a/sparse").c_str(), O_WRONLY | O_CREAT, 0640);
    ASSERT_GE(fd, 0);
    // The data lies at 1048576 and 3145728 and the length is set to 5242880. This leaves a hole
    // before, between and after the two short runs, provided the file system supports holes.
    ASSERT_EQ(5, pwrite(fd, "hello", 5, 1 << 20));
    ASSERT_EQ(5, pwrite(fd, "world", 5, 3 << 20));
    ASSERT_EQ(0, ftruncate(fd, 5 << 20));
    close(fd);
  }
  struct ModeRow {
    const char* name;
    mode_t mode;
  } modes[] = {{"a/suid", 04755}, {"a/sgid", 02750}, {"a/b/sticky", 01777}, {"a/none", 0}};
  for (const ModeRow& m : modes) {
    ASSERT_TRUE(writeFile(t.s(m.name), m.name));
    // The mode is set after the content is in: chmod is not subject to the umask, and a/none is
    // closed once its text has been written.
    ASSERT_EQ(0, chmod(t.s(m.name).c_str(), m.mode));
  }
  // Owners the password file does not know.
  ASSERT_TRUE(writeFile(t.s("a/b/nobody's"), "owned"));
  // An ordinary user gets EPERM for giving a file away, so this test needs the rights of root.
  // lchown would change a link itself and not its target.
  ASSERT_EQ(0, lchown(t.s("a/b/nobody's").c_str(), 54321, 54322));
  ASSERT_EQ(0, lchown(t.s("a/b").c_str(), 54323, 54324));
  ASSERT_EQ(0, mkfifo(t.s("a/fifo").c_str(), 0620));
  if (acls) {
    run("setfacl -m u:12345:rwx,g:23456:r-x '" + t.s("a/b") + "'");
    // The default entries are added when the children of a/b already exist, so the source files
    // have not inherited them. In the destination the folder comes before its children, so entries
    // inherited there would be a difference from the source.
    run("setfacl -d -m u:12345:rwx,g::r-x,o::--- '" + t.s("a/b") + "'");
    run("setfacl -m u:777:r-- '" + t.s("a/one") + "'");
  }
  // Times set last, bottom up, so that the source keeps them.
  std::vector<std::string> entries = walk(t.src.path());
  // The walk lists parents before children, so going backwards reaches the children first. The
  // last entry gets 1500000000, the one before it 1500000001 and so on; as no two are alike, a
  // time given to the wrong object is noticed.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    struct timespec ts[2] = {{1600000000, 0}, {1500000000 + static_cast<time_t>(it - entries.rbegin()), 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, t.s(*it).c_str(), ts, AT_SYMLINK_NOFOLLOW)) << *it;
  }

  Harness h;
  h.global.replaceMode = REPLACE_MODE_ALL;
  rcSetOverWrite(h.obj);
  RestoreData_t d;
  // One RestoreData_t serves the whole tree. It carries the current parent folder from object to
  // object, so that the times of a folder can be put back when the restore moves on to another
  // one.
  ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
  for (const std::string& e : entries) EXPECT_EQ(0, restoreOne(h, &d, t, e, e == "a/b/large" ? 60000 : 4096)) << e;
  // The last folder has no following object that would make the writer leave it. This call does
  // so, and it has to come before the status lines are compared, or that folder would still show
  // the time of its last new entry.
  rcReleaseParentFileSpec(&d);

  // diff reports every FIFO as a difference: they are compared by their status line.
  EXPECT_EQ("", run("diff -r -x fifo '" + t.src.path() + "' '" + t.dst.path() + "' 2>&1"));
  for (const std::string& e : entries) EXPECT_EQ(statLine(t.s(e)), statLine(t.d(e))) << e;
  // The file ends in a hole: the zero byte written last to give its length takes a block.
  EXPECT_EQ(holeMap(t.s("a/sparse")) + "5238784-5242880 ", holeMap(t.d("a/sparse")));
  // The map begins with the first data, so starting at 1 << 20 = 1048576 proves that the leading
  // hole was not filled with zeros. The comparison above would not tell if the source had no holes
  // either.
  EXPECT_EQ("1048576-", holeMap(t.d("a/sparse")).substr(0, 8)) << holeMap(t.d("a/sparse"));
  if (acls) {
    for (const std::string& e : entries)
      EXPECT_EQ(run("cd '" + t.src.path() + "' && getfacl -p '" + e + "' 2>&1"),
                run("cd '" + t.dst.path() + "' && getfacl -p '" + e + "' 2>&1"))
          << e;
    EXPECT_NE(std::string::npos, run("getfacl -p '" + t.d("a/b") + "'").find("default:user:12345:rwx"));
  }
  // No temporary file is left beside any name.
  EXPECT_EQ(walk(t.src.path()), walk(t.dst.path()));
}

TEST(RestWriteTree, DirectoryTimesComeBackOnlyAfterTheirLastFile) {
  Tree t;
  ASSERT_EQ(0, mkdir(t.s("d").c_str(), 0755));
  ASSERT_EQ(0, mkdir(t.d("d").c_str(), 0755));
  for (const char* f : {"d/1", "d/2", "d/3"}) ASSERT_TRUE(writeFile(t.s(f), f));
  struct timespec ts[2] = {{1400000000, 0}, {1400000000, 0}};
  // The times go onto the destination folder, not the source one: no folder object is restored
  // here, and the writer has to keep what it finds at d when d/1 arrives.
  ASSERT_EQ(0, utimensat(AT_FDCWD, t.d("d").c_str(), ts, 0));
  Harness h;
  RestoreData_t d;
  ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
  ASSERT_EQ(0, restoreOne(h, &d, t, "d/1"));
  ASSERT_EQ(0, restoreOne(h, &d, t, "d/2"));
  struct stat st;
  ASSERT_EQ(0, stat(t.d("d").c_str(), &st));
  // Two files are finished at this point but the folder is still the current parent. Putting the
  // times back after each file would be undone by the next one, so they have to wait until the
  // folder is left.
  EXPECT_NE(1400000000, st.st_mtime) << "put back while files still come";
  ASSERT_EQ(0, restoreOne(h, &d, t, "d/3"));
  rcReleaseParentFileSpec(&d);
  ASSERT_EQ(0, stat(t.d("d").c_str(), &st));
  EXPECT_EQ(1400000000, st.st_mtime);
}

// ---- Data headers across verbs ----

TEST(RestWriteVerbs, HeaderSplitAcrossVerbsAndALoneMarkerByte) {
  struct Row {
    const char* name;
    // What remains after the cuts goes into one last verb. With {2, 3} the verbs hold bytes 0 to
    // 1, bytes 2 to 4 and the rest from byte 5, so the 11-byte header is spread over three verbs.
    std::vector<size_t> cuts;  // verb sizes from the start of the data
  } rows[] = {
      {"marker byte alone in the first verb", {1}},
      {"header cut after six bytes", {6}},
      {"header cut twice", {2, 3}},
      {"header and one data byte", {12}},
      {"an empty verb before the header", {0}},
      {"an empty verb inside the header", {6, 0}},
  };
  for (const Row& r : rows) {
    Tree t;
    ASSERT_TRUE(writeFile(t.s("f"), "payload of the split header"));
    FSpec src(t.src.path(), "/f");
    FSpec dst(t.dst.path(), "/f");
    Attrib a = streamtest::attribOf(src);
    Bytes stream;
    ASSERT_EQ(0, streamtest::readStream(src, &a, &stream));
    Bytes data{0x80, 4, 0, 0, 41, 0, 0, 0, 0, 0, 0};  // version 4, plain
    data.insert(data.end(), stream.begin(), stream.end());
    std::vector<Bytes> verbs;
    size_t off = 0;
    for (size_t c : r.cuts) {
      // A cut of 0 makes a verb with no data and leaves off where it is. The writer must neither
      // take it for the end of the object nor lose the header bytes gathered so far.
      verbs.push_back(dataVerb(data.data() + off, c));
      off += c;
    }
    verbs.push_back(dataVerb(data.data() + off, data.size() - off));
    Harness h;
    RestoreData_t d;
    ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
    EXPECT_EQ(0, feedObject(h, &d, dst, a, verbs)) << r.name;
    EXPECT_EQ("payload of the split header", streamtest::slurp(t.d("f"))) << r.name;
  }
}

TEST(RestWriteVerbs, FramedDataAndCompressedObjects) {
  Tree t;
  std::string text;
  // The number repeats after 97 lines, so the text packs well. It has 157930 bytes: 2070 lines of
  // seven and 17930 of eight.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i % 97) + "\n";
  ASSERT_TRUE(writeFile(t.s("f"), text));
  FSpec src(t.src.path(), "/f");
  Attrib a = streamtest::attribOf(src);
  Bytes stream;
  ASSERT_EQ(0, streamtest::readStream(src, &a, &stream));
  struct Row {
    const char* name;
    Bytes data;
    size_t piece;
    bool framed;
  };
  Bytes plain3{3};  // compression value 3: stored as it is
  plain3.insert(plain3.end(), stream.begin(), stream.end());
  Bytes lz{1};
  Bytes packed = lzw(stream);
  lz.insert(lz.end(), packed.begin(), packed.end());
  // If packing did not shrink the stream, the LZW rows would say little about expansion, where
  // more bytes have to come out than the verbs bring in.
  ASSERT_LT(packed.size(), stream.size());
  const Row rows[] = {
      {"compression 3 is not compressed", plain3, 1000, false},
      {"LZW in small verbs", lz, 777, false},
      {"LZW in one verb", lz, 1 << 20, false},
      {"plain in framed verbs", plain3, 5000, true},
  };
  for (const Row& r : rows) {
    TempDir out;
    FSpec dst(out.path(), "/f");
    std::vector<Bytes> verbs;
    // The last piece is cut to what is left. The piece of 1 << 20 is larger than the packed data,
    // so that row gets by with a single verb.
    for (size_t off = 0; off < r.data.size(); off += r.piece) {
      const size_t n = std::min(r.piece, r.data.size() - off);
      if (r.framed) {
        // The object's data starts 51 bytes into a verb of this form, and the length given to
        // SetVerbHdrExt includes those 51: a piece of 5000 bytes makes a verb of 5051.
        Bytes v(51 + n, 0);
        SetVerbHdrExt(v.data(), 0x200, static_cast<unsigned>(v.size()));
        memcpy(v.data() + 51, r.data.data() + off, n);
        verbs.push_back(v);
      } else {
        verbs.push_back(dataVerb(r.data.data() + off, n));
      }
    }
    Harness h;
    RestoreData_t d;
    ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
    EXPECT_EQ(0, feedObject(h, &d, dst, a, verbs)) << r.name;
    EXPECT_EQ(text, streamtest::slurp(out / "f")) << r.name;
  }
}

// With the discard test flag, data that expands for an object recorded as empty is not
// written, and the error log names the object.
TEST(RestWriteVerbs, DiscardedDataOfAnEmptyObjectIsLoggedByName) {
  Tree t;
  const std::string text(3000, 'z');
  ASSERT_TRUE(writeFile(t.s("f"), text));
  FSpec src(t.src.path(), "/f");
  Attrib a = streamtest::attribOf(src);
  Bytes stream;
  ASSERT_EQ(0, streamtest::readStream(src, &a, &stream));
  Bytes lz{1};
  Bytes packed = lzw(stream);
  lz.insert(lz.end(), packed.begin(), packed.end());
  // The size is cleared after the stream was read, so the attributes speak of an empty object
  // while the packed stream still expands to its 3000 bytes. This contradiction is what the
  // discard flag deals with.
  a.size = 0;
  TempDir out;
  FSpec dst(out.path(), "/f");
  FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  delete_TraceObject();
  ASSERT_EQ(new_TraceObject(ctCLBackup, static_cast<unsigned>(gettid()), nullptr), 0);
  newDefaultNlsGlobalObject();
  nlsReturnInfo_t info{};
  // The log check looks for English words, so a message catalog has to be loaded in en_US before
  // the object is fed. It is closed again below, together with the trace object.
  ASSERT_EQ(nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"), 0);
  trRouteErrToFile(log);
  TEST_DISCARDZEROFILEDATA.on = 1;
  int rc;
  {
    // The block ends the lives of the harness and the restore data before the trace object and the
    // message catalog are taken down, so their destructors still find both in place.
    Harness h;
    RestoreData_t d;
    ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
    rc = feedObject(h, &d, dst, a, {dataVerb(lz.data(), lz.size())});
  }
  // The flag is global and would change the tests that run later in the same process. It is
  // cleared before the results are looked at.
  TEST_DISCARDZEROFILEDATA.on = 0;
  // The error output has to be turned away from the file before fclose, or a later message would
  // be written to a closed stream.
  trRouteErrToFile(nullptr);
  delete_TraceObject();
  nlterm();
  destroyNlsGlobalObject();
  EXPECT_EQ(rc, 0);
  // slurp gives "<missing>" for a name that is not there, so an empty string means that the file
  // was made and holds nothing.
  EXPECT_EQ(streamtest::slurp(out / "f"), "");
  std::string logged;
  rewind(log);
  for (int c; (c = fgetc(log)) != EOF;) logged += static_cast<char>(c);
  fclose(log);
  EXPECT_NE(logged.find("was discarded"), std::string::npos) << logged;
  EXPECT_NE(logged.find(out.path() + "/f"), std::string::npos) << logged;
}

TEST(RestWriteVerbs, BadInputLeavesNothingAtTheName) {
  struct Row {
    const char* name;
    Bytes data;
    // Rows with 129 accept any code but 0, as the loop below shows; the others need the exact
    // value.
    int rc;
  } rows[] = {
      {"unknown header version", {0x80, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 1}, RC_RW_BAD_DATA_HEADER},
      {"cipher this client lacks", {0x80, 4, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 5}, RC_RW_CIPHER_UNSUPPORTED},
      {"stream of an unknown version", {0x00, 9, 9, 9}, 150},
      {"LZW data that is not LZW", {0x01, 1, 2, 3, 4, 5, 6, 7, 8}, 129},
  };
  for (const Row& r : rows) {
    TempDir out;
    // With an older file at the name, the test can tell a failed object that was kept aside from
    // one that had already replaced or emptied its target.
    ASSERT_TRUE(writeFile(out / "f", "older version"));
    FSpec dst(out.path(), "/f");
    Attrib a{};
    a.type = ATTR_KIND_FILE | ATTR_TYPE_NORMAL;
    a.size = 100;
    a.dep.mode = S_IFREG | 0644;
    Harness h;
    // With replace mode ALL and overwriting on, the existing file does not stop the restore, so
    // the row reaches the bad data and fails because of it.
    h.global.replaceMode = REPLACE_MODE_ALL;
    rcSetOverWrite(h.obj);
    RestoreData_t d;
    ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
    int rc = feedObject(h, &d, dst, a, {dataVerb(r.data.data(), r.data.size())});
    if (r.rc == 129) {
      EXPECT_NE(0, rc) << r.name;
    } else {
      EXPECT_EQ(r.rc, rc) << r.name;
    }
    EXPECT_EQ("older version", streamtest::slurp(out / "f")) << r.name;
    // The folder may hold nothing but f afterwards. A leftover work file would appear here as a
    // second name.
    EXPECT_EQ((std::vector<std::string>{"f"}), walk(out.path())) << r.name;
  }
}

// ---- Encrypted objects ----

// An object enciphered with password pw: header version 4 with the key check.
Bytes encrypted(const Bytes& stream, char* pw, uint8_t type = ATTR_ENCR_AES256, uint8_t version = 4) {
  int rc = 0;
  Crypto* c = new_Crypto(static_cast<char>(type), &rc);
  EXPECT_NE(nullptr, c);
  EXPECT_EQ(0, c->encDataInit(1, pw));
  // Enciphered data can be longer than the plain data because of padding, so the buffer has 64
  // bytes to spare. encData stores the true length in n, and just that many bytes are copied
  // below.
  std::vector<unsigned char> out(stream.size() + 64);
  unsigned n = 0;
  EXPECT_EQ(0, c->encData(1, const_cast<unsigned char*>(stream.data()), static_cast<unsigned>(stream.size()),
                          out.data(), &n));
  // From version 5 the check comes from the Crypto object, so it has to be fetched before
  // delete_Crypto. Earlier versions compute it from the first 10 plain bytes, so the stream must
  // not be shorter than that.
  const uint32_t check = version >= 5 ? c->encChecksum() : Crypto::encChecksum(stream.data(), 10);
  delete_Crypto(c);
  Bytes data{0x80, version, 0, static_cast<unsigned char>(0x80 | type), 41, 0, 0, 0, 0, 0, 0};
  // The check goes to bytes 6 to 9, where headers of version 3 and later keep it. Byte 10, the
  // dedup flag, stays 0, and the enciphered data starts at byte 11.
  SetFour(data.data() + 6, check);
  data.insert(data.end(), out.begin(), out.begin() + n);
  return data;
}

class RestWriteKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, keyInitGlobalKeyRing());
    int rc = 0;
    ring = new_keyRingObject(nullptr, 0, 0, &rc);
    ASSERT_NE(nullptr, ring);
    ASSERT_TRUE(writeFile(t.s("f"), std::string(5000, 'k') + "end"));
    FSpec src(t.src.path(), "/f");
    a = streamtest::attribOf(src);
    ASSERT_EQ(0, streamtest::readStream(src, &a, &stream));
  }
  void TearDown() override {
    // The order is the reverse of SetUp: the ring object goes first, then the global key ring that
    // was set up before it.
    delete_keyRingObject(ring);
    keyDestroyGlobalKeyRing();
  }
  // Types the keys in turn whenever the writer asks for one (kind 84); once they are
  // used up, the wrong-key notice is answered with 101.
  void typeKeys(Harness& h, std::vector<std::string> keys) {
    // There is one RC_CONTINUE for each key and then an abort. Three keys give three times "ask
    // again" and then a stop, so a writer that refuses the right key ends with an error and does
    // not ask forever.
    h.answers[RESTCB_WRONG_KEY] = std::deque<int>(keys.size(), RC_CONTINUE);
    h.answers[RESTCB_WRONG_KEY].push_back(RC_ANS_ABORT);
    // The callback runs long after typeKeys has returned, so the keys cannot live on its stack.
    // The shared pointer also lets copies of the callback use up one common queue.
    auto left = std::make_shared<std::deque<std::string>>(keys.begin(), keys.end());
    h.onMessage = [left](int kind, rCallBackData* cb) {
      if (kind != RESTCB_KEY_REQUEST || left->empty() || !cb->encrKey) return;
      // strncpy fills 64 bytes in full, so the writer's buffer must have at least that much room.
      // A key given here must stay below 64 characters, or it would arrive without its ending
      // zero.
      strncpy(cb->encrKey, left->front().c_str(), 64);
      left->pop_front();
    };
  }
  Tree t;
  keyRingObject* ring = nullptr;
  Attrib a{};
  Bytes stream;
};

TEST_F(RestWriteKeys, AWrongKeyIsAskedAgainUntilRight) {
  char pw[] = "right key";
  Bytes data = encrypted(stream, pw);
  Harness h;
  typeKeys(h, {"wrong one", "wrong two", "right key"});
  FSpec dst(t.dst.path(), "/f");
  RestoreData_t d;
  ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
  int rc = feedObject(h, &d, dst, a, verbsOf(data, 1000), ring);
  std::string seen;
  for (const Sent& s : h.sent) seen += std::to_string(s.kind) + " ";
  ASSERT_EQ(0, rc) << seen;
  EXPECT_EQ(std::string(5000, 'k') + "end", streamtest::slurp(t.d("f")));
  // Asked once for a key, then after each wrong one: 83 and 84 again.
  EXPECT_EQ((std::vector<int>{RESTCB_KEY_REQUEST, RESTCB_WRONG_KEY, RESTCB_KEY_REQUEST, RESTCB_WRONG_KEY,
                              RESTCB_KEY_REQUEST}),
            h.prompts());
}

TEST_F(RestWriteKeys, KeyCheckOfVersionFiveAndDesAndTheAnswersThatStopAsking) {
  struct Row {
    const char* name;
    uint8_t type, version;
    std::vector<std::string> keys;
    std::deque<int> wrongKeyAnswers;
    int rc;
  } rows[] = {
      {"AES-256, version 5, right at once", ATTR_ENCR_AES256, 5, {"pw"}, {}, 0},
      {"DES-56, version 4, after one wrong key", ATTR_ENCR_DES56, 4, {"no", "pw"}, {}, 0},
      {"AES-128, version 5, after one wrong key", ATTR_ENCR_AES128, 5, {"no", "pw"}, {}, 0},
      {"the user stops at the wrong-key notice", ATTR_ENCR_AES256, 4, {"no"}, {RC_ANS_ABORT}, RC_ANS_ABORT},
  };
  for (const Row& r : rows) {
    // A fresh ring for each row.
    delete_keyRingObject(ring);
    // The key ring is made anew so that a key typed in one row cannot answer for the next one,
    // which would then finish without asking and prove nothing about its own keys.
    keyDestroyGlobalKeyRing();
    ASSERT_EQ(0, keyInitGlobalKeyRing());
    int made = 0;
    ring = new_keyRingObject(nullptr, 0, 0, &made);
    ASSERT_NE(nullptr, ring);
    char pw[] = "pw";
    Bytes data = encrypted(stream, pw, r.type, r.version);
    Harness h;
    typeKeys(h, r.keys);
    // A row that brings its own answers replaces the queue that typeKeys has just built, so this
    // line must come after that call.
    if (!r.wrongKeyAnswers.empty()) h.answers[RESTCB_WRONG_KEY] = r.wrongKeyAnswers;
    TempDir out;
    FSpec dst(out.path(), "/f");
    RestoreData_t d;
    ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
    EXPECT_EQ(r.rc, feedObject(h, &d, dst, a, verbsOf(data, 700), ring)) << r.name;
    // When the user stops, the name must not exist at all: "<missing>" is expected and not an
    // empty file.
    EXPECT_EQ(r.rc == 0 ? std::string(5000, 'k') + "end" : "<missing>", streamtest::slurp(out / "f")) << r.name;
  }
}

TEST_F(RestWriteKeys, NoKeyWithoutPromptingAndATooShortObjectWithTheWrongKey) {
  char pw[] = "pw";
  {
    // Prompting not allowed and no key on the ring.
    ring->mayPrompt = 0;
    Harness h;
    FSpec dst(t.dst.path(), "/f");
    RestoreData_t d;
    ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
    Bytes data = encrypted(stream, pw);
    EXPECT_EQ(RC_RW_NO_KEY, feedObject(h, &d, dst, a, verbsOf(data, 700), ring));
    // The second block uses the same ring and needs the prompt again, so the setting is put back.
    ring->mayPrompt = 1;
  }
  {
    // Fewer bytes in the first verb than the check needs: the key is taken unchecked,
    // and the wrong key's garbage fails the object instead of being restored.
    Harness h;
    typeKeys(h, {"not pw"});
    FSpec dst(t.dst.path(), "/g");
    RestoreData_t d;
    ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
    Bytes data = encrypted(stream, pw);
    // The first verb holds the 11 header bytes and 8 enciphered ones. The check covers 10 plain
    // bytes, so it cannot be made from this verb. The remaining data follows from byte 19 in
    // pieces of 700.
    std::vector<Bytes> verbs{dataVerb(data.data(), 11 + 8)};
    for (Bytes& v : verbsOf(Bytes(data.begin() + 19, data.end()), 700)) verbs.push_back(v);
    const int rc = feedObject(h, &d, dst, a, verbs, ring);
    // What the wrong key yields is garbage, and it may be caught while deciphering or afterwards
    // as data that makes no sense. Either code is right as long as the object fails.
    EXPECT_TRUE(rc == RC_RW_UNVERIFIED_DATA || rc == ENC_RC_DECRYPT) << rc;
    EXPECT_EQ("<missing>", streamtest::slurp(t.d("g")));
  }
}

}  // namespace

// ---- Directories and sub-file paths ----

namespace {

TEST(RestWriteDirs, WhichDirectoriesAreNeeded) {
  struct Row {
    const char* name;
    int wildcard, subdir, dirsOnly, preserve;
    // This becomes targetPathLen. The nine characters of /home/a/b are more than 4, so the
    // directory is needed, but lie within 40, so it is not.
    uint32_t strip;
    bool dest;
    uint32_t nameKind;
    const char* path;
    const char* ll;
    int want;
    // Left null, the object carries the same names as the path asked about. The row "the root
    // below a longer object" needs them apart: it asks about "/" on behalf of /home/a/b.
    const char* objHl = nullptr;  // the object's own names when they differ
    const char* objLl = nullptr;
  } rows[] = {
      {"a file-space root entry always", 1, 1, 0, 1, 0, true, 7, "/", "", 1},
      {"the root below a longer object", 1, 1, 0, 1, 0, false, 0, "/", "", 0, "/home/a", "/b"},
      {"one object, no destination", 0, 0, 0, 1, 0, false, 0, "/a", "/b", 1},
      {"one object to a destination, its own name", 0, 0, 0, 1, 0, true, 0, "/home/a", "/*", 1},
      {"one object to a destination, another name", 0, 0, 0, 1, 0, true, 0, "/home", "/a", 0},
      {"no path kept, to a destination", 1, 1, 0, 0, 0, true, 0, "/home/a", "/b", 0},
      {"no path kept, longer than the strip", 1, 1, 0, 0, 4, false, 0, "/home/a", "/b", 1},
      {"no path kept, within the strip", 1, 1, 0, 0, 40, false, 0, "/home/a", "/b", 0},
      {"directories only, no path kept", 1, 1, 1, 0, 40, true, 0, "/home/a", "/b", 1},
      {"complete path above the source", 1, 1, 0, 2, 0, true, 0, "/ho", "/me", 1},
      {"subtree: the source's own level", 1, 1, 0, 1, 0, true, 0, "/home", "/a", 1},
      {"subtree: above the source", 1, 1, 0, 1, 0, true, 0, "", "/h", 0},
      {"below the source", 1, 1, 0, 1, 0, true, 0, "/home/a/b", "/c", 1},
  };
  for (const Row& r : rows) {
    RestoreSpec_t req{};
    req.wildcard = r.wildcard;
    req.subdir = r.subdir;
    req.dirsOnly = r.dirsOnly;
    req.preservePath = r.preserve;
    req.targetPathLen = r.strip;
    fileSpec_t* src = fmNewFileSpec("/fs", "/home/a", "/*");
    fileSpec_t* dst = fmNewFileSpec("/tmp", "/r", "");
    fileSpec_t* objFs = fmNewFileSpec("/fs", r.objHl ? r.objHl : r.path, r.objLl ? r.objLl : r.ll);
    req.srcFileSpec = src;
    // Just the first row sets a kind other than 0. With 7 the root entry is needed, while the
    // second row asks for the same path with kind 0 and gets 0.
    objFs->nameSpace = r.nameKind;
    EXPECT_EQ(r.want, rcIsDirectoryNeeded(&req, r.dest ? dst : nullptr, objFs, r.path, r.ll)) << r.name;
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dst);
    fmDeleteFileSpec(objFs);
  }
}

TEST(RestWriteDirs, ConsumersOfOneDirectoryPutItsTimesBackWhenTheLastLeaves) {
  TempDir out;
  ASSERT_EQ(0, mkdir((out / "d").c_str(), 0755));
  ASSERT_EQ(0, mkdir((out / "e").c_str(), 0755));
  struct timespec ts[2] = {{1200000000, 0}, {1200000000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, (out / "d").c_str(), ts, 0));
  Harness h;
  DFcgLinkedList list(nullptr);
  MutexDesc* mutex = pkCreateMutex();
  // The list is what consumers share: it holds one entry for each folder in use, guarded by the
  // mutex. Both must stay alive until the writer has been given others or none.
  rmSetParentAttr(h.obj, &list, mutex);
  FSpec inD1(out.path(), "/d/1"), inD2(out.path(), "/d/2"), inE(out.path(), "/e/3");
  RestoreData_t a, b;
  rcSetupRestData(h.obj, nullptr, &a);
  rcSetupRestData(h.obj, nullptr, &b);
  auto mtimeOfD = [&] {
    struct stat st;
    return stat((out / "d").c_str(), &st) == 0 ? st.st_mtime : 0;
  };
  a.destSpec = inD1;
  // A last argument of 0 enters the parent of destSpec and leaves the one held before; 1 leaves
  // without entering another. The files are written after this call, so the folder's old time is
  // recorded first.
  ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&a, h.obj, 0));
  ASSERT_TRUE(writeFile(out / "d/1", "1"));
  b.destSpec = inD2;
  ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&b, h.obj, 0));
  ASSERT_TRUE(writeFile(out / "d/2", "2"));
  // Two consumers in the same folder share one entry. With an entry each, the second would have
  // recorded the time already changed by the first one's file.
  EXPECT_EQ(1u, list.GetNumItems());
  // The first consumer moves on: the other still writes there.
  a.destSpec = inE;
  ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&a, h.obj, 0));
  EXPECT_NE(1200000000, mtimeOfD());
  // The last one leaves at the end.
  ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&b, h.obj, 1));
  EXPECT_EQ(1200000000, mtimeOfD());
  ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&a, h.obj, 1));
  // The entry of a folder goes when its last consumer leaves, so an empty list shows that both
  // folders were left as often as they were entered.
  EXPECT_EQ(0u, list.GetNumItems());
  // Without a list the call is refused.
  rmSetParentAttr(h.obj, nullptr, nullptr);
  EXPECT_EQ(RC_UNEXPECTED, rcSetupParentFileSpecNoqry(&a, h.obj, 0));
  pkDestroyMutex(mutex);
}

// A consumer that enters a folder before another has given the folder its own times
// (the folder's object on another session) puts those times back when it leaves last,
// not the ones it found; table: the folder object with or without a stream of its own.
TEST(RestWriteDirs, FolderTimesGivenWhileAnotherConsumerWritesThereLast) {
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "with a stream" : "without a stream");
    TempDir out;
    ASSERT_EQ(0, mkdir((out / "d").c_str(), 0755));
    Harness h;
    DFcgLinkedList list(nullptr);
    MutexDesc* mutex = pkCreateMutex();
    rmSetParentAttr(h.obj, &list, mutex);
    FSpec folder(out.path(), "/d"), inD1(out.path(), "/d/1"), inD2(out.path(), "/d/2");
    RestoreData_t writer, dirObj;
    rcSetupRestData(h.obj, nullptr, &writer);
    rcSetupRestData(h.obj, nullptr, &dirObj);
    // The writer enters the folder as it was made, then the folder's own object comes.
    writer.destSpec = inD1;
    ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&writer, h.obj, 0));
    ASSERT_TRUE(writeFile(out / "d/1", "1"));
    dirObj.destSpec = folder;
    dirObj.attrib.type = ATTR_KIND_DIR | ATTR_TYPE_NORMAL;
    dirObj.attrib.dep.mode = S_IFDIR | 0755;
    // Modification and access time differ, so a swap of the two would be seen in the check of the
    // modification time.
    dirObj.attrib.dep.mtime = 1300000000;
    dirObj.attrib.dep.atime = 1300000500;
    if (stream) {
      ASSERT_EQ(0, rcOpenForRestore(h.obj, nullptr, &dirObj, nullptr, 0));
      ASSERT_EQ(0, rcCloseFileHandle(h.obj, &dirObj));
    } else {
      ASSERT_EQ(RC_CONTINUE, rcCreateZeroLengthFile(h.obj, nullptr, &dirObj));
    }
    // The new file lies in the same folder, so the writer does not leave it here. Writing d/2 then
    // changes the folder after its own object has set the times, and the last leaving has to
    // repair that.
    writer.destSpec = inD2;
    ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&writer, h.obj, 0));
    ASSERT_TRUE(writeFile(out / "d/2", "2"));
    ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&writer, h.obj, 1));
    struct stat st;
    ASSERT_EQ(0, stat((out / "d").c_str(), &st));
    EXPECT_EQ(1300000000, st.st_mtime);
    EXPECT_EQ(0u, list.GetNumItems());
    // The harness was declared before the list and outlives it, so the writer has to let go of the
    // list and the mutex before they disappear.
    rmSetParentAttr(h.obj, nullptr, nullptr);
    pkDestroyMutex(mutex);
  }
}

// A file whose folder is not there yet makes the folder as it is opened, while another
// consumer has the folder's own object in hand; the file is finished after that object
// gave the folder its times. The folder and the folder it was made in keep their times.
TEST(RestWriteDirs, FolderMadeForAFileWhileAnotherConsumerHasItsObject) {
  for (const bool objectFirst : {true, false}) {
    SCOPED_TRACE(objectFirst ? "the folder's object entered first" : "the file made the folder first");
    TempDir out;
    ASSERT_EQ(0, mkdir((out / "p").c_str(), 0755));
    const timespec parentTimes[2] = {{1200000500, 0}, {1200000000, 0}};
    // The folder p gets its time while it is still empty. Making d inside it will change that
    // time, so the last check proves that it was put back.
    ASSERT_EQ(0, utimensat(AT_FDCWD, (out / "p").c_str(), parentTimes, 0));
    Harness h;
    DFcgLinkedList list(nullptr);
    MutexDesc* mutex = pkCreateMutex();
    rmSetParentAttr(h.obj, &list, mutex);
    FSpec folder(out.path(), "/p/d"), inD(out.path(), "/p/d/1");
    RestoreData_t writer, dirObj;
    rcSetupRestData(h.obj, nullptr, &writer);
    rcSetupRestData(h.obj, nullptr, &dirObj);
    dirObj.destSpec = folder;
    dirObj.attrib.type = ATTR_KIND_DIR | ATTR_TYPE_NORMAL;
    dirObj.attrib.dep.mode = S_IFDIR | 0755;
    dirObj.attrib.dep.mtime = 1300000000;
    dirObj.attrib.dep.atime = 1300000500;
    if (objectFirst) {
      ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&dirObj, h.obj, 0));
    }
    writer.destSpec = inD;
    writer.attrib.type = ATTR_KIND_FILE | ATTR_TYPE_NORMAL;
    writer.attrib.dep.mode = S_IFREG | 0644;
    ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&writer, h.obj, 0));
    // The folder p/d does not exist yet, although the writer has entered it. Opening the file
    // creates it, which also changes the time of p.
    ASSERT_EQ(0, rcOpenForRestore(h.obj, nullptr, &writer, nullptr, 0));
    if (!objectFirst) {
      // In this order p has already been changed by the making of d when the folder's object
      // enters it. The time to put back is the one from before, 1200000000, and not what the disk
      // shows now.
      ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&dirObj, h.obj, 0));
    }
    ASSERT_EQ(RC_CONTINUE, rcCreateZeroLengthFile(h.obj, nullptr, &dirObj));
    ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&dirObj, h.obj, 1));
    // Finishing the file touches p/d after its object has set 1300000000 and has gone. The
    // writer's leaving must put back the object's time, since the folder had none worth keeping
    // when it was entered.
    ASSERT_EQ(0, rcCloseFileHandle(h.obj, &writer));
    ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&writer, h.obj, 1));
    struct stat st;
    ASSERT_EQ(0, stat((out / "p/d/1").c_str(), &st));
    ASSERT_EQ(0, stat((out / "p/d").c_str(), &st));
    EXPECT_EQ(1300000000, st.st_mtime);
    ASSERT_EQ(0, stat((out / "p").c_str(), &st));
    EXPECT_EQ(1200000000, st.st_mtime);
    EXPECT_EQ(0u, list.GetNumItems());
    rmSetParentAttr(h.obj, nullptr, nullptr);
    pkDestroyMutex(mutex);
  }
}

// The folder's own times are taken from its object, not read back from the disk after
// they were set: a consumer still writing there between the two would change them again,
// and its own leaving would then put back the time of its last write.
TEST(RestWriteDirs, FolderTimesKeptWhileAnotherConsumerKeepsWritingThere) {
  // Whether the other thread writes at the critical moment is a matter of chance, so one round
  // proves little. Repeating it makes an unlucky interleaving likely to turn up.
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    TempDir out;
    ASSERT_EQ(0, mkdir((out / "d").c_str(), 0755));
    Harness h;
    DFcgLinkedList list(nullptr);
    MutexDesc* mutex = pkCreateMutex();
    rmSetParentAttr(h.obj, &list, mutex);
    FSpec folder(out.path(), "/d"), inD(out.path(), "/d/1");
    RestoreData_t writer, dirObj;
    rcSetupRestData(h.obj, nullptr, &writer);
    rcSetupRestData(h.obj, nullptr, &dirObj);
    writer.destSpec = inD;
    ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&writer, h.obj, 0));
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread other([&] {
      for (int i = 0; !stop.load(); ++i) {
        const std::string name = out / ("d/f" + std::to_string(i));
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) close(fd);
        unlink(name.c_str());
        // The count tells the main thread that writes have really happened. Each pass creates and
        // removes a file, which changes the folder's modification time twice.
        written.fetch_add(1);
      }
    });
    while (written.load() < 20) std::this_thread::yield();
    dirObj.destSpec = folder;
    dirObj.attrib.type = ATTR_KIND_DIR | ATTR_TYPE_NORMAL;
    dirObj.attrib.dep.mode = S_IFDIR | 0755;
    dirObj.attrib.dep.mtime = 1300000000;
    dirObj.attrib.dep.atime = 1300000500;
    // This is an EXPECT on purpose: an ASSERT would return from the test while the thread is still
    // joinable, and its destructor would then end the whole process.
    EXPECT_EQ(RC_CONTINUE, rcCreateZeroLengthFile(h.obj, nullptr, &dirObj));
    // Waiting for 20 more passes makes sure that the folder is changed again after its times were
    // given, so they cannot be right by mere lack of writes.
    const int before = written.load();
    while (written.load() < before + 20) std::this_thread::yield();
    stop = true;
    // The thread has to be finished before the writer leaves. A write after that would change the
    // folder's time once more and spoil the check.
    other.join();
    ASSERT_EQ(0, rcSetupParentFileSpecNoqry(&writer, h.obj, 1));
    struct stat st;
    ASSERT_EQ(0, stat((out / "d").c_str(), &st));
    EXPECT_EQ(1300000000, st.st_mtime);
    rmSetParentAttr(h.obj, nullptr, nullptr);
    pkDestroyMutex(mutex);
    if (HasFailure()) break;
  }
}

TEST(RestWriteDirs, EmptyDirectoriesAndTheSubFileFinalPath) {
  TempDir out;
  // The existing folder starts with 0700, so finding 0751 on it later proves that a directory
  // already there takes the object's mode as well.
  ASSERT_EQ(0, mkdir((out / "there").c_str(), 0700));
  ASSERT_TRUE(writeFile(out / "file", "x"));
  struct Row {
    const char* name;
    int32_t rpType;
    const char* rel;
    int rc;
  } rows[] = {
      {"a new directory", 0, "/new/dir", RC_CONTINUE},
      {"a directory already there", 0, "/there", RC_CONTINUE},
      {"a file in the way", 0, "/file", 126},
  };
  for (const Row& r : rows) {
    Harness h(r.rpType);
    RestoreData_t d;
    rcSetupRestData(h.obj, nullptr, &d);
    FSpec dest(out.path(), r.rel);
    d.destSpec = dest;
    d.attrib.type = ATTR_KIND_DIR | ATTR_TYPE_NORMAL;
    d.attrib.dep.mode = S_IFDIR | 0751;
    d.attrib.dep.mtime = 1111111111;
    EXPECT_EQ(r.rc, rcCreateZeroLengthFile(h.obj, nullptr, &d)) << r.name;
    if (r.rc == RC_CONTINUE) {
      struct stat st;
      ASSERT_EQ(0, stat((out.path() + r.rel).c_str(), &st)) << r.name;
      // The bits must match exactly, so the result may not depend on the umask in force when the
      // directory was made.
      EXPECT_EQ(0751u, st.st_mode & 07777) << r.name;
      EXPECT_EQ(1111111111, st.st_mtime) << r.name;
    }
  }
  // The final path of a sub-file: replace mode ALL, a missing file and a writable one
  // pass without a question; the pair record notes the check.
  for (uint8_t mode : {REPLACE_MODE_ALL, REPLACE_MODE_PROMPT}) {
    for (const char* rel : {"/file", "/missing"}) {
      Harness h;
      h.global.replaceMode = mode;
      RestoreData_t d;
      rcSetupRestData(h.obj, nullptr, &d);
      // The record starts zeroed, so existsChecked being 1 can come from the check alone, while
      // finalPathFailed has to stay 0 for the missing file too.
      dcListItem_t pair{};
      d.pair = &pair;
      FSpec fin(out.path(), rel);
      EXPECT_EQ(0, rcCheckSubFileFinalPath(h.obj, nullptr, &d, fin)) << rel;
      EXPECT_EQ(1, pair.existsChecked) << rel;
      EXPECT_EQ(0, pair.finalPathFailed) << rel;
      EXPECT_TRUE(h.sent.empty()) << rel;
    }
  }
}

TEST(RestWriteDirs, ARetrieveTakesALinkToADirectoryAtTheNameAsItAndChangesOnlyTheLink) {
  TempDir out, elsewhere;
  // The mode 0700 differs from the object's 0751, so a change that went through the link to this
  // directory would show.
  ASSERT_EQ(0, chmod(elsewhere.path().c_str(), 0700));
  ASSERT_EQ(0, symlink(elsewhere.path().c_str(), (out / "todir").c_str()));
  struct stat before;
  ASSERT_EQ(0, stat(elsewhere.path().c_str(), &before));
  struct Row {
    const char* name;
    int32_t rpType;
    int rc;
  } rows[] = {
      {"a retrieve", 1, RC_CONTINUE},
      {"a backup restore", 0, 126},
  };
  for (const Row& r : rows) {
    Harness h(r.rpType);
    RestoreData_t d;
    rcSetupRestData(h.obj, nullptr, &d);
    FSpec dest(out.path(), "/todir");
    d.destSpec = dest;
    d.attrib.type = ATTR_KIND_DIR | ATTR_TYPE_NORMAL;
    d.attrib.dep.mode = S_IFDIR | 0751;
    // The owner is the user who runs the test, so the outcome does not depend on a right to give
    // files away.
    d.attrib.dep.uid = geteuid();
    d.attrib.dep.gid = getegid();
    d.attrib.dep.mtime = 1111111111;
    EXPECT_EQ(r.rc, rcCreateZeroLengthFile(h.obj, nullptr, &d)) << r.name;
    struct stat st;
    ASSERT_EQ(0, lstat((out / "todir").c_str(), &st)) << r.name;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << r.name;
    ASSERT_EQ(0, stat(elsewhere.path().c_str(), &st)) << r.name;
    EXPECT_EQ(before.st_mode, st.st_mode) << r.name << ": the directory the link names keeps its mode";
    EXPECT_EQ(before.st_mtime, st.st_mtime) << r.name;
  }
  struct stat st;
  // lstat reads the link and not its target. The refused backup restore ran after the retrieve, so
  // this also shows that it left the link's time alone.
  ASSERT_EQ(0, lstat((out / "todir").c_str(), &st));
  EXPECT_EQ(1111111111, st.st_mtime) << "the retrieve set the link's own times";
}

}  // namespace

namespace {

// A folder of file-system type 4 or 7 takes its attributes as it is made; of another
// type, when its object is closed.
TEST(RestWriteDirs, FoldersOfSomeFileSystemTypesTakeTheirAttributesAsTheyAreMade) {
  for (const uint8_t fsType : {uint8_t{4}, uint8_t{7}, uint8_t{41}}) {
    SCOPED_TRACE(static_cast<int>(fsType));
    TempDir out;
    Harness h;
    FSpec folder(out.path(), "/made");
    RestoreData_t dirObj;
    rcSetupRestData(h.obj, nullptr, &dirObj);
    dirObj.destSpec = folder;
    dirObj.attrib.type = ATTR_KIND_DIR | ATTR_TYPE_NORMAL;
    dirObj.attrib.fsType = fsType;
    dirObj.attrib.dep.mode = S_IFDIR | 0705;
    dirObj.attrib.dep.mtime = 1300000000;
    dirObj.attrib.dep.atime = 1300000500;
    ASSERT_EQ(0, rcOpenForRestore(h.obj, nullptr, &dirObj, nullptr, 0));
    struct stat st;
    ASSERT_EQ(0, stat((out / "made").c_str(), &st));
    // The look at the disk falls between open and close. For types 4 and 7 the time is already
    // there; for 41 it must not be, since it comes with the close.
    EXPECT_EQ(fsType == 4 || fsType == 7, st.st_mtime == 1300000000);
    ASSERT_EQ(0, rcCloseFileHandle(h.obj, &dirObj));
  }
}

}  // namespace

namespace {

// With a UNC destination the object's volume is cleared and a doubled backslash of its
// file space collapsed before the open; otherwise the name stays as it is.
TEST(RestWriteOpen, AUncDestinationLosesItsVolumeAndADoubledBackslash) {
  for (const bool unc : {true, false}) {
    SCOPED_TRACE(unc);
    TempDir out;
    // On disk this name has one backslash. The object below names the folder with two, so the two
    // spellings are different directories here, and just the single one exists before the open.
    ASSERT_EQ(0, mkdir((out.path() + "/u\\v").c_str(), 0755));
    Harness h;
    // The owning pointer frees the request even when an ASSERT leaves the test early.
    std::unique_ptr<RestoreSpec_t, void (*)(RestoreSpec_t*)> req(new_RestoreSpec(-1), delete_RestoreSpec);
    req->destFileSpec = fmNewFileSpec(out.path().c_str(), "", "");
    req->destFileSpec->fsIsUncName = unc ? 1 : 0;
    FSpec file(out.path() + "/u\\\\v", "/f");
    fmSetVolume(file, "VOL1");
    RestoreData_t d;
    rcSetupRestData(h.obj, req.get(), &d);
    d.destSpec = file;
    d.attrib.type = ATTR_KIND_FILE | ATTR_TYPE_NORMAL;
    d.attrib.dep.mode = S_IFREG | 0644;
    ASSERT_EQ(0, rcOpenForRestore(h.obj, req.get(), &d, nullptr, 0));
    ASSERT_EQ(0, rcCloseFileHandle(h.obj, &d));
    struct stat st;
    EXPECT_EQ(unc, stat((out.path() + "/u\\v/f").c_str(), &st) == 0) << "the collapsed name";
    // Without a UNC destination the folder with the doubled backslash has to be created by the
    // open itself. With one, the doubled name must not exist.
    EXPECT_EQ(unc, stat((out.path() + "/u\\\\v/f").c_str(), &st) != 0) << "the name as given";
    // The volume is read through file although the open worked on d.destSpec: both stand for the
    // same file specification, so the clearing is visible here.
    EXPECT_EQ(std::string(file.s->volume ? file.s->volume : ""), unc ? "" : "VOL1");
    fmDeleteFileSpec(req->destFileSpec);
    // The destination was just freed, so the pointer is cleared before delete_RestoreSpec runs at
    // the end of the round and could come across it.
    req->destFileSpec = nullptr;
  }
}

}  // namespace
