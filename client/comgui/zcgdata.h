// The agent's small data files of "key=value" lines (ZcgBaseDataServer over a line store)
// and a file whose content is saved, overwritten from another file and put back
// (ZcgRestorableFile).
//
// A key matches a line whose text begins with the whole key followed by blanks, "=" or the
// line's end; the value is what follows the blanks and one "=".  Lines stay in file order;
// new keys go at the end.  Saving writes the whole file anew beside the old one.
#pragma once

#include <cstddef>

#include "client/comgui/textstore.h"
#include "common/string/DString.h"

// The longest value a line can hold, with its terminator: getString's buffer size.
constexpr size_t kZcgValueSize = 2048;

class ZcgBaseDataServer {
 public:
  // Loads the store from the file (a missing file gives an empty store); no name: an
  // empty store without a file.
  explicit ZcgBaseDataServer(const char* fileName);
  ~ZcgBaseDataServer();
  ZcgBaseDataServer(const ZcgBaseDataServer&) = delete;
  ZcgBaseDataServer& operator=(const ZcgBaseDataServer&) = delete;

  // The value text of the key's first line, or null; *index the line (-1 when none).
  char* locateLine(const char* key, int* index);
  // 1 when the key was found and its value stored, else 0 (the forms with a default
  // store it when the key is missing; in the range form a value below the minimum or
  // above the maximum becomes the minimum).
  int getInt(const char* key, int* value);
  int getInt(const char* key, int* value, int defaultValue);
  int getInt(const char* key, int* value, int defaultValue, int minimum, int maximum);
  int getDouble(const char* key, double* value);
  // value holds kZcgValueSize bytes.
  int getString(const char* key, char* value);
  // Replace the key's line or append one ("%s=%d", "%s=%g", "%s=%s"); 1 done, 0 for no
  // key, no value, a key or value holding a line end, or (text) a key and value of
  // 490 characters or more.
  int setInt(const char* key, int value);
  int setDouble(const char* key, double value);
  int setString(const char* key, const char* value);
  // Deletes the key's first line; 1 (also when there is none), 0 for no key.
  int cgDeleteItem(const char* key);
  // Saves changed data to the file it came from (nothing without a name or a change), or
  // to fileName; 1 saved or nothing to save, 0 when the write failed (the data then counts
  // as changed still).
  int saveAllData();
  int saveAllData(const char* fileName);
  const char* getDataFilename() const { return fileName; }
  int hasDataChanged() const { return changed; }
  int hasData() const { return hadData; }

  // A new copy (delete[]); null gives an empty text.
  static char* NewString(const char* text);

 private:
  int setLine(const char* key, const char* line);

  TextStoreClass* store;
  int hadData;  // the file held a line when it was loaded
  int changed;
  char* fileName;
};

class ZcgRestorableFile {
 public:
  ZcgRestorableFile();
  ~ZcgRestorableFile();
  ZcgRestorableFile(const ZcgRestorableFile&) = delete;
  ZcgRestorableFile& operator=(const ZcgRestorableFile&) = delete;

  // Saves the file's content (nothing for the name already backed up); a file that does
  // not read counts as absent.
  void Backup(const DString& fileName);
  // Puts the saved content back (or removes the file that was absent); true when it did,
  // false when nothing was to be done or the file could not be written back.
  bool Restore();
  // Makes the backed-up file a copy of sourceName; 1 done, 0 for an empty or the same
  // name, a source that does not read or a copy that could not be written (the file as
  // it was).
  int Overwrite(const DString& sourceName);

 private:
  int modified;
  TextStoreClass* saved;  // null: the file was absent
  DString name;
};
