// Readers in several threads at once, from the process's first parse on: the parser is
// started once and every thread gets its own whole tree.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/xmlrelay/XmlRelay.h"

namespace {

const std::string kData = std::string(ZOR_TEST_SRC_DIR) + "/../data/";

class KeepSink : public NodeSink {
 public:
  ~KeepSink() override { delete tree; }
  int onNodeTree(Node* root) override {
    delete tree;
    tree = root;
    return 0;
  }
  Node* tree = nullptr;
};

std::string ReadAndPrint(bool validate) {
  KeepSink sink;
  NodeReader reader(sink);
  if (validate) {
    reader.m_ValidationMode = 2;
    reader.m_Switch1 = reader.m_Switch2 = reader.m_Switch3 = true;
    reader.m_SchemaLocation = String((kData + "config.xsd").c_str());
  }
  reader.process(String((kData + "hwconfig.xml").c_str()), validate ? 2 : 0);
  if (reader.m_ErrorCount != 0 || !sink.tree) return "errors: " + std::to_string(reader.m_ErrorCount);
  std::ostringstream out;
  sink.tree->print(out, 1);
  return out.str();
}

TEST(ParallelReaders, EachThreadReadsTheWholeDocument) {
  const int kThreads = 4;
  const int kRounds = 10;
  std::vector<std::string> results(kThreads * kRounds);
  // The base library starts with the process's first String; started in a thread that
  // then ends, it leaves that thread's error stack behind, so it starts here.  The XML
  // parser is still started by the threads below.
  String start("start");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &results] {
      for (int r = 0; r < kRounds; ++r) results[t * kRounds + r] = ReadAndPrint((t + r) % 2 == 0);
    });
  }
  for (std::thread& th : threads) th.join();
  const std::string expected = ReadAndPrint(false);
  ASSERT_EQ(expected.rfind("<QRN ", 0), 0u) << expected;
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], expected) << "read " << i;
}

}  // namespace
