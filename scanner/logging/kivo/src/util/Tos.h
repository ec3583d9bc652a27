// The logging library's null-tolerant memory and string layer.
#pragma once

#include <stddef.h>

// malloc; a size of 0 gives null.
void* TosMemoryMalloc(size_t size);
// calloc; null when either argument is 0.
void* TosMemoryCalloc(size_t count, size_t size);
// realloc; a size of 0 gives null and leaves the block as it is.
void* TosMemoryRealloc(void* pointer, size_t size);
void TosMemoryFree(void* pointer);

// A null first argument compares as 1, else a null second one as -1.
int TosStringCmp(const char* a, const char* b);
int TosStringNCmp(const char* a, const char* b, size_t n);
int TosStringICmp(const char* a, const char* b);
int TosStringNICmp(const char* a, const char* b, size_t n);
// Null dst: null; null src: dst becomes empty.
char* TosStringCpy(char* dst, const char* src);
char* TosStringNCpy(char* dst, const char* src, size_t n);
// Null dst: null; null src: dst unchanged.
char* TosStringCat(char* dst, const char* src);
char* TosStringNCat(char* dst, const char* src, size_t n);
char* TosStringChr(const char* s, int c);
char* TosStringRChr(const char* s, int c);
char* TosStringStr(const char* s, const char* t);
char* TosStringStrpbrk(const char* s, const char* t);
// Null s: -1; null reject: the length of s.
long TosStringStrcspn(const char* s, const char* reject);
// Null s: -1; null accept: 0.
long TosStringStrspn(const char* s, const char* accept);
size_t TosStringLen(const char* s);
char* TosStringDup(const char* s);
int TosStringSprintf(char* dst, const char* format, ...) __attribute__((format(printf, 2, 3)));
