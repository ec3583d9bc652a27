// The user options file: all of its statements belong to the one client.
#include <cstring>

#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "diagent/common/options/optfile.h"
#include "diagent/common/options/optfileint.h"

using namespace optfile;

// Opens the client's options file and adds statements to its list of lines, with no stanza to look
// up. The name stored here is used when openFile gets no path; if it is empty too, the store
// chooses.
optionUserFileClass::optionUserFileClass(clientOptions* o, const char* name) : optionFileClass(o) {
  optCopyText(givenName, sizeof givenName, name);
}

optionUserFileClass::~optionUserFileClass() = default;

FILE* optionUserFileClass::openFile(const char* mode, const char* path) {
  if (!options || !mode) return nullptr;
  char name[kOptFileNameSize + 4];
  optCopyText(name, kOptFileNameSize, path && *path ? path : givenName);
  // The store picks the default file for an empty name and tells which it took.
  FILE* f = options->optOpenUserOptionFile(name, mode);
  // The name is kept even if the open failed, unlike in the system file class, where only a
  // successful open records it.
  if (name[0]) {
    optCopyText(fileName, sizeof fileName, name);
    optCopyText(openedName, sizeof openedName, name);
  }
  return f;
}

bool optionUserFileClass::defaultName(char* out) {
  // A given name is returned without opening the file, so it may not exist. The buffer must hold
  // kOptFileNameSize characters.
  if (givenName[0]) {
    optCopyText(out, kOptFileNameSize, givenName);
    return true;
  }
  if (!options) return false;
  out[0] = '\0';
  if (FILE* f = options->optOpenUserOptionFile(out, "r")) fclose(f);
  return out[0] != '\0';
}

int optionUserFileClass::appendOptionString(const char* statement) {
  EntryTrace t("optionUserFileClass::appendOptionString");
  if (!options || !statement || !*statement || holdsLineEnd(statement)) return 0;
  char token[1284];
  keywordOf(statement, token, 1279);
  if (!token[0] || token[0] == '*') return 0;
  osListElement_t* n = newElement(statement);
  if (!n) return 0;
  insertAfter(nullptr, n);
  return 1;
}
