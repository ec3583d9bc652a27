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

  // The insert after the three name parts: the code's low 8 bits, with which the texts
  // of 14014 and 14015 end (the texts of three inserts leave it unread).  Every print of
  // a mapped message passes it.
  struct CodeInsert {
    explicit CodeInsert(int rc);
    char text[4];
  };
};
