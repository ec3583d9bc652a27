// The plain summary of the machine: nine entries of one line each ("id:\tvalue "), taken
// from the Processor, Scan Info, IP Address, Operating System, Memory and Partition
// groups as collected with their default settings.  An entry whose value cannot be
// formed is left out.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "scanner/base/String.h"
#include "scanner/hardware/KelDefs.h"

class KelGroup;

class IEntry {
 public:
  virtual void setEntryID(const std::string& id) = 0;
  virtual std::string getEntryID() = 0;
  // Appends a value; the number of values.
  virtual int addEntryAttribute(const std::string& value) = 0;
  // Value i (0 .. getAttributeNumber() - 1; not checked).
  virtual std::string getEntryAttribute(int i) = 0;
  virtual int getAttributeNumber() = 0;
  virtual ~IEntry() {}
};

class SimpleEntry : public IEntry {
 public:
  void setEntryID(const std::string& id) override { entryId = id; }
  std::string getEntryID() override { return entryId; }
  int addEntryAttribute(const std::string& value) override;
  std::string getEntryAttribute(int i) override { return values[static_cast<size_t>(i)]; }
  int getAttributeNumber() override { return static_cast<int>(values.size()); }

 private:
  std::string entryId;
  std::vector<std::string> values;
};

// A value is shown through a table of patterns: the replacement of the first pattern (in
// byte order) found anywhere in it, else the default replacement when there is one, else
// the value itself.
class AttributeReplacingEntry : public IEntry {
 public:
  void setEntryID(const std::string& id) override { entryId = id; }
  std::string getEntryID() override { return entryId; }
  int addEntryAttribute(const std::string& value) override;
  std::string getEntryAttribute(int i) override;
  int getAttributeNumber() override { return static_cast<int>(values.size()); }
  void SetReplacement(const std::string& pattern, const std::string& replacement) { replacements[pattern] = replacement; }
  void SetDefaultReplacement(const std::string& text) { defaultReplacement = text; }

 private:
  std::string entryId;
  std::vector<std::string> values;
  std::map<std::string, std::string> replacements;
  std::string defaultReplacement;
};

// One attribute value read from a table: its dictionary name and its text.
class NVPair {
 public:
  NVPair(const std::string& name, const std::string& value) : name(name), value(value) {}
  std::string name;
  std::string value;
};

class EntryBuilder {
 public:
  EntryBuilder() {}
  virtual ~EntryBuilder();
  EntryBuilder(const EntryBuilder&) = delete;
  EntryBuilder& operator=(const EntryBuilder&) = delete;

  // Collects the six groups and builds the entries; 0.  The argument is not used.
  int BuildAllEntries(int unused);
  // Prints the entries to target ("stdout" or a file); false when it cannot be written.
  bool PrintEntries(const char* target);
  // The values of the asked attributes of every row of the group's main table, in row
  // and attribute order, into pairs (emptied first); the number of pairs.  0 for null
  // arguments, an unknown group, no table or a group the dictionary lacks.
  int RetrieveAttributeValue(const String& group, const std::vector<std::string>* names, std::vector<NVPair>* pairs);
  // The value as narrow text by type ("" for types without a text form).
  static std::string GetKELAttributeAsString(const _kel_attrib_value* value);

  const std::vector<IEntry*>& getEntries() const { return entries; }

  // Tests: where the groups come from (null: the group factory).
  typedef KelGroup* (*GroupSource)(const String& name);
  static void setGroupSource(GroupSource source);

 private:
  void add(IEntry* entry) { entries.push_back(entry); }
  std::vector<IEntry*> entries;
};

class PlainFormatter {
 public:
  virtual ~PlainFormatter() {}
  // "id:\t" and each value followed by a blank; "" for null.
  virtual std::string format(IEntry* entry);
};

class PlainPrinter {
 public:
  PlainPrinter() : entries(nullptr) {}
  virtual ~PlainPrinter() {}
  // One line per entry to the standard output ("stdout") or to the file target, which is
  // created (0666 less the umask) or truncated; never through a symbolic link.  False for
  // a null target or a file that cannot be written.
  virtual bool Print(const char* target);
  virtual void SetEntries(const std::vector<IEntry*>* e) { entries = e; }

 private:
  const std::vector<IEntry*>* entries;  // not owned
};

// The integer a value text starts with (blanks, an optional sign, digits; 0 without
// digits); saturates at the 64-bit limits.  Read as 32-bit, a Physical Size (KiB) of a
// disk of 2 TiB or more would overflow.
long long ReadEntryInteger(const std::string& text);
