// Finds the catalogue message numbers that C++ sources pass to the message, log and
// trace calls, by following each number back to where it is written.  The rules are
// listed at the top of msgscan.cpp.
#pragma once

#include <string>
#include <vector>

namespace msgscan {

struct Source {
  std::string path;  // as shown in reports, relative to the tree's root
  std::string text;
};

struct Site {
  std::string path;
  unsigned line = 0;
};

// A message number and where it is written.
struct Use {
  long number = 0;
  Site at;
  std::string via;  // the call or table that takes it
};

// A message argument whose numbers cannot be told from the sources.
struct Unresolved {
  Site at;
  std::string expr;  // the expression as written, blanks normalised
  std::string via;
  std::string why;
};

// A call that takes a message number: the function's name and the argument (from 0).
struct Form {
  std::string name;
  unsigned arg = 0;
  std::string definedIn;  // empty for the message layer's own entries
  int argc = -1;          // an overload told apart by its argument count; -1: any
  int firstInsert = -1;   // the argument the inserts start at; -1: the entry takes none
};

// A call that prints a message with a known count of inserts: every number it can
// print, so that each text's inserts can be held against the count.
struct Printed {
  Site at;  // the call
  std::string via;
  std::string expr;  // the number argument as written, blanks normalised
  unsigned inserts = 0;               // arguments after the number
  std::vector<long> numbers;
  std::vector<Unresolved> unresolved; // computed numbers, matched to the list later
};

struct Result {
  std::vector<Use> uses;              // sorted by number, then site
  std::vector<Unresolved> unresolved; // sorted by site
  std::vector<Form> forms;            // every form, the message layer's first
  std::vector<Printed> printed;       // sorted by site
};

// The message layer's entries that take a number, with the argument that holds it.
const std::vector<Form>& messageEntries();

// Scans the sources as one program.
Result scan(const std::vector<Source>& sources);

// The expression with every blank removed: how computed-number entries are matched.
std::string squeeze(const std::string& expr);

}  // namespace msgscan
