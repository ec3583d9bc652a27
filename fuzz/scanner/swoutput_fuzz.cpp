// The software scanner's output and warning documents over any bytes: the input split at
// the first zero byte into the two documents, read as the API reads them.  Properties:
// the answer is 0, 204 or 205; after 204 nothing is kept; the arrays handed out hold the
// results, variable names and warnings in their order; dropping the results leaves none.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "scanner/frontends/api/TemporaryDir.h"
#include "scanner/frontends/api/VepLog.h"
#include "scanner/frontends/api/VepSw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = zorfuzz::TempDir("swoutput");
  std::vector<std::string> parts = zorfuzz::Split(data, size, '\0', 2);
  parts.resize(2);
  if (!zorfuzz::WriteFile(dir + "/out.xml", parts[0].data(), parts[0].size()) ||
      !zorfuzz::WriteFile(dir + "/warn.xml", parts[1].data(), parts[1].size()))
    return 0;
  VEPlog log(4);
  VEPSwCtx ctx{};
  ctx.log = &log;
  unsigned rc = SW_ParseOutput(&ctx, TemporaryDir::StringToWString(dir + "/out.xml"),
                               TemporaryDir::StringToWString(dir + "/warn.xml"));
  if (rc != 0 && rc != 204 && rc != 205) __builtin_trap();
  if (rc == 204 && (!ctx.results.empty() || !ctx.warnings.empty())) __builtin_trap();
  if (rc == 205 && !ctx.warnings.empty()) __builtin_trap();
  if (ctx.results.empty() != (ctx.resultArray == nullptr)) __builtin_trap();
  size_t i = 0;
  for (const VEPSwResult* r : ctx.results) {
    if (ctx.resultArray[i++] != r) __builtin_trap();
    if (r->variables.empty() != (r->variableNames == nullptr)) __builtin_trap();
    size_t k = 0;
    for (const auto& [name, value] : r->variables)
      if (name.empty() || r->variableNames[k++] != name.c_str()) __builtin_trap();
  }
  if (ctx.warnings.empty() != (ctx.warningArray == nullptr)) __builtin_trap();
  i = 0;
  for (const std::wstring& w : ctx.warnings)
    if (ctx.warningArray[i++] != w.c_str()) __builtin_trap();
  SW_deleteResults(&ctx);
  if (!ctx.results.empty() || ctx.resultArray || ctx.warningArray || ctx.lastReturnCode != -1) __builtin_trap();
  return 0;
}
