// The layer check of common/: every folder and sub-folder of common/ is one layer, the
// table lists them lowest first, and a file may include files of its own layer and of
// layers below it.  An include of a higher layer (a climb) is an error unless the
// table's list of remaining climbs names it with its reason; a listed climb that no
// longer occurs is an error too, so the list can only shrink.
#pragma once

#include <string>
#include <vector>

namespace layerscan {

// One climb the table allows: the including file, the included file (both from the
// tree's root, as written in the include) and why it stays.
struct Allowed {
  std::string from;
  std::string to;
  std::string reason;
  unsigned line = 0;  // in the table
};

struct Table {
  std::vector<std::string> layers;  // folders below common/, lowest first
  std::vector<Allowed> climbs;
};

// Parses the table text; false and a message naming the table's line on a bad line,
// a layer named twice, a climb named twice or a climb without its reason.
bool parseTable(const std::string& text, Table* table, std::string* error);

struct Source {
  std::string path;  // from the tree's root: "common/ut/trace.cpp"
  std::string text;
};

struct Finding {
  std::string path;  // where it is: the including file, or the table
  unsigned line = 0;
  std::string text;
};

// The layer of a file of common/ (its folder below common/), or "" outside common/.
std::string layerOf(const std::string& path);

// Checks the sources against the table: climbs not on the list (at the include),
// includes of folders that are no layer, files in folders that are no layer, and
// listed climbs that no longer occur (at their table line).  Sorted by path and line.
std::vector<Finding> check(const Table& table, const std::vector<Source>& sources);

// Every climb of the sources, one table line each ("FROM -> TO : reason"), the reason
// taken from the table where it lists the climb, else "?".
std::vector<std::string> listClimbs(const Table& table, const std::vector<Source>& sources);

}  // namespace layerscan
