// The logging toolkit's properties reader over a file made of the input, into both of
// its targets: a property list, and the log manager of an open toolkit.  Then every
// configured object is made and each logger logs one message and one trace event.
// Before anything is made, every "fileName" is pointed into the harness's folder and
// every "MPFileSemKey" at a key of the harness (its set is removed after each input), so
// that no input writes outside the folder or leaves an IPC object behind.  A read that
// succeeds into one target succeeds into the other whenever every key has a dot (and names no configuration "/").
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/util/CxPropList.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

int Key() { return 0x5E000000 | (int)(getpid() & 0xFFFFFF); }

void RemoveSet() {
  int id = semget((key_t)Key(), 1, 0);
  if (id >= 0) semctl(id, 0, IPC_RMID);
}

// The consoles of the configured objects write nowhere.
void Quiet() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!freopen("/dev/null", "w", stdout)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  Quiet();
  const std::string& dir = zorfuzz::TempDir("ccgprops");
  std::string path = dir + "/in.properties";
  if (!zorfuzz::WriteFile(path, data, size)) return 0;

  CxPropList list{};
  bool listRead = CxPropListRead(path.c_str(), &list);
  bool everyKeyHasADot = true;
  for (int32_t i = 0; i < list.count; ++i) {
    const char* k = list.entries[i].key;
    const char* dot = strrchr(k, '.');
    // The configuration "/" is the root, which is never stored.
    if (!dot || dot == k || !dot[1] || (dot - k == 1 && k[0] == '/')) everyKeyHasADot = false;
  }
  CxPropListDiscard(&list);

  if (!CCgOpenToolkit(nullptr)) __builtin_trap();
  bool managerRead = CCgLogMgrReadProps(path.c_str());
  if (listRead && everyKeyHasADot && !managerRead) __builtin_trap();

  // What the configurations name is made only inside the harness's folder.
  std::vector<std::string> names;
  for (CCgStringGroupIter it = CCgLogMgrConfigNames(); it; it = it->next) names.push_back(it->value);
  int n = 0;
  for (const std::string& name : names) {
    CCgObjCfg* cfg = CCgLogMgrGetCfg(name.c_str());
    CCgSetObjCfgProp(cfg, "fileName", (dir + "/f" + std::to_string(n++) + ".log").c_str());
    CCgSetObjCfgPropInt(cfg, "MPFileSemKey", Key());
    CCgReleaseObjCfg(cfg);
  }
  std::vector<CCgObject*> made;
  for (const std::string& name : names)
    if (CCgObject* o = CCgGetObject(name.c_str(), nullptr)) made.push_back(o);
  for (CCgObject* o : made)
    if (o->cls && o->cls->kind == CCG_KIND_LOGGER) {
      CCgLogError(o, CCG_CATALOGUE, 1, 1, "message %s %d", CCG_PARM_STRING, "from the input", CCG_PARM_INT, 7,
                  CCG_ARG_PROPERTY, "correlationId", CCG_PARM_STRING, "c-1", 0);
      CCgLogDebugMin(o, "fuzz.cpp", "Fuzz::run", 1, "trace %s %d%%", "event", 5);
    }
  for (CCgObject* o : made) CCgReleaseObject(o);
  CCgCloseToolkit();
  RemoveSet();
  zorfuzz::EmptyDir(dir);
  return 0;
}
