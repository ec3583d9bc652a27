// Sends one trace command to the listener of a process and prints the answer:
//   trlisten_requester PID enable|disable|query [TEXT...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ut/start/trlisten.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PID enable|disable|query [TEXT...]\n", argv[0]);
    return 2;
  }
  uint32_t cmd = !std::strcmp(argv[2], "enable")    ? VB_ClientTraceEnableCmd
                 : !std::strcmp(argv[2], "disable") ? VB_ClientTraceDisableCmd
                                                    : VB_ClientTraceQueryCmd;
  std::vector<std::string> texts(argv + 3, argv + argc);
  trListenReply r;
  int rc = trListenRequest(static_cast<pid_t>(std::atoi(argv[1])), cmd, texts, &r);
  std::printf("rc=%d signon=%d resp=%d\n%s", rc, r.signOnResp, r.resp, r.msg.c_str());
  return rc == 0 ? 0 : 1;
}
