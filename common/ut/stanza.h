// Stanza files: named sections ("[name]") of key=value lines or plain value lines.
// Values may refer to environment variables as ${NAME}.  Files are opened without
// following symbolic links, and rewritten through a new file renamed over the old
// one, so a reader sees either the old or the new content.  Writers of one file
// must be serialised by the caller.
#pragma once

#include <cstdint>
#include <cstdio>

enum : int {
  STANZA_LINE_BUF = 1062,  // a line holds at most 1,060 characters and its newline
  STANZA_LINE_MAX = 1060,
  STANZA_VALUE_BUF = 1060,  // out value of GetPrivateProfileString
  STANZA_EXPAND_MAX = 1059,
  STANZA_TOO_MANY = 146,
};

// New string (zorFree) with the expanded value of key in section, the expanded
// default when the key is absent, or null when that is empty or memory runs out.
char* psGetStanzaStringValue(const char* section, const char* key, const char* defaultValue,
                             const char* file);
// The plain values of section, expanded, as new strings in values (room for
// maxCount + 1 entries, each null or a checked-allocator string), null-terminated;
// *count set.  0; 104 for a missing, empty or unreadable section; 146 for more than
// maxCount values (then no strings are returned).
int psGetStanzaStrings(const char* file, const char* section, char** values, uint16_t* count,
                       uint16_t maxCount);
// 1 when key=value was written into section, else 0 (empty or null key or value).
int psPutStanzaStringValue(const char* section, const char* key, const char* value,
                           const char* file);
// Replaces the plain values of section with the null-terminated values; 1 when
// written, 0 otherwise.
int psPutStanzaStrings(const char* file, const char* section, char** values);

// Value of key into value (at least 1,060 bytes): the text after "=" without trailing
// white space, or the default.  Returns its length.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* value, const char* file);
// Plain values of section into values; their count, maxCount + 1 when there are more.
int GetPrivateProfileSection(const char* section, char** values, const char* file,
                             uint16_t maxCount);
// 1 with file positioned after the first header line of section; 0 when not found or
// on error.
int FindStanza(const char* section, FILE* file);
// text with every ${NAME} replaced by the variable's value (nothing when unset) into
// out (at least 1,060 bytes, at most 1,059 characters kept); returns out.
char* ExpandEnvironmentStrings(const char* text, char* out);

// Writes the new content of a section into an open file; 1 when done.
typedef int (*stanzaInserter)(FILE* out, const char* key, const void* data);
int ArrayInsert(FILE* out, const char* key, const void* data);  // data: char** values
int ValueInsert(FILE* out, const char* key, const void* data);  // data: const char* value
// Rewrites path with the inserter's content in section (appended as a new section when
// absent); in is the file open for reading.  The inserter's result, or 0.
int InsertStanzaStuff(const char* path, const char* section, FILE* in, const char* key,
                      const void* data, stanzaInserter inserter);

// Opens an existing regular file for reading without following a symbolic link;
// null with errno set otherwise.
FILE* stanzaOpenRead(const char* path);
