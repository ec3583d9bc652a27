// The mail-server node query over the store's node list, with the contract mail-server
// plug-in: every node is asked in turn, one whose query cannot begin is skipped, and an
// empty list is asked once without a configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/opt/optstore.h"
#include "common/ut/svc/plugin.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/dicu/diverbcodes.h"
#include "fakegui.h"

namespace {

using fakegui::Bytes;

// A signed-on server session whose ping comes straight back.
class ServerSession : public fakegui::FakeGui {
 public:
  int sessGetState() override { return sSignedOn; }
  int sessRecvVerb(unsigned char** v) override {
    *v = sessGetBufferP();
    return 0;
  }
  clientOptions* sessGetOptions() override { return &options; }
  clientOptions options;
};

uint32_t codeOf(const Bytes& v) {
  return (uint32_t{v.at(4)} << 24) | (uint32_t{v.at(5)} << 16) | (uint32_t{v.at(6)} << 8) | v.at(7);
}

class VrnNodes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(std::filesystem::temp_directory_path() /
                           ("zorvrnnodes." + std::to_string(getpid())));
    const std::string plugins = *dir_ + "/plugins";
    std::filesystem::create_directories(plugins);
    chmod(dir_->c_str(), 0755);
    chmod(plugins.c_str(), 0755);
    std::filesystem::copy_file(ZOR_VRN_PLUGIN, plugins + "/libPiVrnContract",
                               std::filesystem::copy_options::overwrite_existing);
    chmod((plugins + "/libPiVrnContract").c_str(), 0755);
    psSetPluginDir(plugins.c_str());
    piInitGlobalPluginTable(nullptr);
  }
  static void TearDownTestSuite() {
    piGlobalTerminate();
    psSetPluginDir(nullptr);
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  std::string control(const std::string& name, const std::string& text) {
    const std::string path = *dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // The GUI's verbs: the count of node answers and the end's vote.
  void run(int* answers, int* vote) {
    fakegui::FakeGui gui;
    ASSERT_EQ(diQueryVrnNodes(&server, &gui, nullptr), 0);
    *answers = 0;
    *vote = -1;
    for (const Bytes& v : gui.sent) {
      if (codeOf(v) == diverb::QueryVrnNodesResp) ++*answers;
      if (codeOf(v) == diverb::EndTxn) *vote = v.at(16);
    }
  }
  ServerSession server;
  static std::string* dir_;
};
std::string* VrnNodes::dir_ = nullptr;

TEST_F(VrnNodes, EveryListedNodeIsAskedAndAFailingOneSkipped) {
  const std::string one = control("node1.control", "answer 0 node=MAILNODE1 sessserver=SRV1\n");
  const std::string bad = control("node2.control", "begin 5\n");
  const std::string three = control("node3.control", "answer 0 node2=MAILNODE3 sessserver=SRV3\n");
  for (const std::string& n : {one, bad, three}) ASSERT_TRUE(optAppendName(&server.options.vrnNodes, n.c_str()));
  ASSERT_NE(getPiGlobalTableHandle(), nullptr);
  ASSERT_NE(getPiGlobalTableHandle()->first, nullptr) << "the contract plug-in is loaded";
  int answers = 0, vote = 0;
  run(&answers, &vote);
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(vote, 1);
  std::ifstream log(bad + ".log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("begin"), std::string::npos) << "the second node was asked";
}

TEST_F(VrnNodes, NoNodeAnsweringEndsWithVoteTwo) {
  const std::string bad = control("only.control", "begin 5\n");
  ASSERT_TRUE(optAppendName(&server.options.vrnNodes, bad.c_str()));
  int answers = 0, vote = 0;
  run(&answers, &vote);
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(vote, 2);
  std::ifstream log(bad + ".log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("begin"), std::string::npos) << "the node was asked";
}

// A query that begins with the end code has not begun: nothing is asked or sent for it.
TEST_F(VrnNodes, AQueryBeginningWithTheEndCodeIsNotAnswered) {
  const std::string ended = control("ended.control", "begin 121\nanswer 0 node=MAILNODE1 sessserver=SRV1\n");
  ASSERT_TRUE(optAppendName(&server.options.vrnNodes, ended.c_str()));
  int answers = 0, vote = 0;
  run(&answers, &vote);
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(vote, 2);
}

}  // namespace
