// The notice for a file the session's user may not read; apart from the user identity
// so that a program without sessions links none.
#include "common/com/psdenied.h"

#include <cstdio>

#include "common/com/pswd/psident.h"
#include "common/com/sess.h"
#include "common/filem/fmname.h"
#include "common/nls/nlmsg.h"

void psHandlePermissionDenied(Sess_o* sess, fileSpec_t* name) {
  if (!sess || !name) return;
  const char* owner = sess->sessGetString(SESS_ATTR_OWNER);
  if (owner && *owner && psGetpswdA() != 1) return;
  nlfprintf(stdout, 14007, name->fs ? name->fs : "", name->hl ? name->hl : "", name->ll ? name->ll : "");
  fputc('\n', stdout);
}
