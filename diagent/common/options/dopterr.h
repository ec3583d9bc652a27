// The report of an option error in the remote agent and the acceptor daemon.
#pragma once

struct optError;

// The option-error line of one code, as diReportOptionError writes it after "error ":
// the message's name, the number of inserts and each insert on a line of its own.
// An empty text for 401, which is not reported.
const char* diOptionErrorName(int rc, int* inserts, unsigned* message);
// Reports one option error: the catalogue's message, and but for the acceptor daemon
// the error's name and inserts on standard output.  Nothing for 401.
void diReportOptionError(optError* err);
