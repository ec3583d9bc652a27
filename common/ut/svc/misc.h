// Small helpers shared by the client programs: wide decimal formatting, the default
// archive description, signal handlers, wildcard tests, the data checksum and the
// encryption-key password characters.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cwchar>

// Internal wildcard codes (match many / match one).
enum : unsigned char { WILD_INTERNAL_MANY = 0x18, WILD_INTERNAL_ONE = 0x19 };

// Characters allowed in an encryption-key password.
extern const char validEncryptPwdChars[];
extern const wchar_t validEncryptPwdCharsW[];

// Byte table of the bit-reversed polynomial 0xEDB88320.
extern const uint32_t checksum_table[256];

// Wide form of i64toca: formats through the narrow form and widens the text into out;
// returns the position in out of the narrow result.  Out of memory: out holds
// "OUT OF MEMORY" (as far as it fits) and the result is null.
wchar_t* i64toca(uint64_t value, wchar_t* out, int size, int decimals);

// Description of an archive for which the user gave none: catalogue message 11174
// with today's date, or the bare date when the message cannot be formatted.
// out holds outSize bytes.
void GenDefaultArchDescription(char* out, size_t outSize = 256);

// Installs handler for sig with an empty mask and SA_NOCLDSTOP; sigaction's result.
int install_sig_handler(int sig, void (*handler)(int));

// 1 when text holds '*', '?', 0x18 or 0x19 (null: 0).
int clmAnyWildCards(const char* text);
int clmAnyWildCards(const wchar_t* text);
// 1 when text holds 0x18 or 0x19 (null: 0).
int clmAnyInternalWildCards(const char* text);
int clmAnyInternalWildCards(const wchar_t* text);

// CRC of length bytes continued from start, without pre- or post-inversion; 0.
int CheckSumBuff(const void* buffer, uint32_t length, uint32_t* checksum, uint32_t start);

// 1 when text is not empty and every character is an allowed one; else 0.
int isValidEncryptPwd(const char* text);
int isValidEncryptPwd(const wchar_t* text);
