// The long-function check: every function defined in the tree's sources (outside tests,
// fuzz targets and benchmarks) is at most a limit of lines long, unless a list names it
// with its reason and the length it had when it was listed.  A listed function may not
// grow beyond that length, and one that is no longer over the limit (or gone) must leave
// the list, so the list only shrinks.
#pragma once

#include <string>
#include <vector>

namespace funcscan {

// The text with comments, string and character literals (raw strings too) and
// preprocessor lines turned into spaces; line ends stay where they were.
std::string blankCode(const std::string& text);

struct Function {
  std::string name;   // as written before its parameter list: "Foo::bar", "operator==", "~Foo"
  unsigned line = 0;  // of its name, from 1
  unsigned lines = 0; // from the line of its name to the line of its closing brace
};

// The function definitions of one source at namespace or class scope (member functions
// defined in a class body included, lambdas and local classes counted with the function
// that holds them), in the order they stand.  Braces of initializers, enums and
// constructors' member initializers are no bodies.
std::vector<Function> functionsOf(const std::string& text);

// One row of the list: "PATH NAME LINES : reason".
struct Listed {
  std::string path;
  std::string name;
  unsigned lines = 0;
  std::string reason;
  unsigned at = 0;  // line of the list
};

// Parses the list; false and a message naming the list's line on a row without its
// length or its reason.  Overloads of one name in one file are rows of their own,
// matched in the order they stand.
bool parseList(const std::string& text, std::vector<Listed>* out, std::string* error);

struct Source {
  std::string path;  // from the tree's root
  std::string text;
};

// Whether a file of the tree takes part: a C or C++ source outside tests/, bench/,
// build trees and any folder named fuzz.
bool checked(const std::string& path);

// The faults: a function over `limit` lines not on the list (at its file and line), a
// listed function longer than its row says, and a row whose function is no longer over
// the limit or no longer there (at the list's line).  One line each.
std::vector<std::string> check(const std::vector<Source>& sources, const std::vector<Listed>& list,
                               unsigned limit, const std::string& listName);

// Every function over the limit, as list rows with the reason "?".
std::vector<std::string> listLong(const std::vector<Source>& sources, unsigned limit);

}  // namespace funcscan
