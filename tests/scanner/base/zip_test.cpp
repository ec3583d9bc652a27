// Gzip compression of files, the gzip text stream and the ZIP archive reader, checked
// against Debian's gzip, zip and python3's zipfile.
#include <gtest/gtest.h>
#include <zlib.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scanner/base/ZipFile.h"
#include "scanner/scanner_testutil.h"

namespace {

using scannertest::ReadFile;
using scannertest::Shell;
using scannertest::TempDir;
using scannertest::WriteFile;

std::string Binary() {
  std::string s("text\0with\0nul bytes\n", 20);
  for (int i = 0; i < 5000; ++i) s.push_back((char)(i * 7));
  return s;
}

TEST(CompressFileTest, WholeFileWithNulBytes) {
  TempDir dir;
  std::string data = Binary();
  ASSERT_TRUE(WriteFile(dir / "in", data));
  ASSERT_TRUE(ZipFile::CompressFile((dir / "in").c_str(), (dir / "out.gz").c_str(), false));
  int status = -1;
  Shell("gzip -t '" + dir / "out.gz" + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Shell("zcat '" + dir / "out.gz" + "'"), data);
  EXPECT_EQ(ReadFile(dir / "in"), data);  // kept
  ASSERT_TRUE(ZipFile::CompressFile((dir / "in").c_str(), (dir / "again.gz").c_str(), true));
  EXPECT_NE(access((dir / "in").c_str(), F_OK), 0);
  EXPECT_EQ(Shell("zcat '" + dir / "again.gz" + "'"), data);
}

TEST(CompressFileTest, FirstByteZeroIsNotAnEmptyFile) {
  TempDir dir;
  std::string data("\0abc", 4);
  ASSERT_TRUE(WriteFile(dir / "z", data));
  ASSERT_TRUE(ZipFile::CompressFile((dir / "z").c_str(), (dir / "z.gz").c_str(), false));
  EXPECT_EQ(Shell("zcat '" + dir / "z.gz" + "'"), data);
}

TEST(CompressFileTest, IntoItself) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "f", "same name\n"));
  ASSERT_TRUE(ZipFile::CompressFile((dir / "f").c_str(), (dir / "f").c_str(), true));
  EXPECT_EQ(Shell("zcat '" + dir / "f" + "'"), "same name\n");
  EXPECT_NE(access((dir / "f_").c_str(), F_OK), 0);
  ASSERT_TRUE(WriteFile(dir / "g", "kept aside\n"));
  ASSERT_TRUE(WriteFile(dir / "g_", "old"));  // an old file of the aside name is replaced
  ASSERT_TRUE(ZipFile::CompressFile((dir / "g").c_str(), (dir / "./g").c_str(), false));
  EXPECT_EQ(ReadFile(dir / "g_"), "kept aside\n");
  EXPECT_EQ(Shell("zcat '" + dir / "g" + "'"), "kept aside\n");
}

TEST(CompressFileTest, Failures) {
  TempDir dir;
  EXPECT_FALSE(ZipFile::CompressFile((dir / "missing").c_str(), (dir / "x.gz").c_str(), true));
  ASSERT_TRUE(WriteFile(dir / "src", "data"));
  EXPECT_FALSE(ZipFile::CompressFile((dir / "src").c_str(), (dir / "no/such/dir.gz").c_str(), true));
  EXPECT_EQ(ReadFile(dir / "src"), "data");  // nothing deleted after a failure
  EXPECT_FALSE(ZipFile::CompressFile(nullptr, (dir / "x.gz").c_str(), false));
}

// The destination is a new file renamed into place: a link found under its name is
// replaced, never written through.
TEST(CompressFileTest, ALinkAtTheDestinationIsReplacedNotFollowed) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "target", "not to be touched"));
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "out.gz").c_str()), 0);
  ASSERT_TRUE(WriteFile(dir / "src", "data\n"));
  ASSERT_TRUE(ZipFile::CompressFile((dir / "src").c_str(), (dir / "out.gz").c_str(), false));
  EXPECT_EQ(ReadFile(dir / "target"), "not to be touched");
  struct stat st;
  ASSERT_EQ(lstat((dir / "out.gz").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Shell("zcat '" + dir / "out.gz" + "'"), "data\n");
  EXPECT_EQ(scannertest::FindPaths("'" + dir.path() + "'"),
            (std::set<std::string>{dir.path(), dir / "out.gz", dir / "src", dir / "target"}));
}

// Ends the process with 0 when the compression fails under a file size limit of 8 KiB.
[[noreturn]] void CompressUnderSizeLimit(const char* source, const char* destination, bool deleteSource) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = 8192;
  setrlimit(RLIMIT_FSIZE, &limit);
  _exit(ZipFile::CompressFile(source, destination, deleteSource) ? 1 : 0);
}

// A compression that fails part way (the file size limit stops the gzip file) leaves the
// document under its own name and nothing beside it, whether it was to be compressed
// into itself or elsewhere, deleted or not.
TEST(CompressFileDeathTest, AFailedCompressionLeavesTheDocumentWhereItWas) {
  TempDir dir;
  std::mt19937 rng(7);
  std::string data(200000, '\0');
  for (char& c : data) c = (char)rng();  // random bytes: the gzip file is as large
  const std::string doc = dir / "doc", other = dir / "doc.gz";
  ASSERT_TRUE(WriteFile(doc, data));
  for (const char* into : {doc.c_str(), other.c_str()}) {
    for (bool deleteSource : {false, true}) {
      EXPECT_EXIT(CompressUnderSizeLimit(doc.c_str(), into, deleteSource), ::testing::ExitedWithCode(0), "")
          << into << " " << deleteSource;
      EXPECT_EQ(ReadFile(doc), data) << into << " " << deleteSource;
      EXPECT_EQ(scannertest::FindPaths("'" + dir.path() + "'"), (std::set<std::string>{dir.path(), doc}))
          << into << " " << deleteSource;
    }
  }
}

TEST(ZipOfstreamTest, ThreeModes) {
  TempDir dir;
  {
    zipofstream z((dir / "x.gz").c_str(), true);
    ASSERT_TRUE(z.is_open());
    z << "ab";
    unsigned char c = 'c';
    z << c;
    z.flush();
    z.close();
    EXPECT_FALSE(z.is_open());
  }
  EXPECT_EQ(Shell("zcat '" + dir / "x.gz" + "'"), "abc");
  {
    zipofstream plain((dir / "x.txt").c_str(), false);
    ASSERT_TRUE(plain.is_open());
    plain << "plain";
  }
  EXPECT_EQ(ReadFile(dir / "x.txt"), "plain");
  std::ostringstream os;
  {
    zipofstream s(&os);
    EXPECT_TRUE(s.is_open());
    s << "to stream";
    unsigned char nl = '\n';
    s << nl;
  }
  EXPECT_EQ(os.str(), "to stream\n");
  zipofstream bad((dir / "no/dir/x.gz").c_str(), true);
  EXPECT_FALSE(bad.is_open());
  bad << "ignored";
}

struct Listed {
  std::string name;
  unsigned long size, csize, crc, method, offset;
  bool operator==(const Listed& o) const {
    return name == o.name && size == o.size && csize == o.csize && crc == o.crc && method == o.method &&
           offset == o.offset;
  }
};

std::ostream& operator<<(std::ostream& os, const Listed& l) {
  return os << l.name << " " << l.size << " " << l.csize << " " << l.crc << " " << l.method << " " << l.offset;
}

std::vector<Listed> Ours(const std::string& archive, long* rc) {
  PlainArray<ZipEntry*> entries;
  *rc = ZipFile::readArchive(String(archive.c_str()), entries);
  std::vector<Listed> out;
  for (int i = 0; i < entries.length(); ++i) {
    const ZipEntry* e = entries[i];
    out.push_back({std::string((const char*)e->name), e->size, e->compressedSize, e->crc,
                   (unsigned long)e->method, e->offset});
  }
  ZipFile::clearEntries(entries);
  return out;
}

// What python3's zipfile reports, with each entry's data offset from its local header.
std::vector<Listed> Python(const std::string& archive) {
  const char* script =
      "import sys, zipfile, struct\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "f = open(sys.argv[1], 'rb')\n"
      "for i in z.infolist():\n"
      "    f.seek(i.header_offset)\n"
      "    h = f.read(30)\n"
      "    n, x = struct.unpack('<HH', h[26:30])\n"
      "    print(i.filename, i.file_size, i.compress_size, i.CRC, i.compress_type, i.header_offset + 30 + n + x)\n";
  std::string out = Shell("python3 -c \"" + std::string(script) + "\" '" + archive + "'");
  std::vector<Listed> v;
  std::istringstream in(out);
  Listed l;
  while (in >> l.name >> l.size >> l.csize >> l.crc >> l.method >> l.offset) v.push_back(l);
  return v;
}

class ZipArchiveTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((dir / "src").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "src/sub").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(dir / "src/ten.txt", "0123456789"));
    std::string big;
    for (int i = 0; i < 3000; ++i) big += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(WriteFile(dir / "src/sub/big.txt", big));
    ASSERT_TRUE(WriteFile(dir / "src/empty", ""));
    int status = -1;
    Shell("cd '" + dir / "src" + "' && zip -q -0 ../stored.zip ten.txt empty && zip -q -r ../mixed.zip . && "
        "zip -q ../mixed.zip -0 ten.txt",
        &status);
    ASSERT_EQ(status, 0);
    this->big = big;
  }
  TempDir dir;
  std::string big;
};

TEST_F(ZipArchiveTest, ListsWhatPythonReports) {
  for (const char* name : {"stored.zip", "mixed.zip"}) {
    long rc = -1;
    std::vector<Listed> ours = Ours(dir / name, &rc);
    EXPECT_EQ(rc, 0) << name;
    std::vector<Listed> theirs = Python(dir / name);
    ASSERT_FALSE(theirs.empty()) << name;
    EXPECT_EQ(ours, theirs) << name;
  }
  ZipFile z(String((dir / "mixed.zip").c_str()));
  ASSERT_NE(z.getEntry(String(L"sub/")), nullptr);  // the directory entry
  EXPECT_EQ(z.getEntry(String(L"sub/"))->size, 0u);
  EXPECT_EQ(z.getEntry(String(L"SUB/")), nullptr);
  EXPECT_EQ(ZipFile::isValid(String((dir / "mixed.zip").c_str())), 0);
}

TEST_F(ZipArchiveTest, EntryStreams) {
  ZipFile z(String((dir / "mixed.zip").c_str()));
  const ZipEntry* ten = z.getEntry(String(L"ten.txt"));
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(ten->method, 0);
  InputStream* in = z.getEntryStream(ten);
  ASSERT_NE(in, nullptr);
  char buf[8];
  EXPECT_EQ(in->available(), 10);
  EXPECT_EQ(in->read(buf, 4), 4);
  EXPECT_EQ(in->read(buf, 4), 4);
  EXPECT_EQ(in->read(buf, 4), 2);
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(in->read(buf, 4), 0);
  EXPECT_EQ(in->read(), -1);
  delete in;

  const ZipEntry* bigEntry = z.getEntry(String(L"sub/big.txt"));
  ASSERT_NE(bigEntry, nullptr);
  EXPECT_EQ(bigEntry->method, 8);
  in = z.getEntryStream(bigEntry);
  ASSERT_NE(in, nullptr);
  std::string got;
  char chunk[1000];
  int n;
  while ((n = in->read(chunk, sizeof chunk)) > 0) got.append(chunk, n);
  EXPECT_EQ(got, big);
  EXPECT_EQ(in->available(), 0);
  EXPECT_EQ(in->read(), -1);
  delete in;
  in = z.getEntryStream(bigEntry);
  EXPECT_EQ(in->read(), 'l');
  delete in;

  EXPECT_EQ(z.getEntryStream(z.getEntry(String(L"empty"))), nullptr);
  EXPECT_EQ(z.getEntryStream(z.getEntry(String(L"sub/"))), nullptr);
  EXPECT_EQ(z.getEntryStream(nullptr), nullptr);
}

// The central directory's sizes are taken as it gives them, also when the data they
// describe runs past the end of the file: the entry is listed, its stream ends early.
TEST_F(ZipArchiveTest, CentralSizesPastTheEndAreListed) {
  std::string data = ReadFile(dir / "stored.zip");
  const size_t central = data.find(std::string("PK\1\2", 4));
  ASSERT_NE(central, std::string::npos);
  const unsigned char huge[4] = {0x00, 0x00, 0x01, 0x00};  // 65536 compressed bytes
  data.replace(central + 20, 4, reinterpret_cast<const char*>(huge), 4);
  ASSERT_TRUE(WriteFile(dir / "long.zip", data));
  long rc = -1;
  std::vector<Listed> listed = Ours(dir / "long.zip", &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed[0].name, "ten.txt");
  EXPECT_EQ(listed[0].csize, 65536u);
  ZipFile z(String((dir / "long.zip").c_str()));
  InputStream* in = z.getEntryStream(z.getEntry(String(L"ten.txt")));
  ASSERT_NE(in, nullptr);
  char buf[16];
  EXPECT_EQ(in->read(buf, 16), 10);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  delete in;
}

TEST_F(ZipArchiveTest, TheCentralDirectoryLeadsToTheLocalHeaderWhateverItsSignature) {
  std::string data = ReadFile(dir / "stored.zip");
  ASSERT_EQ(data.compare(0, 4, std::string("PK\3\4", 4)), 0);
  data[0] = 'X';
  data[1] = 'X';
  ASSERT_TRUE(WriteFile(dir / "marked.zip", data));
  EXPECT_EQ(ZipFile::isValid(String((dir / "marked.zip").c_str())), ZipFile::ZIP_OK);
  ZipFile z(String((dir / "marked.zip").c_str()));
  InputStream* in = z.getEntryStream(z.getEntry(String(L"ten.txt")));
  ASSERT_NE(in, nullptr);
  char buf[16];
  EXPECT_EQ(in->read(buf, 16), 10);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  delete in;
}

// Appends an archive comment, which moves the end record away from the last 22 bytes.
void AddComment(const std::string& path, const std::string& comment) {
  std::string data = ReadFile(path);
  ASSERT_GE(data.size(), 22u);
  size_t eocd = data.size() - 22;
  data[eocd + 20] = (char)(comment.size() & 0xff);
  data[eocd + 21] = (char)(comment.size() >> 8);
  ASSERT_TRUE(WriteFile(path, data + comment));
}

TEST_F(ZipArchiveTest, CommentFallsBackToTheLocalHeaders) {
  long rc = -1;
  std::vector<Listed> before = Ours(dir / "mixed.zip", &rc);
  AddComment(dir / "mixed.zip", "an archive comment");
  ASSERT_EQ(Python(dir / "mixed.zip"), before);  // still a valid archive
  std::vector<Listed> scanned = Ours(dir / "mixed.zip", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(scanned, before);
}

TEST_F(ZipArchiveTest, DataDescriptorInTheScanGives8) {
  int status = -1;
  Shell("cd '" + dir.path() + "' && printf 'streamed data' | zip -q -fz- - - | cat > streamed.zip", &status);
  ASSERT_EQ(status, 0);
  long rc = -1;
  EXPECT_EQ(Ours(dir / "streamed.zip", &rc).size(), 1u);  // the central directory has the sizes
  EXPECT_EQ(rc, 0);
  AddComment(dir / "streamed.zip", "c");
  EXPECT_TRUE(Ours(dir / "streamed.zip", &rc).empty());
  EXPECT_EQ(rc, ZipFile::ZIP_DATA_DESCRIPTOR);
  EXPECT_EQ(ZipFile::isValid(String((dir / "streamed.zip").c_str())), 8);
}

// A local file header with its name and extra field.
std::string Local(const std::string& name, uint32_t csize, uint32_t usize, uint16_t extra = 0,
                  uint16_t flags = 0, uint16_t nameLen = 0xffff, uint32_t crc = 1) {
  unsigned char h[30] = {'P', 'K', 3, 4};
  auto put16 = [&](int at, uint16_t v) {
    h[at] = v & 0xff;
    h[at + 1] = v >> 8;
  };
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = (v >> (8 * i)) & 0xff;
  };
  put16(6, flags);
  put32(14, crc);
  put32(18, csize);
  put32(22, usize);
  put16(26, nameLen == 0xffff ? (uint16_t)name.size() : nameLen);
  put16(28, extra);
  return std::string(reinterpret_cast<char*>(h), 30) + name;
}

TEST(ZipBadInputTest, ScanResults) {
  const std::string cd("PK\1\2", 4);
  struct Case {
    const char* name;
    std::string bytes;
    long want;
  } cases[] = {
      {"short file", "PK\3\4abc", ZipFile::ZIP_SHORT_HEADER},
      {"unknown signature", std::string(30, 'x'), ZipFile::ZIP_BAD_SIGNATURE},
      {"name too long", Local("", 0, 0, 0, 0, 3000) + std::string(3000, 'n'), ZipFile::ZIP_NAME_TOO_LONG},
      {"name past the end", Local("", 0, 0, 0, 0, 50) + "short", ZipFile::ZIP_SHORT_NAME},
      {"extra past the end", Local("a", 0, 0, 100) + "xx", ZipFile::ZIP_BAD_EXTRA},
      {"data past the end", Local("a", 1000, 1000) + "data" + cd + std::string(26, '\0'), ZipFile::ZIP_BAD_DATA},
      {"data descriptor", Local("a", 0, 0, 0, 8, 0xffff, 0) + cd, ZipFile::ZIP_DATA_DESCRIPTOR},
      {"no end after the entries", Local("a", 4, 4) + "data", ZipFile::ZIP_SHORT_HEADER},
      {"entries then a central header", Local("a", 4, 4) + "data" + cd + std::string(26, '\0'), ZipFile::ZIP_OK},
      {"empty file", "", ZipFile::ZIP_SHORT_HEADER},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(dir / "bad.zip", c.bytes));
    EXPECT_EQ(ZipFile::isValid(String((dir / "bad.zip").c_str())), c.want) << c.name;
  }
  EXPECT_EQ(ZipFile::isValid(String((dir / "none.zip").c_str())), ZipFile::ZIP_CANNOT_OPEN);
}

// An end record with the given counts and directory offset after the bytes.
std::string WithEnd(const std::string& body, uint16_t count, uint32_t cdOffset) {
  unsigned char e[22] = {'P', 'K', 5, 6};
  e[8] = e[10] = count & 0xff;
  e[9] = e[11] = count >> 8;
  for (int i = 0; i < 4; ++i) e[16 + i] = (cdOffset >> (8 * i)) & 0xff;
  return body + std::string(reinterpret_cast<char*>(e), 22);
}

TEST(ZipBadInputTest, CentralDirectoryIsCheckedAgainstTheFile) {
  TempDir dir;
  // Counts and offsets past the file: the scan of the local headers decides.
  struct Case {
    const char* name;
    std::string bytes;
    long want;
  } cases[] = {
      {"empty archive", WithEnd("", 0, 0), ZipFile::ZIP_OK},
      {"directory past the end", WithEnd(Local("a", 1, 1) + "x", 3, 1000000), ZipFile::ZIP_SHORT_HEADER},
      {"too many entries", WithEnd("", 60000, 0), ZipFile::ZIP_SHORT_HEADER},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(dir / "bad.zip", c.bytes));
    EXPECT_EQ(ZipFile::isValid(String((dir / "bad.zip").c_str())), c.want) << c.name;
  }
}

TEST(ZipBadInputTest, DeflatedDataIsBounded) {
  TempDir dir;
  // Deflate 1000 bytes but declare 10: the stream gives 10 at most.
  std::string plain(1000, 'q');
  unsigned char out[2000];
  z_stream s{};
  ASSERT_EQ(deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  s.next_in = reinterpret_cast<Bytef*>(plain.data());
  s.avail_in = (uInt)plain.size();
  s.next_out = out;
  s.avail_out = sizeof out;
  ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  std::string packed(reinterpret_cast<char*>(out), sizeof out - s.avail_out);
  deflateEnd(&s);
  std::string body = Local("d", (uint32_t)packed.size(), 10);
  body[8] = 8;  // method: deflated
  body += packed;
  body += std::string("PK\1\2", 4) + std::string(26, '\0');
  ASSERT_TRUE(WriteFile(dir / "d.zip", body));
  ZipFile z(String((dir / "d.zip").c_str()));
  const ZipEntry* e = z.getEntry(String(L"d"));
  ASSERT_NE(e, nullptr);
  InputStream* in = z.getEntryStream(e);
  ASSERT_NE(in, nullptr);
  char buf[2000];
  EXPECT_EQ(in->read(buf, sizeof buf), 10);
  EXPECT_EQ(in->read(buf, sizeof buf), 0);
  delete in;
  // Damaged data ends the stream with 0.
  body = Local("d", 8, 100);
  body[8] = 8;
  body += std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8) + std::string("PK\1\2", 4) + std::string(26, '\0');
  ASSERT_TRUE(WriteFile(dir / "e.zip", body));
  ZipFile broken(String((dir / "e.zip").c_str()));
  in = broken.getEntryStream(broken.getEntry(String(L"d")));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->read(buf, sizeof buf), 0);
  EXPECT_EQ(in->available(), 0);
  delete in;
}

}  // namespace
