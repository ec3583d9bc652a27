// Extended-attribute sub-stream: measuring, producing and consuming it entry by
// entry, in pieces of any size.  Entry (all integers big-endian):
//   version 2 | magic 0x2005ABCD | name length (4) | data length (8) | name | data
// Version 1 entries (data length in 4 bytes, 13-byte header) are accepted on
// restore.  The backup stream carries it in its own block (SDB_XATTR).
#pragma once

#include <cstdint>

#include "common/unx/psxattr.h"
#include "common/ut/base/rc.h"

struct Attrib;
struct fileSpec_t;
struct fioObjHandle_t;

enum : uint32_t { XATTR_MAGIC = 0x2005ABCDu, XATTR_HDR_LEN = 17, XATTR_HDR_LEN_V1 = 13,
                  XATTR_MAX_NAME = 127 };

enum XattrState : uint32_t {
  XATTR_UNINIT = 0, START = 1, COPYING_SDB = 2, COPYING_NAME = 3, COPYING_DATA = 4,
  ENTRY_COMPLETE = 5, FINISHED = 6
};

// One open sub-stream; the caller's memory, zeroed before use.
struct XattrHandle {
  void* caller1;
  void* caller2;
  fioObjHandle_t* objHandle;
  fileSpec_t* fspec;
  uint32_t state;
  uint32_t checksum;
  uint32_t bytesTransferred;
  uint32_t entries;
  uint8_t version;
  uint32_t magic;
  uint32_t nameLength;
  uint64_t dataLength;
  uint8_t firstByte;
  unsigned char header[XATTR_HDR_LEN];
  unsigned char* headerCursor;
  char* names;
  char* currentName;
  char* nameCursor;
  unsigned char* dataBuffer;
  unsigned char* dataCursor;
  uint64_t dataCapacity;
  uint32_t platformWords[2];
  // private
  uint32_t invalid;       // consuming: an invalid header was seen
  uint32_t headerWant;    // consuming: header length of the current entry
};

// Size and checksum of the extended attributes into the record.
int psGetXattrAttrib(fileSpec_t* fspec, Attrib* attrib);
int psGetXattrAttribPath(const char* path, Attrib* attrib, uint32_t word0, uint32_t word1);
int psXattrOpen(fileSpec_t* fspec, Attrib* attrib, uint64_t* size, XattrHandle** handle,
                fioObjHandle_t* obj);
int psXattrRead(XattrHandle* h, unsigned char* buf, uint32_t len, uint32_t* used);
int psXattrWrite(XattrHandle* h, const unsigned char* buf, uint32_t len, uint32_t* used);
int psXattrClose(XattrHandle* h);
int psXattrReset(const char* path, uint32_t unused, uint32_t platformWord);

int getListOfAttrName(const char* path, XattrHandle* h);
int getAttrData(const char* path, XattrHandle* h);
int64_t getXattrDataSize(const char* path, const char* name, uint32_t flag, uint32_t platformWord);
int64_t getXattrListSize(const char* path, uint32_t platformWord);
int prepareXattrToWrite(const char* path, XattrHandle* h, uint32_t* flag);

// One attribute kept to be written when its object handle closes.
struct psXattrEntry {
  char* path;
  char* name;
  unsigned char* data;
  uint64_t dataLength;
  uint32_t flags;
  uint32_t int1;
  uint32_t int2;
  // Throws 109 (bad parameters) or 102 (no memory) as int.
  psXattrEntry(const char* path, const char* name, const void* data, uint64_t dataLength,
               uint32_t flags, uint32_t int1, uint32_t int2);
  ~psXattrEntry();
  psXattrEntry(const psXattrEntry&) = delete;
  psXattrEntry& operator=(const psXattrEntry&) = delete;
};

// The platform services this layer calls (tests put their own in place).
struct psXattrServices {
  int64_t (*nameList)(const char*, char*, uint64_t, int, uint32_t);
  int64_t (*getData)(const char*, const char*, void*, uint64_t, uint32_t, int, uint32_t);
  int (*setData)(const char*, const char*, const void*, uint64_t, uint32_t, int, uint32_t);
  int (*remove)(const char*, const char*, int, uint32_t);
};
// Null restores the platform's own.
void psXattrSetServices(const psXattrServices* services);
// True while the platform's own services are in use.
bool psXattrServicesArePlatform();
