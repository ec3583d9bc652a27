// NTXUtility: static helpers of the kit's core library: decimal text of integers,
// the symbolic names of all kit error codes and the hexadecimal dump.
#pragma once

#include <iosfwd>

#include "kit/core/runtime/ntxconststring.h"
#include "kit/core/runtime/ntxstring.h"

class NTXASNCBuffer;

class NTXUtility {
 public:
  // Decimal text, a leading '-' for negative values (a char counts as signed).
  static NTXString numToString(char v);
  static NTXString numToString(short v);
  static NTXString numToString(int v);
  static NTXString numToString(long v);
  static NTXString numToString(unsigned char v);
  static NTXString numToString(unsigned short v);
  static NTXString numToString(unsigned int v);
  static NTXString numToString(unsigned long v);

  // Symbolic name of a kit error code; the decimal text for codes without a name.
  static NTXString getErrorString(int code);

  // The cursor's remaining bytes as framed rows of 16 upper-case hex pairs with a
  // printable-character column.  The stream is left in upper-case hex with fill '0'.
  static void hexdump(std::ostream& os, const NTXASNCBuffer& bytes,
                      const NTXConstString& label = NTXConstString("HEX"));
};
