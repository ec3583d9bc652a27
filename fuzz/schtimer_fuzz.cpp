// Feeds arbitrary texts to the scheduler's readers of outside input: the acceptor
// daemon's timer file (both readers) and the option pre-scan of a schedule's line.
// The addresses read must fit their fields; the pre-scan must leave its line alone.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/sch/schpriv.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string path = zorfuzz::TempDir("schtimer") + "/timer";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);

  char hl[SCH_ADDR_HL + 8], ll[SCH_ADDR_LL + 8];
  memset(hl, 'Z', sizeof hl);
  memset(ll, 'Z', sizeof ll);
  hl[0] = ll[0] = '\0';
  if (ReadSocketDetails(path.c_str(), hl, ll) == 0) {
    if (strnlen(hl, sizeof hl) >= SCH_ADDR_HL || strnlen(ll, sizeof ll) >= SCH_ADDR_LL || !hl[0] || !ll[0])
      __builtin_trap();
  }
  if (hl[SCH_ADDR_HL] != 'Z' || ll[SCH_ADDR_LL] != 'Z') __builtin_trap();

  SchedObj_t* obj = new_SchedObj(nullptr, nullptr, nullptr, nullptr, nullptr);
  if (obj) {
    int rc = obj->UseExternalTimer(obj, path.c_str());
    auto* priv = static_cast<privSched_tag*>(obj->priv);
    if (rc != 0 && rc != -1) __builtin_trap();
    if (priv->executeFlag != 0 && priv->executeFlag != 1) __builtin_trap();
    delete_SchedObj(obj);
  }

  const std::string line(text.c_str());  // up to the first NUL, as a verb's text ends
  std::string copy = line;
  preScan_t table[PRESCAN_ENTRIES + 1] = {
      {"PRENSCHEDULECMD", nullptr, 6, 0}, {"PRESCHEDULECMD", nullptr, 5, 0}, {"POSTNSCHEDULECMD", nullptr, 7, 0},
      {"POSTSCHEDULECMD", nullptr, 6, 0}, {"PRESNAPSHOTCMD", nullptr, 7, 0}, {"POSTSNAPSHOTCMD", nullptr, 8, 0},
      {"SCHEDCMDUSER", nullptr, 9, 0},    {nullptr, nullptr, 0, 0}};
  int rc = schPreScan(table, copy.data());
  if (rc != 0 && rc != 177 && rc != 102) __builtin_trap();
  // The scan changes nothing but blanks, each into the placeholder byte.
  if (copy.size() != line.size()) __builtin_trap();
  for (size_t i = 0; i < line.size(); ++i)
    if (copy[i] != line[i] && (line[i] != ' ' || static_cast<unsigned char>(copy[i]) != SCH_PLACEHOLDER))
      __builtin_trap();
  for (const preScan_t& e : table)
    if (e.value && !e.found) __builtin_trap();
  return 0;
}
