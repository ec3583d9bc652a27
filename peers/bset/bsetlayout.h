// The layout file of bsetwrite: one line per record group, in stream order.
//   set node=N name=S [version=2] [protocol=1] [datatype=0] [descr=TEXT]
//   fs name=F type=T [delim=/] [codepage=N] [unicode]
//   dir fs=F hl=H ll=L [owner=O] [unicode]
//   file fs=F hl=H ll=L (size=N [seed=S] | data=FILE) [objinfo=HEXFILE] [owner=O] [unicode]
// A file of N bytes is stored as a backup stores a plain file: the data header and the
// stream framing of one file-data block, then the bytes.
// Values may be quoted ("a b"); blank lines and lines starting with # are skipped.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "peers/bset/bsetwriter.h"

namespace bset {

// Reads a whole file named by a data= or objinfo= key; false when it cannot.
using FileLoader = std::function<bool(const std::string& path, std::vector<unsigned char>* out)>;

// Parses a layout into sets.  Object ids run from 1 in stream order; a file made from a size
// takes the seed given or its id.  Returns 0, or 3 with the line and the reason.
int ParseLayout(const std::string& text, const FileLoader& load, std::vector<SetData>* sets, std::string* err);

// The generation date of sets made from a layout (fixed, so that volumes compare).
sv::Date LayoutDate();

}  // namespace bset
