// The trace utility's do-nothing stand-ins: it measures nothing, so its instrumentation
// object does nothing (no report writer, no lock), and it names files as bytes.
#include "common/ut/svc/instr.h"

instrObject instrObj;

instrObject::instrObject()
    : classes(0), active(0), logChanges(0), lock(), lockMade(false), now(), startTime(0), threads(nullptr),
      current(nullptr), report(nullptr), misc(nullptr), miscCapacity(0), miscCount(0), status(INSTR_OK),
      suspended(0), categoryClass(), name() {}
instrObject::~instrObject() {}
void instrObject::instrInit(const char*, int, unsigned char) {}
void instrObject::instrStart(iClass) {}
void instrObject::instrStop(iClass) {}
void instrObject::newThread(unsigned) {}
void instrObject::endThread(unsigned) {}
void instrObject::beginCategory(categories) {}
void instrObject::endCategory(categories) {}
void instrObject::chgCategory(categories) {}
void instrObject::writeToReport(const char*) {}
void instrObject::addMiscData(const char*) {}
void instrObject::setClock(void (*)(struct timeval*)) {}

const char* instrCategoryName(int) { return ""; }

// File names are never taken as Unicode.
int fioGetUnicodeFilenameMode() { return 0; }
