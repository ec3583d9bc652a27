// NTXASNException: the exception of the kit's ASN.1 layer; its error codes are the
// ASN_ family (asn1/ntxasnerr.h).
#pragma once

#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/runtime/ntxexception.h"

class NTXASNException : public NTXException {
 public:
  NTXASNException(const NTXString& file, int line, int error, const NTXString& message);
  NTXASNException(const NTXString& file, int line, int error, const NTXString& message, int detail);
  NTXASNException(const NTXASNException& other);
  ~NTXASNException() override;

  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};
