// A store of text lines in a singly linked list, loaded from and saved to a file, with an
// access cursor that makes reading the lines in order one step per line.
#pragma once

// One line: an owned copy of its text ("" for none) and the next line.
class TextLineClass {
 public:
  explicit TextLineClass(const char* text);
  ~TextLineClass();
  TextLineClass(const TextLineClass&) = delete;
  TextLineClass& operator=(const TextLineClass&) = delete;
  const char* getText() const { return text; }
  // False (the old text kept) when out of memory.
  bool setText(const char* t);

  char* text;
  TextLineClass* next;
};

class TextStoreClass {
 public:
  TextStoreClass();
  explicit TextStoreClass(const char* fileName);
  ~TextStoreClass();
  TextStoreClass(const TextStoreClass&) = delete;
  TextStoreClass& operator=(const TextStoreClass&) = delete;

  // Appends the file's lines (a line of 2,048 bytes or more comes as pieces of at most
  // 2,047); line ends are dropped.  0, or -1 for no name or a file that does not read.
  int loadFromFile(const char* fileName);
  // Writes every line and a line feed as the whole new file (written beside it, synced and
  // renamed over it); 0, or -1 with the old file as it was.
  int saveToFile(const char* fileName);

  int getNumberOfLines() const { return count; }
  // The text at index, or null outside 0 to count-1.
  char* getLine(int index);
  // 1 done, 0 out of memory.
  int addLine(const char* text);
  // Before index (0 the front, at or past the end appends; a negative index does nothing).
  int insertLine(int index, const char* text);
  // An index out of range does nothing.
  int changeLine(int index, const char* text);
  void deleteLine(int index);
  void deleteAllLines();
  void clearAccess();
  void setAccess(TextLineClass* line, int index);
  // "Number of lines = %d" and each line to standard error.
  void print();

 private:
  TextLineClass* lineAt(int index);  // moves the cursor

  TextLineClass* first;
  TextLineClass* last;
  int count;
  TextLineClass* accessLine;  // cursor: the line last reached
  int accessIndex;            // its index, -1 when unset
};
