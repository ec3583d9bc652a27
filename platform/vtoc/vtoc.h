// Volume table of contents of a disk slice, as the image code reads it.
// This host has no disk labels: read_vtoc describes the one partition (or whole
// disk) behind a block-device descriptor, and answers VT_ENOTSUP for anything else.
#pragma once

#include <cstdint>

enum : int { V_NUMPAR = 16 };

// read_vtoc failures.
enum : int {
  VT_EIO = -1,        // the device could not be asked
  VT_ERROR = -2,      // no description available
  VT_EINVAL = -3,     // bad argument
  VT_ENOTSUP = -4,    // not a labelled disk (not a block device)
  VT_EOVERFLOW = -6   // the partition number does not fit the table
};

enum : uint32_t { VTOC_SANE = 0x600DDEEEu, V_VERSION = 1 };

struct partition {
  uint16_t p_tag;
  uint16_t p_flag;
  int64_t p_start;  // first sector
  int64_t p_size;   // sectors of v_sectorsz bytes
};

struct vtoc {
  uint32_t v_sanity;
  uint32_t v_version;
  char v_volume[8];
  uint16_t v_sectorsz;
  uint16_t v_nparts;
  partition v_part[V_NUMPAR];
};

// Fills v for the block device open on fd; the slice index of the device (its
// partition number, 0 for a whole disk), or a VT_ code.
int read_vtoc(int fd, vtoc* v);
