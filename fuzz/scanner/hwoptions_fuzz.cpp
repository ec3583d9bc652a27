// The command line of hwsurvey over any bytes: the input split at zero bytes into at
// most 16 arguments.  Properties: the answer is 0, 1 or 8; an accepted line names no
// file of more than 255 bytes, takes every file from an argument, and sets "-w" only
// with "-l" before it or marked as not.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "scanner/frontends/scanengine/hwsurvey.h"

namespace {

int Plain(void* failing) { return *static_cast<bool*>(failing) ? -1 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = zorfuzz::Split(data, size, '\0', 16);
  bool failing = !args.empty() && args.back() == "fail";
  args.insert(args.begin(), "hwsurvey");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  HwOptions o;
  int rc = parseHwOptions(static_cast<int>(args.size()), argv.data(), o, Plain, &failing);
  if (rc != 0 && rc != HW_EXIT_USAGE && rc != HW_EXIT_SUMMARY_BUILD) __builtin_trap();
  if (rc == HW_EXIT_SUMMARY_BUILD && (!failing || !o.plain)) __builtin_trap();
  if (rc == 0) {
    if (o.config.size() > HW_NAME_MAX || o.output.size() > HW_NAME_MAX) __builtin_trap();
    // An argument as the parser sees it: up to its first zero byte (the last piece of
    // the split may hold some).
    auto given = [&](const std::string& name) {
      for (size_t i = 1; i < args.size(); ++i)
        if (std::string(args[i].c_str()) == name) return true;
      return false;
    };
    if (!o.config.empty() && !given(o.config)) __builtin_trap();
    if (o.output != "stdout" && !given(o.output)) __builtin_trap();
    if (o.wideBeforePlain && !o.wide) __builtin_trap();
  }
  return 0;
}
