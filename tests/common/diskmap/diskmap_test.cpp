/*
 * Checks the codes, error texts and block lists of the disk mapper by driving a PsDiskMapper
 * without a service, with a plain one and with test doubles. The tests that have a service name an
 * entity first, and the list made for that entity stays with the mapper until another is set.
 * VolumeMapper fixes the result of the volume step that comes before the used blocks, and
 * MessageUtil acts as the service, catching the message texts and trace lines. Results are read
 * from the return code and from the last error record, which is filled along with it.
 */
#include "common/diskmap/diskmap.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "common/diskmap/unx/psdiskmap.h"
#include "common/ut/svc/clientutil.h"

namespace {

TEST(DiskMapper, WithoutAServiceEveryOperationIs6209) {
  PsDiskMapper m;
  DmUsedBlkList* list = nullptr;
  // Naming the entity already fails without a service, and the last error record carries the same
  // 6209 as the return code.
  EXPECT_EQ(m.dmSetEntityName("/dev/loop0", 32), 6209);
  EXPECT_EQ(m.dmGetUsedBlkList(&list, 32), 6209);
  EXPECT_EQ(m.dmGetLastErrorInfo()->rc, 6209);
}

TEST(DiskMapper, ThisPlatformTellsNoUsedBlocks) {
  ClientUtil util;
  PsDiskMapper m(&util);
  DmUsedBlkList* list = nullptr;
  ASSERT_EQ(m.dmSetEntityName("/dev/loop0", 32), 0);
  EXPECT_EQ(m.dmGetVolConfig(nullptr, 1), 6210);
  EXPECT_EQ(m.dmGetUsedBlkList(&list, 32), 6210);
  // The default list is one extent from block 0 over the given number of blocks. It is the
  // fallback where the real used blocks cannot be told, as in the call just before.
  EXPECT_EQ(m.dmGetDefaultUsedBlkList(&list, 131072), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->start, 0u);
  EXPECT_EQ(list->length, 131072u);
  EXPECT_EQ(list->next, nullptr);
  EXPECT_EQ(m.dmGetUsedBlkList(&list, 32), 0);  // the list made stays the entity's
  ASSERT_EQ(m.dmSetEntityName("/dev/loop1", 32), 0);
  EXPECT_EQ(m.dmGetUsedBlkList(&list, 32), 6210);  // a new entity forgets it
  EXPECT_EQ(m.dmMapLogicalExt(1, 0, 8, nullptr), 6210);
  EXPECT_EQ(DiskMapper::dmMapSysErrorToRC(0), 0);
  // A system error of 0 stays 0, while error 5 becomes 6201, the mapper's own code.
  EXPECT_EQ(DiskMapper::dmMapSysErrorToRC(5), 6201);
}

// Records the messages formatted through the service; memory can be made to run out.
class MessageUtil : public ClientUtil {
 public:
  using ClientUtil::suNlsprintf;
  using ClientUtil::suTrPrintf;
  int suNlsprintf(char** out, unsigned msgNum, ...) override {
    va_list ap;
    va_start(ap, msgNum);
    // Only message 13412 is read with a string insert. Taking an argument that the caller did not
    // pass would be undefined, so other messages get an empty insert.
    const char* insert = msgNum == 13412 ? va_arg(ap, const char*) : "";
    va_end(ap);
    if (out && *out) std::snprintf(*out, DM_ERROR_TEXT_LEN, "message %u [%s]", msgNum, insert ? insert : "");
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
  void* suMemCalloc(int count, int size) override { return noMemory ? nullptr : ClientUtil::suMemCalloc(count, size); }
  bool noMemory = false;
  std::vector<std::string> lines;
};

// A mapper whose volume configuration is collected with a fixed code.
class VolumeMapper : public PsDiskMapper {
 public:
  VolumeMapper(SharedUtil* s, int volCode) : PsDiskMapper(s), volCode_(volCode) {}
  int dmCollectVolumeInfo(int) override { return volCode_; }

 private:
  int volCode_;
};

TEST(DiskMapper, ARawVolumeGets6210WithMessage13412) {
  MessageUtil util;
  VolumeMapper m(&util, 0);
  ASSERT_EQ(m.dmSetEntityName("/dev/loop0", 0), 0);
  ASSERT_EQ(m.dmSetEntityType(dmEntityRawVolume), 0);
  DmUsedBlkList* list = nullptr;
  // The volume step succeeds here, so the call gets as far as the entity type and refuses it with
  // 6210 and a message naming the operation.
  EXPECT_EQ(m.dmGetUsedBlkList(&list, 32), 6210);
  EXPECT_EQ(m.dmGetLastErrorInfo()->rc, 6210);
  EXPECT_STREQ(m.dmGetLastErrorInfo()->text, "message 13412 [Used block for raw volumes]");
}

TEST(DiskMapper, AFailedVolumeCollectionIsTracedAndReturnedEvenWhenNotSupported) {
  MessageUtil util;
  VolumeMapper m(&util, DM_RC_NOT_SUPPORTED);
  ASSERT_EQ(m.dmSetEntityName("/dev/loop0", 0), 0);
  ASSERT_EQ(m.dmSetEntityType(dmEntityRawVolume), 0);
  DmUsedBlkList* list = nullptr;
  // The code is the same 6210 as for a raw volume, so the empty message text and the single trace
  // line are what show that the volume step ended the call.
  EXPECT_EQ(m.dmGetUsedBlkList(&list, 32), 6210);
  EXPECT_STREQ(m.dmGetLastErrorInfo()->text, "");  // the raw-volume message is not reached
  ASSERT_EQ(util.lines.size(), 1u);
  EXPECT_EQ(util.lines[0], "dmCollectUsedBlkInfo: dmCollectVolumeInfo() failed for </dev/loop0>, retcode = <6210>.\n");
}

TEST(DiskMapper, NoMemoryForTheDefaultListGives6202WithMessage13410) {
  MessageUtil util;
  PsDiskMapper m(&util);
  ASSERT_EQ(m.dmSetEntityName("/dev/loop0", 32), 0);
  // Switched on only after the entity has been named, so the allocation that fails is one made for
  // the default list.
  util.noMemory = true;
  DmUsedBlkList* list = nullptr;
  EXPECT_EQ(m.dmGetDefaultUsedBlkList(&list, 8), 6202);
  EXPECT_EQ(m.dmGetLastErrorInfo()->rc, 6202);
  EXPECT_STREQ(m.dmGetLastErrorInfo()->text, "message 13410 []");
}

}  // namespace
