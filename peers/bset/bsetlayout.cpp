// The layout file of bsetwrite: parsing and checks.
#include "peers/bset/bsetlayout.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

namespace bset {

namespace {

// Parses layout text into sets ready for the volume writer, in a single pass over the lines. Each
// line is split into tokens and a key map, then checked against the keys its kind allows. A set
// line opens a new set and resets the per-set state, and fs lines fill the tables that later dir
// and file lines look up. A set's header is built only when the next set line or the end of the
// text closes it, because it lists the file spaces. Errors inside a line go through one helper
// that adds the line number and empties the result.
constexpr size_t kMaxLines = 100000;
// 2^40 bytes, the bound on size=. A sized file costs no memory here, since only its length and
// seed are kept.
constexpr uint64_t kMaxSize = uint64_t{1} << 40;

// Quotes may open anywhere in a token and are dropped, so ll="a b"c becomes the one token ll=a bc.
// There is no escape for a quote character inside quotes.
bool Tokens(const std::string& line, std::vector<std::string>* out, std::string* why) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    // Blanks at the end of a line must not yield an empty token.
    if (i >= line.size()) break;
    std::string tok;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] == '"') {
        size_t close = line.find('"', i + 1);
        if (close == std::string::npos) {
          *why = "a quoted value is not closed";
          return false;
        }
        tok.append(line, i + 1, close - i - 1);
        i = close + 1;
      } else {
        tok.push_back(line[i++]);
      }
    }
    out->push_back(std::move(tok));
  }
  return true;
}

// The digit check comes first because strtoull would accept blanks and a minus sign. Twenty digits
// is the width of 2^64-1; a larger value of that width is caught through errno. On failure *v
// keeps its old value.
bool Num(const std::string& s, uint64_t max, uint64_t* v) {
  if (s.empty() || s.size() > 20 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  unsigned long long x = std::strtoull(s.c_str(), nullptr, 10);
  if (errno || x > max) return false;
  *v = x;
  return true;
}

// Blanks and line ends are skipped even between the two digits of one byte, so "4 1" gives 0x41.
// An odd number of digits fails, and out may then hold the bytes decoded so far.
bool FromHex(const std::vector<unsigned char>& text, std::vector<unsigned char>* out) {
  out->clear();
  int hi = -1;
  for (unsigned char c : text) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) {
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
      return false;
    }
    if (hi < 0) hi = v;
    else {
      out->push_back(static_cast<unsigned char>(hi * 16 + v));
      hi = -1;
    }
  }
  return hi < 0;
}

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

sv::Date LayoutDate() {
  // The year takes two bytes, high byte first: 0x07 * 256 + 0xE8 = 2024.
  sv::Date d = {0x07, 0xE8, 1, 1, 12, 0, 0};  // 2024-01-01 12:00:00
  return d;
}

int ParseLayout(const std::string& text, const FileLoader& load, std::vector<SetData>* sets, std::string* err) {
  sets->clear();
  std::istringstream in(text);
  std::string line;
  size_t lineNo = 0;
  // Runs on across sets and is shared by fs, dir and file lines, so an id is not used twice in one
  // layout.
  uint64_t nextId = 1;
  std::map<std::string, sv::FsRec> fss;  // of the current set
  std::map<std::string, bool> fsUnicode;
  std::string node;
  // Keeps the order of declaration, which the sorted map above loses.
  std::vector<std::string> fsNames;
  // The right side is built in full before the assignment, so bad(*err) may pass in the very
  // string it overwrites.
  auto bad = [&](const std::string& why) {
    *err = "line " + std::to_string(lineNo) + ": " + why;
    sets->clear();
    return 3;
  };
  // The set header once the set's file spaces are known.
  struct Pending {
    sv::BackupSetRec rec;
    int version = 2, protocol = 1, dataType = 0;
  } pend;
  // Does nothing at the first set line. It reads pend and fsNames, so it has to run before either
  // is reset for the next set.
  auto closeSet = [&]() {
    if (sets->empty()) return;
    pend.rec.fsNames = fsNames;
    std::vector<unsigned char> h = sv::ObjectSetInsNormRec(pend.rec, "", "STANDARD", "STANDIN");
    // Writes over bytes of the finished record; WriteSets may replace bytes 12 and 82 once more
    // when its options ask for it.
    h[12] = static_cast<unsigned char>(pend.version);
    h[82] = static_cast<unsigned char>(pend.protocol);
    h[83] = static_cast<unsigned char>(pend.dataType);
    sets->back().header = std::move(h);
  };
  while (std::getline(in, line)) {
    // Counting before the test makes the line numbers in messages start at 1.
    if (++lineNo > kMaxLines) return bad("too many lines");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> tok;
    std::string why;
    if (!Tokens(line, &tok, &why)) return bad(why);
    // A quoted empty first token is legal to index: it reads the terminator and so is not taken
    // for a comment.
    if (tok.empty() || tok[0][0] == '#') continue;
    std::map<std::string, std::string> kv;
    bool unicode = false;
    for (size_t i = 1; i < tok.size(); i++) {
      // The one word allowed without a value. unicode=1 lands in the map instead and is refused as
      // an unknown key.
      if (tok[i] == "unicode") {
        unicode = true;
        continue;
      }
      // The first equals sign splits the token, so a value may contain more of them.
      size_t eq = tok[i].find('=');
      if (eq == std::string::npos || eq == 0) return bad("expected KEY=VALUE, not " + tok[i].substr(0, 64));
      std::string k = tok[i].substr(0, eq);
      if (kv.count(k)) return bad("key " + k + " given twice");
      kv[k] = tok[i].substr(eq + 1);
    }
    // Returns the first key not in the list, or an empty string when all are allowed. Empty keys
    // were refused above, so the two cases cannot be confused.
    auto allowed = [&](std::initializer_list<const char*> keys) {
      for (const auto& [k, v] : kv) {
        bool ok = false;
        for (const char* a : keys) ok = ok || k == a;
        if (!ok) return k;
      }
      return std::string();
    };
    // Leaves the bare reason in *err for the caller to hand to bad. A key with an empty value
    // passes, so callers that need text test for it themselves.
    auto need = [&](const char* k, size_t max, std::string* out) {
      auto it = kv.find(k);
      if (it == kv.end()) {
        *err = std::string(k) + "= is missing";
        return false;
      }
      if (it->second.size() > max) {
        *err = std::string(k) + "= is longer than " + std::to_string(max);
        return false;
      }
      *out = it->second;
      return true;
    };
    // An absent key leaves *out untouched, so what the caller put there serves as the default.
    auto opt = [&](const char* k, size_t max, std::string* out) {
      auto it = kv.find(k);
      if (it == kv.end()) return true;
      if (it->second.size() > max) {
        *err = std::string(k) + "= is longer than " + std::to_string(max);
        return false;
      }
      *out = it->second;
      return true;
    };
    const std::string& what = tok[0];
    if (what == "set") {
      if (std::string k = allowed({"node", "name", "version", "protocol", "datatype", "descr"}); !k.empty())
        return bad("set takes no key " + k);
      if (unicode) return bad("set takes no unicode");
      // Must come before pend is replaced, or the previous set would get the new set's header
      // fields.
      closeSet();
      pend = Pending{};
      std::string name, descr;
      if (!need("node", 64, &node) || !need("name", 64, &name) || !opt("descr", 255, &descr)) return bad(*err);
      node = Upper(node);
      if (node.empty() || !ValidName(name)) return bad("the set name or node is not valid");
      for (auto [key, dst] : {std::pair<const char*, int*>{"version", &pend.version}, {"protocol", &pend.protocol},
                              {"datatype", &pend.dataType}}) {
        auto it = kv.find(key);
        uint64_t v = 0;
        if (it != kv.end()) {
          if (!Num(it->second, 255, &v)) return bad(std::string(key) + " is 0 to 255");
          *dst = static_cast<int>(v);
        }
      }
      // Taken before the set is appended, so the first set gets id 1.
      pend.rec.id = static_cast<int64_t>(sets->size() + 1);
      pend.rec.node = node;
      pend.rec.name = Upper(name);
      pend.rec.descr = descr;
      pend.rec.generated = LayoutDate();
      pend.rec.toc = true;
      sets->emplace_back();
      // File spaces belong to one set: the next set has to declare its own and may reuse a name.
      fss.clear();
      fsUnicode.clear();
      fsNames.clear();
      continue;
    }
    if (sets->empty()) return bad("the first line names the set");
    SetData& s = sets->back();
    Member m;
    m.obj.node = node;
    m.obj.insDate = LayoutDate();
    m.obj.state = 1;
    m.ctx.className = "STANDARD";
    if (what == "fs") {
      if (std::string k = allowed({"name", "type", "delim", "codepage"}); !k.empty()) return bad("fs takes no key " + k);
      sv::FsRec f;
      std::string delim = "/", cp;
      if (!need("name", 1024, &f.name) || !need("type", 32, &f.type) || !opt("delim", 1, &delim) ||
          !opt("codepage", 5, &cp))
        return bad(*err);
      // opt only bounds the length from above, so an empty delim= is caught here.
      if (f.name.empty() || delim.size() != 1) return bad("fs needs a name and a one-character delim");
      if (fss.count(f.name)) return bad("file space " + f.name + " is given twice");
      uint64_t v = 0;
      if (!cp.empty()) {
        if (!Num(cp, 65535, &v)) return bad("codepage is 0 to 65535");
        f.codePage = static_cast<uint16_t>(v);
      }
      f.delim = static_cast<uint8_t>(delim[0]);
      fss[f.name] = f;
      fsUnicode[f.name] = unicode;
      fsNames.push_back(f.name);
      // Object types as used here: 8 is a file space, 1 a file and 2 a directory.
      m.obj.objType = 8;
      m.ctx.fs = f;
      m.obj.id = nextId++;
      m.unicode = unicode;
      // Built after the context and id are filled in, because both go into the record.
      m.header = sv::FsEntryRec(node, m.ctx, m.obj.id);
      s.members.push_back(std::move(m));
      continue;
    }
    if (what != "dir" && what != "file") return bad("lines are set, fs, dir or file, not " + what.substr(0, 32));
    const bool file = what == "file";
    if (std::string k = file ? allowed({"fs", "hl", "ll", "size", "seed", "data", "objinfo", "owner"})
                             : allowed({"fs", "hl", "ll", "owner"});
        !k.empty())
      return bad(what + " takes no key " + k);
    std::string fsName, objinfo;
    if (!need("fs", 1024, &fsName) || !need("hl", 6000, &m.obj.hl) || !need("ll", 512, &m.obj.ll) ||
        !opt("owner", 64, &m.obj.owner) || !opt("objinfo", 4096, &objinfo))
      return bad(*err);
    auto fit = fss.find(fsName);
    if (fit == fss.end()) return bad("file space " + fsName.substr(0, 64) + " is not declared before");
    m.ctx.fs = fit->second;
    // A file space declared unicode passes that on to its objects; a single line can also ask for
    // it alone.
    m.unicode = unicode || fsUnicode[fsName];
    m.obj.objType = file ? 1 : 2;
    m.obj.id = nextId++;
    Piece p;
    uint64_t size = 0;
    if (file) {
      const bool hasSize = kv.count("size"), hasData = kv.count("data");
      // Equal flags mean that both keys or neither were given.
      if (hasSize == hasData) return bad("a file takes size= or data=");
      if (hasSize) {
        // Without seed= the id is the seed, so files of one layout differ in content yet come out
        // the same on each run.
        uint64_t seed = m.obj.id;
        if (!Num(kv["size"], kMaxSize, &size)) return bad("size is a byte count");
        if (kv.count("seed") && !Num(kv["seed"], ~0ull, &seed)) return bad("seed is a number");
        p.kind = Piece::Seeded;
        p.len = size;
        p.seed = seed;
      } else {
        if (kv.count("seed")) return bad("seed goes with size");
        if (!load || !load(kv["data"], &p.bytes)) return bad("data file " + kv["data"].substr(0, 256) + " cannot be read");
        size = p.bytes.size();
      }
    }
    if (!objinfo.empty()) {
      std::vector<unsigned char> hexText;
      if (!load || !load(objinfo, &hexText) || !FromHex(hexText, &m.obj.objInfo) || m.obj.objInfo.size() > 255)
        return bad("objinfo file " + objinfo.substr(0, 256) + " is not hexadecimal of at most 255 bytes");
    } else {
      m.obj.objInfo = sv::MadeUpObjInfo(size, m.obj.objType);
    }
    // Counts the content alone, without the 21 bytes that PlainFileHead puts before it.
    m.obj.contentLen = size;
    m.header = sv::ObjectInsNormRec(m.obj, m.obj.id, m.ctx);
    // An empty file gets no piece, like a directory, and WriteSets then writes just an end record
    // for it.
    if (size) {
      // The object's data as a backup stores a plain file: its data header and stream
      // framing, then the content.
      p.head = PlainFileHead(size);
      m.pieces.push_back(std::move(p));
    }
    s.members.push_back(std::move(m));
  }
  if (sets->empty()) {
    *err = "the layout names no set";
    return 3;
  }
  // The last set has no following set line to close it.
  closeSet();
  return 0;
}

}  // namespace bset
