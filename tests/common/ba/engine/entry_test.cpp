// The scanning side's entries before anything is installed: each answers 131, the
// constructors a null object, the questions their neutral answer; installing a table
// routes the call to it and null restores the empty table.
#include <gtest/gtest.h>

#include <functional>

#include "common/ba/engine/baentry.h"
#include "common/ba/status/txnblock.h"
#include "common/ut/base/rc.h"

namespace {

struct EntryRow {
  const char* name;
  std::function<int()> call;
  int empty;  // the answer without a table
};

const EntryRow kEntries[] = {
    {"RequestHandler", [] { return baRequestHandler(nullptr, nullptr); }, RC_UNEXPECTED},
    {"Send", [] { return tlSend(nullptr, nullptr, nullptr); }, RC_UNEXPECTED},
    {"ImageSend", [] { return tlImageSend(nullptr, nullptr, nullptr); }, RC_UNEXPECTED},
    {"NasSend", [] { return tlNasSend(nullptr, nullptr); }, RC_UNEXPECTED},
    {"VrnSend", [] { return tlVrnSend(nullptr, nullptr); }, RC_UNEXPECTED},
    {"VMSend", [] { return tlVMSend(nullptr, nullptr, nullptr); }, RC_UNEXPECTED},
    {"VMScan", [] { return tlVMScan(nullptr, nullptr, nullptr); }, RC_UNEXPECTED},
    {"MonProcSend", [] { return tlMonProcSend(nullptr, nullptr); }, RC_UNEXPECTED},
    {"SpecInit", [] { return tlSpecInit(nullptr, nullptr); }, RC_UNEXPECTED},
    {"GetNextPieceOfTxn", [] { return tlGetNextPieceOfTxn(nullptr, nullptr); }, RC_UNEXPECTED},
    {"ReportFailedObjects", [] { return tlReportFailedObjects(nullptr, nullptr); }, RC_UNEXPECTED},
    {"PostProcessTxnSpec", [] { return tlPostProcessTxnSpec(nullptr, nullptr, 0, nullptr); }, RC_UNEXPECTED},
    {"IsErrorNoSpace", [] { return tlIsErrorNoSpace(nullptr); }, 0},
    {"JnlShortPing", [] { return tlJnlShortPing(nullptr); }, 0},
    {"HandleReopenCallBackCon", [] { return tlHandleReopenCallBackCon(nullptr, 0, nullptr, nullptr); },
     RC_CONTINUE},
};

class EmptyEntries : public ::testing::TestWithParam<EntryRow> {
 protected:
  void SetUp() override { baInstallScanFuncs(nullptr); }
};

TEST_P(EmptyEntries, AnswerWithoutATable) { EXPECT_EQ(GetParam().call(), GetParam().empty); }

INSTANTIATE_TEST_SUITE_P(Rows, EmptyEntries, ::testing::ValuesIn(kEntries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EmptyEntries, ConstructorsGiveNoObjectAndTheRestReturn) {
  baInstallScanFuncs(nullptr);
  EXPECT_EQ(baNewBackupObj(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(tlNewConsumerTxn(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  baDeleteBackupObj(nullptr);
  baSetTxnQ(nullptr, nullptr);
  baSetIdObject(nullptr, nullptr);
  baSetSnapObjP(nullptr, nullptr);
  baFreeSpecBuffers(nullptr);
  baCloseSpecDiskCache(nullptr);
  tlDeleteConsumerTxn(nullptr);
}

TEST(EmptyEntries, AnInstalledTableIsCalledUntilNullRestoresTheEmptyOne) {
  static int sends = 0;
  baScanFuncs_t table{};
  table.send = [](txnConsumerObject_t*, txnSpec_t*, txnSpec_t*) { return ++sends, 0; };
  baInstallScanFuncs(&table);
  EXPECT_EQ(tlSend(nullptr, nullptr, nullptr), 0);
  // An entry the table leaves empty keeps its empty answer.
  EXPECT_EQ(tlNasSend(nullptr, nullptr), RC_UNEXPECTED);
  baInstallScanFuncs(nullptr);
  EXPECT_EQ(tlSend(nullptr, nullptr, nullptr), RC_UNEXPECTED);
  EXPECT_EQ(sends, 1);
}

}  // namespace
