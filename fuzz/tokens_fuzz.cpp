// Feeds arbitrary option texts to the token readers, the yes/no parser, the
// test-flag list and the trace-class list.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/string/tokutil.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  static const bool traceReady = [] {
    new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc);
    trSetNoStdout();
    return true;
  }();
  (void)traceReady;
  std::string text(reinterpret_cast<const char*>(data), size);

  // Token by token until the text is used up.
  std::vector<char> buf(text.c_str(), text.c_str() + text.size() + 1);
  std::vector<char> out(kQuotedTokenMax + 1);
  char* cursor = buf.data();
  for (int i = 0; i < 4096 && *cursor; ++i) {
    char* before = cursor;
    if (GetQuotedToken(&cursor, out.data()) != 0) break;
    utilParseToggle(out.data(), 1, 0);
    if (cursor == before) break;
  }
  // The same with a caller's own, longer limit: the token fits its buffer exactly.
  constexpr size_t kOwnLimit = 1536;
  std::vector<char> bufLong(text.c_str(), text.c_str() + text.size() + 1), outLong(kOwnLimit + 1);
  cursor = bufLong.data();
  for (int i = 0; i < 4096 && *cursor; ++i) {
    char* before = cursor;
    if (GetQuotedToken(&cursor, outLong.data(), kOwnLimit) != 0) break;
    if (std::string(outLong.data()).size() > kOwnLimit) __builtin_trap();
    if (cursor == before) break;
  }
  std::vector<char> buf2(text.c_str(), text.c_str() + text.size() + 1);
  cursor = buf2.data();
  char small[16];
  for (int i = 0; i < 4096 && *cursor; ++i) {
    char* before = cursor;
    GetToken(&cursor, small, sizeof small);
    if (cursor == before) break;
  }
  utilParseToggle(text.c_str(), 1, 0);

  trProcTestFlags(text.c_str());
  trClearTestFlags();
  trEnable(text.c_str(), 1);
  trReset(0);
  TR_PREFIX = TR_TIMESTAMP = 0;
  return 0;
}
