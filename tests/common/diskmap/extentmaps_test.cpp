// The used blocks the image backup takes from the disk mapper: what the user is told when
// the mapper cannot say, the one extent over the whole volume it then takes, and the trace
// of a mapper that has no volume information.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "common/diskmap/unx/psdiskmap.h"
#include "common/ut/svc/clientutil.h"
#include "plugin/image/common/imgctrl.h"
#include "plugin/image/common/imgsend.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/num64.h"
#include "plugin/image/unx/psvolume.h"

namespace {

// Records the messages formatted and the lines traced through the service.
class RecordingUtil : public ClientUtil {
 public:
  using ClientUtil::suNlsprintf;
  using ClientUtil::suTrPrintf;
  int suNlsprintf(char** out, unsigned msgNum, ...) override {
    messages.push_back(msgNum);
    va_list ap;
    va_start(ap, msgNum);
    // The first argument of each message is read as a string without looking at the number, so
    // this recorder suits only messages that begin with a string insert.
    const char* insert = va_arg(ap, const char*);
    va_end(ap);
    inserts.push_back(insert ? insert : "");
    // Leaves an empty, terminated string in the caller's buffer, since no message text is made
    // here.
    if (out && *out) **out = '\0';
    return 0;
  }
  int suTrPrintf(const char*, int, const char* format, ...) override {
    char line[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    lines.push_back(line);
    return 0;
  }
  std::vector<unsigned> messages;
  std::vector<std::string> inserts;
  std::vector<std::string> lines;
};

// A mapper whose used-block collection answers a fixed code.
class ScriptedMapper : public PsDiskMapper {
 public:
  // The two codes answer for two separate steps, the used blocks and the volume information. The
  // second defaults to 0, so a test that scripts only the used blocks gets past the volume step.
  ScriptedMapper(SharedUtil* s, int usedCode, int volCode = 0)
      : PsDiskMapper(s), usedCode_(usedCode), volCode_(volCode) {}
  int dmCollectUsedBlkInfo(unsigned) override { return usedCode_; }
  int dmCollectVolumeInfo(int) override { return volCode_; }

 private:
  int usedCode_, volCode_;
};

// Gives each test a global image object whose service is the recorder, so messages raised inside
// the image code land in util_. The object is deleted in TearDown while util_, a member of the
// fixture, still exists.
class ExtentMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    piImgglobalObjP = new piImgGlobalObj;
    piImgglobalObjP->SetClientUtilP(&util_);
  }
  void TearDown() override {
    delete piImgglobalObjP;
    piImgglobalObjP = nullptr;
  }
  // Describes a volume of 1 MiB, which is 2048 blocks of 512 bytes. The file system name differs
  // from the device name, so a test can tell which of them a message was given.
  lvAttrib volume(int32_t fsType) {
    lvAttrib a{};
    std::snprintf(a.fsName, sizeof a.fsName, "%s", "/export/home");
    std::snprintf(a.devName, sizeof a.devName, "%s", "/dev/dsk/c0t0d0s5");
    a.fsType = fsType;
    a.size = d64From(1u << 20);
    return a;
  }
  RecordingUtil util_;
};

struct MessageRow {
  const char* name;
  int usedCode;
  int32_t fsType;
  std::vector<unsigned> messages;
};

class ExtentMapMessages : public ExtentMaps, public ::testing::WithParamInterface<MessageRow> {};

TEST_P(ExtentMapMessages, TellTheUserAndTakeTheWholeVolume) {
  const MessageRow& r = GetParam();
  ScriptedMapper mapper(&util_, r.usedCode);
  lvAttrib a = volume(r.fsType);
  DmUsedBlkList* used = nullptr;
  // Each scripted failure still ends in 0: the backup goes on with one extent over the whole
  // volume, 1048576 / 512 = 2048 blocks.
  ASSERT_EQ(GetExtentMaps(&a, &mapper, nullptr, &used, 32), 0);
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used->start, 0u);
  EXPECT_EQ(used->length, (1u << 20) / 512);
  EXPECT_EQ(used->next, nullptr);
  // The list handed out belongs to the caller, who has to free it.
  DiskMapper::freeUsedBlockList(nullptr, used);
  EXPECT_EQ(util_.messages, r.messages);
  // Message 1453 is left out of the check on inserts. The other messages must name the file
  // system, and rows without a message have nothing to compare.
  if (!r.messages.empty() && r.messages[0] != 1453) {
    for (const std::string& insert : util_.inserts) EXPECT_EQ(insert, "/export/home");
  }
}

// Code 6215 leads to message 1453, code 6220 to 9296 and code 6201 to 1454. Two cases are silent:
// 6220 for file system type 44, and 6210, where the platform cannot tell used blocks at all.
const MessageRow kMessageRows[] = {
    {"NoVolumeConfiguration", 6215, 31, {1453}},
    {"FileSystemNotSupported", 6220, 31, {9296}},
    {"FileSystemNotSupportedOfType44", 6220, 44, {}},
    {"OtherFailure", 6201, 31, {1454}},
    {"NotSupportedOnThisPlatform", 6210, 31, {}},
};
INSTANTIATE_TEST_SUITE_P(Codes, ExtentMapMessages, ::testing::ValuesIn(kMessageRows),
                         [](const ::testing::TestParamInfo<MessageRow>& i) { return std::string(i.param.name); });

TEST_F(ExtentMaps, AMapperWithoutVolumeInformationTracesAndReturnsItsCode) {
  // The used-block step would answer 0, so the 6201 that comes back can only be from the volume
  // step, which is taken first.
  ScriptedMapper mapper(&util_, 0, DM_RC_SYSCALL);
  ASSERT_EQ(mapper.dmSetEntityName("/export/home", 32), 0);
  DmUsedBlkList* list = nullptr;
  EXPECT_EQ(mapper.dmGetUsedBlkList(&list, 32), DM_RC_SYSCALL);
  bool traced = false;
  // Other lines may be traced as well, so the expected one is looked for among all of them.
  for (const std::string& l : util_.lines)
    traced = traced || l == "dmCollectUsedBlkInfo: dmCollectVolumeInfo() failed for </export/home>, retcode = <6201>.\n";
  EXPECT_TRUE(traced);
}

TEST_F(ExtentMaps, AMapperWithoutAServiceFailsTheBackup) {
  PsDiskMapper mapper;
  lvAttrib a = volume(31);
  DmUsedBlkList* used = nullptr;
  // Unlike the scripted failures, this one does not end with an extent over the whole volume: the
  // call returns 4136 and leaves the list pointer null.
  EXPECT_EQ(GetExtentMaps(&a, &mapper, nullptr, &used, 32), 4136);
  EXPECT_EQ(used, nullptr);
}

TEST_F(ExtentMaps, TheWholeVolumeIsTheMappersDefaultList) {
  PsDiskMapper mapper(&util_);
  lvAttrib a = volume(31);
  // 1048676 bytes are 2048 full blocks and 100 bytes more, so the length is rounded up to 2049
  // blocks. Rounding down would lose the end of the volume.
  a.size = d64From((1u << 20) + 100);  // a last part block is a block of its own
  DmUsedBlkList* used = nullptr;
  ASSERT_EQ(GetExtentMaps(&a, &mapper, nullptr, &used, 32), 0);
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used->length, (1u << 20) / 512 + 1);
  DmUsedBlkList* kept = nullptr;
  ASSERT_EQ(mapper.dmGetUsedBlkList(&kept, 32), 0);  // the mapper's own list is the one copied
  ASSERT_NE(kept, nullptr);
  // The two lists have equal contents but are different objects: the mapper keeps its own, and the
  // caller frees only the copy.
  EXPECT_NE(kept, used);
  EXPECT_EQ(kept->start, 0u);
  EXPECT_EQ(kept->length, used->length);
  DiskMapper::freeUsedBlockList(nullptr, used);
}

// A mapper whose used blocks are two extents and whose mapping of a logical extent is
// two physical parts, each short by a set number of blocks, or fails with a code.
class MappingMapper : public ScriptedMapper {
 public:
  MappingMapper(SharedUtil* s, int mapCode, uint64_t shortBy) : ScriptedMapper(s, 0), mapCode_(mapCode), shortBy_(shortBy) {}
  int dmCollectUsedBlkInfo(unsigned) override {
    // The extents cover blocks 0 to 99 and 400 to 449, 150 blocks in all. The list is put in the
    // mapper's own member, where the base class looks for it after this step.
    usedBlocks_ = allocUsedBlockList(service_, 0, 100);
    usedBlocks_->next = allocUsedBlockList(service_, 400, 50);
    return 0;
  }
  int dmGenLogicalExtMap(int, uint64_t start, uint64_t length, DmExtentMapList** list) override {
    // Only an extent that does not start at 0 can fail, so the first extent is mapped and the
    // second, at 400, gives the code. This tests a failure halfway through the work.
    if (start != 0 && mapCode_ != 0) return mapCode_;
    DmExtentMapList* first = allocExtentMapList(service_);
    DmExtentMapList* second = allocExtentMapList(service_);
    first->logicalStart = start;
    first->length = length / 2;
    second->logicalStart = start + length / 2;
    // The two halves add up to the length less shortBy_. For the extent of 50 blocks they are 25
    // and 25, or 25 and 24 when one block is to be missing.
    second->length = length - length / 2 - shortBy_;
    first->next = second;
    *list = first;
    return 0;
  }

 private:
  int mapCode_;
  uint64_t shortBy_;
};

// A row sets how the mapping behaves and whether trace flags are installed, and gives the return
// code and the extent count left in the volume's attributes.
struct MapRow {
  const char* name;
  int mapCode;
  uint64_t shortBy;
  bool traceFlags;
  int16_t rc;
  uint32_t extents;
};

class PhysicalExtents : public ExtentMaps, public ::testing::WithParamInterface<MapRow> {};

TEST_P(PhysicalExtents, AreMappedCountedAndCheckedAgainstTheUsedBlocks) {
  const MapRow& r = GetParam();
  const uint8_t flags[IMG_TR_COUNT] = {};
  // The flags array is local to the test, so the pointer to it is taken back right after the call.
  // Even with all flags 0 its presence matters: without it the expected code is 4103.
  imgSetTraceFlags(r.traceFlags ? flags : nullptr);
  MappingMapper mapper(&util_, r.mapCode, r.shortBy);
  lvAttrib a = volume(31);
  // A starting value that no row expects, so a count that was never written would be noticed.
  a.extentCount = 99;
  DmUsedBlkList* used = nullptr;
  DmExtentMapList* map = nullptr;
  EXPECT_EQ(GetExtentMaps(&a, &mapper, &map, &used, 32), r.rc);
  imgSetTraceFlags(nullptr);
  // The used blocks are handed out even when the mapping fails, so they are checked and freed in
  // each row, while the map must stay null on failure.
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used->length, 100u);
  EXPECT_EQ(a.extentCount, r.extents);
  if (r.rc == 0) {
    unsigned n = 0;
    uint64_t total = 0;
    for (const DmExtentMapList* e = map; e; e = e->next, ++n) total += e->length;
    // Two used extents of two parts each give 4, and their lengths 50 + 50 + 25 + 25 equal the 150
    // used blocks.
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(total, 150u);
  } else {
    EXPECT_EQ(map, nullptr);
  }
  DiskMapper::freeExtentMapList(&util_, map);
  DiskMapper::freeUsedBlockList(nullptr, used);
}

// With one block missing from each used extent the map covers 148 of 150 blocks, which gives 4135
// with all 4 parts counted. When the mapping of the second extent fails, only the 2 parts of the
// first are counted.
const MapRow kMapRows[] = {
    {"LengthsAgree", 0, 0, true, 0, 4},
    {"LengthsDiffer", 0, 1, true, 4135, 4},
    {"NoTraceFlags", 0, 0, false, 4103, 4},
    {"MappingFails", DM_RC_NO_MEMORY, 0, true, 4102, 2},
};
INSTANTIATE_TEST_SUITE_P(Rows, PhysicalExtents, ::testing::ValuesIn(kMapRows),
                         [](const ::testing::TestParamInfo<MapRow>& i) { return std::string(i.param.name); });

}  // namespace
