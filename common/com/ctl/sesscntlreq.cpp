// The session check's question to the process's session requestor (its header and the
// verb layer's name one verb code each, so they stay in separate files).
#include "common/ba/listen/sessreq.h"
#include "common/com/ctl/sesscntl.h"

bool sessPersistentRequestor() { return srP != nullptr && srP->isPersistent() != 0; }
