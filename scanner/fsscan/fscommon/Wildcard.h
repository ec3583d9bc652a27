// Wildcard matching of names and paths ('*' any run, also across '/'; '?' one character)
// and the tests of a path against a path list.
#pragma once

#include <vector>

#include "scanner/fsscan/fscommon/PathInfo.h"

// Whether text matches pattern; with prefix, also every text that matches a leading part
// of the pattern.  wildcasecmp compares lower-cased characters.
bool wildcmp(const wchar_t* pattern, const wchar_t* text, bool prefix = false);
bool wildcasecmp(const wchar_t* pattern, const wchar_t* text, bool prefix = false);
// wildcmp when caseSensitive, else wildcasecmp; never a prefix match.
bool wildvccmp(const wchar_t* pattern, const wchar_t* text, bool caseSensitive);

// Whether path matches pattern as a path: a trailing "/" or "/*" of the pattern also takes
// the folder itself; with recursive, everything below a matched folder matches too.
bool wildpathcmp(const wchar_t* pattern, const wchar_t* path, bool recursive);
bool wildcasepathcmp(const wchar_t* pattern, const wchar_t* path, bool recursive);
bool wildvcpathcmp(const wchar_t* pattern, const wchar_t* path, bool recursive, bool caseSensitive);

// Whether text holds '*' or '?'.
bool checkWildCard(const wchar_t* text);

// Whether an entry of list matches path (each with its own recursive flag; with
// recursiveOnly, only recursive entries, as recursive ones).
bool checkPathList(const wchar_t* path, const std::vector<PathInfo>& list, bool caseSensitive, bool recursiveOnly);
// Index of the matching entry with the longest name (the first of equal lengths), or -1.
int checkPathListEx(const wchar_t* path, const std::vector<PathInfo>& list, bool caseSensitive);
