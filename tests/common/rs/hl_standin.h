// A session signed on to a stand-in of its own with one file space, and the directory
// versions the query-helper tests store there.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/cu/cubackins.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "tests/common/cu/attrblock.h"
#include "tests/common/standin_node.h"

namespace hltest {

class StandinFs : public ::testing::Test {
 protected:
  StandinFs(const char* nodeDir, const char* fs) : node_(nodeDir), fs_(fs) {}
  void SetUp() override {
    standintest::LoadCatalogueOnce();
    ASSERT_TRUE(node_.Start("class STANDARD 1 vere=5 verd=5\n", STANDIN_BIN));
    sess_ = node_.SignOn();
    ASSERT_TRUE(sess_) << node_.Log();
    std::string fs = fs_;
    char type[] = "EXT4";
    uint8_t info[8] = {};
    ASSERT_EQ(cuFSAdd(sess_.get(), fs.data(), type, info, 8, '/', 0, 1 << 30, 1 << 20), 0);
  }
  void TearDown() override {
    if (sess_) sess_->sessClose();
  }
  // Stores one version of the directory hl ll of the file space whose size is size.
  void storeDir(const char* hl, const char* ll, uint32_t size = 0) {
    fileSpec_t* f = fmNewFileSpec(fs_.c_str(), hl, ll);
    fmSetfsID(f, 1);
    attrblock::Hdr h;
    h.sizeHi = 0;
    h.sizeLo = size;
    h.type = 0x0242;
    attrblock::Bytes block = attrblock::newBlock(h);
    ASSERT_EQ(cuBeginTxn(sess_.get()), 0);
    ASSERT_EQ(cuBackInsEnh(sess_.get(), f, 2, 1, 1, nullptr, block.data(), static_cast<uint32_t>(block.size()), 0, 1,
                           nullptr, nullptr, 0, nullptr, 0),
              0);
    uint8_t vote = 1;
    uint16_t reason = 0;
    ASSERT_EQ(cuEndTxn(sess_.get(), &vote, &reason), 0);
    ASSERT_EQ(vote, 1) << reason;
    fmDeleteFileSpec(f);
  }
  standintest::StandinNode node_;
  std::string fs_;
  std::unique_ptr<SessionObject> sess_;
};

}  // namespace hltest
