// NTXLDAPInitCallBackAgent: handed to the directory plug-in (as its NTXAgent base) when
// the application supplies its own LDAP initialisation callback (808); the plug-in
// runs it to get an LDAP session from the application instead of opening one itself.
// The environment owns the agent; the plug-in never deletes it.
#pragma once

#include "kit/core/runtime/ntxtrace.h"

typedef struct ldap LDAP;

// The application's callback: its user environment pointer in, the LDAP session and a
// reason code out; 0 on success.
typedef int (*NTXLDAPInitCallBack)(void* userEnvironment, LDAP** session, int* reason);

class NTXLDAPInitCallBackAgent : public NTXAgent {
 public:
  NTXLDAPInitCallBackAgent(NTXLDAPInitCallBack callback, void* userEnvironment);
  ~NTXLDAPInitCallBackAgent() override;
  // Calls the callback and keeps its result, session and reason; returns the result
  // (-1 without a callback).
  virtual int run();
  // The session of the last run (null before one).
  virtual LDAP* getHandle() const;
  // The reason of the last run, also stored through out when out is not null.
  virtual int getReason(int* out) const;
  // The result of the last run.
  virtual int getResult() const;
  // Returns its argument.
  virtual int identity(int value) const;
  // Trace blocks are not for this agent: nothing is done.
  int receive(const NTXBuffer& block) override;

 private:
  NTXLDAPInitCallBack d_callback;
  void* d_userEnvironment;
  int d_result = -1;
  LDAP* d_handle = nullptr;
  int d_reason = 0;
};
