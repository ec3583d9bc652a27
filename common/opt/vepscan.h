// The hardware scanner run and the reading of its XML output: the processor facts the
// server asks for.
#pragma once

#include <cstdint>
#include <cstdio>

// Runs hwsurvey when its output is missing, malformed or out of date and scanning is
// allowed, then (with read set) reads the facts into the six buffers (at least 31 bytes
// each, zero-filled by the caller) and adds the physical processors to count.
// scannerDir (1024 bytes) and outputPath (1280 bytes) are filled when given.  0 or -1.
int executeAndParseVEP(char* vendor, char* brand, char* model, char* type, char* address, char* hypervisor,
                       uint16_t* count, uint16_t refreshDays, int32_t read, int16_t allowScan, char* scannerDir,
                       char* outputPath);
// 1 when the file opens, is not out of date and begins with an XML declaration.
int xmlFileOK(const char* path, uint16_t refreshDays);
// 1 when the file is out of date (never for 0 days).
int xmlFileOld(const char* path, uint16_t refreshDays);
// Reads the facts from an open file (not closed); -1 for none, else 0.
int parseVEP(char* vendor, char* brand, char* model, char* type, char* address, char* hypervisor, uint16_t* count,
             FILE* file);
