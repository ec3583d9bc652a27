// A pending rename of a request's file space, settled before the walk: nothing is
// asked without unicode, and a declined prompt (status 86) ends the request with 101.
#include <gtest/gtest.h>

#include <vector>

#include "common/ba/rec/baspec.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/txn/baobj.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "standin_util.h"

namespace cutest {
namespace {

// Runs baHandleFsRename against a scripted session that leaves the rename decision to the client.
// One test turns unicode off and expects neither a callback nor a verb sent; the other scripts a
// file space with a rename pending and declines the prompt. The status callback logs each code in
// Seen and returns the answer stored there.
class PromptSess : public ScriptSess {
 public:
  uint8_t sessGetUint8(int a) override {
    if (a == 0x3E) return 3;  // the server leaves the rename to the client
    if (a == 0x13) return 0;
    return ScriptSess::sessGetUint8(a);
  }
  cliType_t sessGetClientType() override { return ctCLBackup; }
};

struct Seen {
  std::vector<int> codes;
  // What the callback returns; the declined prompt's test expects the same 101 back from
  // baHandleFsRename.
  int answer = 101;
};

int onStatus(int code, TxnBlock*, void* data) {
  auto* seen = static_cast<Seen*>(data);
  seen->codes.push_back(code);
  return seen->answer;
}

TEST(BaHandleFsRename, NotUnicodeAsksNothing) {
  PromptSess s;
  clientOptions o;
  // The same setting as in the prompting test, so the silence cannot come from the option.
  o.autoFsRename = 2;
  s.options = &o;
  s.unicodeEnabled = 0;
  backupSpec req{};
  req.fileSpec = fmNewFileSpec("/never", "", "/x");
  req.serverFsTable = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  Seen seen;
  EXPECT_EQ(baHandleFsRename(&s, &req, onStatus, &seen), 0);
  EXPECT_TRUE(seen.codes.empty());
  EXPECT_TRUE(s.sent.empty());
  delete_CorrSTable(req.serverFsTable);
  fmDeleteFileSpec(req.fileSpec);
  EXPECT_EQ(baHandleFsRename(&s, nullptr, onStatus, &seen), RC_INVALID_PARM);
}

TEST(BaHandleFsRename, DeclinedPromptGives101) {
  PromptSess s;
  clientOptions o;
  o.autoFsRename = 2;  // prompt
  s.options = &o;
  s.unicodeEnabled = 1;
  s.features = {19};
  FsResp never;
  never.name = "/never";
  never.fsID = 2;
  never.rename = 1;
  // Read in order: the one file space, named like the request's, then the end of the list.
  s.answers = {never.build(), kEndOk};
  backupSpec req{};
  req.fileSpec = fmNewFileSpec("/never", "", "/x");
  req.serverFsTable = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  Seen seen;
  EXPECT_EQ(baHandleFsRename(&s, &req, onStatus, &seen), 101);
  // Comparing the whole vector also proves that the prompt came once and no other status followed.
  EXPECT_EQ(seen.codes, std::vector<int>{BA_CB_FSRENAME_PROMPT});
  delete_CorrSTable(req.serverFsTable);
  fmDeleteFileSpec(req.fileSpec);
}

}  // namespace
}  // namespace cutest
