// The binary trace: record layout, settings from the environment, buffering, agents,
// rollover into backups, and two processes sharing one file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit_test_util.h"
#include "trace_reader.h"

extern "C" int ntxsys_set_fault(const char* function, int code);

namespace {

const char kTurnOn[] = ">>>>> NTXTrace turned on  <<<<<";
const char kTurnOff[] = ">>>>> NTXTrace turned off <<<<<";

// Records of a file that must hold whole records only.
std::vector<TraceRecord> wholeRecords(const std::string& path) {
  bool whole = false;
  auto r = traceRecords(kitReadFile(path), &whole);
  EXPECT_TRUE(whole) << path << " does not end at a record boundary";
  return r;
}

// The records the callers wrote (not the trace's own).
std::vector<TraceRecord> callerRecords(const std::vector<TraceRecord>& all) {
  std::vector<TraceRecord> out;
  for (const auto& r : all)
    if (!(r.component & 0x80000000u)) out.push_back(r);
  return out;
}

class EnvGuard {
 public:
  ~EnvGuard() {
    for (auto& [k, v] : saved_)
      if (v.first)
        setenv(k.c_str(), v.second.c_str(), 1);
      else
        unsetenv(k.c_str());
  }
  void set(const char* k, const char* v) {
    if (!saved_.count(k)) {
      const char* old = getenv(k);
      saved_[k] = {old != nullptr, old ? old : ""};
    }
    if (v)
      setenv(k, v, 1);
    else
      unsetenv(k);
  }

 private:
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

const char* const kTraceVars[] = {"NTXTRACE_COMMON", "NTXTRACE_ASN", "NTXTRACE_KRY", "NTXTRACE_DB", "NTXTRACE_VAL",
                                  "NTXTRACE_CMS", "NTXTRACE_SSL", "NTXTRACE_QEM", "NTXTRACE_DIR", "NTXTRACE_PKCS11",
                                  "NTXTRACE_CAPI", "NTXTRACE_CRX", "NTXTRACE_ENTRY", "NTXTRACE_MESSAGE",
                                  "NTXTRACE_EXCEPTION", "NTXTRACE_KRYALGORITHM", "NTXTRACE_VALCHAIN",
                                  "NTXTRACE_NOBUFFERING", "NTXTRACE_NOCOPY", "NTX_TRACE_FILE_SIZE",
                                  "NTX_TRACE_FILE_NUMBER"};

class KitTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kTraceVars) env.set(v, nullptr);
  }
  KitTempDir dir;
  EnvGuard env;
};

TEST_F(KitTrace, RecordLayoutAndExtension) {
  const std::string file = dir.file("t");
  {
    NTXTrace t(0, kTraceAll, kTraceAll, file.c_str());
    ASSERT_TRUE(t.d_enabled);
    EXPECT_TRUE(t.write(0x20, "/some/dir/source.cpp", 123, 1, "abc", 3));
    EXPECT_TRUE(t.write(0x20, nullptr, 0, 1, "", 0));
  }
  auto all = wholeRecords(file);
  ASSERT_GE(all.size(), 6u);
  EXPECT_EQ(all[0].text, kTurnOn);
  EXPECT_EQ(all[0].component, 0x80000000u);
  EXPECT_EQ(all[1].text.rfind("\nInternalName: libntx8cms_64\nFileVersion: ", 0), 0u) << all[1].text;
  EXPECT_EQ(all.back().text, kTurnOff);
  auto mine = callerRecords(all);
  ASSERT_EQ(mine.size(), 2u);
  const TraceRecord& r = mine[0];
  EXPECT_EQ(r.component, 0x20u);
  EXPECT_EQ(r.pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(r.type, 1u);
  EXPECT_EQ(r.file, "source.cpp");
  EXPECT_EQ(r.line, 123u);
  EXPECT_EQ(r.raw.size(), 68u);
  EXPECT_EQ(r.text, "abc");
  EXPECT_EQ(r.raw.substr(4, 16), "0020" "56454C4B" "0001");  // length 32, "VELK", version 1
  EXPECT_EQ(r.extLength, 32);
  EXPECT_EQ(r.extTag, "VELK");
  EXPECT_EQ(r.extVersion, 1);
  EXPECT_NEAR(r.extSeconds, r.time, 1.0);
  EXPECT_LT(r.extMillis, 1000);
  EXPECT_EQ(r.extThreadLength, 16);
  char tid[17];
  snprintf(tid, sizeof tid, "%016X", static_cast<unsigned>(ntx_gettid()));
  EXPECT_EQ(r.extThread, tid);
  EXPECT_EQ(mine[1].raw.size(), 0u);  // an empty text has no extension
  const std::string bytes = kitReadFile(file);
  size_t off = 0;
  for (const auto& rec : all) off += 36 + rec.file.size() + rec.raw.size();
  EXPECT_EQ(off, bytes.size());
}

TEST_F(KitTrace, EmptyRecordWithoutFileIs36Bytes) {
  const std::string file = dir.file("t");
  NTXTrace t(0, kTraceAll, kTraceAll, file.c_str());
  t.turnOff();
  const size_t before = kitReadFile(file).size();
  ASSERT_TRUE(t.turnOn(NTXTrace::OPTION_NOBUFFERING, kTraceAll, kTraceAll, file.c_str()));
  const size_t afterOn = kitReadFile(file).size();
  ASSERT_TRUE(t.write(1, nullptr, 0, 1, "", 0));
  EXPECT_EQ(kitReadFile(file).size() - afterOn, 36u);
  EXPECT_GT(afterOn, before);
}

TEST_F(KitTrace, SettingsFromTheEnvironment) {
  const std::string file = dir.file("t");
  const struct {
    std::vector<std::pair<const char*, const char*>> vars;
    unsigned components, types, options;
    unsigned long size, count;
  } rows[] = {
      {{}, kTraceAll, kTraceAll, 0, 26214400, 2},
      {{{"NTXTRACE_SSL", "yes"}}, 0x40, kTraceAll, 0, 26214400, 2},
      {{{"NTXTRACE_ENTRY", "Yes"}}, kTraceAll, 0xC0000000u, 0, 26214400, 2},
      {{{"NTXTRACE_SSL", "yesterday"}, {"NTXTRACE_ASN", "YES "}}, kTraceAll, kTraceAll, 0, 26214400, 2},
      {{{"NTXTRACE_COMMON", "YES"}, {"NTXTRACE_CRX", "yes"}, {"NTXTRACE_MESSAGE", "yes"}}, 0x1001, 1, 0, 26214400, 2},
      {{{"NTXTRACE_NOBUFFERING", "yes"}, {"NTXTRACE_NOCOPY", "YES"}}, kTraceAll, kTraceAll, 3, 26214400, 2},
      {{{"NTX_TRACE_FILE_SIZE", "4096"}, {"NTX_TRACE_FILE_NUMBER", "7"}}, kTraceAll, kTraceAll, 0, 4096, 7},
      {{{"NTX_TRACE_FILE_SIZE", ""}, {"NTX_TRACE_FILE_NUMBER", ""}}, kTraceAll, kTraceAll, 0, 26214400, 2},
  };
  for (const auto& r : rows) {
    for (const char* v : kTraceVars) env.set(v, nullptr);
    for (auto& [k, v] : r.vars) env.set(k, v);
    NTXTrace t(0, 0, 0, nullptr);
    ASSERT_TRUE(t.turnOnEnvWithFile(file.c_str()));
    EXPECT_EQ(t.d_componentMask.load(), r.components);
    EXPECT_EQ(t.d_typeMask.load(), r.types);
    EXPECT_EQ(t.getOptions(), r.options);
    EXPECT_EQ(t.getFileSize(), r.size);
    EXPECT_EQ(t.getFileCount(), r.count);
  }
  for (const char* v : kTraceVars) env.set(v, nullptr);
  env.set("NTXTEST_TRACE_FILE", file.c_str());
  NTXTrace t(0, 0, 0, nullptr);
  EXPECT_TRUE(t.turnOnEnv("NTXTEST_TRACE_FILE"));
  char real[4096];
  ASSERT_NE(realpath(file.c_str(), real), nullptr);
  EXPECT_EQ(t.getFileName().compare(real), 0);
  env.set("NTXTEST_TRACE_FILE", "");
  NTXTrace off(0, 0, 0, nullptr);
  EXPECT_FALSE(off.turnOnEnv("NTXTEST_TRACE_FILE"));
}

TEST_F(KitTrace, CountLimitsAndSetters) {
  const std::string file = dir.file("t");
  NTXTrace t(0, kTraceAll, kTraceAll, file.c_str(), 1000000, 0);
  EXPECT_EQ(t.getFileCount(), 1u);
  t.turnOn(0, kTraceAll, kTraceAll, file.c_str(), 1000000, 5000);
  EXPECT_EQ(t.getFileCount(), 1000u);
  EXPECT_EQ(t.setFileCount(0), 0u);
  EXPECT_EQ(t.getFileCount(), 0u);
  EXPECT_EQ(t.setFileSize(77), 77u);
  EXPECT_TRUE(t.setFilter(2, 4));
  EXPECT_TRUE(t.isTracing(2, 4));
  EXPECT_FALSE(t.isTracing(1, 4));
  EXPECT_FALSE(t.isTracing(2, 1));
  ntxsys_set_fault("ntx_src_lock", 5);
  EXPECT_FALSE(t.setFilter(kTraceAll, kTraceAll));  // the lock cannot be taken: nothing changes
  EXPECT_TRUE(t.isTracing(2, 4));
  EXPECT_FALSE(t.isTracing(1, 1));
  ntxsys_set_fault("ntx_src_lock", 5);
  EXPECT_EQ(t.setFileSize(1), 0u);
  EXPECT_EQ(t.getFileSize(), 77u);
  ntxsys_set_fault("ntx_src_lock", 5);
  EXPECT_FALSE(t.write(2, nullptr, 0, 4, "x", 1));
  EXPECT_TRUE(t.turnOff());
  EXPECT_FALSE(t.d_enabled);
  EXPECT_EQ(t.getFileName().length(), 0u);
  EXPECT_FALSE(t.write(2, nullptr, 0, 4, "x", 1));  // off
}

TEST_F(KitTrace, FailedOpenLeavesTracingOffAndReportsIt) {
  NTXTrace t(0, 0, 0, nullptr);
  EXPECT_FALSE(t.turnOn(0, kTraceAll, kTraceAll, dir.file("no/such/dir/t").c_str()));
  EXPECT_FALSE(t.d_enabled);
  // A symbolic link is followed as open follows it.
  const std::string target = dir.file("target"), link = dir.file("link");
  kitWriteFile(target, "");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_TRUE(t.turnOn(0, kTraceAll, kTraceAll, link.c_str()));
  EXPECT_TRUE(t.turnOff());
  EXPECT_NE(kitReadFile(target), "");
  // A name whose absolute form does not fit 1,024 bytes is refused, not cut.
  std::string deep = dir.path();
  while (deep.size() < 1100) {
    deep += "/" + std::string(200, 'd');
    mkdir(deep.c_str(), 0700);
  }
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(deep.c_str()), 0);
  EXPECT_FALSE(t.turnOn(0, kTraceAll, kTraceAll, "t"));
  struct stat st;
  EXPECT_NE(stat((deep + "/t").c_str(), &st), 0);  // not even created
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(KitTrace, NewFileIsPrivateToItsOwner) {
  const std::string file = dir.file("t");
  NTXTrace t(0, kTraceAll, kTraceAll, file.c_str());
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KitTrace, BufferingAndLongRecords) {
  const std::string file = dir.file("t");
  NTXTrace t(0, kTraceAll, kTraceAll, file.c_str(), 1 << 24, 2);
  const size_t afterHeaders = kitReadFile(file).size();
  ASSERT_TRUE(t.write(1, nullptr, 0, 1, "small", 5));
  EXPECT_EQ(kitReadFile(file).size(), afterHeaders);  // still buffered
  const std::string big(3000, 'B');
  ASSERT_TRUE(t.write(1, nullptr, 0, 1, big.data(), big.size()));
  auto mine = callerRecords(wholeRecords(file));
  ASSERT_EQ(mine.size(), 2u);  // the buffered record first, then the long one by itself
  EXPECT_EQ(mine[0].text, "small");
  EXPECT_EQ(mine[1].text, big);
}

struct CollectingAgent : NTXAgent {
  std::string bytes;
  int blocks = 0;
  int receive(const NTXBuffer& b) override {
    bytes.append(reinterpret_cast<const char*>(b.getValue()), b.getLength());
    ++blocks;
    return 0;
  }
};

TEST_F(KitTrace, AgentWithoutAFileGetsEveryRecordAtOnce) {
  CollectingAgent agent;
  NTXTrace t(0, kTraceAll, kTraceAll, nullptr);
  EXPECT_FALSE(t.d_enabled);
  t.setAgent(&agent);
  EXPECT_TRUE(t.d_enabled);
  EXPECT_TRUE(t.write(4, nullptr, 0, 1, "one", 3));
  EXPECT_TRUE(t.write(4, nullptr, 0, 1, "two", 3));
  // The trace's own records buffered before the agent came reach it with the first.
  auto recs = callerRecords(traceRecords(agent.bytes));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(agent.blocks, 2);
  EXPECT_EQ(recs[1].text, "two");
  t.setAgent(nullptr);
}

TEST_F(KitTrace, ThreadSequenceNumbersAndDepths) {
  const std::string file = dir.file("t");
  NTXTrace t(0, kTraceAll, kTraceAll, file.c_str());
  std::thread other([&] {
    t.write(1, nullptr, 0, 1, "m1", 2);
    t.write(1, nullptr, 0, 1, "m2", 2);
    t.write(1, nullptr, 0, 0x80000000u, "f", 1);
    t.write(1, nullptr, 0, 0x80000000u, "g", 1);
    t.write(1, nullptr, 0, 1, "inside", 6);
    t.write(1, nullptr, 0, 0x40000000u, "g", 1);
    t.write(1, nullptr, 0, 0x40000000u, "f", 1);
  });
  other.join();
  t.write(1, nullptr, 0, 1, "main1", 5);
  t.write(1, nullptr, 0, 1, "main2", 5);
  t.turnOff();
  std::map<std::string, TraceRecord> by;
  std::vector<TraceRecord> mine = callerRecords(wholeRecords(file));
  ASSERT_EQ(mine.size(), 9u);
  EXPECT_NE(mine[0].sequence, mine[1].sequence);  // outside any traced function
  for (int i = 3; i < 7; ++i) EXPECT_EQ(mine[i].sequence, mine[2].sequence);
  EXPECT_EQ(mine[2].depth, 1u);
  EXPECT_EQ(mine[3].depth, 2u);
  EXPECT_EQ(mine[4].depth, 2u);
  EXPECT_EQ(mine[5].depth, 2u);
  EXPECT_EQ(mine[6].depth, 1u);
  EXPECT_EQ(mine[7].sequence, mine[8].sequence);  // the creating thread keeps its number
}

TEST_F(KitTrace, CopyingRolloverKeepsBackups) {
  const std::string file = dir.file("t");
  NTXTrace t(NTXTrace::OPTION_NOBUFFERING, kTraceAll, kTraceAll, file.c_str(), 3000, 3);
  const std::string text(200, 'r');
  int written = 0;
  struct stat st;
  while (stat((file + ".2").c_str(), &st) != 0 && written < 1000) {
    ASSERT_TRUE(t.write(1, nullptr, written, 1, text.data(), text.size()));
    ++written;
  }
  ASSERT_EQ(stat((file + ".2").c_str(), &st), 0);
  EXPECT_NE(stat((file + ".3").c_str(), &st), 0);
  auto current = wholeRecords(file), b1 = wholeRecords(file + ".1"), b2 = wholeRecords(file + ".2");
  ASSERT_GE(current.size(), 2u);
  EXPECT_EQ(current[0].text.rfind("\nInternalName:", 0), 0u);  // a new file starts with the version
  auto lines = [](const std::vector<TraceRecord>& v) {
    std::vector<uint32_t> out;
    for (const auto& r : callerRecords(v)) out.push_back(r.line);
    return out;
  };
  auto l1 = lines(b1), l2 = lines(b2), lc = lines(current);
  ASSERT_FALSE(l1.empty());
  ASSERT_FALSE(l2.empty());
  EXPECT_LT(l2.back(), l1.front());  // backup 2 holds the oldest content
  if (!lc.empty()) {
    EXPECT_LT(l1.back(), lc.front());
  }
}

TEST_F(KitTrace, RenamingRolloverAndCountOne) {
  const std::string file = dir.file("t");
  NTXTrace t(NTXTrace::OPTION_NOBUFFERING | NTXTrace::OPTION_NOCOPY, kTraceAll, kTraceAll, file.c_str(), 3000, 2);
  const std::string text(500, 'n');
  struct stat st;
  for (int i = 0; i < 10; ++i) t.write(1, nullptr, i, 1, text.data(), text.size());
  ASSERT_EQ(stat((file + ".1").c_str(), &st), 0);
  wholeRecords(file);
  wholeRecords(file + ".1");
  const std::string single = dir.file("single");
  NTXTrace one(NTXTrace::OPTION_NOBUFFERING, kTraceAll, kTraceAll, single.c_str(), 3000, 1);
  for (int i = 0; i < 10; ++i) one.write(1, nullptr, i, 1, text.data(), text.size());
  EXPECT_NE(stat((single + ".1").c_str(), &st), 0);  // cut, no backup
  ASSERT_EQ(stat(single.c_str(), &st), 0);
  EXPECT_LE(st.st_size, 3000 + 600);
  wholeRecords(single);
}

// Two processes append to one file across rollovers: every file holds whole records
// only, and no record is lost or doubled.
TEST_F(KitTrace, TwoProcessesShareOneFile) {
  const std::string file = dir.file("shared");
  const int perChild = 300;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    if (kids[k] == 0) {
      {
        NTXTrace t(0, kTraceAll, kTraceAll, file.c_str(), 8192, 1000);
        std::string text;
        for (int i = 0; i < perChild; ++i) {
          text.assign(static_cast<size_t>(20 + (i * 37) % 400), static_cast<char>('a' + k));
          t.write(1, nullptr, static_cast<unsigned long>(k * 100000 + i), 1, text.data(), text.size());
        }
      }  // the last buffered records are flushed when the trace goes
      _exit(0);
    }
  }
  for (pid_t p : kids) {
    int status = 0;
    waitpid(p, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<uint32_t> lines;
  int records = 0, backups = 0;
  for (int b = 0;; ++b) {
    const std::string name = b == 0 ? file : file + "." + std::to_string(b);
    struct stat st;
    if (stat(name.c_str(), &st) != 0) break;
    if (b) ++backups;
    for (const auto& r : callerRecords(wholeRecords(name))) {
      ++records;
      EXPECT_TRUE(lines.insert(r.line).second) << "record " << r.line << " twice";
      const size_t len = static_cast<size_t>(20 + ((r.line % 100000) * 37) % 400);
      EXPECT_EQ(r.text.size(), len);
    }
  }
  EXPECT_GE(backups, 2);
  EXPECT_EQ(records, 2 * perChild);
}

TEST_F(KitTrace, SentryRules) {
  const std::string file = dir.file("t");
  NTXTrace* saved = NTXTrace::s_defaultTracePtr;
  NTXTrace t(0, 0x2, 0x80000000u, file.c_str());  // entry records only
  NTXTrace::s_defaultTracePtr = &t;
  { NTXTraceSentry s("a.cpp", 1, 0x2, "entryOnly"); }
  { NTXTraceSentry s("a.cpp", 2, 0x4, "otherComponent"); }
  t.setFilter(0x2, 0xC0000000u);
  try {
    NTXTraceSentry s("a.cpp", 3, 0x2, "leftByException");
    throw 1;
  } catch (int) {
  }
  {
    NTXTraceSentry s("a.cpp", 4, 0x2, "switchedOff");
    t.setFilter(0x2, 0x80000000u);
  }
  t.setFilter(0x2, 0);
  {
    NTXTraceSentry s("a.cpp", 5, 0x2, "entryOff");
    t.setFilter(0x2, 0xC0000000u);  // switched on before the return: still no exit
  }
  NTXTrace::s_defaultTracePtr = saved;
  t.turnOff();
  std::vector<std::string> seen;
  for (const auto& r : callerRecords(wholeRecords(file)))
    seen.push_back((r.type == 0x80000000u ? "in " : "out ") + r.text);
  const std::vector<std::string> want = {"in entryOnly", "in leftByException", "out leftByException",
                                         "in switchedOff"};
  EXPECT_EQ(seen, want);
}

TEST_F(KitTrace, ExceptionRecords) {
  const std::string file = dir.file("t");
  NTXTrace t(0, 0x1, kTraceAll, file.c_str());
  NTXException("src.cpp", 9, 571011, "why").trace(0x1, t);
  NTXException("src.cpp", 10, 571011, "").trace(0x1, t);
  NTXException("src.cpp", 11, 571011, "filtered").trace(0x8, t);
  t.turnOff();
  auto mine = callerRecords(wholeRecords(file));
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].text, "NTXException(NTX_ERR_LOAD_LIBRARY_FAILED), in src.cpp[9]:  why");
  EXPECT_EQ(mine[1].text, "NTXException(NTX_ERR_LOAD_LIBRARY_FAILED), in src.cpp[10]");
  EXPECT_EQ(mine[0].type, 2u);
  EXPECT_EQ(mine[0].file, "");
  EXPECT_EQ(mine[0].line, 0u);
}

TEST_F(KitTrace, StreamFormUnfreezes) {
  const std::string file = dir.file("t");
  NTXTrace t(0, kTraceAll, kTraceAll, file.c_str());
  std::ostrstream s;
  s << "streamed";
  EXPECT_TRUE(t.write("f.cpp", 3, 1, 1, s));
  s << " more";  // writable again: the buffer was unfrozen
  std::ostrstream empty;
  EXPECT_FALSE(t.write("f.cpp", 3, 1, 1, empty));
  t.turnOff();
  auto mine = callerRecords(wholeRecords(file));
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].text, "streamed");
}

TEST_F(KitTrace, ManyThreadsWriteWholeRecords) {
  const std::string file = dir.file("t");
  NTXTrace t(0, kTraceAll, kTraceAll, file.c_str(), 1 << 22, 2);
  std::vector<std::thread> threads;
  for (int k = 0; k < 6; ++k)
    threads.emplace_back([&t, k] {
      for (int i = 0; i < 300; ++i) {
        std::string text(static_cast<size_t>(10 + i % 90), static_cast<char>('A' + k));
        t.write(1, "thr.cpp", static_cast<unsigned long>(k * 1000 + i), 1, text.data(), text.size());
      }
    });
  for (auto& th : threads) th.join();
  t.turnOff();
  EXPECT_EQ(callerRecords(wholeRecords(file)).size(), 1800u);
}

}  // namespace
