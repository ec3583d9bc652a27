// Return codes and their message texts.
#pragma once

#include <cstddef>
#include <cstdint>

struct apiRCRow {
  int rc;
  unsigned msg;
};
// The library's own rows of the code-to-message map.
const apiRCRow* apiRCRows(size_t* count);
// The catalogue message of rc: 302 for 0, the library's row, else the client's map
// (its "no row" answer 11574 becoming 322).
unsigned apiRCToMsgNum(int rc);
// The signed code in decimal.
void ItoA(int16_t n, char* text);
// Overwrites the start of text with "(RC<code>)", blanks filling it up to eight characters.
void SwapMsgNumWithRC(int16_t rc, char* text);
// The text of rc into msg (1,024 bytes): 0, 2002 or 610.
int16_t apiRCMsg(uint32_t handle, int16_t rc, char* msg, int english);

// Create and destroy the lock that serialises the message texts.
void msgMutexInit();
void msgMutexDestroy();
