// The hardware tables as a DMTF Management Information Format component: one group per
// table, and for a group with key attributes a table of one value line per row.
//
//   Start Component
//   Name = "..."
//   Start Group
//   	Name = "Processor"
//   	Class = "VANTOR|Processor|1"
//   	Start Attribute ... End Attribute        (one per attribute of the first row)
//   Key = 1,2
//   End Group
//
//   Start Table ... {value,value,...} ... End Table
//   End Component
//
// Attributes the dictionary does not name are left out of definitions and value lines.
#pragma once

#include <stdio.h>

#include "scanner/hardware/KelTable.h"

// The component head; flushes; 0.
int printMifHeader(FILE* stream, const char* componentName);
// The component end; flushes; 0.
int printMifFooter(FILE* stream);
// The block of one table (not deleted); 0, or 11 for a null stream.
int printMif(FILE* stream, KelTable* table);

// The MIF type of an attribute from its dictionary row: an ENUM block for an enumerated
// one, else Integer, Integer64 or String(width); nothing without a row.
void printDMTFType(FILE* stream, const kelGroupDef* def, unsigned long id);
// The default value of a value type: "" quoted for texts, a quoted float, else -1.
void printDefaultValue(FILE* stream, unsigned long type);
// A definition with its default value for every attribute of the group's dictionary row.
void printFromGroupDef(FILE* stream, const kelGroupDef* def);
// The quote written around a value of the type (nothing for numbers and octet strings).
void printDoubleQuote(FILE* stream, unsigned long type);
