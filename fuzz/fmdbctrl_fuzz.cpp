// Reads damaged catalog files: the control record reader and the recovery check over
// an arbitrary file image (with and without a saved copy of its own bytes) end in a
// result code, never a crash or a hang, and a check never deletes the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/vs/fmdb/fmdbctrl.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  static const std::string dir = zorfuzz::TempDir("fmdbctrl");
  const std::string file = dir + "/KvtFm__N_0000.ObjectsDB.KvtFmDb";
  for (const char* s : {"", ".SaveDb", ".CorruptDb"}) std::remove((file + s).c_str());
  if (!zorfuzz::WriteFile(file, data, size)) return 0;
  fmDbCntrlRecord rec;
  dbState_t state;
  fmDbReadCtrlRec(file.c_str(), &rec, &state);
  int restored = 0;
  fmDbCheckRecovery(file.c_str(), &restored, size % 2);
  if (size % 3 == 0 && zorfuzz::WriteFile(file + ".SaveDb", data, size)) fmDbCheckRecovery(file.c_str(), &restored, 1);
  struct stat st;
  if (stat(file.c_str(), &st) != 0 && stat((file + ".CorruptDb").c_str(), &st) != 0) __builtin_trap();
  return 0;
}
