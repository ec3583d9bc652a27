// NTXKRYException and NTXCRXException.
#include "kit/core/kry/ntxkryexception.h"

// Builds the two crypto exception types on top of NTXException and gives them a type test by name.
// The constructors pass file, line, code and message up the chain, and the only text added here is
// the crypto library's own. A handler can test a caught exception with isKindOf, which works from
// the most derived name towards the base.
NTXKRYException::NTXKRYException(const NTXString& file, int line, int error, const NTXString& message)
    : NTXException(file, line, error, message) {}

NTXKRYException::NTXKRYException(const NTXString& file, int line, int error, const NTXString& message, int detail)
    : NTXException(file, line, error, message, detail) {}

NTXKRYException::NTXKRYException(const NTXKRYException& other) : NTXException(other) {}

NTXKRYException::~NTXKRYException() {}

bool NTXKRYException::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXException::isKindOf(name);
}

NTXString NTXKRYException::getInstanceName() const { return getClassName(); }

NTXString NTXKRYException::getClassName() { return "NTXKRYException"; }

NTXCRXException::NTXCRXException(const NTXString& file, int line, int error, const NTXString& message)
    : NTXKRYException(file, line, error, message) {}

NTXCRXException::NTXCRXException(const NTXString& file, int line, int error, const NTXString& message, int result,
                                 const NTXString& libraryText)
    : NTXKRYException(file, line, error, message, result) {
  // The library's text is joined as it is: its own blanks lead each error it lists.
  if (!libraryText.empty()) setMessage(getMessage() + libraryText);
}

NTXCRXException::NTXCRXException(const NTXCRXException& other) : NTXKRYException(other) {}

NTXCRXException::~NTXCRXException() {}

// The own name is tried first, then the parent's test, so an NTXCRXException answers true for
// "NTXCRXException" and for "NTXKRYException"; any other name is decided by NTXException.
bool NTXCRXException::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYException::isKindOf(name);
}

NTXString NTXCRXException::getInstanceName() const { return getClassName(); }

NTXString NTXCRXException::getClassName() { return "NTXCRXException"; }
