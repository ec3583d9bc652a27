// The daemon's start of the agent from many threads at once: one agent is forked and
// every caller gets its port.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "../e2e/agent_proc.h"

namespace agenttest {
namespace {

class Start : public AgentSuite<Start> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-start", "");
    std::filesystem::copy_file(STARTER_BIN, inst_->dir() + "/starter",
                               std::filesystem::copy_options::overwrite_existing);
  }
};

// Runs the starter of the install folder with its environment: its own exit code (-1
// when it did not exit by itself) and its output.
// starter: the program to run (the folder's own when empty).
Result RunStarter(const AgentInstall& inst, int threads, std::string starter = "") {
  const std::string out = inst.dir() + "/starter.out", err = inst.dir() + "/starter.err";
  std::vector<std::string> env = inst.Environment();
  if (starter.empty()) starter = inst.dir() + "/starter";
  std::vector<std::string> args = {starter, std::to_string(threads)};
  pid_t pid = fork();
  if (pid == 0) {
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fo, 1);
    dup2(fe, 2);
    if (chdir(inst.dir().c_str()) != 0) _exit(126);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = testReadFile(out);
  r.err = testReadFile(err);
  return r;
}

TEST_F(Start, TwentyThreadsAtOnceStartOneAgentAndAllGetItsPort) {
  Result r = RunStarter(*inst_, 20);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::istringstream in(r.out);
  std::set<int> ports;
  int lines = 0, agent = 0;
  for (std::string w; in >> w;) {
    if (w == "port") {
      int i = 0, rc = -1, port = 0;
      in >> i >> rc >> port;
      EXPECT_EQ(rc, 0) << "thread " << i << "\n" << r.out << r.err;
      ports.insert(port);
      ++lines;
    } else if (w == "agent") {
      in >> agent;
    }
  }
  EXPECT_EQ(lines, 20) << r.out;
  ASSERT_EQ(ports.size(), 1u) << r.out;
  EXPECT_GT(*ports.begin(), 0);
  EXPECT_GT(agent, 0) << r.out;
}

// A starter in a folder without the agent: every request fails, each failed start is
// in the error log with the program and the system's error number, and no agent is kept.
TEST_F(Start, AnAgentProgramThatCannotBeStartedFailsEveryRequestAndIsLogged) {
  const std::string alone = inst_->dir() + "/alone";
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(STARTER_BIN, alone + "/starter", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(inst_->dir() + "/zorerror.log");
  Result r = RunStarter(*inst_, 2, alone + "/starter");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("port 0 -1 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("port 1 -1 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("agent -1\n"), std::string::npos) << r.out;
  const std::string log = testReadFile(inst_->dir() + "/zorerror.log");
  const std::string line = "Unexpected error invoking " + alone + "/zoragent, errno = 2.";
  size_t count = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << log;
}

// An agent that reports another version is not the daemon's to end: the request fails
// and the pipe is closed, the agent itself goes on (only a late one is ended).
TEST_F(Start, AnAgentReportingAnotherVersionFailsTheRequestAndIsNotKilled) {
  const std::string other = inst_->dir() + "/otherversion";
  std::filesystem::create_directories(other);
  std::filesystem::copy_file(STARTER_BIN, other + "/starter", std::filesystem::copy_options::overwrite_existing);
  const std::string pidFile = other + "/agent.pid";
  testWriteFile(other + "/zoragent",
                "#!/bin/sh\necho $$ > '" + pidFile + "'\neval \"echo 6100 >&$1\"\nexec sleep 60\n");
  std::filesystem::permissions(other + "/zoragent", std::filesystem::perms::owner_all);
  Result r = RunStarter(*inst_, 1, other + "/starter");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("port 0 -1 0\n"), std::string::npos) << r.out;
  const pid_t agent = static_cast<pid_t>(std::atoi(testReadFile(pidFile).c_str()));
  ASSERT_GT(agent, 0);
  EXPECT_EQ(kill(agent, 0), 0) << "the agent was ended";
  kill(agent, SIGKILL);
}

// The agent writes its start report into whatever descriptor argument 1 names (here a
// plain file, not a pipe): the version line and the port line.
TEST_F(Start, TheReportGoesToTheDescriptorArgumentOneNames) {
  const std::string report = inst_->dir() + "/report.txt";
  std::vector<std::string> env = inst_->Environment();
  std::vector<std::string> args = {inst_->dir() + "/zoragent", "5", "0", "-optfile=" + inst_->dir() + "/zor.opt"};
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(inst_->dir().c_str()) != 0) _exit(126);
    const int fd = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 5) < 0) _exit(125);
    if (fd != 5) close(fd);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Until the two lines are there or the agent has ended (at most two minutes).
  std::string text;
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 1200; ++i) {
    text = testReadFile(report);
    if (std::count(text.begin(), text.end(), '\n') >= 2) break;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    usleep(100000);
  }
  if (!ended) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  EXPECT_FALSE(ended) << "the agent ended with " << status << ": " << text;
  std::istringstream in(text);
  std::string version;
  int port = 0;
  in >> version >> port;
  EXPECT_EQ(version, "7110") << text;
  EXPECT_GT(port, 0) << text;
}

}  // namespace
}  // namespace agenttest
