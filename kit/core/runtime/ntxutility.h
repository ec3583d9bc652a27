// NTXUtility: static helpers of the kit's core library: decimal text of integers,
// host and network text, hexadecimal text and back, the symbolic names of all kit
// error codes, the password-strength rule, the PEM and hexadecimal dumps and reading
// a whole file.
#pragma once

#include <iosfwd>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxconststring.h"
#include "kit/core/runtime/ntxstring.h"

class NTXASNCBuffer;

// The base64 encoder of the PEM dump.  The crypto layer, above this floor, installs
// its one-call encoder (default provider) when the library loads.  Returns the
// encoder installed before.
typedef NTXBuffer (*NTXBase64Encoder)(const NTXASNCBuffer& bytes);
NTXBase64Encoder ntxutility_set_base64_encoder(NTXBase64Encoder encoder);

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

  // Host and network text are the same code page here: a copy.
  static NTXString hostStringToNetString(const NTXString& text);
  static NTXString netStringToHostString(const NTXString& text);
  // Two lower-case hex digits per byte of the cursor's remaining bytes.
  static NTXString binaryToHexString(const NTXASNCBuffer& bytes);
  // Each pair of characters read as a base-16 number (strtol: a blank or sign may
  // lead, reading stops at a non-digit, a pair without a digit is 0), its low eight
  // bits the next byte.  An odd length throws NTXException 571002.
  static NTXBuffer hexStringToBinary(const NTXString& text);

  // Symbolic name of a kit error code; the decimal text for codes without a name.
  static NTXString getErrorString(int code);

  // Strong: at least 14 bytes, no byte more than three times or three times in a
  // row, an upper- and a lower-case letter, and a digit or another byte.
  static bool checkPasswordStrength(const NTXBuffer& password);

  // The bytes as base64 (the installed encoder) in framed lines of 64 characters.
  // The encoding comes first: when it fails nothing is written.
  static void pemdump(std::ostream& os, const NTXASNCBuffer& bytes,
                      const NTXConstString& label = NTXConstString("PEM"));

  // The cursor's remaining bytes as framed rows of 16 upper-case hex pairs with a
  // printable-character column.  The stream is left in upper-case hex with fill '0'.
  static void hexdump(std::ostream& os, const NTXASNCBuffer& bytes,
                      const NTXConstString& label = NTXConstString("HEX"));

  // The whole content of a readable regular file below 4 GiB into out: 0, else -1
  // (out unchanged).  Devices, pipes and folders are refused, so nothing blocks.
  static int readBinaryFile(const NTXString& path, NTXBuffer& out);
};
