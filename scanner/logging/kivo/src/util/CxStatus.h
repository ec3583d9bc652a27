// The status record of the logging library's platform calls.
#pragma once

#include <stdint.h>

struct CxStatus {
  char kind;     // '-' success, 'p' failure reported by the platform
  int32_t code;  // 0, or the errno value
};

inline CxStatus CxStatusOK() { return CxStatus{'-', 0}; }
inline CxStatus CxStatusErr(int32_t code) { return CxStatus{'p', code}; }
inline bool CxStatusIsOK(const CxStatus& s) { return s.kind == '-'; }
