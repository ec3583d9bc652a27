// The display texts of a file's times, from its attributes.
#include <ctime>

#include "common/fio/attrib.h"
#include "common/unx/attr/filetimes.h"
#include "common/ut/date.h"

// Formats the three times of an attribute block through psDateTimeToString, skipping each whose
// output is null, so that a caller can ask for just one text.
void psGetFileTimes(const Attrib* attrib, char* modText, char* accText, char* chgText) {
  if (attrib == nullptr) return;
  if (modText != nullptr) psDateTimeToString(static_cast<time_t>(attrib->dep.mtime), modText);
  if (accText != nullptr) psDateTimeToString(static_cast<time_t>(attrib->dep.atime), accText);
  if (chgText != nullptr) psDateTimeToString(static_cast<time_t>(attrib->dep.ctime), chgText);
}
