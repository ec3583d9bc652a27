/*
 * Forks a child to run a test body without root and turns its wait status into one number.
 */
#include "unxtest_util.h"

#include <sys/wait.h>
#include <unistd.h>

namespace unxtest {

int runAsNobody(const std::function<int()>& body) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The group goes first, because after setuid the child may no longer change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(kCannotDropRoot);
    _exit(body() & 0xFF);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace unxtest
