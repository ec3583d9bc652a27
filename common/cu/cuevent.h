// Event logging to the server: a catalogue message formatted as an event record and
// logged locally, sent to the server or kept in the session's event cache.
#pragma once

#include <cstddef>
#include <cstdint>

class Sess_o;

// Mode bits cuLogEvent acts on; the whole mode also goes to the formatter.
enum : uint8_t {
  CU_EVT_SYSLOG = 0x04,  // also write the text to the local system event log
  CU_EVT_SERVER = 0x08,  // send the event to the server
  CU_EVT_CACHE = 0x10,   // keep it in the session's event cache instead of sending it now
};

enum : unsigned {
  CU_EVT_AREA = 10362,        // formatting area
  CU_EVT_VERB_MAX = 3542,     // largest EventLog verb
  CU_EVT_FIXED = 30,          // its fixed part
  CU_EVT_MAX_FORMATTED = CU_EVT_VERB_MAX - CU_EVT_FIXED,
  CU_EVT_TOO_LONG_MSG = 14999,
};

// Formats catalogue message eventNum with the further arguments (const char*
// inserts) and logs it as mode says; sess may be null (then it is only formatted and
// logged locally).  0, 18 (no memory), 616 (nothing formatted), 623 (too long for
// the server: the shortened event 14999 is logged instead), -72 (no verb buffer) or
// the send's or the cache's code.
int cuLogEvent(uint8_t mode, Sess_o* sess, int eventNum, ...);

// As cuLogEvent, with count text inserts: each argument the catalogue text reads takes
// the next insert (a missing one is empty), a number the text reads is the insert
// read as a decimal number (0 when it is none), so no argument is read that was not
// passed.  624 when the text reads arguments of other kinds.
int cuLogEventTexts(uint8_t mode, Sess_o* sess, int eventNum, const char* const* texts, size_t count);
