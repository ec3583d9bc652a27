// A reader of backup-set volumes of its own, for bsetdump and the tests: the stream bytes
// of file volumes and of tape images (labels skipped), and a walk over the records that
// crosses volume ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bset {

struct WalkRecord {
  uint32_t code = 0;
  uint64_t offset = 0;  // in the stream of all volumes
  uint32_t volume = 0;  // where the record starts, from 1
  uint64_t length = 0;
};

struct WalkObject {
  uint64_t id = 0;
  uint8_t type = 0;
  std::string fs, hl, ll;
  uint64_t bytes = 0;        // of its content in its FramedData records (StreamContent)
  std::string md5;           // of its content, hexadecimal
  std::vector<unsigned char> data;  // the FramedData bytes, data header included; kept when asked for
};

// The stream bytes one volume holds: a file's bytes, or a tape image's data blocks (behind
// the label group when the first block is a VOL1 label, up to the next tape mark).
// Returns 0, or 1 with a reason for a damaged image.
int VolumeStream(const std::vector<unsigned char>& file, bool tape, std::vector<unsigned char>* out, std::string* why);

// Walks the records of the volumes' streams in order.  Every length is bounded by the bytes
// there are and by the 1 MiB verb limit.  Returns 0; 1 with a reason for a record that is no
// verb, too long, or cut by the end of the last volume (what was read before stays in the
// outputs).  keepData keeps each object's data bytes.
int Walk(const std::vector<std::vector<unsigned char>>& volumes, std::vector<WalkRecord>* recs,
         std::vector<WalkObject>* objs, bool keepData, std::string* why);

}  // namespace bset
