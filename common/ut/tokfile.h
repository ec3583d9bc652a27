// The token utilities' file forms: significant lines of option-style files, opening
// them, and byte strings printed to a file.
#pragma once

#include <cstdio>

#include "common/string/tokutil.h"

// Reads lines into buffer (size bytes) until one that is neither blank nor starts
// with "*" after white space; *lineCount counts every line read.  One trailing line
// feed (or, without one, carriage return) is removed.  Null at the end of the file.
// Without tooLong, a line longer than size - 1 bytes is read as several lines, each
// counted.  With tooLong, such a line is never cut: it is read past and null returned
// with *lineCount on it and *tooLong set to 1 (0 otherwise).
char* utGetNextLine(char* buffer, unsigned long size, FILE* file, int* lineCount, int unused1,
                    int unused2, int* tooLong = nullptr);

// Opens path with pkFopen; on success stores 0 in *rc.  Null on failure (*rc untouched).
FILE* utFileOpen(const char* path, const char* mode, int* rc, const char* unused);

// Prints count bytes in form, as PrintStrToBuf writes them; nothing for count < 1.
void PrintStr(FILE* file, const unsigned char* bytes, int count, int form);
