// NTXException and NTXEvent.
#include "kit/core/runtime/ntxexception.h"

#include <errno.h>
#include <semaphore.h>

#include <ctime>
#include <ostream>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxutility.h"

struct NTXException::Record {
  NTXString file;
  int line;
  int error;
  NTXString message;
  long time;
};

NTXException::NTXException(const NTXString& file, int line, int error, const NTXString& message)
    : d_rec(new Record{file, line, error, message, static_cast<long>(::time(nullptr))}) {}

NTXException::NTXException(const NTXString& file, int line, int error, const NTXString& message,
                           int extra)
    : d_rec(new Record{file, line, error, message + ": error " + NTXUtility::numToString(extra),
                       static_cast<long>(::time(nullptr))}) {}

NTXException::NTXException(const NTXException& other) : d_rec(new Record(*other.d_rec)) {}

NTXException& NTXException::operator=(const NTXException& other) {
  if (this != &other) *d_rec = *other.d_rec;
  return *this;
}

NTXException::~NTXException() { delete d_rec; }

bool NTXException::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

NTXString NTXException::getInstanceName() const { return getClassName(); }

NTXString NTXException::getClassName() { return "NTXException"; }

std::ostream& NTXException::dump(std::ostream& os) const {
  char when[32];
  if (!ntx_ctime(d_rec->time, when)) when[0] = '\0';
  os << "EXCEPTION  " << getInstanceName() << "\n";
  os << "WHAT       " << NTXUtility::getErrorString(d_rec->error) << "\n";
  os << "WHERE      " << d_rec->file << " [" << d_rec->line << "]\n";
  os << "WHEN       " << when;
  if (!d_rec->message.empty()) os << "WHY        " << d_rec->message << "\n";
  os.flush();
  return os;
}

void NTXException::setMessage(const NTXString& message) { d_rec->message = message; }

void NTXException::setMessage(const NTXString& text, int extra) {
  d_rec->message = text + ": error " + NTXUtility::numToString(extra);
}

const NTXString& NTXException::getFile() const { return d_rec->file; }
const NTXString& NTXException::getMessage() const { return d_rec->message; }
int NTXException::getLine() const { return d_rec->line; }
int NTXException::getError() const { return d_rec->error; }
long NTXException::getTime() const { return d_rec->time; }

NTXEvent::NTXEvent() : d_sem(ntx_malloc(sizeof(sem_t), nullptr)) {
  if (!d_sem) throw NTX_ERR_BAD_ALLOC;
  // A failed semaphore call throws its result.
  if (const int rc = sem_init(static_cast<sem_t*>(d_sem), 0, 0); rc != 0) {
    ntx_free(d_sem, nullptr);
    throw rc;
  }
}

NTXEvent::~NTXEvent() {
  if (sem_destroy(static_cast<sem_t*>(d_sem)) == 0) ntx_free(d_sem, nullptr);
}

void NTXEvent::set() {
  if (const int rc = sem_post(static_cast<sem_t*>(d_sem)); rc != 0) throw rc;
}

void NTXEvent::wait() {
  // A signal caught meanwhile is no failure of the event (sem_wait is never restarted):
  // thrown, every waiter would fail whenever any signal reached its thread although the
  // event is intact.
  for (;;) {
    const int rc = sem_wait(static_cast<sem_t*>(d_sem));
    if (rc == 0) return;
    if (errno != EINTR) throw rc;
  }
}
