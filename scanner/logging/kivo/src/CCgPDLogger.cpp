/*
 * Implements a logger class that puts its configured origin data, the process and thread numbers
 * and a message identifier on an event and then hands it to the basic logging function. The table
 * kFields ties each property name to a field of the vars; configuration changes, logging and
 * freeing all walk it, so a further stamped property needs a field and an entry there.
 */
#include "scanner/logging/kivo/src/CCgPDLogger.h"

#include <string.h>

#include "scanner/logging/kivo/src/CCgEvent.h"
#include "scanner/logging/kivo/src/CCgFormatter.h"
#include "scanner/logging/kivo/src/CCgLogger.h"
#include "scanner/logging/kivo/src/CCgObject.h"
#include "scanner/logging/kivo/src/util/CxProcess.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// The stamped properties in the order they are set, each with its field.
struct Field {
  const char* name;
  char* CCgPDLoggerVars::*field;
};
const Field kFields[] = {
    {"organization", &CCgPDLoggerVars::organization},
    {"product", &CCgPDLoggerVars::product},
    {"component", &CCgPDLoggerVars::component},
    {"client", &CCgPDLoggerVars::client},
    {"server", &CCgPDLoggerVars::server},
    {"serverFormat", &CCgPDLoggerVars::serverFormat},
    {"productInstance", &CCgPDLoggerVars::productInstance},
};

}  // namespace

void* CCgPDLoggerFAllocVars() {
  // Zeroed memory, so a property that is never configured stays null and is not stamped.
  CCgPDLoggerVars* v = static_cast<CCgPDLoggerVars*>(TosMemoryCalloc(1, sizeof(CCgPDLoggerVars)));
  if (!v) return nullptr;
  v->serverFormat = TosStringDup("IP");
  v->identifierFormatter = ccgIntlGetObject("kivo.pdMsgIdFormatter", "ccg_xmlformatter");
  char host[256];
  CxStatus s;
  CxSystemGetFQHostname(&s, host, sizeof host);
  if (CxStatusIsOK(s)) {
    // Closes the text even if the host name filled the whole buffer.
    host[sizeof host - 1] = 0;
    v->server = TosStringDup(host);
  } else {
    ccgIntlLogMsg(CCG_LEVEL_WARN, kCcgMsgNoHostName, CCG_PARM_STRING, "ccg_pdlogger");
  }
  return v;
}

void CCgPDLoggerFFreeVars(void* vars) {
  CCgPDLoggerVars* v = static_cast<CCgPDLoggerVars*>(vars);
  if (!v) return;
  ccgIntlReleaseObject(v->identifierFormatter);
  for (const Field& f : kFields) TosMemoryFree(v->*f.field);
  TosMemoryFree(v);
}

void CCgPDLoggerFCfgChange(CCgObject* logger, const char* property) {
  CCgPDLoggerVars* v = logger ? static_cast<CCgPDLoggerVars*>(logger->vars) : nullptr;
  if (!v || !property) return;
  for (const Field& f : kFields)
    if (strcmp(property, f.name) == 0) {
      TosMemoryFree(v->*f.field);
      // The copy belongs to the vars until the next change or CCgPDLoggerFFreeVars. An absent
      // property gives null, which ends its stamping.
      v->*f.field = ccgIntlGetObjProp(logger, property, nullptr);
      return;
    }
  CCgBasicLoggerFCfgChange(logger, property);
}

void CCgPDLoggerFLog(CCgObject* logger, CCgEvent* e) {
  if (!logger || !e) return;
  if (CCgPDLoggerVars* v = static_cast<CCgPDLoggerVars*>(logger->vars)) {
    // Null and empty values are skipped, so they do not replace what the event already carries.
    for (const Field& f : kFields)
      if (v->*f.field && *(v->*f.field)) CCgSetEventProp(e, f.name, v->*f.field);
  }
  CCgSetEventPropLong(e, "processId", CxProcessGetCurrentID());
  CCgSetEventPropLong(e, "threadId", (int64_t)(uint64_t)CxThreadGetCurrentID());
  // The identifier has to be on the event before CCgBasicObjectFLog passes it on.
  ccgPDXMLFormatterCacheMessageID(logger->vars ? static_cast<CCgPDLoggerVars*>(logger->vars)->identifierFormatter
                                               : nullptr,
                                  e);
  CCgBasicObjectFLog(logger, e);
}
