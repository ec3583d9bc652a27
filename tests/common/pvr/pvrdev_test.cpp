// The volume devices: a file volume read in blocks (a read error is not the end), and a
// tape volume on the emulator's drive with its label group checked before the data.
#include <fcntl.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cu/anscmcvt.h"
#include "common/pvr/pvrdev.h"
#include "common/ut/base/rc.h"
#include "peers/ztape/ztapeemu.h"
#include "peers/ztape/zteimage.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A scratch folder that lives as long as the object. Tests declare it before the device, so the
// device is destroyed first and the folder is removed after it.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/pvrdevXXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

pvrDevOpen_t request(const std::string& path) {
  // Zeroing the request leaves the block size and buffer count at 0, and the open then fills in
  // the values of the device, such as 32768 and 3 for a file.
  pvrDevOpen_t r{};
  snprintf(r.devName, sizeof r.devName, "%s", path.c_str());
  r.openMode = PVR_OPEN_READ;
  return r;
}

void writeFile(const std::string& path, const Bytes& b) {
  FILE* f = fopen(path.c_str(), "wb");
  // ASSERT_NE returns from the function it stands in, which is why this helper is void. It ends
  // the helper only, not the calling test.
  ASSERT_NE(f, nullptr);
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

TEST(PvrFile, AFileVolumeIsReadInBlocksToItsEnd) {
  TempFolder t;
  // 70000 bytes are two full blocks of 32768 and a last one of 4464, so the loop below meets both
  // full and short reads.
  Bytes data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  writeFile(t.file("P.001"), data);
  ZccPvrFileObj dev;
  pvrDevOpen_t r = request(t.file("P.001"));
  ASSERT_EQ(dev.pvrDeviceOpen(&r), 0);
  EXPECT_EQ(r.blockSize, 32768);
  EXPECT_EQ(r.numBuffers, 3);
  // The block keeps its full size throughout, and only the first n bytes of it belong to the
  // latest read. Appending the whole block would add leftovers of the previous read after the
  // short last one.
  Bytes got, block(r.blockSize);
  unsigned n = 0;
  int rc;
  while ((rc = dev.pvrDeviceRead(block.data(), block.size(), &n)) == 0) got.insert(got.end(), block.begin(), block.begin() + n);
  EXPECT_EQ(rc, RC_NO_MORE);
  EXPECT_EQ(got, data);
  // The device stands at its end here, so going home must also clear that state, or the next read
  // would still answer RC_NO_MORE.
  ASSERT_EQ(dev.pvrDeviceGoToHomePosition(), 0);
  ASSERT_EQ(dev.pvrDeviceRead(block.data(), 4, &n), 0);
  EXPECT_EQ(memcmp(block.data(), data.data(), 4), 0) << "home is the first byte again";
  EXPECT_EQ(dev.pvrDeviceClose(), 0);
  EXPECT_EQ(dev.pvrDeviceRead(block.data(), 4, &n), RC_NO_MORE) << "a closed device reads nothing";
}

TEST(PvrFile, OpenRefusesWhatIsNotARegularFileAndModesOtherThanRead) {
  TempFolder t;
  ZccPvrFileObj dev;
  // A directory exists and can be opened by the system, yet it gets the same code as a path that
  // is not there.
  pvrDevOpen_t dir = request("/tmp");
  EXPECT_EQ(dev.pvrDeviceOpen(&dir), PVR_RC_NO_FILE);
  pvrDevOpen_t missing = request(t.file("none"));
  EXPECT_EQ(dev.pvrDeviceOpen(&missing), PVR_RC_NO_FILE);
  // The path is missing as well, so RC_INVALID_PARM shows that the mode is judged before the file
  // is looked for.
  pvrDevOpen_t odd = request(t.file("none"));
  odd.openMode = 7;
  EXPECT_EQ(dev.pvrDeviceOpen(&odd), RC_INVALID_PARM);
  unsigned n = 0;
  unsigned char b[4];
  // Writing to a file volume returns 0 although nothing is written. Only the count of 0 tells the
  // caller so.
  EXPECT_EQ(dev.pvrDeviceWrite(b, 4, &n), 0);
  EXPECT_EQ(n, 0u);
}

TEST(PvrFile, AReadErrorIsAFailureNotTheEndOfTheVolume) {
  // A directory opened as a stream reads with EISDIR: the failure must not look like the end.
  ZccPsPvrFile ps;
  pvrDevOpen_t r = request("/proc/self/mem");  // a regular-looking file whose read at 0 fails
  struct stat st;
  // Without such a file the open would fail for a different reason and the read would never be
  // tried, so the test skips itself there.
  if (stat(r.devName, &st) != 0 || !S_ISREG(st.st_mode)) GTEST_SKIP() << "no failing regular file here";
  ASSERT_EQ(ps.psPvrFileOpen(&r), 0);
  unsigned char b[64];
  // The count starts at a value no 64-byte read can give, so the 0 checked below must come from
  // the failing read itself.
  unsigned n = 99;
  EXPECT_EQ(ps.psPvrFileRead(b, sizeof b, &n), RC_READ_FAILED);
  EXPECT_EQ(n, 0u);
}

// ---- Tapes on the emulator --------------------------------------------------------

Bytes label(const char* text) {
  // The label is padded with blanks to its 80 bytes before the conversion, so that the padding is
  // converted along with the text.
  Bytes b(80, ' ');
  memcpy(b.data(), text, strlen(text));
  Cvt2ServerCS(22, b.data(), b.size());
  return b;
}

// Collects records and tape marks in the order of the calls. save() closes the image with the end
// of data, so it comes last, after the final record or mark.
struct TapeImage {
  zte::ImageWriter w;
  void rec(const Bytes& b) { w.Record(b.data(), b.size()); }
  void mark() { w.Mark(); }
  void save(const std::string& path) {
    w.EndOfData();
    writeFile(path, w.Bytes());
  }
};

// VOL1, HDR1, HDR2 (block length 65536), then what the case adds.
void standardHead(TapeImage& t) {
  t.rec(label("VOL1P00001"));
  t.rec(label("HDR1SET"));
  t.rec(label("HDR2F65536"));
}

// Sends the tape calls of the device to the emulator for the length of one test. The call table
// and the emulator options are global, so TearDown puts both back, or a later test would inherit
// them.
class PvrTape : public ::testing::Test {
 protected:
  void SetUp() override {
    psTapeCalls = {zte_open, zte_read, zte_write, zte_ioctl, zte_close};
    zte_set_options("");
  }
  void TearDown() override {
    psTapeUseSystemCalls();
    zte_set_options(nullptr);
  }
  TempFolder dir_;
};

struct LabelCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can capture nothing and build everything
  // from the image they are given.
  void (*build)(TapeImage&);
  int want;
};

// The rows walk through the label group in tape order. A 100-byte record does not fit an 80-byte
// label and fails as a read, while 80 bytes of other text are read and fail as a label. A short
// block after HDR2 is passed over: the 40-byte record is gone and the first read yields the 100
// bytes behind it.
const LabelCase kLabelCases[] = {
    {"LabelsAndATapeMark", [](TapeImage& t) { standardHead(t); t.mark(); t.rec(Bytes(100, 'D')); }, 0},
    {"LabelsAUserLabelAndATapeMark",
     [](TapeImage& t) { standardHead(t); t.rec(label("UHL1 set")); t.mark(); t.rec(Bytes(100, 'D')); }, 0},
    {"ATapeMarkWhereHdr1Belongs", [](TapeImage& t) { t.rec(label("VOL1P00001")); t.mark(); }, RC_NO_MORE},
    {"AShortBlockWhereTheUserLabelBelongs",
     [](TapeImage& t) { standardHead(t); t.rec(Bytes(40, 'S')); t.rec(Bytes(100, 'D')); }, 0},
    {"AnotherTextWhereTheUserLabelBelongs",
     [](TapeImage& t) { standardHead(t); t.rec(label("XYZ1 set")); t.mark(); }, PVR_RC_TAPE_LABEL},
    {"ADataRecordLongerThanALabelWhereVol1Belongs", [](TapeImage& t) { t.rec(Bytes(100, 'D')); }, PVR_RC_TAPE_READ},
    {"ALabelSizedDataRecordWhereVol1Belongs", [](TapeImage& t) { t.rec(Bytes(80, 'D')); }, PVR_RC_TAPE_LABEL},
    {"AVolumeLabelInAsciiIsNotOne", [](TapeImage& t) {
       Bytes b(80, ' ');
       memcpy(b.data(), "VOL1", 4);
       t.rec(b);
     }, PVR_RC_TAPE_LABEL},
    {"AShortBlockWhereHdr2Belongs", [](TapeImage& t) {
       t.rec(label("VOL1P00001"));
       t.rec(label("HDR1SET"));
       Bytes b = label("HDR2F65536");
       // Three bytes cannot even hold the four characters HDR2, so the label check has to look at
       // the length read and not only at the text.
       b.resize(3);
       t.rec(b);
     }, PVR_RC_TAPE_LABEL},
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class PvrTapeLabels : public PvrTape, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(PvrTapeLabels, OpenChecksTheLabelGroup) {
  const LabelCase& c = GetParam();
  TapeImage img;
  c.build(img);
  std::string path = dir_.file("T.tap");
  img.save(path);
  ZccPvrTapeObj dev;
  pvrDevOpen_t r = request(path);
  EXPECT_EQ(dev.pvrDeviceOpen(&r), c.want) << c.name;
  // A refused label group must leave the device closed, even though the drive itself could be
  // opened.
  EXPECT_EQ(dev.pvrIsOpen(), c.want == 0 ? 1 : 0);
  if (c.want == 0) {
    EXPECT_EQ(r.dfltBlockSize, 262144);
    EXPECT_EQ(r.dfltNumBuffers, 3);
    // The buffer is far larger than the record. A tape read returns one record at most, so 100
    // bytes come back and not a filled buffer.
    Bytes b(262144);
    unsigned n = 0;
    ASSERT_EQ(dev.pvrDeviceRead(b.data(), b.size(), &n), 0);
    EXPECT_EQ(n, 100u) << "positioned at the first data block";
    EXPECT_EQ(b[0], 'D');
  }
  // This runs for the refused rows too, where the open has already left the device closed.
  dev.pvrDeviceClose();
}

INSTANTIATE_TEST_SUITE_P(Labels, PvrTapeLabels, ::testing::ValuesIn(kLabelCases),
                         [](const ::testing::TestParamInfo<LabelCase>& i) { return std::string(i.param.name); });

TEST_F(PvrTape, HomePositioningReadsFromTheFirstDataBlockAgain) {
  TapeImage img;
  standardHead(img);
  img.mark();
  // The two records differ in both length and letter, so a rewind that stops one record off, or on
  // a label of 80 bytes, shows up in the checks at the end.
  img.rec(Bytes(50, 'A'));
  img.rec(Bytes(60, 'B'));
  img.mark();
  std::string path = dir_.file("T.tap");
  img.save(path);
  ZccPvrTapeObj dev;
  pvrDevOpen_t r = request(path);
  ASSERT_EQ(dev.pvrDeviceOpen(&r), 0);
  Bytes b(1000);
  unsigned n = 0;
  ASSERT_EQ(dev.pvrDeviceRead(b.data(), b.size(), &n), 0);
  ASSERT_EQ(dev.pvrDeviceRead(b.data(), b.size(), &n), 0);
  EXPECT_EQ(b[0], 'B');
  // Reading the mark moves the tape past the data, so going home has to work from behind it and
  // skip the labels again.
  EXPECT_EQ(dev.pvrDeviceRead(b.data(), b.size(), &n), RC_NO_MORE) << "the tape mark";
  ASSERT_EQ(dev.pvrDeviceGoToHomePosition(), 0);
  ASSERT_EQ(dev.pvrDeviceRead(b.data(), b.size(), &n), 0);
  EXPECT_EQ(n, 50u);
  EXPECT_EQ(b[0], 'A');
}

TEST_F(PvrTape, ARecordLongerThanTheReadIsAFailureWithNothingHandedOn) {
  TapeImage img;
  standardHead(img);
  img.mark();
  img.rec(Bytes(5000, 'X'));
  std::string path = dir_.file("T.tap");
  img.save(path);
  ASSERT_EQ(zte_set_options("short=einval"), 0);
  ZccPvrTapeObj dev;
  pvrDevOpen_t r = request(path);
  ASSERT_EQ(dev.pvrDeviceOpen(&r), 0);
  Bytes b(1000, 0);
  // A nonzero start value proves that the failed read resets the count. A caller that trusted a
  // leftover 77 would take bytes that never came from the tape.
  unsigned n = 77;
  EXPECT_EQ(dev.pvrDeviceRead(b.data(), b.size(), &n), PVR_RC_TAPE_READ);
  EXPECT_EQ(n, 0u) << "no stale bytes pass as read";
}

TEST_F(PvrTape, AMediumErrorIsAReadError) {
  TapeImage img;
  standardHead(img);
  img.mark();
  img.rec(Bytes(10, 'X'));
  std::string path = dir_.file("T.tap");
  img.save(path);
  // Entries 1 to 3 are the labels and 4 is the tape mark, so the error falls on the first data
  // record. The open still succeeds because it stops at the mark.
  ASSERT_EQ(zte_set_options("eio_at=5"), 0);
  ZccPvrTapeObj dev;
  pvrDevOpen_t r = request(path);
  ASSERT_EQ(dev.pvrDeviceOpen(&r), 0);
  Bytes b(100);
  unsigned n = 0;
  EXPECT_EQ(dev.pvrDeviceRead(b.data(), b.size(), &n), PVR_RC_TAPE_READ);
}

TEST_F(PvrTape, OpenRefusesAWriteModeAndAMissingDrive) {
  ZccPvrTapeObj dev;
  // No tape image is written in this test, so RC_NOT_SUPPORTED rather than PVR_RC_TAPE_OPEN shows
  // that the mode is refused before the drive is opened.
  pvrDevOpen_t w = request(dir_.file("T.tap"));
  w.openMode = PVR_OPEN_WRITE;
  EXPECT_EQ(dev.pvrDeviceOpen(&w), RC_NOT_SUPPORTED);
  pvrDevOpen_t missing = request(dir_.file("none.tap"));
  EXPECT_EQ(dev.pvrDeviceOpen(&missing), PVR_RC_TAPE_OPEN);
  unsigned char b[4];
  unsigned n = 5;
  // A device that was never opened answers like one at its end, not with a read error.
  EXPECT_EQ(dev.pvrDeviceRead(b, 4, &n), RC_NO_MORE);
}

// The operations the device asks of the drive, as the host's tape requests.
TEST(PvrTapeRequests, EachOperationMapsToItsRequest) {
  // Where made is false, the last two columns are not looked at. The file spacing keeps its count
  // of 2, while a rewind given 5 asks with 0. MTSETBLK with 0 selects blocks of variable length,
  // which lets records of different sizes be read.
  const struct {
    tapeCmd cmd;
    int count;
    bool made;
    short op;
    int opCount;
  } rows[] = {{tapeSetMode, 0, false, 0, 0},         {tapeRewind, 5, true, MTREW, 0},
              {tapeFwdSpaceRecord, 3, true, MTFSR, 0}, {tapeFwdSpaceFile, 2, true, MTFSF, 2},
              {tapeSetRecSize, 80, true, MTSETBLK, 0}, {static_cast<tapeCmd>(9), 1, false, 0, 0}};
  for (const auto& r : rows) {
    // Both outputs start at -1, a value no row expects, so a request that is reported as made but
    // not filled in fails the checks.
    short op = -1;
    int count = -1;
    EXPECT_EQ(psTapeRequestFor(r.cmd, r.count, &op, &count), r.made) << r.cmd;
    if (r.made) {
      EXPECT_EQ(op, r.op) << r.cmd;
      EXPECT_EQ(count, r.opCount) << r.cmd;
    }
  }
}

}  // namespace
