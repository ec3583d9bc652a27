// The layer check of one family of the tree (common/, kit/, ...): every folder and
// sub-folder of the family is one layer, the table lists them lowest first, and a file
// may include files of its own layer and of layers below it, and call what they define.
// An include of a higher layer (a climb) or a call of a function or use of a variable a
// higher layer defines (a call climb, seen in the built objects' symbols) is an error
// unless the table's list of remaining climbs names it with its reason; a listed climb
// that no longer occurs is an error too, so the list can only shrink.  A file directly
// in the family's folder belongs to no layer and is an error unless the table names it.
//
// Apart from the layers, the check can hold the return codes to their one header
// (checkCodes): no other file gives a number that header defines a second name by a
// bare literal.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace layerscan {

// One climb the table allows: the including file, the included file (both from the
// tree's root, as written in the include) and why it stays.
struct Allowed {
  std::string from;
  std::string to;
  std::string reason;
  unsigned line = 0;  // in the table
};

struct Table {
  std::string family = "common";    // the top folder the layers are folders of; "." the tree's top folders
  std::vector<std::string> layers;  // folders below the family's folder, lowest first
  std::vector<Allowed> climbs;      // includes
  std::vector<Allowed> calls;       // definitions used: the using and the defining source
  std::vector<Allowed> interposers; // sources whose definitions stand in for the system's (to: empty)
  std::vector<Allowed> files;       // files directly in the family's folder that stay there (to: empty)
};

// Parses the table text; false and a message naming the table's line on a bad line,
// a layer named twice, a climb named twice or a climb without its reason.
bool parseTable(const std::string& text, Table* table, std::string* error);

struct Source {
  std::string path;  // from the tree's root: "common/ut/trace.cpp"
  std::string text;
};

struct Finding {
  std::string path;  // where it is: the including file, or the table
  unsigned line = 0;
  std::string text;
};

// The layer of a file of a family (its folder below the family's folder), or "" outside it;
// for the family "." the file's top folder.
std::string layerOf(const std::string& path, const std::string& family = "common");
// The layer of a file by the table: for the family "." the longest layer of the table
// that holds the file (a top folder may lend a sub-folder a layer of its own, as
// "scanner/base" below "platform/xmlrelay" below "scanner"), else its top folder.
std::string layerOf(const std::string& path, const Table& table);

// Checks the sources against the table: climbs not on the list (at the include),
// includes of folders that are no layer, files in folders that are no layer or directly
// in the family's folder (unless the table names them), and listed climbs or files that
// no longer occur (at their table line).  Sorted by path and line.  An include is found
// as the compiler finds it: beside the including file first ("../ba/x.h", "x.h"), then
// from the tree's root ("common/ba/x.h").
std::vector<Finding> check(const Table& table, const std::vector<Source>& sources);

// Every climb of the sources, one table line each ("FROM -> TO : reason"), the reason
// taken from the table where it lists the climb, else "?".
std::vector<std::string> listClimbs(const Table& table, const std::vector<Source>& sources);

// The symbols of one built object: what it defines for others (strong definitions) and
// what it uses from others (undefined references), by linker name.
struct Object {
  std::string path;  // its source, from the tree's root: "common/ut/trace.cpp"
  std::vector<std::string> defines;
  std::vector<std::string> uses;
};

// Checks the objects against the table: a use of a symbol whose lowest definition lies in
// a higher layer than the user's (at the using source, line 0, naming the symbol), and
// listed call climbs that no longer occur although both their objects are there.  Only
// sources of the table's family whose folders are layers take part.
std::vector<Finding> checkCalls(const Table& table, const std::vector<Object>& objects);

// Every call climb of the objects, one table line each ("call FROM -> TO : reason"), the
// reason from the table where it lists the climb, else the symbols taken, demangled.
std::vector<std::string> listCalls(const Table& table, const std::vector<Object>& objects);

// The objects named by a build tree's compile_commands.json text ("directory", "command"
// with its "-o", "file"), sources made relative to the tree's root; those outside it are
// left out.  Each entry is (source, object file).
std::vector<std::pair<std::string, std::string>> objectsOfCompileCommands(const std::string& json,
                                                                          const std::string& root);

// Adds the symbols of `nm -P -A` output lines ("object: name type [value size]") to the
// objects, matched by object file; one source built into several objects gets the union.
void addSymbols(const std::string& nmOutput, const std::vector<std::pair<std::string, std::string>>& sourceOfObject,
                std::vector<Object>* objects);

// The numbers a return-code header defines by a literal, each with the first name it
// gives it there.
std::map<long long, std::string> codesOf(const std::string& headerText);

// Whether a name reads as a return code: one of its words is RC (RC_OK, IE_RC_FULL,
// SESS_RC), or it holds Rc as a word of a mixed-case name (kRcUnsafeRoot, sendRc,
// RcFull).  Words are split at '_' and where a lower-case letter or digit meets an
// upper-case one; LDAP_TRC_IO, kSrc and Arc are no return codes.
bool looksLikeReturnCode(const std::string& name);

// The names the sources use as return codes: a name returned (alone, in parentheses or
// as a branch of ?:), assigned to a result (a variable one of whose words is rc, ret,
// result, retval or retcode, or that is code or status or starts with err: rc = X,
// *rc = X, int sendRc = X, code = X, errCode = X; verbCode is no result), compared with
// one (rc == X, X != status), an argument of a result setter (set followed by a result:
// setRc(X), tlSetFuncSpecRC(obj, X), SetStatus(X)) or a case of a switch over a result.
// Comments and strings are skipped.
std::set<std::string> codeUses(const std::vector<Source>& sources);

// The definitions, in the sources other than the header (headerPath), of a number the
// header defines, by a bare literal (140, -72, 0x8c, (140), 140u), of a name used as a
// return code anywhere in the sources (codeUses), one that reads as a return code, or one
// in an enumeration whose name does (or says ReturnCode, RetCode); the use alone counts
// only in files of the header's layer or above (by the table, when one is given), outside
// named enumerations, for numbers beyond -1..9 and for names that say no measure (LEN,
// Size, Ms, BUF, MAX, Bits, Bytes, Count):
// enumerators given a value, const and constexpr variables of every type, object-like
// #define.  An enumerator valued by counting on from the one before is left alone, as
// is a definition from a name (RC_X = RC_CONTINUE) or an expression.  Comments and
// strings are skipped.  Sorted by path and line.
std::vector<Finding> checkCodes(const std::map<long long, std::string>& codes, const std::string& headerPath,
                                const std::vector<Source>& sources, const Table* table = nullptr);

}  // namespace layerscan
