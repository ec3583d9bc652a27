// The filer of a NAS node: file systems standing for folders of this host, their sizes,
// and the image stream the data mover writes at a process's end and reads on restore.
//
// Image stream: "NASIMG1\n", then one record per folder entry, parents before children:
// path length (16-bit), the relative path ("a/b", no leading "/", no "." or ".."), mode
// (32-bit: the file type and permission bits of st_mode), modification time (64-bit
// seconds), size (64-bit; 0 for a directory), then the file's bytes.  Numbers big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "peers/server/svstore.h"

namespace sv {

// Results of a NAS node's RemoteOpInit, and reasons of a process the filer ended.
enum : uint8_t {
  kFilerNoFs = 3,           // the filer has no such file system
  kFilerNoFull = 4,         // a differential without a full image of the file system
  kFilerNoDestination = 5,  // a restore into a file system the filer lacks
  kFilerMoveFailed = 6,     // the data could not be moved (logged)
};

struct FilerFs {
  std::string node;    // upper case
  std::string fs;      // "/vol1"
  std::string type;
  std::string folder;  // absolute
};

// "NODE FS TYPE FOLDER": 0, or 1 with a refusal in *err.
int ParseFilerLine(const std::string& rest, FilerFs* out, std::string* err);
// The node's file system of that name, or null.
const FilerFs* FindFiler(const std::vector<FilerFs>& filers, const std::string& node, const std::string& fs);
bool HasFiler(const std::vector<FilerFs>& filers, const std::string& node);

// Occupancy (the sizes of the folder's regular files) and capacity (its file system's):
// false when the folder cannot be read.
bool FilerSizes(const std::string& folder, uint64_t* occupancy, uint64_t* capacity);

struct FilerEntry {
  std::string path;
  uint32_t mode = 0;
  int64_t mtime = 0;
  uint64_t size = 0;
  size_t dataOff = 0;  // of the bytes in the stream
};
// Size and modification time of each regular file, by path: what a differential compares.
typedef std::map<std::string, std::pair<uint64_t, int64_t>> FilerListing;

// The folder's regular files and directories as an image stream; with base, only the
// files that are new or changed against it (and every directory).  Links and other
// kinds are left out.  0, or 1 with *err (also for more than 1 GiB of files: the stream
// is built in memory).
int FilerMakeImage(const std::string& folder, const FilerListing* base, std::vector<unsigned char>* out,
                   std::string* err);
// The entries of an image stream: 0, or 1 for a stream that is not one (a length beyond
// the bytes, an absolute name, "." or "..", an empty or repeated component, a kind other
// than file or directory).
int FilerReadImage(const unsigned char* p, size_t n, std::vector<FilerEntry>* out);
FilerListing FilerListingOf(const std::vector<FilerEntry>& entries);
// Writes the entries (their bytes in p) under folder: never through a link on the way
// and never outside it.  0, or 1 with *err.
int FilerWriteImage(const std::string& folder, const unsigned char* p, const std::vector<FilerEntry>& entries,
                    std::string* err);
// The table of contents of an image, in the TOC fixture's form (directories "d", files
// "f"; hl the parent with a trailing "/", ll the name).
std::vector<TocEntry> FilerToc(const std::vector<FilerEntry>& entries);

}  // namespace sv
