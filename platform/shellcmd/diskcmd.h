// The storage commands of the table, from /sys/block below the host root.
#pragma once

#include <string>

namespace diskcmd {

// "iostat -En": the CD and DVD drives, each under its raw disk name (c1t0d0) with its
// vendor, model, revision and serial, and its size in bytes (0 without a medium).
std::string iostat();

// The device listing lines the storage collector greps for: a floppy line when the host
// has a floppy drive (/sys/block/fdN), a PCMCIA line when it has PCMCIA devices; else
// nothing.  Never a listing of /dev: every Linux /dev holds entries of the group "disk".
std::string floppyLine();
std::string pcmciaLine();

}  // namespace diskcmd
