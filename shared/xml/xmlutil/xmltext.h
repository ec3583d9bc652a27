// The XML writer's string tools.  White space is the POSIX space class: blank, tab, line
// feed, vertical tab, form feed and carriage return; bytes 0x80 to 0xFF never are.
#pragma once

#include <string>

#include "shared/xml/xmlutil/xmlexport.h"

// True for every byte that is not white space.
XMLTOOLS_API bool NotSpace(char c);
// Removes leading white space.
XMLTOOLS_API void TrimLeft(std::string& s);
// Removes trailing white space.
XMLTOOLS_API void TrimRight(std::string& s);
// TrimLeft, then TrimRight.
XMLTOOLS_API void Trim(std::string& s);
// Replaces every c in s by replacement, scanning the text as it was before the call.
XMLTOOLS_API void FindAndRepleace(std::string& s, char c, const std::string& replacement);
// Four blanks for each level of the element being written on this thread ("" outside a
// write).  Each write keeps its own depth, so writes on several threads never mix.
XMLTOOLS_API std::string CreateTabs();
