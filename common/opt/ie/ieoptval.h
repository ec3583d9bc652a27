// Option values of include-exclude statements: the name=value pairs an INCLUDE.FS,
// INCLUDE.IMAGE, INCLUDE.FS.NAS, INCLUDE.SIZE, INCLUDE.VMKVTVSS or a DEDUP
// statement carries after its pattern, how they are checked and kept, found,
// shown and freed.
#pragma once

#include <cstdint>
#include <cstdio>

struct clientOptions;
struct mxInclExcl;

// Base of the records that keep values in a private option store.
struct ZccIEOptVal {
  explicit ZccIEOptVal(int clientType);
  virtual ~ZccIEOptVal();
  ZccIEOptVal(const ZccIEOptVal&) = delete;
  ZccIEOptVal& operator=(const ZccIEOptVal&) = delete;
  clientOptions* options;  // the private store, owned
  int32_t valid;           // 1 when the store could be made
};

// INCLUDE.FS and INCLUDE.IMAGE.
struct ZccIEOptValFs : ZccIEOptVal {
  explicit ZccIEOptValFs(int clientType);
  int32_t memEffValue;
  int32_t diskCacheMethod;
  char diskCacheLocation[1280];
  int32_t ovMemEff1, ovMemEff2, ovDiskCacheLocation, ovSnapshotProviderFs;
  uint8_t snapshotProviderFs;   // 0 none
  int32_t ovDynamicImage;
  uint8_t dynamicImage;         // 1 yes, 2 no
  int32_t ovImageGapSize, ovSnapshotProviderImage;
  uint8_t snapshotProviderImage;
  int32_t ovPreSnapshotCmd, ovPostSnapshotCmd, ovSnapshotCacheLocation, ovSnapshotCacheSize,
      ovSnapshotFsIdleRetries, ovSnapshotFsIdleWait, ovMethod, ovSnapshotPolicy;

  static int validateOptVal(unsigned short id, char* name, char* value, mxInclExcl* entry);
  void setOverrideFlag(unsigned short id, int value);
  void resetOptVal();
};

// INCLUDE.FS.NAS.
struct ZccIEOptValNAS {
  int32_t entered;
  uint8_t toc;         // 0 no, 1 yes, 2 preferred
  uint16_t optSource;
  static int validateOptVal(unsigned short id, char* name, char* value, mxInclExcl* entry);
};

struct ZccIEOptValIEObjType {
  static int validateOptVal(unsigned short id, char* name, char* value, mxInclExcl* entry);
};
struct ZccIEOptValSize {
  static int validateOptVal(unsigned short id, char* name, char* value, mxInclExcl* entry);
};
struct ZccIEOptValAppOpt {
  static int validateOptVal(unsigned short id, char* name, char* value, mxInclExcl* entry);
};

// Statement types that take option values: include of functions 10, 11, 16, 21,
// 22, 23 and exclude of 22.
int mxSupportsOptionValues(int mode, int function);
// Splits one token at its first "=" and appends a blank and the token to statement
// (1,280 bytes); 400 without "=", 402 for an exhausted rest.
int mxParseOptionValueBuffer(char** rest, char* token, char* name, char* value, char* statement);
// Parses every remaining token of rest into entry.
int mxParseOptionValues(char** rest, mxInclExcl* entry, char* statement);
int mxValidateOptionValue(char* name, char* value, mxInclExcl* entry);
void* checkIncludeExcludeForOptValues(const mxInclExcl* list, const char* name, unsigned char function,
                                      int caseSensitive, int* found);
int CleanUpOptValues(mxInclExcl* entry);
void TraceIEOptValues(unsigned char traceFlag, const mxInclExcl* entry);
void PrintIEDetails(const mxInclExcl* entry, FILE* out);
// 966 the line is the statement, 967 same keyword other pattern (or an INCLEXCL
// line), 968 a stanza line, 969 anything else.
int matchOptionValue(clientOptions* options, const char* line, const char* keyword, const char* pattern,
                     int anyMode);
