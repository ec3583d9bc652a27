// What the reader's tests share: a sink that records everything, tree comparison and
// small text helpers.
#pragma once

#include <string>
#include <vector>

#include "platform/xmlrelay/XmlRelay.h"
#include "scanner/scanner_testutil.h"

namespace relaytest {

struct Message {
  int level;  // 0 warning, 1 error, 2 critical
  std::string text;
  int line;
};

class RecordingSink : public NodeSink {
 public:
  ~RecordingSink() override { delete tree; }
  int onNodeTree(Node* root) override {
    ++trees;
    delete tree;
    tree = root;
    return 0;
  }
  int onWarning(const String& m, int line) override { return note(0, m, line); }
  int onError(const String& m, int line) override { return note(1, m, line); }
  int onCriticalError(const String& m, int line) override { return note(2, m, line); }

  // Lines of the messages of a level.
  std::vector<int> lines(int level) const;
  // All messages, one a line, for failure output.
  std::string dump() const;

  Node* tree = nullptr;
  int trees = 0;
  std::vector<Message> messages;

 private:
  int note(int level, const String& m, int line);
};

// The three settings the scanner's callers use.
enum Setting { Validating, WellFormed, Plain };

// Reads path into sink with a setting; returns the error count.
int Read(RecordingSink& sink, const std::string& path, Setting setting,
         const std::string& schema = std::string());

// Wide to UTF-8 and back.
std::string Utf8(const String& s);
std::string Utf8(const wchar_t* s);
String Wide(const std::string& utf8);

// Empty when a and b are equal trees, else where they differ.
std::string Difference(const Node* a, const Node* b);

// The n-th child (0-based) of a node, or null.
Node* Child(const Node* n, int index);
int ChildCount(const Node* n);
// The value of attribute key ("<missing>" when absent).
std::string Attr(const Node* n, const char* key);

std::string DataFile(const char* name);
std::string Printed(const Node* n, int mode);

}  // namespace relaytest
