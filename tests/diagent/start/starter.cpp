// A stand-in for the acceptor daemon's start of the agent: after the agent's common
// start-up it asks for the agent from N threads at once (argument 1, default 20),
// prints "port I RC PORT" per thread and "agent PID", then ends the agent.  Its
// exit code: 0 when it could ask, 2 for a failed start-up.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/thrd/anchor.h"
#include "diagent/agent/diinit.h"
#include "diagent/unx/psdistart.h"

int main(int argc, char** argv) {
  const int n = argc > 1 ? atoi(argv[1]) : 20;
  char* args[] = {argv[0], nullptr};
  ZccAnchor* anchor = nullptr;
  if (diInit(&anchor, 1, args, ctDIWebClien) != 0 || !GAnchorP) return 2;
  std::vector<int> ports(static_cast<size_t>(n), 0), rcs(static_cast<size_t>(n), -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back([&, i] { rcs[i] = psdiStartDIAgent(&ports[i]); });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < n; ++i) printf("port %d %d %d\n", i, rcs[i], ports[i]);
  const pid_t agent = GAnchorP->getPid(DI_PID_AGENT);
  printf("agent %d\n", static_cast<int>(agent));
  fflush(stdout);
  if (agent > 0) kill(agent, SIGKILL);
  return 0;
}
