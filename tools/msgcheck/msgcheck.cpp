// zormsgcheck: every message number the code passes to the message, log and trace
// calls must be in the built catalogue.
//
//   zormsgcheck --catalogue NLSDIR/EN_US/zorclientV3.cat --root TREE
//               [--computed FILE] [--list] DIR...
//
// Scans the C++ sources under TREE/DIR (folders that do not exist are skipped) with
// the rules of msgscan.cpp: the message layer's entries, every function, lambda or
// macro that passes a parameter on to one of them, the fields and tables they read
// numbers from, and named constants.  A number the scanner cannot follow back (a
// computed one) must be listed in the computed-numbers file as
//   path | expression | numbers
// with the numbers or ranges (20100-20105) it can take; those are checked too, and
// an entry that matches no site is reported, so the list stays true.  A number the
// program's caller chooses (an exported call's argument, looked up at run time) is
// listed with the word "caller" in place of the numbers.
//
// A call that prints a message (nlprintf and the other entries that take inserts, or a
// function that passes its number on to one with a fixed count of them) must pass at
// least as many inserts as the text of every number it can print reads; a call that
// passes fewer is listed with the number and the count its text wants.  Where a branch
// chooses the number and its inserts together, the call is listed as
//   path | expression | numbers | inserts N
// with the numbers the call of that expression with N inserts prints; they must be
// numbers the call can take, and an entry that matches no call is reported.
//
// Exit status 0 when every number is in the catalogue and every print call passes its
// inserts, 1 with the list of missing numbers, unlisted computed sites (file:line) and
// short print calls, 2 on bad usage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/nls/logfront.h"
#include "common/nls/nlcat.h"
#include "common/ut/codeset.h"
#include "tools/msgcheck/msgscan.h"

namespace fs = std::filesystem;

namespace {

struct Computed {
  std::string path;
  std::string expr;
  std::vector<long> numbers;
  unsigned line;
  int inserts = -1;  // a print call's entry: the count of inserts it passes
  bool used = false;
};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool readComputed(const std::string& name, std::vector<Computed>& out) {
  std::ifstream in(name);
  if (!in) {
    std::cerr << name << ": cannot be read\n";
    return false;
  }
  std::string line;
  for (unsigned no = 1; std::getline(in, line); ++no) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t a = t.find('|'), b = a == std::string::npos ? a : t.find('|', a + 1);
    if (b == std::string::npos) {
      std::cerr << name << ":" << no << ": want 'path | expression | numbers'\n";
      return false;
    }
    Computed c{trim(t.substr(0, a)), trim(t.substr(a + 1, b - a - 1)), {}, no};
    std::string nums = t.substr(b + 1);
    if (size_t d = nums.find('|'); d != std::string::npos) {
      std::istringstream is(nums.substr(d + 1));
      std::string word, rest;
      if (!(is >> word >> c.inserts) || word != "inserts" || c.inserts < 0 || (is >> rest)) {
        std::cerr << name << ":" << no << ": want 'path | expression | numbers | inserts N'\n";
        return false;
      }
      nums = nums.substr(0, d);
    }
    if (trim(nums) == "caller" && !c.path.empty() && !c.expr.empty() && c.inserts < 0) {
      out.push_back(c);
      continue;
    }
    std::replace(nums.begin(), nums.end(), ',', ' ');
    std::istringstream ns(nums);
    std::string w;
    while (ns >> w) {
      char* end = nullptr;
      long lo = std::strtol(w.c_str(), &end, 10), hi = lo;
      if (*end == '-') hi = std::strtol(end + 1, &end, 10);
      if (*end != '\0' || lo <= 0 || hi < lo || hi - lo > 1000) {
        std::cerr << name << ":" << no << ": bad number or range '" << w << "'\n";
        return false;
      }
      for (long n = lo; n <= hi; ++n) c.numbers.push_back(n);
    }
    if (c.path.empty() || c.expr.empty() || c.numbers.empty()) {
      std::cerr << name << ":" << no << ": want 'path | expression | numbers'\n";
      return false;
    }
    out.push_back(c);
  }
  return true;
}

bool sourceFile(const fs::path& p) {
  static const char* const kinds[] = {".cpp", ".cc", ".cxx", ".h", ".hpp", ".inc"};
  std::string e = p.extension().string();
  return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return e == k; });
}

void quiet(char*) {}

// The numbers the client's own lookup finds in the catalogue.
class Catalogue {
 public:
  bool open(const std::string& file) {
    fs::path p(file);
    if (!fs::is_regular_file(p)) {
      std::cerr << file << ": no catalogue there\n";
      return false;
    }
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    zorLocale[0] = '\0';
    nlsOutFn out[NLS_CALLBACKS];
    for (nlsOutFn& o : out) o = quiet;
    newNlsGlobalObject(out, 1);
    made_ = true;
    nlsReturnInfo_t info{};
    std::string dir = p.parent_path().parent_path().string();
    if (nlinit("en_US", 10, dir.c_str(), ctCLBackup, 0, 0, 0, &info, p.filename().c_str()) != 0) {
      std::cerr << file << ": the catalogue cannot be opened\n";
      return false;
    }
    return true;
  }
  ~Catalogue() {
    if (!made_) return;
    nlterm();
    destroyNlsGlobalObject();
  }
  bool has(long n) {
    if (n <= 0 || n > 65535 || nlLock() != 0) return false;
    nlsMsg* m = GetMsg(static_cast<unsigned>(n));
    bool found = m && m->number == n;
    nlUnlock();
    return found;
  }
  // The arguments the text of n reads; -1 when there is no such message.
  int inserts(long n) {
    if (n <= 0 || n > 65535) return -1;
    uint8_t kinds[1];
    return nlMsgArgKinds(static_cast<unsigned>(n), kinds, 0);
  }

 private:
  bool made_ = false;
};

struct Short {
  const msgscan::Printed* call;
  long number;
  int wants;
};

// The print calls of r that pass fewer inserts than a text they can print reads (the
// numbers a computed-numbers row lists in place of the call's own), and the rows' numbers
// a call cannot print; the rows that matched are marked used.
void findShortCalls(const msgscan::Result& r, Catalogue& cat, const std::string& computedFile,
                    std::vector<Computed>* computed, std::vector<Short>* shorts, std::vector<std::string>* strays) {
  for (const msgscan::Printed& p : r.printed) {
    std::vector<long> numbers = p.numbers;
    for (const msgscan::Unresolved& u : p.unresolved)
      for (const Computed& c : *computed)
        if (c.inserts < 0 && c.path == u.at.path && msgscan::squeeze(c.expr) == msgscan::squeeze(u.expr))
          numbers.insert(numbers.end(), c.numbers.begin(), c.numbers.end());
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (Computed& c : *computed) {
      if (c.inserts != static_cast<int>(p.inserts) || c.path != p.at.path ||
          msgscan::squeeze(c.expr) != msgscan::squeeze(p.expr))
        continue;
      c.used = true;
      for (long n : c.numbers)
        if (!std::binary_search(numbers.begin(), numbers.end(), n))
          strays->push_back(computedFile + ":" + std::to_string(c.line) + ": " + std::to_string(n) +
                            " is not a number " + p.at.path + ":" + std::to_string(p.at.line) + " can print");
      numbers = c.numbers;
      break;
    }
    for (long n : numbers) {
      const int wants = cat.inserts(n);
      if (wants > static_cast<int>(p.inserts)) shorts->push_back({&p, n, wants});
    }
  }
}

// Prints every fault the check found; true when there was one.
bool reportFaults(const std::vector<std::string>& strays, const std::vector<Short>& shorts,
                  const std::map<long, std::vector<const msgscan::Use*>>& missing,
                  const std::vector<msgscan::Unresolved>& unlisted, const std::vector<Computed>& computed,
                  const std::string& computedFile, const std::string& catalogue) {
  bool bad = false;
  for (const std::string& s : strays) {
    bad = true;
    std::cout << "zormsgcheck: " << s << "\n";
  }
  if (!shorts.empty()) {
    bad = true;
    std::cout << "zormsgcheck: " << shorts.size()
              << " message(s) a call prints with fewer inserts than their text reads\n  (pass one for every "
                 "insert of every text the call can print):\n";
    for (const Short& s : shorts)
      std::cout << "  " << s.call->at.path << ":" << s.call->at.line << "  " << s.call->via << "  message "
                << s.number << " reads " << s.wants << ", the call passes " << s.call->inserts << "\n";
  }
  if (!missing.empty()) {
    bad = true;
    std::cout << "zormsgcheck: " << missing.size() << " message number(s) the code uses are not in " << catalogue
              << "\n  (add them to common/nls/msg/EN_US/*.msgsrc):\n";
    for (const auto& [n, sites] : missing)
      for (const msgscan::Use* u : sites)
        std::cout << "  " << n << "  " << u->at.path << ":" << u->at.line << "  " << u->via << "\n";
  }
  if (!unlisted.empty()) {
    bad = true;
    std::cout << "zormsgcheck: " << unlisted.size()
              << " message argument(s) whose numbers cannot be followed back to the code\n  (pass a literal or a "
                 "named constant, or list the site with every number it can take in "
              << (computedFile.empty() ? "the computed-numbers file" : computedFile) << "):\n";
    for (const msgscan::Unresolved& u : unlisted)
      std::cout << "  " << u.at.path << ":" << u.at.line << "  " << u.expr << "  (" << u.why
                << (u.via.empty() ? "" : ", to " + u.via) << ")\n";
  }
  for (const Computed& c : computed)
    if (!c.used) {
      bad = true;
      std::cout << "zormsgcheck: " << computedFile << ":" << c.line << ": '" << c.path << " | " << c.expr
                << (c.inserts < 0 ? "' matches no computed message number in the code (remove it)\n"
                                  : "' matches no print call with " + std::to_string(c.inserts) +
                                        " inserts in the code (remove it)\n");
    }
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  std::string catalogue, root = ".", computedFile;
  bool list = false;
  std::vector<std::string> dirs;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    if (s == "--catalogue" && a + 1 < argc) catalogue = argv[++a];
    else if (s == "--root" && a + 1 < argc) root = argv[++a];
    else if (s == "--computed" && a + 1 < argc) computedFile = argv[++a];
    else if (s == "--list") list = true;
    else if (!s.empty() && s[0] != '-') dirs.push_back(s);
    else {
      std::cerr << "usage: zormsgcheck --catalogue FILE --root TREE [--computed FILE] [--list] DIR...\n";
      return 2;
    }
  }
  if (catalogue.empty() || dirs.empty()) {
    std::cerr << "usage: zormsgcheck --catalogue FILE --root TREE [--computed FILE] [--list] DIR...\n";
    return 2;
  }

  std::vector<msgscan::Source> sources;
  for (const std::string& d : dirs) {
    fs::path top = fs::path(root) / d;
    if (!fs::is_directory(top)) continue;
    for (const auto& e : fs::recursive_directory_iterator(top)) {
      if (!e.is_regular_file() || !sourceFile(e.path())) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      sources.push_back({fs::relative(e.path(), root).generic_string(), text.str()});
    }
  }
  std::sort(sources.begin(), sources.end(),
            [](const msgscan::Source& a, const msgscan::Source& b) { return a.path < b.path; });

  std::vector<Computed> computed;
  if (!computedFile.empty() && !readComputed(computedFile, computed)) return 2;

  msgscan::Result r = msgscan::scan(sources);

  std::vector<msgscan::Unresolved> unlisted;
  for (const msgscan::Unresolved& u : r.unresolved) {
    bool listed = false;
    for (Computed& c : computed) {
      if (c.inserts >= 0 || c.path != u.at.path || msgscan::squeeze(c.expr) != msgscan::squeeze(u.expr)) continue;
      listed = c.used = true;
      for (long n : c.numbers) r.uses.push_back({n, u.at, u.via + " (computed)"});
    }
    if (!listed) unlisted.push_back(u);
  }

  if (list) {
    for (const msgscan::Form& f : r.forms)
      std::cout << "form " << f.name << " argument " << f.arg + 1
                << (f.definedIn.empty() ? "" : " (" + f.definedIn + ")") << "\n";
    for (const msgscan::Use& u : r.uses)
      std::cout << u.number << " " << u.at.path << ":" << u.at.line << " " << u.via << "\n";
  }

  Catalogue cat;
  if (!cat.open(catalogue)) return 2;
  std::map<long, std::vector<const msgscan::Use*>> missing;
  std::map<long, bool> known;
  for (const msgscan::Use& u : r.uses) {
    auto k = known.find(u.number);
    if (k == known.end()) k = known.emplace(u.number, cat.has(u.number)).first;
    if (!k->second) missing[u.number].push_back(&u);
  }

  // Calls that pass fewer inserts than a text they can print reads.
  std::vector<Short> shorts;
  std::vector<std::string> strays;  // listed numbers a print call cannot take
  findShortCalls(r, cat, computedFile, &computed, &shorts, &strays);

  if (reportFaults(strays, shorts, missing, unlisted, computed, computedFile, catalogue)) return 1;
  std::cout << "zormsgcheck: every one of the " << known.size() << " message numbers is in the catalogue ("
            << r.uses.size() << " uses, " << r.forms.size() << " calls that take a number, " << r.printed.size()
            << " print calls with their inserts, source files read: "
            << sources.size() << ")\n";
  return 0;
}
