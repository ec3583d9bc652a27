// The restore engine's callback record (kept with the status classes that read it), and
// the owner a backup or archive is stored under.
#pragma once

#include "common/ba/status/restcbrec.h"

class Sess_o;

// Bytes of the owner name baDetermineArchiveOwner writes, with its zero.
enum : int { BA_OWNER_SIZE = 65 };
// The session's owner name (string attribute 8), or "root" when it has none, into
// owner (BA_OWNER_SIZE bytes); 0.
int baDetermineArchiveOwner(Sess_o* sess, char* owner);
