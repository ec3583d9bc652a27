// The hardware XML document: a head, one group element per written row of each table,
// an end.  Every element stands on a line of its own; an attribute element holds its
// value text and its end tag on the same line, which the line readers of the client
// programs rely on:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <Hardware>
//
//   	<Processor version="1" timestamp="1700000000">
//   		<Index IsKey="1">0</Index>
//   		<MaxClockSpeed>2400</MaxClockSpeed>
//   	</Processor>
//
//   </Hardware>
//
// Names are the dictionary's, made into XML names by spaceOut; keyed groups write every
// row with IsKey="1" on their key attributes, other groups their first row only.  String
// values are UTF-8 character data without control characters.
#pragma once

#include <stdio.h>

#include <list>

#include "scanner/base/String.h"
#include "scanner/hardware/KelTable.h"

// The head with the root element's start tag; flushes; 0.
int printXMLHeader(FILE* stream, const char* root);
// The root's end tag after an empty line; flushes; 0.
int printXMLFooter(FILE* stream, const char* root);
// The group elements of one table (neither the table nor the group is deleted); 0, or 11
// for a null stream.  group may be null (no filter, time stamps kept).
int printXML(FILE* stream, KelTable* table, KelGroup* group);

// 1 when the group's global attribute "noTimeStamp" is "true" or "yes" in any case.
int skipTimestamps(KelGroup* group);
// The group's "IncludeAttributes" (include true) or else its "ExcludeAttributes" (include
// false), split at commas into trimmed names appended to names; names untouched (include
// false) when the group has neither.
void getAttribList(KelGroup* group, bool& include, std::list<String>& names);
// A new element name (malloc; the caller frees it): the first character kept is a letter,
// '_' or ':' (a leading digit gets '_' before it, other leading characters are dropped),
// later ones letters, digits, '.', '-', ':' and '_'.  "" for a null or empty name.
char* spaceOut(const char* name);
// 1 when id is one of the group's key attributes.
int isKey(const kelGroupDef* def, unsigned long id);
// The enumeration text of a KEL_ULONG value whose dictionary row lists it, as character
// data: 1; otherwise nothing is written: 0.
int PrintEnumActual(FILE* stream, const kelGroupDef* def, unsigned long id, const _kel_attrib_value* value);
// A KEL_STRING value without control characters but tab, line feed and carriage return,
// as UTF-8 character data.
void PrintKelAttribStringToXMLFile(FILE* stream, const _kel_attrib_value* value);
