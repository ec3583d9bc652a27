// Return codes to the catalogue messages that explain them.
#pragma once

#include <cstdint>

class ZccRCMap {
 public:
  // The message number of rc; a code without a row is logged (message 11573) and
  // answers 11574.
  static uint16_t ccMap(int rc);
};
