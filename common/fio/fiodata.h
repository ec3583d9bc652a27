// Data sub-stream of a file: reads its bytes for backup (holes are read as
// zeros without touching the disk) and writes them back on restore with holes
// where whole blocks are zero; the close puts length, owner, mode and times back
// through the descriptor.
#pragma once

#include <cstdint>
#include <sys/types.h>

struct Attrib;
struct fileSpec_t;
struct fioObjHandle_t;

enum : uint32_t { FIO_DATA_MAGIC = 0x0F1E2D3Cu, FIO_SPARSE_BLOCK = 1024 };

// Data handle flags.
constexpr uint32_t FIO_DF_LAST_HOLE = 0x1;
constexpr uint32_t FIO_DF_HOLES_OK = 0x2;
constexpr uint32_t FIO_DF_FIRST_WRITE = 0x4;
constexpr uint32_t FIO_DF_SPECIAL = 0x8;

struct fioDataHandle_t {
  uint32_t magic;          // FIO_DATA_MAGIC while valid
  uint32_t seq;
  uint64_t bytesDone;      // read, or written and skipped
  uint32_t flags;
  void* specialState;
  uint16_t blockSize;
  fioObjHandle_t* obj;
  // private: hole map of the file being read
  int64_t segEnd;          // end of the known data or hole segment
  int segIsHole;
  int holeMap;             // 1 while SEEK_DATA / SEEK_HOLE serve
};

extern const unsigned char sparseBlock[FIO_SPARSE_BLOCK];

// Read types report the record's size; 0 opens nothing (*out null).
int FileOpen(fileSpec_t* fspec, Attrib* attrib, uint16_t type, uint64_t* size,
             fioDataHandle_t** out, fioObjHandle_t* obj);
int FileRead(fioDataHandle_t* h, unsigned char* buf, uint32_t len, uint32_t* count);
int FileWrite(fioDataHandle_t* h, const unsigned char* buf, uint32_t len, uint32_t* count);
int FileClose(fioDataHandle_t* h);

// Test hook: the call FileRead reads a file's bytes with, pread's shape and errno
// (null: pread itself).
using fioPreadFn = ssize_t (*)(int fd, void* buf, size_t len, off_t pos);
void fioSetPreadHook(fioPreadFn fn);

// 1 when the buffer may hold a zero block (first and last byte of the head, or
// of a whole block after it, are zero).
int bufferMayContainSparse(const unsigned char* data, uint32_t length, uint32_t headLength,
                           uint32_t blockSize);
// 1 when data[offset, offset+length) is all zero; 0 for length 0.
int IsItSparse(const unsigned char* data, uint64_t offset, uint64_t length);

// Special-file hooks: a small state record, every byte reported as done.
int psSpecialOpen(void** state);
int psSpecialRead(void* state, uint32_t len, uint32_t* count);
int psSpecialWrite(void* state, uint32_t len, uint32_t* count);
int psSpecialClose(void* state);
