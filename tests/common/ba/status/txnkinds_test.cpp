// The decoding of a transaction item's kind: which kinds are sized, sent as objects,
// counted as stored, and the status line each one is shown under.  Every kind from 0
// to 63 is checked against the sets the transaction logic and the status output use.
#include <gtest/gtest.h>

#include <set>

#include "common/ba/status/txnblock.h"

namespace {

bool in(const std::set<int>& kinds, int kind) { return kinds.count(kind) == 1; }

TEST(TxnItemKinds, EachPredicateHoldsForItsKindsOnly) {
  const std::set<int> sized = {1, 2, 4, 23, 30};
  const std::set<int> sent = {1, 2, 4, 6, 9, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 36};
  const std::set<int> stored = {1, 2, 6, 23, 24, 25, 28, 29};
  for (int kind = 0; kind < 64; ++kind) {
    EXPECT_EQ(in(sized, kind), txnItemHasSize(kind)) << kind;
    EXPECT_EQ(in(sent, kind), txnItemSendsObject(kind)) << kind;
    EXPECT_EQ(in(stored, kind), txnItemCountsStored(kind)) << kind;
  }
}

// The copy group an item takes its serialization byte from when it is made, and the one
// the send reads its management class through: two sets, the second the wider.
TEST(TxnItemKinds, CopyGroupSetsOfMakingAndOfSending) {
  const struct {
    const char* name;
    bool (*holds)(int32_t);
    std::set<int> kinds;
  } rows[] = {
      {"SerFromBackup", txnItemSerFromBackup, {1, 2, 4, 23}},
      {"SerFromArchive", txnItemSerFromArchive, {6, 22, 24, 25, 28, 29, 36}},
      {"BackupKind", txnItemBackupKind, {1, 2, 4, 8, 9, 23, 30}},
      {"ArchiveKind", txnItemArchiveKind, {6, 22, 24, 25, 28, 29, 32, 36}},
  };
  for (const auto& r : rows)
    for (int kind = 0; kind < 64; ++kind) EXPECT_EQ(in(r.kinds, kind), r.holds(kind)) << r.name << " " << kind;
}

TEST(TxnItemKinds, SerializationBytes) {
  EXPECT_EQ(TXN_SER_NONE, 0);
  EXPECT_EQ(TXN_SER_STATIC, 1);
  EXPECT_EQ(TXN_SER_SHARED_STATIC, 2);
  EXPECT_EQ(TXN_SER_SHARED_DYNAMIC, 3);
  EXPECT_EQ(TXN_SER_DYNAMIC, 4);
}

// One value names the producer's virtual-machine request and a grouped transaction's
// member.
TEST(TxnItemKinds, VirtualMachineRequestAndGroupMemberShareTheirValue) {
  EXPECT_EQ(TXN_ITEM_VM, 42);
  EXPECT_EQ(TXN_ITEM_GROUP_MEMBER, 42);
}

TEST(TxnItemKinds, EachKindHasItsLine) {
  const struct {
    std::set<int> kinds;
    TxnItemLine line;
  } rows[] = {
      {{1, 6, 23, 25}, TxnItemLine::kFile},
      {{21}, TxnItemLine::kNormalFile},
      {{2, 29}, TxnItemLine::kDirectory},
      {{4, 31, 32}, TxnItemLine::kSymbolicLink},
      {{5}, TxnItemLine::kExpiring},
      {{7}, TxnItemLine::kDeleting},
      {{8, 39}, TxnItemLine::kRetentionEvent},
      {{9, 26, 27}, TxnItemLine::kUpdating},
      {{24, 28}, TxnItemLine::kHardLink},
      {{30}, TxnItemLine::kImage},
      {{33, 42}, TxnItemLine::kObjectSet},
      {{38}, TxnItemLine::kDeletingGroup},
      {{48}, TxnItemLine::kNamedObject},
  };
  for (int kind = 0; kind < 64; ++kind) {
    TxnItemLine want = TxnItemLine::kNone;
    for (const auto& r : rows)
      if (in(r.kinds, kind)) want = r.line;
    EXPECT_EQ(static_cast<int>(want), static_cast<int>(txnItemLineOf(kind))) << kind;
  }
}

}  // namespace
