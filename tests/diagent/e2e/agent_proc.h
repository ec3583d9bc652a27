// The remote agent run from an install folder against the stand-in server, driven by
// the scripted GUI: the folder holds zoragent, zorc and the catalogue, zor.sys names
// the stand-in and keeps the node's password in a password file of the folder.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/pswdf.h"
#include "zorc_proc.h"

namespace agenttest {

using zorctest::Install;
using zorctest::Result;
using zorctest::Server;

struct GuiRun {
  int code = -1;           // gui-standin's exit code (-signal)
  std::string log;         // every verb both ways, and the script's notes
  std::string agentOut;    // the agent's standard output
  std::string agentErr;
};

// The install folder with the agent beside zorc, and the node's password stored the
// way PASSWORDACCESS GENERATE keeps it.
class AgentInstall : public Install {
 public:
  explicit AgentInstall(const std::string& dir) : Install(dir) {
    std::filesystem::copy_file(ZORAGENT_BIN, dir + "/zoragent", std::filesystem::copy_options::overwrite_existing);
    StorePassword("secret1");
  }
  // The suite's end: an agent a script left running is a fault of its test; it is ended
  // here (asked first, then killed) so that no agent outlives the suite.
  ~AgentInstall() { EndLeftAgents(); }
  AgentInstall(const AgentInstall&) = delete;
  AgentInstall& operator=(const AgentInstall&) = delete;
  std::string pwdir() const { return dir() + "/pw"; }
  void StorePassword(const std::string& pw) {
    std::filesystem::create_directories(pwdir());
    std::filesystem::remove(pwdir() + "/KVT.PWD");
    psPasswordFile f((pwdir() + "/KVT.PWD").c_str());
    ASSERT_EQ(0, f.writePassword(PSWD_NODE, pw.c_str(), "NODE1", "STANDIN", nullptr));
  }
  // zor.sys for the agent: the server, the password file, the web ports and extra lines;
  // trace: the lines of zor.opt (the trace lines, TRACEFILE and TRACEFLAGS, a test reads),
  // to which ZOR_AGENT_TEST_TRACE adds a trace of its flags.
  void AgentOptions(int port, const std::string& extra = "", std::string trace = "") {
    if (const char* flags = getenv("ZOR_AGENT_TEST_TRACE"); flags && trace.find("TRACEFILE") == std::string::npos)
      trace += std::string("TRACEFILE ") + dir() + "/agent.trace\nTRACEFLAGS " + flags + "\n";
    Options(port, "   PASSWORDACCESS GENERATE\n   PASSWORDDIR " + pwdir() + "\n   WEBPORTS 0 0\n" + extra, trace);
  }

  // The agents gui-standin started that still run this folder's zoragent: asked to end,
  // killed when they have not after a while; each one is a failure of the suite.
  void EndLeftAgents() const {
    std::ifstream in(pidFile());
    std::vector<pid_t> left;
    for (long pid = 0; in >> pid;)
      if (pid > 0 && RunsTheAgent(static_cast<pid_t>(pid))) left.push_back(static_cast<pid_t>(pid));
    // One that is ending by itself (a shutdown just sent) gets time to do so.
    auto wait = [&](int seconds) {
      for (int i = 0; i < seconds * 10; ++i) {
        bool any = false;
        for (pid_t p : left) any = any || RunsTheAgent(p);
        if (!any) return;
        usleep(100000);
      }
    };
    wait(10);
    for (pid_t p : left) {
      if (!RunsTheAgent(p)) continue;
      ADD_FAILURE() << "agent " << p << " of " << dir() << " was left running by a test; it is ended now";
      kill(p, SIGTERM);
    }
    wait(30);
    for (pid_t p : left)
      if (RunsTheAgent(p)) kill(p, SIGKILL);
  }
  // True while pid is a process of this folder's zoragent (not another that took the pid).
  bool RunsTheAgent(pid_t pid) const {
    char exe[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) return false;
    const std::string path(exe, static_cast<size_t>(n));
    const std::string agent = dir() + "/zoragent";
    return path == agent || path == agent + " (deleted)";
  }
  std::string pidFile() const { return dir() + "/agents.pids"; }

  // Runs gui-standin with the script; the agent it launches runs with this folder's
  // environment (more: further settings).
  GuiRun Gui(const std::string& script, const std::vector<std::string>& more = {}, int seconds = 240) const {
    static int serial = 0;
    const std::string tag = dir() + "/gui" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    testWriteFile(tag + ".script", script);
    std::vector<std::string> env = Environment(more);
    std::vector<std::string> args = {GUI_STANDIN_BIN, "--script", tag + ".script", "--agent", dir() + "/zoragent",
                                     "--optfile", dir() + "/zor.opt", "--agent-stdout", tag + ".out",
                                     "--agent-stderr", tag + ".err", "--log", tag + ".log",
                                     "--agent-pids", pidFile()};
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir().c_str()) != 0) _exit(126);
      std::vector<char*> argv, envp;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(GUI_STANDIN_BIN, argv.data(), envp.data());
      _exit(127);
    }
    GuiRun r;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < seconds * 100 && !ended; ++i) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) ended = true;
      else usleep(10000);
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    r.code = !ended ? -2000 : WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    r.log = testReadFile(tag + ".log");
    r.agentOut = testReadFile(tag + ".out");
    r.agentErr = zorctest::DropSanitizerNotes(testReadFile(tag + ".err"));
    // Debugging only: the agent ends a little after its launcher, and writes its trace.
    if (getenv("ZOR_AGENT_TEST_TRACE") && r.code != 0) sleep(12);
    if (getenv("ZOR_AGENT_TEST_TRACE")) r.agentErr += "\n--- agent trace:\n" + testReadFile(dir() + "/agent.trace");
    if (zorctest::HasSanitizerReport(r.agentErr)) ADD_FAILURE() << "the agent was ended by a sanitizer:\n" << r.agentErr;
    return r;
  }
};

// The agent's options name the server.
inline void NameTheServer(AgentInstall& inst, int port) { inst.AgentOptions(port); }

// A suite's server and install folder with the agent, made once.
template <class Suite>
using AgentSuite = zorctest::InstalledSuite<Suite, AgentInstall>;

// The file space (mount point) that holds path, as the backup stored it.
inline std::string FileSpaceOf(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* p = popen(("stat -c %m " + quoted).c_str(), "r");
  if (!p) return "";
  std::string fs;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) fs += buf;
  if (pclose(p) != 0) return "";
  while (!fs.empty() && fs.back() == '\n') fs.pop_back();
  return fs;
}

// The names a GUI sends for a folder: the file space that holds it and the path below
// that file space.
inline std::string GuiNamesOf(const std::string& dir) {
  const std::string fs = FileSpaceOf(dir);
  return "fs=" + fs + " hl=" + (fs == "/" ? dir : dir.substr(fs.size()));
}

// Script lines that ask the agent for the stored file space holding path and keep its
// id as variable var, as the GUI does before it names the file space in a restore.
inline std::string KeepFsId(const std::string& path, const std::string& var = "fsid") {
  const std::string fs = FileSpaceOf(path);
  return "send diBeginTxn\n"
         "send diGetCorrTable tableType=0 fsName=" + fs + " node=NODE1\n"
         "recv diCorrTableEntry fsName=" + fs + "\n"
         "keep fsID " + var + "\n"
         "recv diEndTxn vote=1\n";
}

// The failure text of a run: its log and the agent's error output.
inline std::string Explain(const GuiRun& r) { return r.log + "\n--- agent stderr:\n" + r.agentErr; }

// The backup responses of the log that report a failed object (a result code other
// than 0).
inline size_t FailedBackupResponses(const std::string& log) {
  size_t n = 0, at = 0;
  while ((at = log.find("< diBackupResp", at)) != std::string::npos) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.find(" resultCode=0 ") == std::string::npos && line.find(" resultCode=0\n") == std::string::npos &&
        !(line.size() >= 13 && line.compare(line.size() - 13, 13, " resultCode=0") == 0))
      ++n;
    at += 14;
  }
  return n;
}

}  // namespace agenttest
