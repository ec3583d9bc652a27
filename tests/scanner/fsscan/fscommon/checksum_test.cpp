// File checksums, MD5 texts and signatures, the hash black box, file masks, file-system
// names and string lists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "scanner/fsscan/fscommon/Digests.h"
#include "scanner/fsscan/fscommon/FileChecksum.h"
#include "scanner/fsscan/fscommon/FileMask.h"
#include "scanner/fsscan/fscommon/FileSystemInfo.h"
#include "scanner/scanner_testutil.h"

namespace {

using scannertest::TempDir;

// Runs the same init, update and final steps over a string in memory, so the tests below compare
// what was read from a file with what was written to it. It does not prove the CRC itself right.
uint32_t crcOf(const std::string& s) {
  uint32_t st, v;
  crc32_init(&st);
  crc32_update(&st, s.data(), static_cast<unsigned>(s.size()));
  crc32_final(&st, &v);
  return v;
}

// Takes the length from the string, so NUL bytes inside the data are hashed too; the signature
// tests rely on that. The text needs 33 characters: 32 hex digits and the terminator.
std::string md5Text(const std::string& s) {
  md5_context c;
  md5_init(&c);
  md5_update(&c, s.data(), static_cast<unsigned>(s.size()));
  unsigned char d[16];
  md5_final(&c, d);
  char t[33];
  md5_tostr(t, d);
  return t;
}

TEST(FileChecksum, ComputesWhatWasAsked) {
  TempDir dir("fssum");
  std::string data;
  // 5000 bytes reach well past the first 1024, so the whole-file CRC and the first-kilobyte one
  // cover different data. The cast wraps, so the file holds all byte values, NUL included.
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 13);
  ASSERT_TRUE(scannertest::WriteFile(dir / "f", data));
  ASSERT_TRUE(scannertest::WriteFile(dir / "empty", ""));
  FileChecksumInfo all;
  all.flags = FS_CHECKSUM_CRC32 | FS_CHECKSUM_Q32 | FS_CHECKSUM_MD5;
  ASSERT_EQ(computeFileChecksumInfo(all, (dir / "f").c_str()), 0);
  EXPECT_TRUE(all.valid);
  EXPECT_EQ(all.crc32, crcOf(data));
  EXPECT_EQ(all.q32, crcOf(data.substr(0, 1024)));
  char hex[33];
  md52char(all.md5, hex);
  EXPECT_EQ(std::string(hex), md5Text(data));

  FileChecksumInfo q;
  q.flags = FS_CHECKSUM_Q32;
  ASSERT_EQ(computeFileChecksumInfo(q, (dir / "f").c_str()), 0);
  EXPECT_EQ(q.q32, crcOf(data.substr(0, 1024)));
  EXPECT_EQ(q.crc32, 0u);  // not asked: the CRC of no data
  // An MD5 nobody asked for is not left as zeros: the field holds the digest of zero bytes of
  // input.
  md52char(q.md5, hex);
  EXPECT_STREQ(hex, "d41d8cd98f00b204e9800998ecf8427e");

  FileChecksumInfo e;
  e.flags = FS_CHECKSUM_CRC32 | FS_CHECKSUM_Q32;
  // An empty file is a success, not an error, and both CRCs of no data are 0.
  ASSERT_EQ(computeFileChecksumInfo(e, (dir / "empty").c_str()), 0);
  EXPECT_EQ(e.crc32, 0u);
  EXPECT_EQ(e.q32, 0u);

  FileChecksumInfo none;
  EXPECT_EQ(computeFileChecksumInfo(none, "/does/not/exist"), 0);  // nothing asked: not opened
  EXPECT_TRUE(none.valid);
}

TEST(FileChecksum, RefusesFifosLinksAndMissingFiles) {
  TempDir dir("fssum");
  // Nobody writes to this fifo, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(scannertest::WriteFile(dir / "f", "x"));
  // The target is a readable regular file, so the refusal can only come from the name being a
  // link.
  ASSERT_EQ(symlink((dir / "f").c_str(), (dir / "link").c_str()), 0);
  for (const char* name : {"fifo", "link", "missing"}) {
    FileChecksumInfo r;
    r.flags = FS_CHECKSUM_CRC32;
    // A marker value: a failed call that cleared or recomputed the field would lose it.
    r.crc32 = 77;
    EXPECT_EQ(computeFileChecksumInfo(r, (dir / name).c_str()), -1) << name;
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.crc32, 77u);  // kept
  }
  FileChecksumInfo r;
  r.flags = FS_CHECKSUM_MD5;
  EXPECT_EQ(computeFileChecksumInfo(r, "/dev/zero"), -1);  // never read without end
}

TEST(Md5Text, HexForms) {
  // Parsing accepts both cases of hex digit, while the text written back is in lower case.
  u_int128 v = char2md5("D41D8cd98f00b204e9800998ecf8427e");
  char t[33];
  md52char(v, t);
  EXPECT_STREQ(t, "d41d8cd98f00b204e9800998ecf8427e");
  wchar_t w[33];
  md52wchar_t(v, w);
  EXPECT_STREQ(w, L"d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_TRUE(wchar_t2md5(L"d41d8CD98f00b204e9800998ecf8427e") == v);
  // Text that ends early fills the leading bytes, here 0xab, and the byte after them reads 0.
  u_int128 shortText = char2md5("ab");
  EXPECT_EQ(shortText.b[0], 0xab);
  EXPECT_EQ(shortText.b[1], 0);
  // A pair that is not hex counts as a zero byte and parsing goes on, so "12" still lands in the
  // second byte.
  u_int128 bad = char2md5("zz12");
  EXPECT_EQ(bad.b[0], 0);
  EXPECT_EQ(bad.b[1], 0x12);
}

TEST(Signatures, ByteLayouts) {
  char out[33];
  getStringSignature_MD5(out, "abc");
  EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");
  getFileSignature_MD5(out, "pre", "name", -5, 2);
  // Prefix, name and decimal size are each followed by the padding: 3+2, 4+2 and 2+2 make 15
  // bytes. The explicit length is needed because the string would otherwise end at the first NUL.
  EXPECT_EQ(std::string(out), md5Text(std::string("pre\0\0name\0\0-5\0\0", 15)));
  // A null prefix adds nothing, and the next case shows that its padding goes with it: the hashed
  // bytes start with the name.
  getFileSignature_MD5(out, nullptr, "name", 12, 0);
  EXPECT_EQ(std::string(out), md5Text("name12"));
  getFileSignature_MD5(out, nullptr, "n", 1, 5000);  // padding at most 1024
  EXPECT_EQ(std::string(out), md5Text("n" + std::string(1024, '\0') + "1" + std::string(1024, '\0')));
  getHeaderSignature_MD5(out, "a", "b", "c");
  // The three parts are hashed back to back without a separator, which gives the digest of "abc".
  EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");
  getHeaderSignature_MD5(out, L"a", L"\u00e9", L"c");
  // Wide text is hashed as UTF-8, so U+00E9 becomes c3 a9. The literal is split because a
  // following "c" would be read as another digit of the hex escape.
  EXPECT_EQ(std::string(out), md5Text("a\xc3\xa9" "c"));
  getStringSignature_MD5(out, L"abc");
  EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");
  getFileSignature_MD5(out, L"p", L"n", 3, 1);
  // Split for the same kind of reason: "\0" directly followed by 3 would be one octal escape.
  EXPECT_EQ(std::string(out), md5Text(std::string("p\0n\0" "3\0", 6)));
}

TEST(HashBlackBox, AnyRequestedHit) {
  FileHashBlackBox box;
  EXPECT_TRUE(box.empty());
  box.insert_crc32(11);
  box.insert_q32(22);
  u_int128 m = char2md5("00112233445566778899aabbccddeeff");
  box.insert_md5(m);
  // The size is the sum over the three kinds of hash.
  EXPECT_EQ(box.size(), 3);
  FileChecksumInfo r;
  r.crc32 = 11;
  r.q32 = 22;
  r.md5 = m;
  EXPECT_FALSE(box.find(r));  // nothing requested
  r.flags = FS_CHECKSUM_CRC32;
  EXPECT_TRUE(box.find(r));
  r.crc32 = 12;
  EXPECT_FALSE(box.find(r));
  r.flags = FS_CHECKSUM_CRC32 | FS_CHECKSUM_MD5;
  // The CRC 12 is unknown, but the MD5 matches, and one hit among the requested kinds is enough.
  EXPECT_TRUE(box.find(r));
  r.flags = FS_CHECKSUM_Q32;
  r.q32 = 11;  // a whole-file value is not a first-kilobyte one
  EXPECT_FALSE(box.find(r));
}

TEST(FileMaskLookup, KindsAndLookups) {
  FileMaskLookup m;
  EXPECT_EQ(m.insert(L"*.txt"), FileMaskLookup::KIND_SUFFIX);
  EXPECT_EQ(m.insert(L"lib*"), FileMaskLookup::KIND_PREFIX);
  EXPECT_EQ(m.insert(L"a?c"), FileMaskLookup::KIND_OTHER);
  EXPECT_EQ(m.insert(L"README"), FileMaskLookup::KIND_PLAIN);
  // The empty mask has no kind, yet it counts: with the four above the size is 5. It does not make
  // an empty name match.
  EXPECT_EQ(m.insert(L""), 0);
  EXPECT_EQ(m.size(), 5);
  EXPECT_FALSE(m.find(L"notes.txt"));  // not committed
  m.commit_transaction(true);
  // A star may stand for nothing, which is why ".txt" and "lib" match.
  for (const wchar_t* yes : {L"notes.txt", L"library", L"abc", L"README", L".txt", L"lib"})
    EXPECT_TRUE(m.find(yes)) << testing::PrintToString(std::wstring(yes));
  // The question mark takes exactly one character and the mask must cover the whole name, so
  // "abcd" fails. Committing with true makes case count.
  for (const wchar_t* no : {L"txt", L"readme", L"NOTES.TXT", L"xlib", L"abcd", L""})
    EXPECT_FALSE(m.find(no)) << testing::PrintToString(std::wstring(no));

  FileMaskLookup folded;
  // Only text between a pair of quotes becomes a mask. The bare word and the last entry, whose
  // quote is never closed, are dropped, leaving 2.
  folded.insert_stringlist(L"\"*.TXT\" ignored \"Lib*\" \"unterminated");
  EXPECT_EQ(folded.size(), 2);
  // Committing with false folds case on both sides: an upper-case mask finds a lower-case name and
  // the other way round.
  folded.commit_transaction(false);
  EXPECT_TRUE(folded.find(L"notes.txt"));
  EXPECT_TRUE(folded.find(L"LIBRARY"));
  EXPECT_FALSE(folded.find(L"unterminated"));
}

TEST(FileMaskLookup, MatchAllIgnoresTheRest) {
  FileMaskLookup m;
  EXPECT_EQ(m.insert(L"*"), 0);
  // Once "*" is in, further masks are not stored, so the size stays 1.
  EXPECT_EQ(m.insert(L"x"), 0);
  EXPECT_EQ(m.size(), 1);
  m.commit_transaction(true);
  EXPECT_TRUE(m.find(L"anything"));
  EXPECT_TRUE(m.find(L""));
}

TEST(FileSystems, NamesListsAndHooks) {
  std::vector<FileSystemInfo> list = {FileSystemInfo(L"ext4"), FileSystemInfo(L"TMPFS")};
  // The last argument says whether case counts: "tmpfs" finds the listed "TMPFS" only when it is
  // false.
  EXPECT_TRUE(checkFileSystems(L"ext4", list, true));
  EXPECT_FALSE(checkFileSystems(L"tmpfs", list, true));
  EXPECT_TRUE(checkFileSystems(L"tmpfs", list, false));
  FileSystemInfo a(L"nfs"), b(a), n;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == n);
  // Assigning from an object without a name drops the old name instead of keeping it.
  b = n;
  EXPECT_EQ(b.getFileSystemName(), nullptr);

  StringList s;
  EXPECT_TRUE(s.insert(L"one"));
  EXPECT_TRUE(s.insert(L"two"));
  EXPECT_FALSE(s.insert(nullptr));
  EXPECT_EQ(s.size(), 2);
  // find gives a zero-based index or -1, and at gives null past the end.
  EXPECT_EQ(s.find(L"two"), 1);
  EXPECT_EQ(s.find(L"TWO"), -1);
  EXPECT_EQ(s.at(2), nullptr);
  s.clear();
  EXPECT_EQ(s.size(), 0);
  StringListA local;
  EXPECT_EQ(FileSystemHelper::dfs_mount("/"), nullptr);
  EXPECT_EQ(FileSystemHelper::dfs_hname(), nullptr);
  EXPECT_EQ(FileSystemHelper::load_dfs_local("host", local), 0);
  EXPECT_EQ(FileSystemHelper::dfs_local("set", "host"), 0);
  EXPECT_EQ(local.size(), 0);
}

}  // namespace
