// Feeds arbitrary command lines to the command-line parser, as they would come from the
// process arguments; the first byte chooses the form: bit 0 the line comes from a
// schedule (other option admission), bit 1 a macro file is open (consistent-code
// display).  The control block is reset between inputs as between two commands.  A
// line the parser takes must name a command row, keep its operands within the rule of
// QUERY, and a password value never reaches the masked copy of the line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/clcparse.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcmain.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"

namespace {

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  // The parser's messages go nowhere.
  int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) {
    dup2(devnull, 1);
    close(devnull);
  }
  if (!getNlsGlobalObjectHandle()) newDefaultNlsGlobalObject();
  optionsP = new clientOptions(ctCLBackup);
  InitZorcCB(&zorcCB, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 1 || size > 4000) return 0;
  const uint8_t form = data[0];
  std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  if (line.find('\0') != std::string::npos) line.erase(line.find('\0'));
  ScheduleMode = form & 1;
  FILE* macro = nullptr;
  if (form & 2) {
    macro = fopen("/dev/null", "r");
    zorcCB.macroStack[0] = macro;
  }
  zorcCB.cmdLine = StrDup(line.c_str());
  char* argv[2] = {zorcCB.cmdLine, nullptr};
  int rc = clcParseCmdLine(0, argv, 1);
  if (rc == 0 && zorcCB.cmd != CMD_ESCAPE) {
    if (zorcCB.cmdIndex < 0 || zorcCB.cmdIndex >= static_cast<int>(cmdTableRows)) __builtin_trap();
    if (cmdTable[zorcCB.cmdIndex].code != zorcCB.cmd) __builtin_trap();
    if (zorcCB.cmd == CMD_QUERY && zorcCB.subCmd != SUB_SYSTEMINFO && zorcCB.opCount > 1) __builtin_trap();
  }
  // The masked copy holds no password value of the line: it is the same whatever the
  // value after the first "-password=" is (its characters but '=' swapped, so that the
  // tokens stay as they are).  Searching the copy for the value itself fails on values
  // the mask's own text holds ("****", "d=****").  The token need not be the password
  // option: "-grou-password=x" is an unknown option to the parser (1107), yet what
  // follows "password=" is masked all the same.
  const char* at = strcasestr(line.c_str(), "-password=");
  if (at) {
    const size_t from = static_cast<size_t>(at - line.c_str()) + 10;
    const size_t end = std::min(line.find_first_of(" \t\"'", from), line.size());
    std::string other = line;
    for (size_t k = from; k < end; ++k)
      if (other[k] != '=') other[k] = other[k] == 'Q' ? 'R' : 'Q';
    if (clcMaskLine(line.c_str()) != clcMaskLine(other.c_str())) __builtin_trap();
  }
  ScheduleMode = 0;
  zorcCB.macroStack[0] = nullptr;
  zorcCB.macroDepth = 0;
  if (macro) fclose(macro);
  clcFreeOperands(&zorcCB);
  InitZorcCB(&zorcCB, 1);
  // Options the line set go back to the defaults.
  optionsP->optSetOptionDefaults(0);
  return 0;
}
