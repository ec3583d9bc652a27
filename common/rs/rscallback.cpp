// The restore engine's callback record and the owner an object is stored under.
#include "common/rs/rscallback.h"

#include <cstdio>

#include "common/com/sess.h"

int baDetermineArchiveOwner(Sess_o* sess, char* owner) {
  if (!owner) return 0;
  const char* name = sess ? sess->sessGetString(SESS_ATTR_OWNER) : nullptr;
  snprintf(owner, BA_OWNER_SIZE, "%s", name && *name ? name : "root");
  return 0;
}
