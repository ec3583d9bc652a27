/*
 * Answers CRL, ARL and URI queries from an ordered list of directory sources, moving to the next
 * when one fails. An object first asks d_current, its own duplicate of a source, without a lock. A
 * failure there, or a due return to the first server, leads to the FailoverState it shares with
 * its duplicates, where a walk under the mutex finds a source that answers. The walk replaces
 * d_current and copies the shared position and retry time back into the object.
 */
#include "kit/ssl/ssldatasrc.h"

#include <atomic>
#include <ctime>
#include <memory>

#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/ssl/sslframe.h"

namespace {

LDAPDataSourceClock g_clock = nullptr;

int64_t now() { return g_clock ? g_clock() : static_cast<int64_t>(std::time(nullptr)); }

// Holds the shared mutex for a scope.
class Locked {
 public:
  explicit Locked(NTXMutex& m) : d_m(m) { d_m.lock(); }
  ~Locked() { d_m.unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  NTXMutex& d_m;
};

void traceFailure(const NTXException& e) {
  if (NTXTrace::s_defaultTracePtr) e.trace(NTXTRACE_COMP_SSL, *NTXTrace::s_defaultTracePtr);
}

}  // namespace

void ssl_setDataSourceClock(LDAPDataSourceClock clock) { g_clock = clock; }

// references starts at 1 for the creating object. list and reconnectionPeriod are set before the
// state is shared; retryTime and position change later and need the mutex. A position equal to
// list.size() means no source is left.
struct LDAPDataSource::FailoverState {
  NTXMutex mutex;
  std::atomic<int64_t> references{1};
  int64_t retryTime = 0;
  int32_t reconnectionPeriod = 0;
  std::vector<NTXDataSource*> list;
  std::size_t position = 0;
  ~FailoverState() {
    for (NTXDataSource* s : list) delete s;
  }
};

LDAPDataSource::LDAPDataSource(std::vector<NTXDataSource*>* failOverList, int32_t reconnectionPeriod) : d_state(nullptr) {
  SSL_SENTRY("LDAPDataSource::ctor");
  if (!failOverList) throw NTXException(NTX_SRC, __LINE__, 571002, NTXString("failOverListPtr is NULL"));
  if (failOverList->empty()) throw NTXException(NTX_SRC, __LINE__, 571002, NTXString("failOverListPtr is empty"));
  std::unique_ptr<FailoverState> state(new FailoverState);
  // The swap empties the caller's vector, so the sources have one owner; if the duplicate below
  // throws, state deletes them.
  state->list.swap(*failOverList);
  state->reconnectionPeriod =
      reconnectionPeriod == -1 ? (state->list.size() == 1 ? 0 : 300) : reconnectionPeriod;
  // A duplicate, not the list's own pointer, because the destructor deletes d_current as well as
  // the list.
  d_current = state->list.front()->duplicate();
  d_state = state.release();
}

// A copy holds the shared state from here on, so its destructor's release always
// matches this rise, also when the copy is dropped half made.
LDAPDataSource::LDAPDataSource(FailoverState* state) : d_state(state) { d_state->references.fetch_add(1); }

LDAPDataSource::~LDAPDataSource() {
  SSL_SENTRY("LDAPDataSource::dtor");
  // fetch_add returns the count before the change, so 1 marks the last holder.
  if (d_state && d_state->references.fetch_add(-1) == 1) delete d_state;
  delete d_current;
}

NTXDataSource* LDAPDataSource::duplicate() const {
  SSL_SENTRY("duplicate");
  std::unique_ptr<LDAPDataSource> copy(new LDAPDataSource(d_state));
  Locked lock(d_state->mutex);
  copy->d_retryTime = d_state->retryTime;
  // After an exhausted walk the position lies past the end; it wraps to 0 so that the index below
  // is valid.
  if (d_state->position >= d_state->list.size()) d_state->position = 0;
  copy->d_current = d_state->list[d_state->position]->duplicate();
  copy->d_position = d_state->position;
  return copy.release();
}

NTXASNCertificateContainer* LDAPDataSource::getCACertificates(const NTXASNx500Name&) {
  SSL_SENTRY("getCACertificates");
  return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
}

NTXASNCertificateContainer* LDAPDataSource::getUserCertificates(const NTXASNx500Name&) {
  SSL_SENTRY("getUserCertificates");
  return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
}

NTXASNCRLContainer* LDAPDataSource::getCRLs(const NTXASNx500Name& name) {
  SSL_SENTRY("getCRLs");
  return queryWithFailover(CRLS, &name, nullptr);
}

NTXASNCRLContainer* LDAPDataSource::getARLs(const NTXASNx500Name& name) {
  SSL_SENTRY("getARLs");
  return queryWithFailover(ARLS, &name, nullptr);
}

NTXASNCRLContainer* LDAPDataSource::getViaURI(const NTXString& uri) {
  SSL_SENTRY("getViaURI");
  return queryWithFailover(URI, nullptr, &uri);
}

bool LDAPDataSource::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}
NTXString LDAPDataSource::getInstanceName() const { return getClassName(); }
NTXString LDAPDataSource::getClassName() { return NTXString("LDAPDataSource"); }

NTXASNCRLContainer* LDAPDataSource::queryWithFailover(Request kind, const NTXASNx500Name* name, const NTXString* uri) {
  auto ask = [&](NTXDataSource* s) -> NTXASNCRLContainer* {
    switch (kind) {
      case CRLS: return s->getCRLs(*name);
      case ARLS: return s->getARLs(*name);
      default: return s->getViaURI(*uri);
    }
  };
  const bool failBackDue = d_retryTime != 0 && now() >= d_retryTime;
  std::unique_ptr<NTXASNCRLContainer> answer;
  if (!failBackDue) {
    if (!d_current) throw NTXDIRException(NTX_SRC, __LINE__, 576004, NTXString("Ran out of LDAP servers to query."));
    try {
      answer.reset(ask(d_current));
    } catch (const NTXException& e) {
      traceFailure(e);
    }
    if (answer) return answer.release();
  }
  Locked lock(d_state->mutex);
  FailoverState& st = *d_state;
  // Without a due return, the position moves on only if it is still the one this object failed at.
  // With two duplicates at 0, the first failure moves it to 1 and the second then asks source 1
  // instead of skipping to 2.
  if (failBackDue) st.position = 0;
  else if (d_position == st.position) ++st.position;
  while (!answer && st.position < st.list.size()) {
    NTXDataSource* s = st.list[st.position];
    try {
      answer.reset(ask(s));
      // d_current is replaced only once the new duplicate exists; if duplicating throws, the
      // answer is dropped and the source counts as failed.
      NTXDataSource* next = s->duplicate();
      delete d_current;
      d_current = next;
    } catch (const NTXException& e) {
      answer.reset();
      traceFailure(e);
    }
    // A source with no answer counts as failed: the walk goes on, it never asks it again.
    if (!answer) ++st.position;
  }
  // A pending deadline is kept, so further failures do not postpone the return. With a period of
  // 300, leaving the first server at 1000 sets 1300.
  if (st.position == 0) st.retryTime = 0;
  else if (st.retryTime == 0 || failBackDue) st.retryTime = now() + st.reconnectionPeriod;
  d_retryTime = st.retryTime;
  d_position = st.position;
  if (st.position >= st.list.size()) {
    // With d_current null, queries before the retry time fail at once; from then on the walk
    // restarts at the first source.
    delete d_current;
    d_current = nullptr;
    throw NTXDIRException(NTX_SRC, __LINE__, 576004, NTXString("Ran out of LDAPservers to query."));
  }
  return answer.release();
}
