// Small shared functions of the inventory library: MD5 digests (incremental and of a
// text), the library's build time stamp, a decimal text of an int, and the boot time.
#pragma once

#include <stdint.h>

// The digest's state, bit count (low word first) and unprocessed input: 88 bytes.
struct MD5_CTX {
  uint32_t state[4];
  uint32_t count[2];
  unsigned char buffer[64];
};
static_assert(sizeof(MD5_CTX) == 88, "the digest context is 88 bytes");

void md5file_clear(MD5_CTX* ctx);
void md5file_addn(MD5_CTX* ctx, const void* data, unsigned int length);
void md5file_add(MD5_CTX* ctx, int byte);
// Finishes the digest into 16 bytes and clears the whole context.
void md5file_hash(MD5_CTX* ctx, unsigned char digest[16]);
// Finishes the digest as 32 lower-case hex digits and a zero (33 bytes).
void md5file_sprint_hash(MD5_CTX* ctx, char* text);
// The digest of the text's bytes as 32 hex digits in a new 36-byte block (free it); null
// for a null or empty text.
char* md5_checksum(const char* text);

// The library's build date (yy/mm/dd) and time (hh:mm:ss).
extern "C" const char BuildDate[];
extern "C" const char BuildTime[];
// YYYY-MM-DD-hh.mm.ss.000000 of the build (a static buffer).
char* getBuildDate();
// The time stamp made from a date yy/mm/dd and a time hh:mm:ss into 32 bytes.
void formatBuildDate(const char* date, const char* time, char* out);
// The value in decimal, in a static buffer the next call overwrites.
char* itoa(int value);
// The host's boot time as ctime prints it, without the newline (ctime's buffer), or null.
char* GetBootTimeUtmp();
