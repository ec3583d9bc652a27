// The backup-set volume writer: lays one or more sets out as the record stream a volume
// reader expects (set header, objects with their framed data, tables of contents, the
// volume list and the master table of contents), cuts the stream at byte positions into
// file or tape volumes, and writes a manifest of its records and objects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "peers/server/codec/svrecords.h"

namespace bset {

enum class Dev { File, Tape };
enum class Labels { Full, Uhl1, Vol1Only, BadUhl1, None };

// The knobs of the tool and of the admin command, and the faults a set can be written with.
struct Options {
  Dev dev = Dev::File;
  uint64_t volSize = 0;          // bytes of stream per volume; 0: one volume
  std::vector<uint64_t> cuts;    // or explicit volume ends (stream offsets)
  uint32_t blockSize = 262144;   // tape data blocks
  Labels labels = Labels::Full;
  uint32_t frame = 32717;        // data bytes per FramedData
  // Faults.
  bool firstOther = false;       // a verb other than the set header first
  uint32_t badMagic = 0;         // record N (from 1) with byte 3 = 0xA4
  int protocol = -1;             // the set header's protocol byte
  int version = -1;              // the set header's version (1: no volume list, no master TOC)
  bool unicode = false;          // every object a Unicode one
  uint64_t longVerb = 0;         // a record that declares this length (above 1 MiB)
  bool truncate = false;         // the last volume ends inside its last record
  uint32_t corruptVolume = 0;    // volume N starts with 64 bytes that are no verb
  bool noToc = false;            // no table of contents
  bool badHeader = false;        // every object's data header of a version no reader knows
};

// Sets one KEY=VALUE (keys: devclass, volsize, cut, blocksize, labels, frame, fault; the
// case of keys and words does not matter).  Returns 0 or 3 with a reason.
int SetOption(const std::string& key, const std::string& value, Options* o, std::string* err);

// A part of an object's stream: data bytes (from a content file through the reader, kept
// here, or made from a seed) or a verb that goes out as it is.  The stream of a data piece
// is head followed by its data.
struct Piece {
  enum Kind : uint8_t { Data, Seeded, Verb } kind = Data;
  std::vector<unsigned char> bytes;  // Verb; or Data kept here (file empty)
  std::vector<unsigned char> head;   // Data, Seeded: bytes before the data (the data header)
  std::string file;                  // Data: the content file
  uint64_t off = 0, len = 0;         // Data: the range; Seeded: len bytes from seed
  uint64_t seed = 0;
};

// One object of a set, file-space entries included.
struct Member {
  sv::ObjRec obj;             // id, objType, names, owner, objInfo, insDate, contentLen
  sv::HeaderContext ctx;      // its file space, platform, domain and class
  std::vector<unsigned char> header;  // its ObjectInsNorm
  std::vector<Piece> pieces;
  bool unicode = false;
};

struct SetData {
  std::vector<unsigned char> header;  // the set's ObjectSetInsNorm
  std::vector<Member> members;        // in stream order
};

// Reads n bytes at off of a content file; 0 on success.
using Reader = std::function<int(const std::string& file, uint64_t off, unsigned char* out, size_t n)>;

// Volume and manifest names: PREFIX.001 (PREFIX.001.tap) ... and PREFIX.manifest.
std::string VolumeName(const std::string& prefix, Dev dev, unsigned n);
std::string ManifestName(const std::string& prefix);
// 1 to 64 letters, digits, '.', '_' and '-'.
bool ValidName(const std::string& s);

// Orders the members of a set from the inventory as the stream carries them: the file-space
// entries in the given order, then per file space its directories, then its other objects,
// each by (hl, ll).
void StreamOrder(std::vector<Member>* members, const std::vector<std::string>& fsOrder);

// Writes the sets into dir; the manifest gives each object's bytes and MD5 of its content
// (StreamContent).  Returns 0; 10 when a volume or the manifest exists already
// (nothing is written); 3 for options the sets cannot take; 12 when writing fails (what
// this call created is removed).  files gets the names written, err the reason.
int WriteSets(std::vector<SetData> sets, const Options& o, const std::string& dir, const std::string& prefix,
              const Reader& read, std::vector<std::string>* files, std::string* err);

// The bytes a backup puts in front of the content of a plain file of len bytes (len > 0):
// the data header (0x80, version 5, no compression, no encryption, build 0x29,
// modification 0, no key check, no deduplication), the stream's version byte 5, and the
// header of one file-data block (type 2, the length as two big-endian 32-bit words).
std::vector<unsigned char> PlainFileHead(uint64_t len);

// The content in an object's data stream, as a restore finds it: the data header (one byte
// with the high bit clear, or 0x80 and a version byte: 2 makes 13 bytes, 3 makes 10, 4 and 5
// make 11, any other those two bytes), then the stream's version byte and its blocks, of
// which the file-data blocks (type 2) hold the content.  Data that is compressed or
// encrypted, or a stream of a version outside 1 to 5, counts whole after the data header.
// Fed the stream in order in parts of any size, Feed passes each run of content to emit.
class StreamContent {
 public:
  using Emit = std::function<void(const unsigned char*, size_t)>;
  void Feed(const unsigned char* p, size_t n, const Emit& emit);

 private:
  enum class State : uint8_t { Header, Version, BlockHeader, Block, Whole } state_ = State::Header;
  unsigned char hdr_[13] = {};  // the data header or block header so far
  unsigned hdrHave_ = 0;
  int hdrLen_ = -1;             // the data header's length; -1 until known
  unsigned blockHdrLen_ = 9;    // 5 in a stream of version 1
  uint64_t left_ = 0;           // bytes of the current block still to come
  bool content_ = false;        // the current block is file data
};

// A name in a manifest line: "-" when empty, bytes outside 0x21-0x7E and "%" as %XX.
std::string EscapeName(const std::string& s);
std::string HexOf(const unsigned char* p, size_t n);

// The bytes a seeded piece makes (a 64-bit xorshift stream).
void SeededBytes(uint64_t seed, uint64_t from, unsigned char* out, size_t n);

}  // namespace bset
