// Where the system report finds what it copies: the option store hands the values
// down here, and the report reads them when it writes its items.
#pragma once

#include <string>
#include <vector>

struct siSources {
  std::string userOptFile;          // the user options file
  std::string optionsDir;           // folder of "zor.sys"
  std::string errorLog;
  std::string schedLog;
  std::vector<std::string> inclExcl;  // include-exclude statements as listed
};
// Replaces the sources (not thread-safe against a report being written).
void siSetSources(const siSources& sources);
// The sources last set (empty ones before the first).
const siSources& siGetSources();
