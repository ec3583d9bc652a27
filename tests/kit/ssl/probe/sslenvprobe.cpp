// Prints what the NTX_ variable reader takes from this process's environment, one
// "id=value" line per attribute call; run set-group-id it must take nothing.
#include <cstdio>

#include "kit/ssl/ntx_envvar.h"

namespace {

class PrintSink : public SSLEnvVarSink {
 public:
  int setBuffer(int attribute, const char* text) override { return std::printf("%d=%s\n", attribute, text) < 0; }
  int setNumeric(int attribute, int value) override { return std::printf("%d=%d\n", attribute, value) < 0; }
  int setEnum(int attribute, int value) override { return std::printf("%d=%d\n", attribute, value) < 0; }
};

}  // namespace

int main() {
  PrintSink sink;
  const std::size_t n = ssl_applyEnvVars(sink);
  std::printf("applied %zu\n", n);
  return 0;
}
