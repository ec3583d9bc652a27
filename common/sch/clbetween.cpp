// The command-line client's hook between the options file and the system options
// file: the program's own command-line options ("-KEYWORD=value" or "-KEYWORD value"
// forms of option keywords) go into the option store as command-line values.  The
// early options the start-up already took are passed over.
#include <cstring>
#include <string>

#include "common/opt/optearly.h"
#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "common/sch/clbetween.h"

int clBetweenFiles(int argc, char** argv) {
  clientOptions* o = optionsP;
  if (!o || !argv) return 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg || arg[0] != '-' || !arg[1]) continue;
    std::string word = arg + 1, value;
    size_t eq = word.find('=');
    if (eq != std::string::npos) {
      value = word.substr(eq + 1);
      word.erase(eq);
    }
    optUpper7(word.data());
    uint16_t id = optGetOptionId(word.c_str());
    if (id >= OPT_LAST_ID || !o->optGetOptEntry(id)) continue;  // a command keyword or no option
    bool early = false;
    for (rawPrescan* r = rawList; r->optId != OPT_LAST_ID; ++r)
      if (r->optId == id) early = true;
    if (early) continue;
    if (value.find(' ') != std::string::npos && value[0] != '"' && value[0] != '\'') value = "\"" + value + "\"";
    int rc = o->optValidateOptionCL(value.c_str(), word.c_str(), 0, 1, SRC_APPL);
    if (rc != 0) return rc;
  }
  return 0;
}
