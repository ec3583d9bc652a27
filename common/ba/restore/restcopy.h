// Restores that copy files back from mounted snapshot volumes on the host instead of
// fetching them from the server; each file goes through a reader and a writer thread
// that hand four buffers back and forth.
#pragma once

#include <cstdint>

struct RestorePrivObject_t;
struct RestoreSpec_t;
struct fioStream_t;
struct fileCopyCtx_t;

constexpr uint32_t FILECOPY_BUF_SIZE = 262144;
constexpr int FILECOPY_BUFFERS = 4;

struct fileCopyReader_t {
  fioStream_t* source;
  fileCopyCtx_t* ctx;
};
struct fileCopyWriter_t {
  fioStream_t* destination;
  RestorePrivObject_t* obj;  // its callback reports each buffer
  fileCopyCtx_t* ctx;
};

// Copies the whole source stream to the destination: 0, the writer's failure, else the
// reader's; 102 when the buffers cannot be had.
int FileBackupCopy(fileCopyReader_t* reader, fileCopyWriter_t* writer);
int ReaderThread(fileCopyReader_t* reader);
int WriterThread(fileCopyWriter_t* writer);

// Restores every object of the request's snapshot scans (the objEnum_t items of its
// objEnumList over the volumes of its snapVolumeList): 0, 109 without both lists, or the
// first failure (266 for a destination that cannot be opened or made, 974 for a scan
// that finds no volume, 101 or another answer of the callback that stops the walk).
// A new folder takes its source's owner, mode, times, ACL and extended attributes; a
// failed copy leaves the destination as it was.  A request whose source file space
// names the volume-reverting writer only reports each volume of its list as restored
// (kind 3; 102 when a volume name cannot be copied) and ends the restore list.  Under
// the test flag ORIGFASTRESTORE the folders are made one by one and every object is
// reported without its data.
int rpDoFileCopy(RestorePrivObject_t* obj, RestoreSpec_t* req);
