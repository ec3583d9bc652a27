// The message system's and the error log's entries of the trace's diagnostic services
// (common/ut/traceobj.h), installed when the program is loaded.  No code names this
// object: zorcommon makes every program that links it link this one too (-u of the
// installer, cmake/ZorCommonDeps.cmake), so catalogue lines and the diagnostic log
// work in every program, with or without the client's start-up.
#include <cstdarg>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/msgformat.h"
#include "common/nls/rcglobal.h"
#include "common/ut/traceobj.h"

namespace {

void raiseGlobalRC(unsigned msgNum) {
  if (gRC) gRC->set(static_cast<int>(msgNum));
}

constexpr TrMsgEntries kEntries = {
    static_cast<int (*)(char**, unsigned, ...)>(nlsprintf),
    static_cast<int (*)(char**, unsigned, va_list)>(nlvsprintf),
    nlprintf,
    LogMsg,
    nlLogvsprintf,
    zorFree,
    raiseGlobalRC,
};

}  // namespace

// The link option names this; the loader's initialiser below calls it.
extern "C" void trInstallCatalogueEntries() { trInstallMsgEntries(&kEntries); }

namespace {

struct Install {
  Install() { trInstallCatalogueEntries(); }
} gInstall;

}  // namespace
