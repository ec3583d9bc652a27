// The console object: line prefixes, lines of two threads kept apart, leading
// new-lines, texts longer than its buffer, flags and callbacks.
#include "common/ut/svc/console.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Everything the console writes, through a callback (the console writes to standard
// error as well: no log is open here).
struct Capture {
  std::vector<int> types;
  std::string text;
  static int cb(consoleMsg_t type, char* t, void* data) {
    auto* c = static_cast<Capture*>(data);
    c->types.push_back(type);
    if (t) c->text += t;
    return 0;
  }
};

struct ConsoleFixture : ::testing::Test {
  void SetUp() override {
    obj = new_ConsoleObj(1, "zoragent", "", nullptr, 0);
    ASSERT_NE(obj, nullptr);
    item = installConsoleCallback(obj, Capture::cb, &cap);
    ASSERT_NE(item, nullptr);
  }
  void TearDown() override { delete_ConsoleObj(obj); }
  consoleObj_o* obj = nullptr;
  consoleCallbackItem* item = nullptr;
  Capture cap;
};

const std::regex kStamp(R"(\S+ \S+ \(zoragent\) )");

TEST(ConsoleObject, TypesWithoutBitZeroGiveNoObject) { EXPECT_EQ(new_ConsoleObj(2, "x", "", nullptr, 0), nullptr); }

TEST_F(ConsoleFixture, OneLineGetsDateTimeAndPrefix) {
  writeMessage(obj, "hello\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(cap.text, m, kStamp)) << cap.text;
  EXPECT_EQ(m.position(0), 0);
  EXPECT_EQ(cap.text.substr(m.length(0)), "hello\n");
  EXPECT_EQ(cap.types.front(), CONS_INSTALLED);
}

TEST_F(ConsoleFixture, TwoWritesOfOneThreadMakeOneLine) {
  writeMessage(obj, "part one, ");
  writeMessage(obj, "part two\n");
  EXPECT_EQ(std::count(cap.text.begin(), cap.text.end(), '\n'), 1) << cap.text;
  EXPECT_NE(cap.text.find("part one, part two\n"), std::string::npos) << cap.text;
  EXPECT_EQ(cap.text.find("(zoragent)", 5), cap.text.find("(zoragent)")) << "one prefix only: " << cap.text;
}

TEST_F(ConsoleFixture, AnotherThreadStartsAFreshPrefixedLine) {
  writeMessage(obj, "unfinished");
  std::thread([&] { writeMessage(obj, "other\n"); }).join();
  const size_t first = cap.text.find("(zoragent)"), second = cap.text.find("(zoragent)", first + 1);
  ASSERT_NE(second, std::string::npos) << cap.text;
  EXPECT_NE(cap.text.find("unfinished"), std::string::npos);
  EXPECT_EQ(cap.text.find("unfinished\n"), std::string::npos) << "no new-line is written between the two";
}

TEST_F(ConsoleFixture, LeadingNewLinesAreNotCopied) {
  writeMessage(obj, "\n\nwords here\n");
  ASSERT_FALSE(cap.text.empty());
  EXPECT_NE(cap.text[0], '\n');
  EXPECT_EQ(std::count(cap.text.begin(), cap.text.end(), '\n'), 1) << cap.text;
}

TEST_F(ConsoleFixture, RunsOfNewLinesSeparateLinesOnce) {
  writeMessage(obj, "a\n\n\nb\n");
  std::smatch m;
  EXPECT_EQ(std::count(cap.text.begin(), cap.text.end(), '\n'), 2) << cap.text;
  EXPECT_EQ(std::distance(std::sregex_iterator(cap.text.begin(), cap.text.end(), kStamp), std::sregex_iterator()), 2);
}

TEST_F(ConsoleFixture, TextLongerThanTheBufferGoesOutWholeInPieces) {
  const std::string big(3 * CONS_MSG_BUFFER, 'x');
  cap.types.clear();
  writeMessage(obj, (big + "\n").c_str());
  EXPECT_NE(cap.text.find(big + "\n"), std::string::npos);
  EXPECT_GE(cap.types.size(), 4u) << "each piece within the buffer";
}

TEST_F(ConsoleFixture, FlagsSwitchTheStampAndTheThreadId) {
  setBool(obj, CONS_TIMESTAMP, 0);
  setBool(obj, CONS_THREADID, 1);
  EXPECT_EQ(getBool(obj, CONS_TIMESTAMP), 0);
  EXPECT_EQ(getBool(obj, CONS_PREFIX), 1);
  writeMessage(obj, "t\n");
  EXPECT_TRUE(std::regex_match(cap.text, std::regex(R"(\(zoragent\) \[\d+\] t\n)"))) << cap.text;
  resetConsObj(obj, "", "", nullptr, 0);
  EXPECT_EQ(getBool(obj, CONS_PREFIX), 0);
}

TEST_F(ConsoleFixture, RemovedCallbackIsToldAndHearsNoMore) {
  removeConsoleCallback(obj, item);
  EXPECT_EQ(cap.types.back(), CONS_REMOVED);
  const size_t before = cap.text.size();
  writeMessage(obj, "after\n");
  EXPECT_EQ(cap.text.size(), before);
}

TEST(ConsoleObject, PrintfCallbackAnswersByType) {
  char t[] = "";
  EXPECT_EQ(consolePrintfCallback(CONS_INSTALLED, nullptr, nullptr), 0);
  EXPECT_EQ(consolePrintfCallback(CONS_REMOVED, nullptr, nullptr), 0);
  EXPECT_EQ(consolePrintfCallback(CONS_TEXT, nullptr, nullptr), -1);
  EXPECT_EQ(consolePrintfCallback(CONS_TEXT, t, nullptr), 0);
  EXPECT_EQ(consolePrintfCallback(static_cast<consoleMsg_t>(7), t, nullptr), -1);
}

TEST(ConsoleObject, PrefixIsCutToTenCharacters) {
  consoleObj_o* o = new_ConsoleObj(1, "averylongprefix", "", nullptr, 0);
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->priv->prefix, "averylongp");
  delete_ConsoleObj(o);
}

}  // namespace
