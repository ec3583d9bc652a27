// Platform string routines (implemented in common/unx/strPsUtils.cpp).
#pragma once

#include <cstddef>
#include <cwchar>

// Locale case folding of a narrow string in place through wide characters
// (at most 2,303 bytes written back). Null ignored. Return s.
char* psStrUpper(char* s);
char* psStrLower(char* s);
// strtoul / strtoll / strtoull. The wide forms parse a narrow copy (at most
// 9,211 bytes) and set *end to s advanced by the characters consumed.
unsigned long psStrToUl(const char* s, char** end, int base);
unsigned long psStrToUl(const wchar_t* s, wchar_t** end, int base);
long long psStrToLL(const char* s, char** end, int base);
long long psStrToLL(const wchar_t* s, wchar_t** end, int base);
unsigned long long psStrToUll(const char* s, char** end, int base);
unsigned long long psStrToUll(const wchar_t* s, wchar_t** end, int base);
