// Documents parsed and written on several threads at once give the text each gives
// alone: every write keeps its own depth.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/xml/xmlutil/xmlutil.h"

namespace {

// The n values run from seed * 100 to seed * 100 + 39, so no two threads' documents share one and
// mixed output would show. Panels hold one to four Deep elements.
std::string document(int seed) {
  std::string s = "<Options>";
  for (int i = 0; i < 40; ++i) {
    s += "<Panel n=\"" + std::to_string(seed * 100 + i) + "\">";
    for (int k = 0; k <= i % 4; ++k) s += "<Deep><Value>" + std::to_string(k) + " &amp; more</Value></Deep>";
    s += "</Panel>";
  }
  return s + "</Options>";
}

std::string parseAndWrite(const std::string& text) {
  // Object and stream are local to the call, so threads share nothing through this function.
  cXML_Utility x(XML_MODE_READ);
  if (!x.Parse(text.data(), static_cast<unsigned>(text.size()), false)) return "not parsed";
  std::ostringstream out;
  x.SaveToStream(out);
  return out.str();
}

}  // namespace

TEST(XmlThreads, ConcurrentWritesGiveTheTextOfOneAlone) {
  constexpr int kThreads = 6;
  std::vector<std::string> docs, alone(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    docs.push_back(document(t));
    // The reference texts are made before any thread starts.
    alone[static_cast<size_t>(t)] = parseAndWrite(docs.back());
  }
  std::vector<std::string> mismatch(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        if (parseAndWrite(docs[static_cast<size_t>(t)]) != alone[static_cast<size_t>(t)]) {
          // Each thread writes only its own slot of a vector sized beforehand, so no lock is
          // needed.
          mismatch[static_cast<size_t>(t)] = "round " + std::to_string(round);
          return;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatch[static_cast<size_t>(t)], "") << "thread " << t;
  // Rules out that all texts merely equal "not parsed", and pins the indent of four blanks per
  // level.
  EXPECT_NE(alone[0].find("\n        <Deep>\n            <Value>0 &amp; more</Value>\n"), std::string::npos);
}
