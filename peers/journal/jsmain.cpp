// journal-standin: a journal daemon for tests: it watches configured roots and answers
// the client's journal verbs on named pipes.
//   journal-standin --config FILE
// It prints "PIPE <sign-on pipe>" on standard output once it listens, and stops on
// SIGINT or SIGTERM, removing the pipes it made.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "peers/journal/jsdaemon.h"
#include "peers/journal/jswatch.h"

int main(int argc, char** argv) {
  if (argc != 3 || strcmp(argv[1], "--config") != 0) {
    fprintf(stderr, "usage: journal-standin --config FILE\n");
    return 2;
  }
  js::Config cfg;
  std::string why;
  if (!js::LoadConfig(argv[2], &cfg, &why)) {
    fprintf(stderr, "journal-standin: %s\n", why.c_str());
    return 2;
  }
  // The stop signals go to one thread; writes to a pipe whose reader left fail instead
  // of ending the process.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  js::Journal journal;
  js::Watcher watcher(&journal);
  for (const std::string& fs : cfg.watch) {
    journal.AddFileSystem(fs);
    if (!watcher.AddRoot(fs)) {
      fprintf(stderr, "journal-standin: cannot watch %s: %s\n", fs.c_str(), strerror(errno));
      return 1;
    }
  }
  js::Daemon daemon(cfg, &journal);
  if (!daemon.Open(&why)) {
    fprintf(stderr, "journal-standin: %s\n", why.c_str());
    return 1;
  }
  if (!cfg.watch.empty() && !watcher.Start()) {
    fprintf(stderr, "journal-standin: the watch thread does not start\n");
    return 1;
  }
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    daemon.Stop();
  });
  stopper.detach();
  printf("PIPE %s\n", cfg.signonPipe.c_str());
  fflush(stdout);
  daemon.Run();
  watcher.Stop();
  return 0;
}
