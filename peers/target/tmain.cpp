// target-standin: a target client's acceptor daemon and agent on 127.0.0.1.
//   target-standin SCRIPT LOG PORTFILE
// Writes the acceptor's port to PORTFILE once it listens, serves the script's number of
// link sessions and exits 0 when every session ended, 2 for a bad script, 3 when a
// session's start failed.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "peers/target/tserve.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: target-standin SCRIPT LOG PORTFILE\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    fprintf(stderr, "target-standin: cannot read %s\n", argv[1]);
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  tgt::Answers answers;
  std::string why;
  if (!tgt::parseScript(text.str(), &answers, &why)) {
    fprintf(stderr, "target-standin: %s: %s\n", argv[1], why.c_str());
    return 2;
  }
  FILE* logFile = fopen(argv[2], "a");
  if (logFile == nullptr) {
    fprintf(stderr, "target-standin: cannot write %s\n", argv[2]);
    return 2;
  }
  tgt::Log log(logFile);
  tgt::Script s;
  s.serverName = answers.server;
  s.password = answers.password;
  s.cipher = answers.cipher;
  s.sessions = answers.sessions;
  s.acceptSeconds = answers.acceptSeconds;
  s.onSession = [&](int fd, const tgt::Seen& seen) {
    log.line("session " + seen.identifyNode + " for " + seen.identifyMulti);
    tgt::serveSession(fd, seen, answers, &log);
    log.line("session end");
  };
  tgt::Agent agent(s);
  if (agent.acceptorPort() <= 0) {
    fprintf(stderr, "target-standin: no listener\n");
    return 3;
  }
  {
    const std::string tmp = std::string(argv[3]) + ".tmp";
    std::ofstream(tmp) << agent.acceptorPort() << "\n";
    if (rename(tmp.c_str(), argv[3]) != 0) return 3;
  }
  const bool ok = agent.finish();
  if (!ok) log.line("failed: " + agent.error());
  fclose(logFile);
  return ok ? 0 : 3;
}
