// The hardware document the inventory API reads back, over any bytes: parsed as the API
// parses it and read into groups.  Properties: the reader answers 0 or 104; every kept
// instance belongs to a group of the table, and its field-name array names exactly its
// fields, in order.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "scanner/frontends/api/TemporaryDir.h"
#include "scanner/frontends/api/VepHw.h"
#include "scanner/frontends/api/VepLog.h"
#include "scanner/frontends/api/XMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = zorfuzz::TempDir("hwdocument") + "/doc.xml";
  if (!zorfuzz::WriteFile(path, data, size)) return 0;
  VEPlog log(3);
  VEPHwCtx ctx{};
  ctx.log = &log;
  for (int id = 0; id < HW_GROUP_COUNT; ++id) {
    ctx.groupData[id];
    ctx.groupFields[id];
  }
  XMLParser parser(&log, TemporaryDir::StringToWString(path));
  if (parser.result == 0) {
    int rc = HW_parseHWData(&ctx, parser.getRootNode());
    if (rc != 0 && rc != 104) __builtin_trap();
  }
  for (const auto& [id, instances] : ctx.groupData) {
    const std::vector<const wchar_t**>& names = ctx.groupFields[id];
    if (names.size() != instances.size()) __builtin_trap();
    for (size_t i = 0; i < instances.size(); ++i) {
      if (instances[i].empty() != (names[i] == nullptr)) __builtin_trap();
      for (size_t k = 0; k < instances[i].size(); ++k)
        if (names[i][k] != instances[i][k].first.c_str()) __builtin_trap();
    }
    if (!instances.empty() && (id < 1 || id > 51)) __builtin_trap();
  }
  HW_cleanFields(ctx.groupFields);
  return 0;
}
