// The include-exclude editor's verbs (diie.cpp): reading its requests, sending its answer.
#pragma once

#include <cstdint>

#include "diagent/dicu/dicu.h"

class Sess_o;

int dicuGetIEInfoRequest(const unsigned char* verb, diGetIEInfoReq* req);
// diGetIEInfoResp in a block of its own: 32,811 bytes beside the two texts (each cut at
// 2,562 characters), sent and flushed.
int dicuSendIEInfoResp(Sess_o* gui, const char* pattern, const char* srcFile);
int dicuGetInclExclRequest(const unsigned char* verb, uint8_t* mode, uint8_t* function, char* pattern,
                           unsigned patternSize);
