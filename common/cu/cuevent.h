// Event-log verb of the server object verbs, as the runtime layer calls it.  The verb
// layer supplies the implementation.
#pragma once

class Sess_o;

// Formats catalogue message msgNum with its text inserts (const char*) and sends it to
// the server's activity log over sess (may be null: kept for later); a code.
int cuLogEvent(unsigned char kind, Sess_o* sess, unsigned msgNum, ...);
