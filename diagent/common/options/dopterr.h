// The report of an option error in the remote agent and the acceptor daemon.
#pragma once

struct optError;

// Reports one option error: the catalogue's message, and but for the acceptor daemon
// the error's name and inserts on standard output.  Nothing for 401.
void diReportOptionError(optError* err);
