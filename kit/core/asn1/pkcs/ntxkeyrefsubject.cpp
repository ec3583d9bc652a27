// The subject conversion of the key reference records.
#include "kit/core/asn1/pkcs/ntxkeyrefsubject.h"

#include <string>

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"

NTXBuffer ntxKeyReferenceSubjectDER(const NTXBuffer& subject) {
  {
    NTXASNx500Name name(NTXASN_ORDINARY);
    NTXASNCBuffer cursor(subject.getValue(), subject.getLength());
    // Bytes that begin with a DER Name: the bytes as given.
    if (name.read(cursor) == 0) return subject;
  }
  {
    NTXASNx500Name name(NTXASN_ORDINARY);
    const NTXASNCBuffer text(subject.getValue(), subject.getLength());
    if (name.set_value_IA5(text) == 0) return NTXASNUtility::getDEREncoding(name);
  }
  NTXASNx500Name name(NTXASN_ORDINARY);
  const std::string cn = "CN=" + std::string(reinterpret_cast<const char*>(subject.getValue()), subject.getLength());
  // The outcome is not looked at: the Name as the parse left it.
  name.set_value_C(cn.c_str(), '?');
  return NTXASNUtility::getDEREncoding(name);
}

NTXString ntxKeyReferenceSubjectText(const NTXASNx500Name& subject) {
  if (subject.get_child_count() == 0) return NTXString("");
  return NTXASNUtility::getRFC2253String(subject, false, NTXASN_STRREP_UTF8);
}
