// The mount request of a backup-set volume as its device and platform objects read it,
// and the return codes of the volume devices.
#pragma once

#include "common/ut/base/rc.h"

enum : int { PVR_OPEN_READ = 0, PVR_OPEN_WRITE = 1 };

enum : int {
  PVR_FILE_BLOCK = 32768,        // a file volume's block when none was asked
  PVR_TAPE_BLOCK = 262144,       // a tape volume's block when none was asked
  PVR_DEFAULT_BUFFERS = 3,
  PVR_LABEL_LEN = 80,            // one block of a tape's standard label group
};

enum : int {
  PVR_RC_BAD_SEEK_FILE = RC_BAD_HANDLE,  // a seek on a volume file that is not open
  PVR_RC_NO_FILE = RC_PVR_NO_FILE,  // not there, not a regular file, or cannot be opened
  PVR_RC_TAPE_OPEN = 4203,       // the tape device cannot be opened
  PVR_RC_TAPE_SETUP = 4204,      // the tape cannot be set up or rewound
  PVR_RC_TAPE_READ = 4205,       // a tape read failed
  PVR_RC_TAPE_AFTER_UHL = 4206,  // the read after the user label failed
  PVR_RC_TAPE_LABEL = 4207,      // a label block is not the one expected
};

// The device class of a volume.
enum pvrDeviceClass_t : int { pvrClassNone = 0, pvrClassFile = 1, pvrClassTape = 2 };

struct pvrDevOpen_t {
  char devName[1280];  // at most 1,279 characters
  int devClass;        // pvrDeviceClass_t
  int openMode;        // PVR_OPEN_READ (write opens nothing on a file and is refused on a tape)
  int dfltBlockSize;
  int blockSize;
  int dfltNumBuffers;
  int numBuffers;
  unsigned char volNum;
};
