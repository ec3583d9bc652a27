// Message identifiers at the start of a text: letters, digits and a severity letter.
#pragma once

#include <stdint.h>

struct CxTMSID {
  const char* formatName;  // such as "QRN3.4.1", or ""
  int32_t formatCode;      // such as 341, or 0
  int32_t length;          // of the identifier, or 0
  char identifier[11];
  char severity;           // 'I', 'W' or 'E'; 0 without an identifier
};

void CxParseTMSID(CxTMSID* result, const char* text);
