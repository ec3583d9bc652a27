// Base64 of RFC 4648 on one line ("=" fills the last group), for values carried in XML
// element text.  The low-level functions write into the caller's buffer, terminate it
// with a zero byte and never write past its capacity; -1 means the buffer is too small
// (and is not to be used).
#pragma once

#include <string>

#include "shared/xml/xmlutil/xmlexport.h"

// The alphabet, "=" as its 65th character (value 64).
XMLTOOLS_API extern const char* _cpBase64Encoding;

// 0 with the text in output and its length in capacity; -1 when length exceeds capacity
// or the text, five spare bytes and nothing less would not fit.
XMLTOOLS_API int Base64Encode(char* input, unsigned long length, char* output, unsigned long& capacity);
// 0 with the bytes in output and their count in capacity; -1 when capacity is below
// length or the bytes and the terminator would not fit.  Groups of four characters; a
// group the input ends in, or whose fourth character is "=", counts only its bytes before
// the first zero byte, and decoding goes on after it.  Characters outside the alphabet
// count as value 0.
XMLTOOLS_API int Base64Decode(char* input, unsigned long length, char* output, int& capacity);

// text becomes its Base64 text; false leaves it unchanged.
XMLTOOLS_API bool ConvertStringToBase64(std::string& text);
// text becomes the Base64 text of the length bytes at data.
XMLTOOLS_API bool ConvertBinaryToBase64(char* data, int length, std::string& text);
// text becomes its decoded bytes up to the first zero byte; false leaves it unchanged.
XMLTOOLS_API bool ConvertBase64ToString(std::string& text);
// Decodes text into output; length is the capacity on entry and the count on return
// (unchanged on failure).
XMLTOOLS_API bool ConvertBase64ToBinary(std::string text, char* output, int& length);
