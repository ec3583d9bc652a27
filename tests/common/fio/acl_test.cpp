/*
 * Checks how ACLs are read, packed into buffers and restored, using hand-built bytes and real
 * files prepared with setfacl. entryBytes packs entries into 12-byte records and structured wraps
 * them in headers, which gives byte-exact expectations. Tests on real files typically set an ACL,
 * read the attributes into an Attrib, read the ACL into a buffer, write that onto a second file
 * and compare the getfacl listings. The AclFs tests are skipped where ACLs are not available. The
 * attribute options outlast a single call, so SetUp resets them and a test that changes them puts
 * the defaults back.
 */
#include "common/fio/acl.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "attr_fixture.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fs/corrctable.h"
#include "common/mem/zormem.h"
#include "common/unx/psacl.h"
#include "common/unx/psproc.h"
#include "common/ut/llist.h"
#include "common/ut/svc/misc.h"
#include "common/ut/base/rc.h"
#include "platform/libsec/secacl.h"

using attrtest::run;
using attrtest::TempDir;
using attrtest::writeFile;

namespace {

typedef std::vector<unsigned char> Bytes;

// Appends the n lowest bytes of v, least significant first, whatever the byte order of the host:
// putLE(b, 0x0102, 2) appends 02 then 01. n must not exceed 8, since a shift by 64 or more is
// undefined.
void putLE(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

struct Ent {
  int type;
  uint32_t id;
  unsigned perm;
};

// Writes each entry as 4 bytes of type, 4 of id, 2 of permission and 2 zero bytes, 12 in all, so
// five entries give 60 bytes. The trailing zeros matter because the results are compared with
// memcmp against whole entries.
Bytes entryBytes(const std::vector<Ent>& ents) {
  Bytes b;
  for (const Ent& e : ents) {
    putLE(b, static_cast<uint32_t>(e.type), 4);
    putLE(b, e.id, 4);
    putLE(b, e.perm, 2);
    putLE(b, 0, 2);
  }
  return b;
}

// The level is taken from the running system, so expected buffers match what the library writes on
// the same host. Going through uint32_t keeps a negative number from spreading its sign into the
// upper half of the 64-bit word.
uint64_t osVersion() {
  osSystemInfo_t* si = dsGetSystemInfo();
  return si ? static_cast<uint32_t>(si->osLevelNum) : 0;
}

// Hand-built structured buffer with one sub-block per data vector.
Bytes structured(const std::vector<Bytes>& datas, uint64_t osId = 2, uint64_t aclType = 0, uint64_t fsType = 0) {
  // The body is built first because the leading header holds the total length. Each sub-block has
  // nine 8-byte words, 72 bytes, followed by its data padded to a multiple of 8. For 36 data bytes
  // the padding gives 40, the sub-block 112 and the buffer 24 + 112 = 136.
  Bytes body;
  for (const Bytes& d : datas) {
    uint64_t padded = (d.size() + 7) / 8 * 8;
    putLE(body, 72 + padded, 8);
    putLE(body, osId, 8);
    putLE(body, osVersion(), 8);
    putLE(body, fsType, 8);
    putLE(body, 0, 8);
    putLE(body, aclType, 8);
    putLE(body, 0, 8);
    putLE(body, 0, 8);
    // The unpadded size is stored, so a reader can tell entries from padding: 36 here, while the
    // sub-block length counts 40.
    putLE(body, d.size(), 8);
    body.insert(body.end(), d.begin(), d.end());
    body.insert(body.end(), padded - d.size(), 0);
  }
  Bytes b;
  putLE(b, 1, 8);
  putLE(b, 24 + body.size(), 8);
  putLE(b, datas.size(), 8);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// getfacl's numeric listing without the header lines.
std::string getfacl(const std::string& path) {
  return run("getfacl -c -n -p '" + path + "' 2>/dev/null");
}

// ---- Buffer functions ----------------------------------------------------------

TEST(AclBuffer, LittleEndianWords) {
  unsigned char b[8];
  uint64ToBuffer(0x0102030405060708ull, b);
  const unsigned char want[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(0, memcmp(b, want, 8));
  EXPECT_EQ(0x0102030405060708ull, bufferToUint64(b));
  EXPECT_EQ(0u, AlignTo8Bytes(0));
  EXPECT_EQ(8u, AlignTo8Bytes(1));
  // 60 is not a multiple of 8 and rises to 64; 0 stays 0, so empty data gets no padding.
  EXPECT_EQ(64u, AlignTo8Bytes(60));
}

TEST(AclBuffer, Lengths) {
  // 24 bytes of buffer header, 72 of sub-block header and the padded data: 60 becomes 64, giving
  // 160, and 36 becomes 40, giving 136.
  EXPECT_EQ(160u, psStructAcl_SimpleLenght(60));
  EXPECT_EQ(136u, psStructAcl_SimpleLenght(36));
  const uint64_t lens[] = {0, 36, 60};
  // The empty block is left out entirely, header included. The others take 72 + 40 = 112 and 72 +
  // 64 = 136 bytes after the 24-byte buffer header.
  EXPECT_EQ(24u + 112 + 136, psStructAcl_MultipleLenght(lens, 3));
  const uint64_t zeros[] = {0, 0};
  // With nothing but empty blocks the length is 0, not the 24 bytes of a bare header, so no buffer
  // is needed at all.
  EXPECT_EQ(0u, psStructAcl_MultipleLenght(zeros, 2));
  EXPECT_EQ(12u, psGetACLStructSize());
  uint32_t type, size;
  psGetACLTypeAndSize(59, &type, &size);
  EXPECT_EQ(1u, type);
  EXPECT_EQ(12u, size);
  psGetACLTypeAndSize(31, &type, &size);
  EXPECT_EQ(0u, type);
}

// Three POSIX entries: 96 + 40 = 136 bytes.
TEST(AclBuffer, SingleSubblockByteExact) {
  Bytes data = entryBytes({{USER_OBJ, 0, 6}, {GROUP_OBJ, 0, 4}, {OTHER_OBJ, 0, 0}});
  structuredAclSubblock_t sb;
  makeAclStruct(&sb, 0, 0, data.data(), data.size());
  unsigned char* out = nullptr;
  uint64_t len = 0;
  ASSERT_EQ(0, psStructAcl_SingleSubblockToBuffer(&sb, &out, &len));
  Bytes want = structured({data});
  ASSERT_EQ(136u, len);
  ASSERT_EQ(want.size(), len);
  EXPECT_EQ(0, memcmp(want.data(), out, len));
  // Offset 24 is the first word after the buffer header, the length of the sub-block: 72 + 40 =
  // 112.
  EXPECT_EQ(112u, bufferToUint64(out + 24));
  // The data starts at 96 and its 36 bytes end at 132. The word at 128 thus holds the end of the
  // last entry in its low half and the padding in its high half.
  EXPECT_EQ(0u, bufferToUint64(out + 128) >> 32);  // four zero padding bytes
  // The function allocates the buffer and the caller owns it, to be released with ZORFREE.
  ZORFREE(out);
}

TEST(AclBuffer, ListRoundTrip) {
  Bytes d1 = entryBytes({{USER_OBJ, 0, 7}, {USER, 42, 5}, {GROUP_OBJ, 0, 5}, {CLASS_OBJ, 0, 5},
                         {OTHER_OBJ, 0, 1}});
  Bytes d2 = entryBytes({{DEF_USER_OBJ, 0, 7}, {DEF_GROUP_OBJ, 0, 5}, {DEF_OTHER_OBJ, 0, 0}});
  Bytes buf = structured({d1, d2});
  LinkedList_t* list = nullptr;
  // The buffer holds sub-blocks of 60 and 36 data bytes. Parsing and writing it again must keep
  // their order, their unpadded sizes and their padding, or the comparison of the whole buffer
  // fails.
  ASSERT_EQ(0, psStructAcl_BufferToSubblockList(buf.data(), buf.size(), &list));
  ASSERT_EQ(2u, list->llGetNumItems(list));
  auto* sb = static_cast<structuredAclSubblock_t*>(list->llGetData(list, list->llGetItemAt(list, 1)));
  EXPECT_EQ(36u, sb->aclSize);
  EXPECT_EQ(0, memcmp(sb->data, d2.data(), d2.size()));
  unsigned char* out = nullptr;
  uint64_t len = 0;
  ASSERT_EQ(0, psStructAcl_SubblockListToBuffer(list, &out, &len));
  ASSERT_EQ(buf.size(), len);
  EXPECT_EQ(0, memcmp(buf.data(), out, len));
  ZORFREE(out);
  delete_LinkedList(list);
}

TEST(AclBuffer, MalformedBuffersAreRefused) {
  // The valid starting point is 24 + 72 + 64 = 160 bytes. Each case below shortens it or changes
  // one field in a fresh copy, so a refusal can be traced to a single defect.
  Bytes good = structured({entryBytes({{USER_OBJ, 0, 7}, {USER, 1, 4}, {GROUP_OBJ, 0, 4},
                                       {CLASS_OBJ, 0, 4}, {OTHER_OBJ, 0, 0}})});
  struct Case {
    const char* name;
    Bytes buf;
  };
  std::vector<Case> cases;
  cases.push_back({"shorter than the header", Bytes(good.begin(), good.begin() + 20)});
  // The header still announces 160 bytes while 152 are passed, so lengths inside the buffer have
  // to be checked against the size given by the caller.
  cases.push_back({"sub-block cut short", Bytes(good.begin(), good.end() - 8)});
  cases.push_back({"only the sub-block header", Bytes(good.begin(), good.begin() + 24 + 72)});
  Bytes b = good;
  b[16] = 200;  // count far beyond the bytes there
  cases.push_back({"count larger than the buffer can hold", b});
  b = good;
  b[16] = 2;  // second sub-block missing
  cases.push_back({"second sub-block missing", b});
  b = good;
  memset(&b[24], 0, 8);  // sub-block length 0 would never advance
  cases.push_back({"sub-block length 0", b});
  b = good;
  // One less than the 72 bytes that a sub-block header takes, the nearest value below the limit.
  b[24] = 71;
  cases.push_back({"sub-block length below its header", b});
  b = good;
  // AclSize is the ninth word of the sub-block header, at offset 64 within it. The sub-block has
  // room for 64 data bytes.
  b[24 + 64] = 200;  // AclSize larger than the sub-block
  cases.push_back({"AclSize beyond the sub-block", b});
  b = good;
  b[24 + 7] = 0x80;  // length 2^63
  cases.push_back({"huge sub-block length", b});
  for (const Case& c : cases) {
    // Starts as a junk pointer that must never be followed, so the null check below proves that a
    // refusal clears the result and does not just leave it alone.
    LinkedList_t* list = reinterpret_cast<LinkedList_t*>(1);
    EXPECT_EQ(RC_INVALID_PARM, psStructAcl_BufferToSubblockList(c.buf.data(), c.buf.size(), &list))
        << c.name;
    EXPECT_EQ(nullptr, list) << c.name;
  }
  LinkedList_t* list = nullptr;
  ASSERT_EQ(0, psStructAcl_BufferToSubblockList(good.data(), good.size(), &list));
  delete_LinkedList(list);
  // A header with a count of 0 is valid: it gives a list without items, which the caller still has
  // to delete.
  Bytes empty = structured({});
  ASSERT_EQ(0, psStructAcl_BufferToSubblockList(empty.data(), empty.size(), &list));
  EXPECT_EQ(0u, list->llGetNumItems(list));
  delete_LinkedList(list);
}

TEST(AclBuffer, CheckAclStruct) {
  structuredAclSubblock_t sb{};
  sb.osId = 2;
  EXPECT_EQ(0, checkAclStruct(&sb));
  sb.osId = 3;
  EXPECT_EQ(-1, checkAclStruct(&sb));
}

// ---- Real ACLs ------------------------------------------------------------------

class AclFs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    // Returns the options to their defaults before each test, so a setting left by an earlier one
    // cannot hide the ACLs.
    fioSetAttribOptions(nullptr);
    // A skip in SetUp keeps the test body from running, so the tests may rely on setfacl working
    // in dir.
    if (!attrtest::aclsSupported(dir))
      GTEST_SKIP() << "the file system of " << dir.path()
                    << " refuses POSIX ACLs (ENOTSUP), or setfacl is not installed";
  }
  std::string file(const std::string& name, mode_t mode = 0640) {
    std::string p = dir / name;
    EXPECT_TRUE(writeFile(p, "data", mode));
    // The mode given at creation is reduced by the umask; chmod sets it exactly, and the expected
    // permission entries depend on it.
    EXPECT_EQ(0, chmod(p.c_str(), mode));
    return p;
  }
  void setfacl(const std::string& args, const std::string& path) {
    int st = 0;
    run("setfacl " + args + " '" + path + "'", &st);
    // A fatal assertion leaves this helper but not the calling test, which goes on with the
    // failure already recorded.
    ASSERT_EQ(0, st) << args;
  }
  // Reads by full path without following a final link, and passes 0xFFFF as the file system type.
  // A failed read is recorded, and the Attrib is returned all the same.
  Attrib attrOf(const std::string& path) {
    fioAttribReq req{};
    req.fullName = path.c_str();
    req.fsType = 0xFFFF;
    Attrib a;
    EXPECT_EQ(0, fioGetAttribReq(&req, &a, 0));
    return a;
  }
  TempDir dir;
};

TEST_F(AclFs, LibraryCallsOnBaseAndNamedEntries) {
  std::string f = file("f");
  // A file with plain mode bits counts 4 entries and is trivial. One named user raises the count
  // to 5 and ends that, so the mere presence of entries does not signal an ACL.
  EXPECT_EQ(4, acl(f.c_str(), GETACLCNT, 0, nullptr));
  EXPECT_EQ(1, acl_trivial(f.c_str()));
  setfacl("-m u:1234:r", f);
  ASSERT_EQ(5, acl(f.c_str(), GETACLCNT, 0, nullptr));
  EXPECT_EQ(0, acl_trivial(f.c_str()));
  aclent_t ents[8];
  // Filling the array with 0xee shows whether every byte of an entry is written. Padding left
  // untouched would differ from the zeros in the expected bytes.
  memset(ents, 0xee, sizeof ents);
  ASSERT_EQ(5, acl(f.c_str(), GETACL, 8, ents));
  Bytes want = entryBytes({{USER_OBJ, 0, 6}, {USER, 1234, 4}, {GROUP_OBJ, 0, 4}, {CLASS_OBJ, 0, 4},
                           {OTHER_OBJ, 0, 0}});
  EXPECT_EQ(0, memcmp(want.data(), ents, want.size()));
  // Cleared so that a value left by an earlier call cannot pass for the ENOSPC expected when five
  // entries meet room for four.
  errno = 0;
  EXPECT_EQ(-1, acl(f.c_str(), GETACL, 4, ents));
  EXPECT_EQ(ENOSPC, errno);
  // A request for the other entry format is recognised but refused with ENOTSUP, whereas an
  // unknown command number gives EINVAL.
  EXPECT_EQ(-1, acl(f.c_str(), ACE_GETACLCNT, 0, nullptr));
  EXPECT_EQ(ENOTSUP, errno);
  EXPECT_EQ(-1, acl(f.c_str(), 99, 0, nullptr));
  EXPECT_EQ(EINVAL, errno);
  int fd = open(f.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(5, facl(fd, GETACLCNT, 0, nullptr));
  close(fd);
}

TEST_F(AclFs, RuntimeResolvedFunctions) {
  std::string f = file("f");
  psAclFn_t fn = nullptr;
  // The functions are fetched at run time as pointers and then called. They must answer like the
  // directly linked ones, with 4 entries for a plain file.
  ASSERT_EQ(0, psGetACLFunctionPointer(&fn));
  EXPECT_EQ(4, fn(f.c_str(), GETACLCNT, 0, nullptr));
  psAclTrivialFn_t triv = nullptr;
  ASSERT_EQ(0, psGetACLTrivialFctPointer(&triv));
  EXPECT_EQ(1, triv(f.c_str()));
  psAclSetFn_t setFn = nullptr;
  psFaclSetFn_t fsetFn = nullptr;
  ASSERT_EQ(0, psGetACLSETFctPointers(&setFn, &fsetFn));
  acl_info_t info{ACE_T, 0, 12, 0, nullptr};
  EXPECT_EQ(-1, setFn(f.c_str(), &info));
  EXPECT_EQ(ENOTSUP, errno);
  EXPECT_EQ(nullptr, psGetFunctionPointer("no_such_entry"));
}

TEST_F(AclFs, AttributeSizeAndChecksum) {
  std::string f = file("f");
  Attrib a = attrOf(f);
  EXPECT_EQ(0u, a.dep.aclSize);
  EXPECT_EQ(0u, a.dep.aclCheckSum);
  setfacl("-m u:1234:r", f);
  a = attrOf(f);
  EXPECT_EQ(160u, a.dep.aclSize);
  Bytes ents = entryBytes({{USER_OBJ, 0, 6}, {USER, 1234, 4}, {GROUP_OBJ, 0, 4}, {CLASS_OBJ, 0, 4},
                           {OTHER_OBJ, 0, 0}});
  uint32_t crc = 0;
  // The checksum covers the bare 60 bytes of entries, without headers or padding, while aclSize is
  // the 160 bytes of the full structured form.
  CheckSumBuff(ents.data(), static_cast<uint32_t>(ents.size()), &crc, 0);
  EXPECT_EQ(crc, a.dep.aclCheckSum);
  EXPECT_EQ(0x249, a.type);
  // A changed permission changes the checksum, not the size.
  setfacl("-m u:1234:rw", f);
  Attrib b = attrOf(f);
  EXPECT_EQ(160u, b.dep.aclSize);
  EXPECT_NE(a.dep.aclCheckSum, b.dep.aclCheckSum);
  // Plain reader: bare length.
  Attrib p{};
  ASSERT_EQ(0, psGetACLAttrib(f.c_str(), &p));
  EXPECT_EQ(60u, p.dep.aclSize);
  // The plain reader reports 60 bytes where the structured one reports 160, but the checksum is
  // the same because it is taken over the same entries.
  EXPECT_EQ(b.dep.aclCheckSum, p.dep.aclCheckSum);
}

// Read relative to the open directory, every object gets the attributes of the read by
// its full path: with and without an ACL, with only another extended attribute, a
// directory with default entries, and a link.
TEST_F(AclFs, RelativeReadsMatchTheFullPath) {
  std::string named = file("named"), plain = file("plain"), other = file("other");
  setfacl("-m u:1234:r", named);
  ASSERT_EQ(0, setxattr(other.c_str(), "user.note", "1", 1, 0));
  std::string d = dir / "sub";
  ASSERT_EQ(0, mkdir(d.c_str(), 0750));
  // The -d applies to what follows it: the directory first gets an access entry, then a default
  // entry that new objects inside inherit.
  setfacl("-m u:1234:rx -d -m u:1234:rwx", d);
  ASSERT_EQ(0, symlink("named", (dir / "ln").c_str()));
  int dfd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dfd, 0);
  for (const char* name : {"named", "plain", "other", "sub", "ln"}) {
    // Both settings run for every name. For the link, 0 reads the link itself and 1 the file it
    // points to; for the other names they should not matter to the agreement checked here.
    for (int follow : {0, 1}) {
      std::string full = dir / name;
      fioAttribReq req{};
      req.fullName = full.c_str();
      req.fsType = 0xFFFF;
      Attrib byPath, at;
      ASSERT_EQ(0, fioGetAttribReq(&req, &byPath, follow)) << name;
      // The full path stays in the request and the directory descriptor with the bare name is
      // added to it, so the same request is answered both ways.
      req.atDirFd = dfd;
      req.atName = name;
      ASSERT_EQ(0, fioGetAttribReq(&req, &at, follow)) << name;
      EXPECT_EQ(at.type, byPath.type) << name << " follow " << follow;
      EXPECT_EQ(at.size, byPath.size) << name;
      EXPECT_EQ(at.dep.aclSize, byPath.dep.aclSize) << name << " follow " << follow;
      EXPECT_EQ(at.dep.aclCheckSum, byPath.dep.aclCheckSum) << name;
      EXPECT_EQ(0, memcmp(&at.dep, &byPath.dep, sizeof at.dep)) << name;
    }
  }
  EXPECT_NE(0u, attrOf(named).dep.aclSize);
  EXPECT_EQ(0u, attrOf(plain).dep.aclSize);
  // Counts relative to the directory, and what is refused.
  EXPECT_EQ(acl(named.c_str(), GETACLCNT, 0, nullptr), aclat(dfd, "named", GETACLCNT, 0, nullptr));
  EXPECT_EQ(4, aclat(dfd, "plain", GETACLCNT, 0, nullptr));
  EXPECT_EQ(acl(other.c_str(), GETACLCNT, 0, nullptr), aclat(dfd, "other", GETACLCNT, 0, nullptr));
  errno = 0;
  EXPECT_EQ(-1, aclat(dfd, "missing", GETACLCNT, 0, nullptr));
  EXPECT_EQ(ENOENT, errno);
  // An absolute path would make a relative lookup ignore the directory descriptor, so aclat
  // refuses it with EINVAL. Setting entries this way is refused as well.
  EXPECT_EQ(-1, aclat(dfd, named.c_str(), GETACLCNT, 0, nullptr));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, aclat(dfd, "named", SETACL, 0, nullptr));
  // A missing object read relative: the same code as by path.
  fioAttribReq req{};
  std::string gone = dir / "gone";
  req.fullName = gone.c_str();
  req.fsType = 0xFFFF;
  Attrib a1, a2;
  int byPath = fioGetAttribReq(&req, &a1, 0);
  req.atDirFd = dfd;
  req.atName = "gone";
  // Compared with the code from the read by path and not with a fixed number, so the two ways of
  // reading have to fail alike.
  EXPECT_EQ(byPath, fioGetAttribReq(&req, &a2, 0));
  close(dfd);
}

TEST_F(AclFs, SkipAclAndDirsOnlyLeaveNoAcl) {
  std::string f = file("f");
  setfacl("-m u:1234:r", f);
  fioAttribOptions o{};
  o.skipAcl = 1;
  fioSetAttribOptions(&o);
  EXPECT_EQ(0u, attrOf(f).dep.aclSize);
  // Clears skipAcl before dirsOnly is set, so each option is shown to suppress the ACL on its own.
  o = {};
  o.dirsOnly = 1;
  fioSetAttribOptions(&o);
  EXPECT_EQ(0u, attrOf(f).dep.aclSize);
  // Puts the defaults back. The 160 bytes that reappear prove that the file had its ACL all along
  // and that the zeros came from the options.
  fioSetAttribOptions(nullptr);
  EXPECT_EQ(160u, attrOf(f).dep.aclSize);
}

TEST_F(AclFs, ReadBufferByteExactAndRestoreOntoAnotherFile) {
  std::string f = file("src");
  // The mask becomes the union of the group-class permissions: r for the user, r for the owning
  // group and rw for group 2345 give 6, the CLASS_OBJ value expected below.
  setfacl("-m u:1234:r,g:2345:rw", f);
  unsigned char buf[4096];
  uint32_t len = 0;
  int fd = open(f.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, psStructACLReadBuffer(f.c_str(), fd, 0xFFFF, 0, buf, sizeof buf, &len));
  close(fd);
  Bytes want = structured({entryBytes({{USER_OBJ, 0, 6}, {USER, 1234, 4}, {GROUP_OBJ, 0, 4},
                                       {GROUP, 2345, 6}, {CLASS_OBJ, 0, 6}, {OTHER_OBJ, 0, 0}})});
  // Six entries take 72 bytes, already a multiple of 8, so there is no padding and the length is
  // 24 + 72 + 72 = 168.
  ASSERT_EQ(want.size(), len);
  EXPECT_EQ(0, memcmp(want.data(), buf, len));
  EXPECT_EQ(attrOf(f).dep.aclSize, len);

  // The target starts with another mode and no ACL, so equal listings afterwards can only come
  // from the restore.
  std::string g = file("dst", 0600);
  Attrib a = attrOf(f);
  int gfd = open(g.c_str(), O_WRONLY);
  ASSERT_GE(gfd, 0);
  uint32_t written = 0;
  int restored = 0;
  ASSERT_EQ(0, psStructACLWrite(g.c_str(), gfd, &a, 2, 0xFFFF, buf, len, &written, &restored));
  close(gfd);
  EXPECT_EQ(len, written);
  EXPECT_EQ(1, restored);
  EXPECT_EQ(getfacl(f), getfacl(g));
  // Two failed listings would both be empty and compare equal; this check rules that out.
  EXPECT_NE("", getfacl(g));
  struct stat st;
  ASSERT_EQ(0, stat(g.c_str(), &st));
  // The write puts back more than the ACL: the modification time from the attributes is on the
  // target as well.
  EXPECT_EQ(a.dep.mtime, st.st_mtim.tv_sec);
}

// The sub-block names the file system's type as the file's table entry has it.
TEST_F(AclFs, MechanismReadCarriesTheTypeOfTheTableEntry) {
  std::string f = file("typed");
  setfacl("-m u:1234:r", f);
  Attrib a = attrOf(f);
  const size_t slash = f.rfind('/');
  // The path is cut at its last slash: the directory becomes fs, hl stays empty, and the file name
  // with its slash becomes ll.
  fileSpec_t* fspec = fmNewFileSpec(f.substr(0, slash).c_str(), "", f.substr(slash).c_str());
  ASSERT_NE(nullptr, fspec);
  const Bytes entries = entryBytes({{USER_OBJ, 0, 6}, {USER, 1234, 4}, {GROUP_OBJ, 0, 4}, {CLASS_OBJ, 0, 4},
                                    {OTHER_OBJ, 0, 0}});
  _CorrCInfo entry{};
  struct Row {
    bool withEntry;
    uint32_t entryType;
    uint64_t want;
  };
  // With a table entry its type is written into the sub-block, 31 or 33; without one the word is
  // 0. The expected buffers differ in nothing else.
  for (const Row& r : {Row{true, 31, 31}, Row{true, 33, 33}, Row{false, 0, 0}}) {
    entry.basicType = r.entryType;
    fmSetCorrEntry(fspec, r.withEntry ? &entry : nullptr);
    int fd = open(f.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint32_t objFlags = 0;
    fioAclObject src{1, f.c_str(), fd, &a, &objFlags};
    uint64_t size = 0;
    aclHandle_t* h = nullptr;
    ASSERT_EQ(0, StructACLOpen(fspec, &a, 1, &size, &h, &src));
    unsigned char buf[4096];
    uint32_t n = 0;
    ASSERT_EQ(0, StructACLRead(h, buf, sizeof buf, &n));
    ASSERT_EQ(0, StructACLClose(h));
    close(fd);
    const Bytes want = structured({entries}, 2, 0, r.want);
    ASSERT_EQ(want.size(), n) << r.entryType;
    EXPECT_EQ(0, memcmp(want.data(), buf, n)) << r.entryType;
  }
  fmDeleteFileSpec(fspec);
}

TEST(AclType, TableEntryBeforeTheObjectsOwnType) {
  fileSpec_t* fspec = fmNewFileSpec("/", "/etc", "/passwd");
  ASSERT_NE(nullptr, fspec);
  _CorrCInfo entry{};
  uint32_t t = 0;
  // The object's own type serves while no table entry is set. Once there is an entry with 59, that
  // one wins over the 31 stored here.
  fmSetFsBasicType(fspec, 31);
  EXPECT_EQ(0, psDetermineFsBasicType(fspec, &t));
  EXPECT_EQ(31u, t);
  entry.basicType = 59;
  fmSetCorrEntry(fspec, &entry);
  EXPECT_EQ(0, psDetermineFsBasicType(fspec, &t));
  EXPECT_EQ(59u, t);
  // The entry is changed after it was set and the change takes effect, so the object refers to it
  // and the entry must outlive that use. With 0xFFFF in the entry, the object's own 31 is used
  // again.
  entry.basicType = 0xFFFF;
  EXPECT_EQ(0, psDetermineFsBasicType(fspec, &t));
  EXPECT_EQ(31u, t);
  fmDeleteFileSpec(fspec);
}

// More entries than the buffer takes: the read fails with the translated errno.
TEST_F(AclFs, TooManyEntriesForTheBuffer) {
  std::string f = file("f");
  setfacl("-m u:1234:r", f);
  unsigned char buf[96 + 5 * 12];  // five entries, but not their padding
  // A value other than 0, so the check below shows that a failed read resets the length.
  uint32_t len = 7;
  // The descriptor is -1, so the file is reached by its path. The buffer has 156 bytes, and the
  // padded result needs 160.
  EXPECT_NE(0, psStructACLReadBuffer(f.c_str(), -1, 0xFFFF, 0, buf, sizeof buf, &len));
  EXPECT_EQ(0u, len);
  unsigned char big[160];
  ASSERT_EQ(0, psStructACLReadBuffer(f.c_str(), -1, 0xFFFF, 0, big, sizeof big, &len));
  EXPECT_EQ(160u, len);
  // After 96 bytes of headers 4 remain, too few for a single 12-byte entry, and the size is
  // refused as an invalid parameter.
  EXPECT_EQ(RC_INVALID_PARM, psStructACLReadBuffer(f.c_str(), -1, 0xFFFF, 0, big, 100, &len));
}

TEST_F(AclFs, PlainFileWithoutAclHasNoSubstream) {
  std::string f = file("f");
  unsigned char buf[1024];
  uint32_t len = 99;
  // Having no ACL is not an error: the call returns 0 and resets the length from 99 to 0. A caller
  // must look at the length and not just at the return code.
  ASSERT_EQ(0, psStructACLReadBuffer(f.c_str(), -1, 0xFFFF, 0, buf, sizeof buf, &len));
  EXPECT_EQ(0u, len);
  ASSERT_EQ(0, psACLReadEntries(f.c_str(), -1, buf, sizeof buf, &len));
  EXPECT_EQ(0u, len);
}

TEST_F(AclFs, DefaultAclOnDirectoryRoundTrip) {
  std::string d = dir / "d";
  ASSERT_EQ(0, mkdir(d.c_str(), 0750));
  setfacl("-m u:1234:rx -d -m u:1234:rwx,g:2345:r", d);
  int n = acl(d.c_str(), GETACLCNT, 0, nullptr);
  // More than the five entries of the access ACL, so the default entries of the directory are part
  // of the count.
  EXPECT_GT(n, 5);
  Attrib a = attrOf(d);
  EXPECT_EQ(psStructAcl_SimpleLenght(static_cast<uint64_t>(n) * 12), a.dep.aclSize);
  unsigned char buf[4096];
  uint32_t len = 0;
  ASSERT_EQ(0, psStructACLReadBuffer(d.c_str(), -1, 0xFFFF, 0, buf, sizeof buf, &len));
  ASSERT_EQ(a.dep.aclSize, len);

  std::string e = dir / "e";
  ASSERT_EQ(0, mkdir(e.c_str(), 0700));
  uint32_t written = 0;
  int restored = 0;
  ASSERT_EQ(0, psStructACLWrite(e.c_str(), -1, &a, 4, 0xFFFF, buf, len, &written, &restored));
  EXPECT_EQ(1, restored);
  EXPECT_EQ(getfacl(d), getfacl(e));
  // Equal listings alone would not show that default entries took part, so one of them is looked
  // up by name.
  EXPECT_NE(std::string::npos, getfacl(e).find("default:user:1234:rwx"));
}

TEST_F(AclFs, PlainAclRoundTrip) {
  std::string f = file("src");
  setfacl("-m u:1234:rwx", f);
  unsigned char buf[1024];
  uint32_t len = 0;
  ASSERT_EQ(0, psACLReadEntries(f.c_str(), -1, buf, sizeof buf, &len));
  // Five entries of 12 bytes without any header; the structured form of the same ACL takes 160.
  EXPECT_EQ(60u, len);
  std::string g = file("dst");
  Attrib a = attrOf(f);
  uint32_t written = 0;
  int restored = 0;
  ASSERT_EQ(0, psACLWrite(g.c_str(), -1, &a, 4, buf, len, &written, &restored));
  EXPECT_EQ(60u, written);
  EXPECT_EQ(1, restored);
  EXPECT_EQ(getfacl(f), getfacl(g));
  // A remainder is no entry: the four whole entries (no "other" entry) are offered and
  // the file system's EINVAL leaves the ACL as it was.
  const std::string before = getfacl(g);
  ASSERT_EQ(0, psACLWrite(g.c_str(), -1, &a, 4, buf, 59, &written, &restored));
  EXPECT_EQ(59u, written);
  EXPECT_EQ(0, restored);
  EXPECT_EQ(before, getfacl(g));
  // Any other failure is the write's.
  const std::string gone = dir / "gone";
  // A missing file, unlike an ACL refused with EINVAL, is returned to the caller as an error, with
  // nothing reported as written.
  EXPECT_EQ(RC_NOT_FOUND, psACLWrite(gone.c_str(), -1, &a, 4, buf, len, &written, &restored));
  EXPECT_EQ(0u, written);
}

TEST_F(AclFs, ForeignSubblocksAreNotRestored) {
  std::string g = file("dst");
  std::string before = getfacl(g);
  Attrib a = attrOf(g);
  // These entries grant 7 to everyone, unlike the 0640 of the target, so applying them by mistake
  // would show in the listing.
  Bytes ents = entryBytes({{USER_OBJ, 0, 7}, {USER, 77, 7}, {GROUP_OBJ, 0, 7}, {CLASS_OBJ, 0, 7},
                           {OTHER_OBJ, 0, 7}});
  struct Case {
    const char* name;
    Bytes buf;
    int restored;
  } cases[] = {
      {"other operating system", structured({ents}, 3, 0), 1},
      {"NFSv4 entries onto a POSIX file system", structured({ents}, 2, 1), 0},
  };
  for (const Case& c : cases) {
    uint32_t written = 0;
    // Starts at -1 so that both outcomes, 0 and 1, must have been set by the call.
    int restored = -1;
    EXPECT_EQ(0, psStructACLWrite(g.c_str(), -1, &a, 2, 0xFFFF, c.buf.data(),
                                  static_cast<uint32_t>(c.buf.size()), &written, &restored))
        << c.name;
    // The whole buffer counts as taken even though nothing is applied. The restored flag alone
    // does not tell whether the ACL changed, 1 in the first case and 0 in the second, so the
    // listing is compared too.
    EXPECT_EQ(c.buf.size(), written) << c.name;
    EXPECT_EQ(c.restored, restored) << c.name;
    EXPECT_EQ(before, getfacl(g)) << c.name;
  }
}

TEST_F(AclFs, WriteRefusals) {
  std::string g = file("dst");
  Attrib a = attrOf(g);
  Bytes buf = structured({entryBytes({{USER_OBJ, 0, 7}, {USER, 77, 7}, {GROUP_OBJ, 0, 7},
                                      {CLASS_OBJ, 0, 7}, {OTHER_OBJ, 0, 7}})});
  uint32_t written = 0;
  int restored = 0;
  // Read types may not write.
  EXPECT_EQ(106, psStructACLWrite(g.c_str(), -1, &a, 1, 0xFFFF, buf.data(),
                                  static_cast<uint32_t>(buf.size()), &written, &restored));
  // Recall writes take the buffer without restoring it.
  EXPECT_EQ(0, psStructACLWrite(g.c_str(), -1, &a, 32, 0xFFFF, buf.data(),
                                static_cast<uint32_t>(buf.size()), &written, &restored));
  EXPECT_EQ(buf.size(), written);
  EXPECT_EQ(0, restored);
  // A truncated buffer is refused and nothing is reported written.
  EXPECT_EQ(RC_INVALID_PARM, psStructACLWrite(g.c_str(), -1, &a, 2, 0xFFFF, buf.data(),
                                                static_cast<uint32_t>(buf.size() - 4), &written,
                                                &restored));
  EXPECT_EQ(0u, written);
  // Entries that are no valid ACL: the file system's refusal after the retry.
  Bytes bad = structured({entryBytes({{USER_OBJ, 0, 7}, {USER_OBJ, 0, 7}, {OTHER_OBJ, 0, 7}})});
  // The entries name the owner twice and have no owning group. The refusal does not become an
  // error: the call returns 0, counts the buffer as taken and leaves the restored flag at 0.
  EXPECT_EQ(0, psStructACLWrite(g.c_str(), -1, &a, 2, 0xFFFF, bad.data(),
                                static_cast<uint32_t>(bad.size()), &written, &restored));
  EXPECT_EQ(bad.size(), written);
  EXPECT_EQ(0, restored);
  // More entries than the file system takes: its refusal, not a limit of the restore.
  std::vector<Ent> many = {{USER_OBJ, 0, 7}, {GROUP_OBJ, 0, 7}, {CLASS_OBJ, 0, 7}, {OTHER_OBJ, 0, 7}};
  // Four fixed entries and 1021 named users with ids from 1000 make 1025, or 12300 bytes of
  // entries. Distinct ids keep duplicates from being the reason for the refusal.
  for (uint32_t id = 1000; many.size() < 1025; ++id) many.push_back({USER, id, 7});
  Bytes big = structured({entryBytes(many)});
  EXPECT_EQ(0, psStructACLWrite(g.c_str(), -1, &a, 2, 0xFFFF, big.data(), static_cast<uint32_t>(big.size()),
                                &written, &restored));
  EXPECT_EQ(big.size(), written);
  EXPECT_EQ(0, restored);
}

TEST_F(AclFs, MechanismsBackupAndRestore) {
  std::string f = file("src");
  setfacl("-m u:1234:r", f);
  Attrib a = attrOf(f);
  ASSERT_EQ(160u, a.dep.aclSize);
  int fd = open(f.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uint32_t objFlags = 0;
  fioAclObject src{1, f.c_str(), fd, &a, &objFlags};
  uint64_t size = 0;
  aclHandle_t* h = nullptr;
  // The file-name object may be null. On success the handle comes with the full size of the data,
  // 160, before anything has been read.
  ASSERT_EQ(0, StructACLOpen(nullptr, &a, 1, &size, &h, &src));
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(160u, size);
  unsigned char buf[65536];
  uint32_t n = 0;
  ASSERT_EQ(0, StructACLRead(h, buf, sizeof buf, &n));
  EXPECT_EQ(160u, n);
  uint32_t again = 7;
  // A second read returns 0 bytes, which marks the end of the data. It is aimed past the first 160
  // bytes because those are needed for the restore below.
  ASSERT_EQ(0, StructACLRead(h, buf + 200, sizeof buf - 200, &again));
  EXPECT_EQ(0u, again);
  // The type given at opening fixes the direction: a handle opened with 1 refuses writes and one
  // opened with 2 refuses reads, both with 106.
  EXPECT_EQ(106, StructACLWrite(h, buf, n, &again));
  ASSERT_EQ(0, StructACLClose(h));
  close(fd);

  std::string g = file("dst", 0600);
  int gfd = open(g.c_str(), O_WRONLY);
  ASSERT_GE(gfd, 0);
  fioAclObject dst{2, g.c_str(), gfd, &a, &objFlags};
  ASSERT_EQ(0, StructACLOpen(nullptr, &a, 2, &size, &h, &dst));
  uint32_t w = 0;
  EXPECT_EQ(106, StructACLRead(h, buf + 200, 1000, &w));
  ASSERT_EQ(0, StructACLWrite(h, buf, n, &w));
  EXPECT_EQ(n, w);
  // A successful restore is reported through the flag word that the object description points to,
  // so that variable must live as long as the handle.
  EXPECT_EQ(FIO_OBJ_FLAG_ACL_RESTORED, objFlags);
  ASSERT_EQ(0, StructACLClose(h));
  close(gfd);
  EXPECT_EQ(getfacl(f), getfacl(g));

  // The plain mechanism never reads for backup but restores bare entries.
  fioAclObject plain{1, f.c_str(), -1, &a, &objFlags};
  ASSERT_EQ(0, ACLOpen(nullptr, &a, 1, &size, &h, &plain));
  ASSERT_EQ(0, ACLRead(h, buf, sizeof buf, &n));
  // This mechanism delivers the bare entries, 5 * 12 bytes, with no headers around them.
  EXPECT_EQ(60u, n);
  ASSERT_EQ(0, ACLClose(h));
}

// A ZFS basic type takes the NFSv4 road, which this host does not serve.
TEST_F(AclFs, NfsV4RoadIsNotSupportedButPosixEntriesGoThroughTheLibrary) {
  std::string f = file("f");
  setfacl("-m u:1234:r", f);
  Attrib a = attrOf(f);
  ASSERT_EQ(160u, a.dep.aclSize);
  // The copy still carries the size 160 and its checksum, so the zeros below show that the call
  // clears both and does not merely leave them unset.
  Attrib z = a;
  ASSERT_EQ(0, psStructACLGetAttribPath(f.c_str(), 59, &z));
  EXPECT_EQ(0u, z.dep.aclSize);
  EXPECT_EQ(0u, z.dep.aclCheckSum);

  unsigned char buf[1024];
  uint32_t len = 0;
  ASSERT_EQ(0, psStructACLReadBuffer(f.c_str(), -1, 0xFFFF, 0, buf, sizeof buf, &len));
  std::string g = file("g");
  uint32_t written = 0;
  int restored = 0;
  // The target's type is 59, but the sub-block itself is marked as holding POSIX entries. That
  // mark decides, and the entries are restored.
  ASSERT_EQ(0, psStructACLWrite(g.c_str(), -1, &a, 4, 59, buf, len, &written, &restored));
  EXPECT_EQ(1, restored);
  EXPECT_EQ(getfacl(f), getfacl(g));
}

TEST(AclMechanism, NoSubstreamAndBadHandles) {
  Attrib a{};
  uint32_t flags = 0;
  fioAclObject obj{1, "/nonexistent", -1, &a, &flags};
  uint64_t size = 9;
  // Size and handle start with junk. A read open on attributes without an ACL succeeds and must
  // set them to 0 and null, which tells the caller there is nothing to read or close.
  aclHandle_t* h = reinterpret_cast<aclHandle_t*>(1);
  ASSERT_EQ(0, StructACLOpen(nullptr, &a, 1, &size, &h, &obj));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(nullptr, h);
  aclHandle_t fake{};
  // A handle is recognised by its magic value. One that no open call made is refused with 110 by
  // read, write and close, and a null handle gets the same code.
  fake.magic = 0x12345678;
  fake.obj = &obj;
  uint32_t n = 0;
  unsigned char buf[16];
  EXPECT_EQ(110, StructACLRead(&fake, buf, sizeof buf, &n));
  EXPECT_EQ(110, StructACLWrite(&fake, buf, sizeof buf, &n));
  EXPECT_EQ(110, StructACLClose(&fake));
  EXPECT_EQ(110, ACLRead(nullptr, buf, sizeof buf, &n));
  EXPECT_EQ(110, ACLClose(nullptr));
  // Handles are numbered from one counter.
  obj.type = 2;
  aclHandle_t *h1 = nullptr, *h2 = nullptr;
  // Opening for writing gives a handle even though the ACL size is 0 and the path does not exist;
  // with type 1 the same attributes gave none.
  ASSERT_EQ(0, StructACLOpen(nullptr, &a, 2, &size, &h1, &obj));
  ASSERT_EQ(0, ACLOpen(nullptr, &a, 2, &size, &h2, &obj));
  // Both mechanisms draw from the same counter, so the second handle follows the first directly as
  // long as no other open comes between them.
  EXPECT_EQ(h1->seq + 1, h2->seq);
  EXPECT_EQ(0, StructACLClose(h1));
  EXPECT_EQ(0, ACLClose(h2));
}

// Concurrent first uses end with one resolution that every caller sees.
TEST(AclLibrary, ConcurrentResolution) {
  std::vector<std::thread> threads;
  // The vectors have their full size before the threads start and each thread writes to its own
  // index, so no lock is needed and no element moves.
  std::vector<void*> seen(8, nullptr);
  std::vector<psAclSetFn_t> sets(8, nullptr);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([i, &seen, &sets] {
      psAclFn_t fn = nullptr;
      if (psGetACLFunctionPointer(&fn) == 0) seen[static_cast<size_t>(i)] = reinterpret_cast<void*>(fn);
      psFaclSetFn_t f2 = nullptr;
      psGetACLSETFctPointers(&sets[static_cast<size_t>(i)], &f2);
    });
  for (auto& t : threads) t.join();
  ASSERT_NE(nullptr, seen[0]);
  for (int i = 1; i < 8; ++i) {
    EXPECT_EQ(seen[0], seen[static_cast<size_t>(i)]);
    EXPECT_EQ(sets[0], sets[static_cast<size_t>(i)]);
  }
  // The resolved address is that of the acl function linked into this program, not of a second
  // implementation.
  EXPECT_EQ(reinterpret_cast<void*>(&acl), seen[0]);
}

// The identity switch of the retry affects only the calling thread.
TEST(AclIdentity, FsUidSwitchIsPerThread) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch the file-system uid";
  TempDir dir;
  // The directory must be writable for others, or the switched user 4321 could not create a file
  // in it.
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
  // Fixes the order of the two threads: 1 means this thread has switched its identity, 2 means the
  // other one has written its file. Both files are therefore created while the switch is in force.
  std::atomic<int> phase{0};
  struct Arg {
    std::string path;
    std::atomic<int>* phase;
  } arg{dir / "as_owner", &phase};
  std::thread other([&] {
    while (phase.load() != 1) std::this_thread::yield();
    EXPECT_TRUE(writeFile(dir / "as_root", "r"));
    phase.store(2);
  });
  // The callback is a plain function pointer, so the lambda cannot capture anything; the path and
  // the phase reach it through the pointer to arg.
  int rc = psRunAsFsUid(4321, [](void* p) -> int {
    auto* a = static_cast<Arg*>(p);
    a->phase->store(1);
    while (a->phase->load() != 2) std::this_thread::yield();
    return writeFile(a->path, "o") ? 0 : -1;
  }, &arg);
  // Joined before the results are checked, because a fatal assertion that returned with the thread
  // still joinable would end the program.
  other.join();
  EXPECT_EQ(0, rc);
  struct stat st;
  ASSERT_EQ(0, stat((dir / "as_owner").c_str(), &st));
  // The owner of each file is the evidence: a new file belongs to the file-system uid of the
  // thread that made it, 4321 for the switched one and 0 for the other.
  EXPECT_EQ(4321u, st.st_uid);
  ASSERT_EQ(0, stat((dir / "as_root").c_str(), &st));
  EXPECT_EQ(0u, st.st_uid);
  // setfsuid with -1 changes nothing and returns the current value, so this reads back that the
  // calling thread has its uid 0 again.
  EXPECT_EQ(0, setfsuid(static_cast<uid_t>(-1)));
}

}  // namespace

// Owner, mode and times put back by name on a symbolic link change the link itself:
// the file it points to keeps its own mode and times.
TEST(AclWriteByName, ASymbolicLinkIsChangedAsItself) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string target = dir / "target", link = dir / "link";
  ASSERT_TRUE(writeFile(target, "data", 0640));
  ASSERT_EQ(0, chmod(target.c_str(), 0640));
  // Both times are set to a fixed old value that differs from the 900000000 restored below, so a
  // change that reached the target would be seen.
  const struct timespec old[2] = {{200000000, 0}, {200000000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, target.c_str(), old, 0));
  ASSERT_EQ(0, symlink("target", link.c_str()));
  Attrib a;
  memset(&a, 0, sizeof a);
  // The caller's own ids are used, so setting the owner needs no special rights. The mode 0604
  // differs from the target's 0640, to make a mistaken change visible.
  a.dep.uid = geteuid();
  a.dep.gid = getegid();
  a.dep.mode = 0604;
  a.dep.atime = 900000000;
  a.dep.mtime = 900000000;
  // With an empty buffer and length 0 there are no entries to restore, which leaves the owner,
  // mode and times as the work of the call.
  Bytes none;
  for (const char* call : {"psACLWrite", "psStructACLWrite"}) {
    uint32_t written = 0;
    int restored = 0;
    if (strcmp(call, "psACLWrite") == 0)
      (void)psACLWrite(link.c_str(), -1, &a, 4, none.data(), 0, &written, &restored);
    else
      (void)psStructACLWrite(link.c_str(), -1, &a, 4, 0xFFFF, none.data(), 0, &written, &restored);
    struct stat t, l;
    ASSERT_EQ(0, stat(target.c_str(), &t)) << call;
    // lstat describes the link itself, while stat on the target path describes the file behind it,
    // so the two results show which of them was changed.
    ASSERT_EQ(0, lstat(link.c_str(), &l)) << call;
    EXPECT_EQ(0640u, t.st_mode & 07777) << call << ": the target's mode";
    EXPECT_EQ(200000000, t.st_mtime) << call << ": the target's modification time";
    EXPECT_EQ(200000000, t.st_atime) << call << ": the target's access time";
    EXPECT_TRUE(S_ISLNK(l.st_mode)) << call;
    EXPECT_EQ(900000000, l.st_mtime) << call << ": the link's own time";
  }
}
