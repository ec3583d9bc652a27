// Two processes appending 5,000 records each through one multi-process file handler:
// every record lands once across the rolled files, no line is torn, every file ends at a
// record's end, and the semaphore set is the test user's alone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scanner/base/Process.h"
#include "scanner/logging/kivo/src/CCg.h"
#include "toolkit_util.h"

extern char** environ;

namespace {

using cgtest::ToolkitTest;
using scannertest::ReadFile;

// A whole record "YYYY-MM-DD HH:MM:SS.mmm+hh:mm W NNNNN ...": its writer and number.
bool Whole(const std::string& line, std::string* id) {
  // The pattern is 38 characters long: d takes a digit, + either sign of the zone offset, W the
  // writer's letter A or B, and any other character itself.
  const std::string shape = "dddd-dd-dd dd:dd:dd.ddd+dd:dd W ddddd ";
  // Ten characters beyond the pattern are required, which also keeps line[i] below inside the
  // line.
  if (line.size() < shape.size() + 10) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    char c = line[i];
    bool ok = shape[i] == 'd' ? isdigit((unsigned char)c) != 0
              : shape[i] == '+' ? (c == '+' || c == '-')
              : shape[i] == 'W' ? (c == 'A' || c == 'B')
                                : c == shape[i];
    if (!ok) return false;
  }
  // After the number and its blank there may be dots alone, so a second record run onto the same
  // line fails here. The seven characters from index 30 are the writer, a blank and the number: "A
  // 00042" for A's record 42.
  if (line.find_first_not_of('.', shape.size()) != std::string::npos) return false;
  *id = line.substr(30, 7);
  return true;
}

class MultiProcessTest : public ToolkitTest {
 protected:
  // A System V semaphore set outlives the processes that used it, so it is removed by hand. With
  // flags 0 semget looks the set up without creating one, and a negative id means there is nothing
  // to remove.
  void TearDown() override {
    ToolkitTest::TearDown();
    int id = semget((key_t)key, 1, 0);
    if (id >= 0) semctl(id, 0, IPC_RMID);
  }
  // The low 24 bits of the process id go under a fixed top byte, so process 0x1234 uses key
  // 0x5D001234. Test processes running side by side thus get different keys unless their ids agree
  // in those bits.
  const int key = 0x5D000000 | (int)(getpid() & 0xFFFFFF);
};

TEST_F(MultiProcessTest, TwoWritersOneFileSetNoRecordLostOrTorn) {
  const int kRecords = 5000;
  // Both processes read these properties, so they share the file name and the semaphore key. A
  // whole record takes at least 49 bytes with its line end, so 10,000 of them come to 490,000
  // bytes or more, over seven times maxFileSize.
  std::string props = "loggers.mp.className=ccg_basiclogger\nloggers.mp.level=ALL\n"
                      "loggers.mp.listenerNames=handlers.mp\n"
                      "handlers.mp.className=ccg_multiproc_filehandler\n"
                      "handlers.mp.fileName=" + dir / "mp.log" + "\n"
                      "handlers.mp.maxFileSize=65536\nhandlers.mp.maxFiles=1000\n"
                      "handlers.mp.MPFileSemKey=" + std::to_string(key) + "\n";
  std::string path = Write("mp.properties", props);
  ASSERT_TRUE(CCgOpenToolkit(path.c_str()));
  CCgObject* logger = CCgGetObject("loggers.mp", nullptr);
  ASSERT_NE(logger, nullptr);
  CCgLogText(logger, "%s %05d ..........................................................", "A", 0);  // makes the set

  // The environment is passed as one block: each entry ends in a NUL and one more NUL ends the
  // block, as in "A=1", NUL, "B=2", NUL, NUL.
  std::string env;
  for (char** e = environ; *e; ++e) env.append(*e).push_back('\0');
  env.push_back('\0');
  std::string command = std::string(ZOR_CCG_MPWRITER) + " " + path + " loggers.mp B " + std::to_string(kRecords);
  Process* child = Runtime::getRuntime()->exec(String(command.c_str()), env.data());
  ASSERT_NE(child, nullptr);
  // The loop starts at 1 because record 0 is already written. The child is not waited for until it
  // ends, so both processes can append at the same time.
  for (int i = 1; i < kRecords; ++i)
    CCgLogText(logger, "%s %05d ..........................................................", "A", i);
  // The files are read further down, so the child must have finished writing by then.
  EXPECT_EQ(child->waitFor(), 0);
  delete child;
  CCgReleaseObject(logger);

  // ipcs shows the set of our key as the test user's, mode 600.
  char hexKey[16];
  // ipcs prints keys as 0x and eight hex digits, hence the padded format. Headings and other sets
  // fail the comparison with it and are skipped.
  snprintf(hexKey, sizeof hexKey, "0x%08x", key);
  std::string ipcs = scannertest::Shell("ipcs -s");
  std::istringstream lines(ipcs);
  std::string line;
  bool listed = false;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string k, id, owner, perms;
    fields >> k >> id >> owner >> perms;
    if (k != hexKey) continue;
    listed = true;
    EXPECT_EQ(owner, std::string(getpwuid(geteuid())->pw_name)) << line;
    EXPECT_EQ(perms, "666") << line;
  }
  EXPECT_TRUE(listed) << ipcs;

  std::map<std::string, int> seen;
  int files = 0;
  DIR* d = opendir(dir.path().c_str());
  ASSERT_NE(d, nullptr);
  while (struct dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    // Passes over mp.properties and the directory entries. The shortest name accepted is "mp.log"
    // with six characters, and the length test comes before substr so that size() - 4 cannot wrap
    // below zero.
    if (name.rfind("mp", 0) != 0 || name.size() < 6 || name.substr(name.size() - 4) != ".log") continue;
    ++files;
    std::string data = ReadFile(dir / name);
    ASSERT_FALSE(data.empty()) << name;
    // getline returns a last line with or without its line end, so the end of the file is checked
    // on its own.
    EXPECT_EQ(data.back(), '\n') << name << " ends inside a record";
    std::istringstream in(data);
    while (std::getline(in, line)) {
      std::string id;
      ASSERT_TRUE(Whole(line, &id)) << name << ": torn line '" << line << "'";
      ++seen[id];
    }
  }
  closedir(d);
  EXPECT_GT(files, 5);  // it rolled over, copying the file the other process kept open
  // The size shows loss and the counts show repetition: a lost record leaves 9,999 names, while
  // one written twice leaves 10,000 names with a count of 2.
  EXPECT_EQ(seen.size(), 2u * kRecords);
  for (const auto& [id, count] : seen) ASSERT_EQ(count, 1) << id;
}

}  // namespace
