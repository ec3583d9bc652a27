// The container's settings read and written as arrays of parameter records.
#pragma once

#include <cstdint>

#include "kit/idup/include/vexaidup.h"

// Parameter records of the container's settings, read and written in arrays.
struct VEXACredBoolParam {
  int32_t id;
  uint8_t value;
};
struct VEXACredIntParam {
  int32_t id;
  int32_t value;
};
struct VEXACredBufParam {
  int32_t id;
  void* value;
  uint64_t length;
};
OM_uint32 getCredParams(gss_buffer_t cc, VEXACredBoolParam* bools, int boolCount, VEXACredIntParam* ints,
                        int intCount, VEXACredBufParam* bufs, int bufCount);
OM_uint32 setCredParams(gss_buffer_t cc, VEXACredBoolParam* bools, int boolCount, VEXACredIntParam* ints,
                        int intCount, VEXACredBufParam* bufs, int bufCount);
