// NTXASNException.
#include "kit/core/runtime/ntxasnexception.h"

NTXASNException::NTXASNException(const NTXString& file, int line, int error, const NTXString& message)
    : NTXException(file, line, error, message) {}

NTXASNException::NTXASNException(const NTXString& file, int line, int error, const NTXString& message,
                                 int detail)
    : NTXException(file, line, error, message, detail) {}

NTXASNException::NTXASNException(const NTXASNException& other) : NTXException(other) {}

NTXASNException::~NTXASNException() {}

bool NTXASNException::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXException::isKindOf(name);
}

NTXString NTXASNException::getInstanceName() const { return getClassName(); }

NTXString NTXASNException::getClassName() { return "NTXASNException"; }
