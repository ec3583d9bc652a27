// The system's identity from the firmware's SMBIOS tables in physical memory (through
// platform/physmem): manufacturer, product, version, serial number and a machine type.
// The SMBIOS 2 entry points ("_SM_", "_DMI_") are found in the BIOS window F0000h-FFFFFh.
#pragma once

#include <stdint.h>

struct SmbiosTableInfo {
  int smbiosMajor;
  int smbiosMinor;
  int dmiMajor;
  int dmiMinor;
  int tableLength;
  uint32_t tableAddress;
  unsigned char* table;  // malloc, the caller's
  int structureCount;
};

// Called per structure with its start, its string set and the context; non-zero stops.
typedef int (*SmbiosCallback)(const unsigned char* structure, const unsigned char* strings, void* context);

extern "C" {
int getInt16_SMBIOS(const unsigned char* p);
int getInt32_SMBIOS(const unsigned char* p);
// The n-th text of a string set (from 1); the empty text for n <= 0 or beyond the set.
const char* getString_SMBIOS(const unsigned char* strings, int n);
// 0 when an entry point was found (the table copied, or null when that failed); -1.
int find_SMBIOS(SmbiosTableInfo* info);
// Walks the copied table: -1 without a copy, else 0.
int scan_SMBIOS(SmbiosTableInfo* info, SmbiosCallback callback, void* context);
char* getTypeFromProd(const char* product, char* type);
int getTypeFromProd_Quorvel(const char* manufacturer, const char* product, char* type);
// 0 with five new texts (free each); -1, nothing set, when the tables cannot be read.
int SMBIOS_GetSystemInfo(char** manufacturer, char** product, char** machineType, char** version, char** serial);
}
