// The tape emulator: reads, tape operations and status over hand-built images, the options,
// the image format byte for byte, EBCDIC labels against iconv, the lister and the shim.
#include <fcntl.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peers/ztape/zteimage.h"
#include "peers/ztape/ztapeemu.h"
#include "tests/common/test_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Le(uint32_t v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                               static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)}; }
Bytes Rec(size_t n, unsigned char fill) {
  Bytes b = Le(static_cast<uint32_t>(n));
  b.insert(b.end(), n, fill);
  Bytes t = Le(static_cast<uint32_t>(n));
  b.insert(b.end(), t.begin(), t.end());
  return b;
}
const Bytes kMark = {0, 0, 0, 0}, kEod = {0xFF, 0xFF, 0xFF, 0xFF};
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

class Tape : public ::testing::Test {
 protected:
  void SetUp() override { zte_set_options(""); }
  void TearDown() override {
    if (fd_ >= 0) zte_close(fd_);
    zte_set_options(nullptr);
  }
  // Writes the image and opens it.
  void Load(const Bytes& img, int flags = O_RDONLY) {
    path_ = dir_.path() + "/t.tap";
    std::ofstream(path_, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(img.data()),
                                                                    static_cast<long>(img.size()));
    fd_ = zte_open(path_.c_str(), flags);
    ASSERT_GE(fd_, 0) << strerror(errno);
  }
  // The result of one read of n bytes: "n", "0" or the errno name.
  std::string Read(size_t n, Bytes* data = nullptr) {
    Bytes b(n + 16, 0xCC);
    errno = 0;
    ssize_t r = zte_read(fd_, b.data(), n);
    if (r < 0) return errno == EIO ? "EIO" : errno == ENOMEM ? "ENOMEM" : errno == EINVAL ? "EINVAL" : "errno";
    for (size_t i = static_cast<size_t>(r); i < b.size(); i++)
      if (b[i] != 0xCC) return "wrote past its result";
    if (data) data->assign(b.begin(), b.begin() + r);
    return std::to_string(r);
  }
  int Op(short op, int count) {
    mtop m{op, count};
    return zte_ioctl(fd_, MTIOCTOP, &m);
  }
  mtget Status() {
    mtget g{};
    EXPECT_EQ(zte_ioctl(fd_, MTIOCGET, &g), 0);
    return g;
  }
  Bytes File() {
    std::ifstream in(path_, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  TestTempDir dir_{"ztape-test"};
  std::string path_;
  int fd_ = -1;
};

// Reads of a tape with records of 10, 300 and 5 bytes around marks, one row per step.
TEST_F(Tape, ReadsRecordsMarksAndTheEndOfData) {
  Load(Cat({Rec(10, 'a'), kMark, Rec(300, 'b'), Rec(5, 'c'), kMark, kMark, kEod}));
  const struct {
    size_t n;
    const char* want;
  } steps[] = {{64, "10"}, {64, "0"}, {300, "300"}, {5, "5"}, {64, "0"}, {64, "0"}, {64, "EIO"}, {64, "EIO"}};
  for (size_t i = 0; i < std::size(steps); i++) EXPECT_EQ(Read(steps[i].n), steps[i].want) << "step " << i;
}

// A record longer than the request, in each short= mode: what the read gives and what the
// next read finds.
TEST_F(Tape, ShortReadsFollowTheOption) {
  const struct {
    const char* opt;
    const char* first;
    size_t kept;
  } rows[] = {{"", "ENOMEM", 0}, {"short=enomem", "ENOMEM", 0}, {"short=einval", "EINVAL", 0}, {"short=truncate", "8", 8}};
  for (const auto& r : rows) {
    ASSERT_EQ(zte_set_options(r.opt), 0) << r.opt;
    Load(Cat({Rec(20, 'x'), Rec(3, 'y'), kEod}));
    Bytes got;
    EXPECT_EQ(Read(8, &got), r.first) << r.opt;
    EXPECT_EQ(got.size(), r.kept) << r.opt;
    EXPECT_EQ(Read(8, &got), "3") << r.opt << ": the long record is skipped";
    EXPECT_EQ(got, Bytes(3, 'y'));
    zte_close(fd_);
    fd_ = -1;
  }
}

TEST_F(Tape, OptionsAreCheckedAndReadFromTheEnvironment) {
  for (const char* bad : {"short=huh", "eio_at=", "eio_at=x1", "blank=1", "nonsense"}) EXPECT_NE(zte_set_options(bad), 0) << bad;
  ASSERT_EQ(zte_set_options(nullptr), 0);
  setenv("ZTAPE_OPTIONS", "eio_at=2", 1);
  Load(Cat({Rec(4, 'a'), Rec(4, 'b'), Rec(4, 'c'), kEod}));
  unsetenv("ZTAPE_OPTIONS");
  EXPECT_EQ(Read(16), "4");
  EXPECT_EQ(Read(16), "EIO") << "entry 2 fails";
  EXPECT_EQ(Read(16), "EIO") << "and keeps the position";
  EXPECT_EQ(Op(MTFSR, 1), 0) << "spacing over it goes on";
  EXPECT_EQ(Read(16), "4");
}

TEST_F(Tape, SpacingRewindAndStatus) {
  Load(Cat({Rec(10, '1'), Rec(11, '2'), kMark, Rec(12, '3'), Rec(13, '4'), kMark, Rec(14, '5'), kEod}));
  mtget g = Status();
  EXPECT_TRUE(GMT_BOT(g.mt_gstat));
  EXPECT_TRUE(GMT_WR_PROT(g.mt_gstat));
  EXPECT_EQ(Op(MTFSF, 1), 0);
  g = Status();
  EXPECT_EQ(g.mt_fileno, 1);
  EXPECT_EQ(g.mt_blkno, 0);
  EXPECT_TRUE(GMT_EOF(g.mt_gstat));
  EXPECT_EQ(Read(64), "12");
  EXPECT_EQ(Op(MTBSR, 1), 0);
  EXPECT_EQ(Read(64), "12") << "back one record";
  EXPECT_EQ(Op(MTFSR, 2), -1) << "spacing records runs into the mark";
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(Read(64), "14") << "past the mark";
  EXPECT_EQ(Read(64), "EIO");
  EXPECT_TRUE(GMT_EOD(Status().mt_gstat));
  EXPECT_EQ(Op(MTBSF, 1), 0);
  EXPECT_EQ(Status().mt_fileno, 1);
  EXPECT_EQ(Read(64), "0") << "back before the mark";
  EXPECT_EQ(Op(MTBSR, 1), -1) << "backspacing records runs into the mark";
  EXPECT_EQ(Op(MTREW, 0), 0);
  EXPECT_EQ(Read(64), "10");
  EXPECT_EQ(Op(MTBSF, 1), -1) << "no mark before the start";
  EXPECT_EQ(Op(MTNOP, 0), 0);
  EXPECT_EQ(Op(99, 1), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(zte_ioctl(fd_, 0x1234, &g), -1);
  EXPECT_EQ(errno, ENOTTY);
}

TEST_F(Tape, WritesEndTheRecordedData) {
  Load(Cat({Rec(4, 'a'), Rec(4, 'b'), Rec(4, 'c'), kEod}), O_RDWR);
  ASSERT_EQ(Read(16), "4");
  const char text[] = "XYZ";
  ASSERT_EQ(zte_write(fd_, text, 3), 3);
  ASSERT_EQ(Op(MTWEOF, 1), 0);
  EXPECT_EQ(File(), Cat({Rec(4, 'a'), Le(3), Bytes{'X', 'Y', 'Z'}, Le(3), kMark, kEod})) << "b and c are gone";
  ASSERT_EQ(Op(MTREW, 0), 0);
  ASSERT_EQ(Op(MTSETBLK, 4), 0);
  EXPECT_EQ(Status().mt_dsreg & MT_ST_BLKSIZE_MASK, 4);
  EXPECT_EQ(Read(6), "EINVAL") << "fixed blocks: whole blocks only";
  EXPECT_EQ(Read(8), "7") << "a short block ends the read";
  ASSERT_EQ(zte_write(fd_, "12345678", 8), 8);
  EXPECT_EQ(File(), Cat({Rec(4, 'a'), Le(3), Bytes{'X', 'Y', 'Z'}, Le(3), Le(4), Bytes{'1', '2', '3', '4'}, Le(4), Le(4),
                         Bytes{'5', '6', '7', '8'}, Le(4), kEod}))
      << "two blocks of four, written over the mark";
  EXPECT_EQ(zte_write(fd_, "123", 3), -1);
  ASSERT_EQ(Op(MTSETBLK, 0), 0);
  ASSERT_EQ(Op(MTREW, 0), 0);
  EXPECT_EQ(Read(64), "4");
}

// A read brings the next entry's leading word along; a record written there since reads
// back as written, after spacing back over it and after a rewind.
TEST_F(Tape, WhatAReadLookedAheadAtIsReadAgainAfterAWrite) {
  Load(Cat({Rec(4, 'a'), Rec(4, 'b'), Rec(6, 'c'), kEod}), O_RDWR);
  ASSERT_EQ(Read(16), "4");
  ASSERT_EQ(zte_write(fd_, "XYZ", 3), 3);
  ASSERT_EQ(Op(MTBSR, 1), 0);
  Bytes got;
  EXPECT_EQ(Read(16, &got), "3");
  EXPECT_EQ(got, (Bytes{'X', 'Y', 'Z'}));
  EXPECT_EQ(Read(16), "EIO") << "the write ended the recorded data";
  ASSERT_EQ(Op(MTREW, 0), 0);
  EXPECT_EQ(Read(16), "4");
  EXPECT_EQ(Read(2), "ENOMEM") << "a longer record than asked for is left to the short= rule";
}

TEST_F(Tape, ReadOnlyBlankAndDamagedImages) {
  Load(Cat({Rec(4, 'a'), kEod}));
  EXPECT_EQ(zte_write(fd_, "x", 1), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(Op(MTWEOF, 1), -1);
  zte_close(fd_);
  ASSERT_EQ(zte_set_options("blank"), 0);
  Load(Cat({Rec(4, 'a'), kEod}));
  EXPECT_EQ(Read(16), "EIO") << "a blank tape has nothing recorded";
  zte_close(fd_);
  fd_ = -1;
  ASSERT_EQ(zte_set_options(""), 0);
  const struct {
    const char* name;
    Bytes img;
  } bad[] = {
      {"trailing length differs", Cat({Le(4), Bytes(4, 'a'), Le(5), kEod})},
      {"record beyond the image", Cat({Le(100), Bytes(10, 'a')})},
      {"record beyond the limit", Cat({Le(zte::kMaxRecord + 1), Bytes(8, 0)})},
  };
  for (const auto& b : bad) {
    Load(b.img);
    EXPECT_EQ(Read(1 << 20), "EIO") << b.name;
    size_t next = 0;
    zte::Entry e;
    std::string why;
    EXPECT_EQ(zte::ReadEntry(b.img.data(), b.img.size(), 0, &e, &next, &why), 1) << b.name;
    EXPECT_FALSE(why.empty());
    zte_close(fd_);
    fd_ = -1;
  }
  EXPECT_EQ(zte_open((dir_.path() + "/missing.tap").c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(zte_open(dir_.path().c_str(), O_RDONLY), -1) << "a folder is no tape";
  EXPECT_EQ(zte_read(12345, nullptr, 1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(TapeImage, WriterBytesAreTheFormat) {
  zte::ImageWriter w;
  const unsigned char rec[3] = {1, 2, 3};
  ASSERT_TRUE(w.Record(rec, 3));
  ASSERT_TRUE(w.Mark());
  ASSERT_TRUE(w.EndOfData());
  EXPECT_FALSE(w.Record(rec, 0)) << "an empty record would read as a mark";
  EXPECT_EQ(w.Bytes(), (Bytes{3, 0, 0, 0, 1, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Every printable character's label byte decodes to it with iconv -f CP037.
TEST(TapeImage, LabelsAreCp037) {
  std::string ascii;
  for (int c = 0x20; c < 0x7F; c++) ascii.push_back(static_cast<char>(c));
  Bytes e(ascii.size());
  zte::ToEbcdic(ascii, e.data(), e.size());
  TestTempDir d("ztape-iconv");
  std::string path = d.path() + "/label";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(e.data()), static_cast<long>(e.size()));
  EXPECT_EQ(Shell(std::string(ICONV_BIN) + " -f CP037 -t ASCII " + path), ascii);
  EXPECT_EQ(zte::FromEbcdic(e.data(), e.size()), ascii);
}

TEST_F(Tape, ListerAndWholeProgramThroughTheShim) {
  const unsigned char vol1[4] = {0xE5, 0xD6, 0xD3, 0xF1};
  Bytes label(80, 0x40);
  std::copy(vol1, vol1 + 4, label.begin());
  Bytes img = Cat({Le(80), label, Le(80), kMark, Rec(1000, 'd'), kMark, kMark, kEod});
  Load(img);
  EXPECT_EQ(Shell(std::string(ZTAPE_BIN) + " " + path_),
            "record 0 80 label VOL1" + std::string(76, ' ') + "\nmark 88\nrecord 92 1000\nmark 1100\nmark 1104\nend 1108\n"
            "records 2 marks 3\n");
  std::ofstream(dir_.path() + "/bad.tap", std::ios::binary) << "\x05\x00\x00\x00" "abcde" "\x06\x00\x00\x00";
  EXPECT_NE(system((std::string(ZTAPE_BIN) + " " + dir_.path() + "/bad.tap 2>/dev/null >/dev/null").c_str()), 0);
  const std::string env = "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + std::string(ZTAPEPRELOAD_LIB) + " ";
  EXPECT_EQ(Shell(env + TAPECAT_BIN + " " + path_), "bot 1\nread 80\nread 0\nread 1000\nread 0\nread 0\nrewind 0\nagain 80\n");
}

}  // namespace
