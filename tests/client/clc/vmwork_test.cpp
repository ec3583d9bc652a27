// The work buffer of the VM queries and the organisation record of the vApp commands.
#include <gtest/gtest.h>

#include <cstring>

#include "clc_fixture.h"
#include "client/clc/clcglob.h"
#include "client/clc/zrcqvm.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"

namespace {

// The request size to refuse; 0 refuses none.
size_t gFailSize = 0;
// Refuses by exact size, so allocations of other sizes still succeed while the hook is set.
bool failSized(size_t size, const char*, int) { return gFailSize != 0 && size == gFailSize; }

// Keeps the hook set for one scope and removes it even when an assertion leaves the test early.
// The size is global, so two of these must not overlap.
struct FailHook {
  explicit FailHook(size_t size) {
    gFailSize = size;
    zorSetAllocFailHook(failSized);
  }
  ~FailHook() {
    zorSetAllocFailHook(nullptr);
    gFailSize = 0;
  }
};

TEST(VmWorkBuffer, SmallBuffersStayInPlaceLargerOnesComeFromTheAllocator) {
  STACKBuffer<char> small(16);
  ASSERT_NE(small.get(), nullptr);
  EXPECT_FALSE(small.allocated());
  std::memset(small.get(), 'x', 16);
  STACKBuffer<char> large(kVmWorkBuffer);
  ASSERT_NE(large.get(), nullptr);
  EXPECT_TRUE(large.allocated());
  std::memset(large.get(), 'y', kVmWorkBuffer);
  // Set only after the large buffer has its memory; the next request of that size then yields a
  // null pointer.
  FailHook hook(kVmWorkBuffer * sizeof(char));
  STACKBuffer<char> refused(kVmWorkBuffer);
  EXPECT_EQ(refused.get(), nullptr);
}

TEST(VmWorkBuffer, TheHyperVListingNeedsItsWorkBuffer) {
  // The control block is shared by all tests, so the count is put back afterwards.
  const int saved = zorcCB.opCount;
  zorcCB.opCount = 0;
  FailHook hook(kVmWorkBuffer * sizeof(char));
  EXPECT_EQ(QueryHyperVBackup(nullptr, 1), RC_NO_MEMORY);
  zorcCB.opCount = saved;
}

TEST(VmWorkBuffer, TheOrganisationRecordHoldsItsTwoNames) {
  OrgVDCID id("ORG1", "VDC1");
  EXPECT_STREQ(id.org.getAsString(), "ORG1");
  EXPECT_STREQ(id.vdc.getAsString(), "VDC1");
}

}  // namespace
