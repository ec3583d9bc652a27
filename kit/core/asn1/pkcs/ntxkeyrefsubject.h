// The subject of a key reference record (token, CryptoAPI and CNG) from what a caller
// has: the bytes themselves when they begin with a DER Name; else the DER of the Name their
// IA5 text describes; else the DER of a Name of one RDN, "CN=" followed by the bytes
// (characters the local set cannot hold become '?').
#pragma once

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxbuffer.h"

NTXBuffer ntxKeyReferenceSubjectDER(const NTXBuffer& subject);
// The subject as the records' dumps show it: RFC 2253 text in UTF-8, nothing for the
// empty Name.
NTXString ntxKeyReferenceSubjectText(const NTXASNx500Name& subject);
