// Feeds arbitrary command lines to the trace utility's option reader.  Input: the
// command word's value (first byte), then arguments separated by NUL bytes.
//
// Properties: the reader ends with 0, 400 or 102; the target flags it keeps are the
// passed-on arguments, each ended by a zero byte, then one more, within 2,048 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/nls/nlcat.h"
#include "common/ut/start/startup.h"
#include "zortrace/zortrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    dsCoreInit(nullptr, 1);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 8192) return 0;
  requesterParms p{};
  const int kinds[][2] = {{cmdEnable, 0}, {cmdDisable, 0}, {cmdQuery, qtPids}, {cmdQuery, qtTrace}};
  p.cmd = kinds[data[0] % 4][0];
  p.queryType = kinds[data[0] % 4][1];
  p.cmdName = "FUZZ";
  std::vector<std::string> words;
  std::string cur;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(cur);
  std::vector<char*> args;
  for (auto& w : words) args.push_back(w.data());
  FILE* keep = stdout;
  stdout = std::fopen("/dev/null", "w");
  int rc = ParseFlags(args.data(), static_cast<int>(args.size()), 0, &p);
  std::fclose(stdout);
  stdout = keep;
  if (rc != 0 && rc != 400 && rc != 102) std::abort();
  if (p.targetFlags) {
    if (p.targetFlagsLen < 2 || p.targetFlagsLen > 2048 || p.targetFlags[p.targetFlagsLen - 1] != 0 ||
        p.targetFlags[p.targetFlagsLen - 2] != 0)
      std::abort();
  }
  freeRequesterParms(&p);
  return 0;
}
