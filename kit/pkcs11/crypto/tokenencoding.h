// The byte encodings the token algorithm classes share (no module calls).
#pragma once

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

namespace p11crypto {

// A message record of the given component.
void message(unsigned component, const char* file, unsigned long line, const NTXString& text);

// The DER DigestInfo over a digest: the algorithm's OID arcs, NULL parameters.
NTXBuffer digestInfo(const unsigned* arcs, unsigned count, const NTXBuffer& digest);

// r || s from the token as the DER ECDSA-Sig-Value.
NTXBuffer ecdsaDer(const NTXBuffer& raw);

}  // namespace p11crypto
