#include "scanner/frontends/scanengine/mifUtil.h"

#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "mifUtil";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

const char* GroupName(const kelGroupDef* def, KelTable* table) {
  if (def && def->name) return def->name;
  return table ? table->getGroupName() : "";
}

void PrintClass(FILE* stream, const char* group, unsigned long version) {
  fprintf(stream, "\n\tClass = \"VANTOR|%s|%lu\"", group, version);
}

// The attribute's dictionary row, or null.
const kelAttribDef* Row(const kelGroupDef* def, unsigned long id) {
  const kelAttribDef* row = getAttribDefinitionFromId(def, id);
  return row && row->name ? row : nullptr;
}

void PrintDefinitionHead(FILE* stream, const kelGroupDef* def, const kelAttribDef* row) {
  fprintf(stream, "\n\tStart Attribute");
  fprintf(stream, "\n\t\tName = \"%s\"", row->name);
  fprintf(stream, "\n\t\tID = %d", static_cast<int>(row->id));
  fprintf(stream, "\n\t\tType = ");
  printDMTFType(stream, def, row->id);
  fprintf(stream, "\n\t\tValue = ");
}

void PrintQuotedValue(FILE* stream, const _kel_attrib_value* v) {
  printDoubleQuote(stream, v->kel_type);
  PrintKelAttribValueToFile(stream, v);
  printDoubleQuote(stream, v->kel_type);
}

// One definition per named attribute of the row: the default value of its type, or its
// actual value.
void PrintRowDefinitions(FILE* stream, const kelGroupDef* def, KelTableRow* row, bool actual) {
  row->reset();
  while (KelTableAttrib* a = row->getNext()) {
    const kelAttribDef* r = Row(def, a->getId());
    if (!r || !a->getAttribPtr()) continue;
    PrintDefinitionHead(stream, def, r);
    if (actual)
      PrintQuotedValue(stream, a->getAttribPtr());
    else
      printDefaultValue(stream, a->getType());
    fprintf(stream, "\n\tEnd Attribute");
  }
}

}  // namespace

int printMifHeader(FILE* stream, const char* componentName) {
  if (!stream) return 11;
  fprintf(stream, "Start Component");
  fprintf(stream, "\nName = \"%s\"", componentName ? componentName : "");
  fflush(stream);
  return 0;
}

int printMifFooter(FILE* stream) {
  if (!stream) return 11;
  fprintf(stream, "\n%s\n", "End Component");
  fflush(stream);
  return 0;
}

void printDMTFType(FILE* stream, const kelGroupDef* def, unsigned long id) {
  const kelAttribDef* row = Row(def, id);
  if (!stream || !row) return;
  if (row->enums) {
    fprintf(stream, "Start ENUM");
    fprintf(stream, "\n\t\tName = \"%s-%s\"", def->name ? def->name : "", row->name);
    PrintKelEnumToFile(stream, row);
    fprintf(stream, "\n\t\tEnd ENUM");
    return;
  }
  switch (row->type) {
    case KEL_USHORT:
    case KEL_ULONG:
    case KEL_LONGLONG: fprintf(stream, "Integer"); break;
    case KEL_ULONGLONG: fprintf(stream, "Integer64"); break;
    case KEL_STRING: fprintf(stream, "String(%d)", static_cast<int>(row->length)); break;
    default: fprintf(stream, "String(64)"); break;
  }
}

void printDefaultValue(FILE* stream, unsigned long type) {
  if (!stream) return;
  switch (type) {
    case KEL_UCHAR:
    case KEL_UQUAD:
    case KEL_STRING:
    case KEL_DATETIME: fprintf(stream, "\"\""); break;
    case KEL_FLOAT:
    case KEL_DOUBLE:
      fputc('"', stream);
      PrintKelFloat(stream, 0.0);
      fputc('"', stream);
      break;
    default: fprintf(stream, "-1"); break;
  }
}

void printFromGroupDef(FILE* stream, const kelGroupDef* def) {
  if (!stream || !def || !def->attributes) return;
  for (const kelAttribDef* row = def->attributes; row->id != KEL_END_ID; ++row) {
    if (!row->name) continue;
    PrintDefinitionHead(stream, def, row);
    printDefaultValue(stream, row->type);
    fprintf(stream, "\n\tEnd Attribute");
  }
}

void printDoubleQuote(FILE* stream, unsigned long type) {
  if (!stream) return;
  switch (type) {
    case KEL_UCHAR:
    case KEL_UQUAD:
    case KEL_FLOAT:
    case KEL_DOUBLE:
    case KEL_STRING:
    case KEL_DATETIME: fputc('"', stream); break;
    default: break;
  }
}

int printMif(FILE* stream, KelTable* table) {
  TraceWrap* t = Hw();
  if (t) t->traceMidEntry(__LINE__, kUnit, "printMif()", "hardware");
  int rc = 0;
  if (!stream) {
    if (t) t->traceMIN(__LINE__, kUnit, "printMif()", "hardware failure in opening HARDWAREMIF again");
    rc = 11;
  } else if (table) {
    const kelGroupDef* def = table->getGroupDefinitionFromId();
    const char* group = GroupName(def, table);
    fprintf(stream, "\nStart Group");
    fprintf(stream, "\n\tName = \"%s\"", group);
    PrintClass(stream, group, table->getGroupVersion());
    const bool keyed = def && def->keys && def->keyCount > 0;
    if (!keyed) fprintf(stream, "\n\tID = %lu", table->getGroupId());
    table->reset();
    KelTableRow* first = table->getNext();
    if (first)
      PrintRowDefinitions(stream, def, first, !keyed);
    else
      printFromGroupDef(stream, def);
    if (keyed) {
      fprintf(stream, "\nKey = ");
      for (unsigned long i = 0; i < def->keyCount; ++i)
        fprintf(stream, i ? ",%d" : "%d", static_cast<int>(def->keys[i]));
    }
    fprintf(stream, "\nEnd Group\n");
    if (keyed) {
      fprintf(stream, "\nStart Table");
      fprintf(stream, "\n\tName = \"%s Table\"", group);
      fprintf(stream, "\n\tID = %lu", table->getGroupId());
      PrintClass(stream, group, table->getGroupVersion());
      table->reset();
      for (KelTableRow* row = table->getNext(); row; row = table->getNext()) {
        fprintf(stream, "\n{");
        bool firstValue = true;
        row->reset();
        while (KelTableAttrib* a = row->getNext()) {
          if (!Row(def, a->getId()) || !a->getAttribPtr()) continue;
          if (!firstValue) fputc(',', stream);
          firstValue = false;
          PrintQuotedValue(stream, a->getAttribPtr());
        }
        fputc('}', stream);
      }
      fprintf(stream, "\nEnd Table\n");
    }
    fflush(stream);
  }
  if (t) t->traceMidExit(__LINE__, kUnit, "printMif()", "hardware return rc = %d", rc);
  return rc;
}
