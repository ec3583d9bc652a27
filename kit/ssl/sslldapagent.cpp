/*
 * Adapts an application-supplied callback to the agent interface: run() calls it and stores its
 * result, session and reason, and the getters read those stored values until the next run()
 * replaces them.
 */
#include "kit/ssl/sslldapagent.h"

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

NTXLDAPInitCallBackAgent::NTXLDAPInitCallBackAgent(NTXLDAPInitCallBack callback, void* userEnvironment)
    : d_callback(callback), d_userEnvironment(userEnvironment) {}

NTXLDAPInitCallBackAgent::~NTXLDAPInitCallBackAgent() {}

int NTXLDAPInitCallBackAgent::run() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, NTXTRACE_COMP_SSL, "NTXLDAPInitCallBackAgent::run");
  // The outputs are cleared first, so a callback that writes neither of them, or a missing
  // callback, leaves null and 0 instead of an earlier run's values.
  d_handle = nullptr;
  d_reason = 0;
  d_result = d_callback ? d_callback(d_userEnvironment, &d_handle, &d_reason) : -1;
  return d_result;
}

LDAP* NTXLDAPInitCallBackAgent::getHandle() const { return d_handle; }

int NTXLDAPInitCallBackAgent::getReason(int* out) const {
  if (out) *out = d_reason;
  return d_reason;
}

int NTXLDAPInitCallBackAgent::getResult() const { return d_result; }
int NTXLDAPInitCallBackAgent::identity(int value) const { return value; }
int NTXLDAPInitCallBackAgent::receive(const NTXBuffer&) { return 0; }
