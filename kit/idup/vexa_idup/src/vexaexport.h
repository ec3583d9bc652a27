// Shared by the exported functions: trace guards under the library's component and
// the internal helpers of the OID-set functions.
#pragma once

#include "kit/idup/include/vexaidup.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"

#define VEXA_SENTRY(text) NTXTraceSentry vexaSentry(VEXA_SOURCE, __LINE__, VEXA_TRACE_COMPONENT, text)

// A new set in *target holding every member of source; GSS_S_FAILURE on a failure.
OM_uint32 copyOidSet(OM_uint32* minor, gss_OID_set source, gss_OID_set* target);
// A new malloc'ed copy of bytes as a buffer value (length n, one spare NUL).
void* vexaCopyBytes(const void* bytes, std::size_t n);
