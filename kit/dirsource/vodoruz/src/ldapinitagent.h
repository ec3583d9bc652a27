// The initialisation agent an SSL environment puts into an LDAP connect descriptor when
// the application makes its LDAP sessions itself: the calls the directory plug-in makes
// of it.  The agent belongs to whoever put it there.
#pragma once

#include "kit/core/runtime/ntxtrace.h"

struct ldap;

class NTXLDAPInitCallBackAgent : public NTXAgent {
 public:
  // Runs the application's callback; 0 when it made a session.
  virtual int run() = 0;
  // The session the last run made.
  virtual ldap* getHandle() = 0;
  // The reason code of the last run, also stored through out when it is not null.
  virtual int getReason(int* out) = 0;
  // Not a trace agent: blocks handed to it are dropped.
  int receive(const NTXBuffer&) override { return 0; }
};
