// Return codes to the catalogue messages that explain them.
#pragma once

#include <cstddef>
#include <cstdint>

class ZccRCMap {
 public:
  // The message number of rc; a code without a row is logged (message 11573) and
  // answers 11574.
  static uint16_t ccMap(int rc);

  struct Row {
    int rc;
    uint16_t msg;
  };
  // Every row of the map, sorted by code.
  static const Row* ccRows(size_t* count);
};
