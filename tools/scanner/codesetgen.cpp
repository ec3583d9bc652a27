// Writes a code-set table file of the scanner's text services from the system's own
// conversion (iconv), in the layout the services read:
//
//   header, 1,760 bytes, little-endian:
//     0  u32  offset of the page area            8  "ucv"
//     16 name (NUL-terminated, at most 21)        38 u16 offset of the GB18030 section
//     48 u16  conversion class                    50 u16 encoding scheme (0x1100 EBCDIC SBCS)
//     56 u16  copied (here the kind number)       58 u16 UCS value that maps to the sub byte
//     60 u8   substitution byte                   62 u16 copied (here 0)
//     64 16 bytes copied (here the iconv name)
//     224 from-UCS page index F[256] (u16, in 4-byte units of the page area)
//     736 to-UCS entry per byte T[256] (u16)      1248 byte kind or length K[256] (u8)
//   page area from 1,760: pages, trie nodes and prefix records by class (see below), or
//   the GB18030 section (three from-UCS indexes, three to-UCS indexes, then the 16-bit
//   array D of records, directories and values).
//
// Usage: codesetgen KIND ICONV-NAME TABLE-NAME OUT [MAX-UCS]
//   KIND: sbcs (class 1), ebcdic-sbcs (8), dbcs (2), euc (3), ebcdic-dbcs (4), gb18030 (10)
//   MAX-UCS: map only UCS values up to this one (small tables for fuzzing seeds).
#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Ends the run at the first problem. main opens the output file only once the whole image is
// built, so a failure while building leaves no output file behind.
[[noreturn]] void Die(const std::string& why) {
  fprintf(stderr, "codesetgen: %s\n", why.c_str());
  exit(1);
}

// Owns one iconv descriptor for one direction. The destructor closes it, so the helpers take a
// Converter by reference; a copy would close the same descriptor twice.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {
    if (cd == (iconv_t)-1) Die(std::string("no conversion from ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd); }
  // The whole input converted, or false.
  bool Run(const std::string& in, std::string* out) {
    // Returns the descriptor to its initial shift state. The same Converter serves thousands of
    // trial sequences, and one that failed or ended in double-byte mode would otherwise change the
    // meaning of the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[64];
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = buf;
    size_t ol = sizeof buf;
    // A sequence cut short, such as a lead byte alone, makes iconv fail, as does output beyond the
    // 64 bytes of buf. The callers rely on the first case to tell lead bytes from single-byte
    // characters.
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || il != 0) return false;
    // Without input, iconv writes what is needed to get back to the initial state. For shift-state
    // EBCDIC sets this adds the closing 0x0F that DoubleByte looks for.
    if (iconv(cd, nullptr, nullptr, &op, &ol) == (size_t)-1) return false;
    out->assign(buf, sizeof buf - ol);
    return true;
  }

 private:
  iconv_t cd;
};

// UCS values of a byte sequence (UTF-32LE output).
bool Decode(Converter& c, const std::string& bytes, std::vector<uint32_t>* ucs) {
  std::string out;
  if (!c.Run(bytes, &out) || out.size() % 4) return false;
  ucs->clear();
  for (size_t i = 0; i < out.size(); i += 4)
    ucs->push_back((uint8_t)out[i] | ((uint8_t)out[i + 1] << 8) | ((uint8_t)out[i + 2] << 16) |
                   ((uint32_t)(uint8_t)out[i + 3] << 24));
  return true;
}

// The single UCS value of a byte sequence, or -1.
long One(Converter& c, const std::string& bytes) {
  std::vector<uint32_t> u;
  // A sequence that decodes to nothing or to several values, such as a base letter plus a
  // combining mark, counts as no mapping, because a table cell has room for one value.
  if (!Decode(c, bytes, &u) || u.size() != 1) return -1;
  return u[0];
}

std::string Encode(Converter& c, uint32_t cp, bool* ok) {
  std::string in(4, '\0');
  // Builds the UTF-32LE form by hand, lowest byte first, so the result doesn't depend on the
  // host's byte order: 0x20AC becomes AC 20 00 00.
  for (int i = 0; i < 4; ++i) in[i] = (char)((cp >> (8 * i)) & 0xff);
  std::string out;
  *ok = c.Run(in, &out);
  return out;
}

// The file as it grows in memory: the fixed header, then the page area. put16 and put32 overwrite
// bytes that already exist; only add makes the image longer.
struct Image {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(1760, 0);
  void put16(size_t at, uint16_t v) {
    bytes[at] = v & 0xff;
    bytes[at + 1] = v >> 8;
  }
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (v >> (8 * i)) & 0xff;
  }
  // Appends to the page area; the index in 4-byte units from its start.
  uint32_t add(const std::vector<uint8_t>& block) {
    while (bytes.size() % 4) bytes.push_back(0);
    // The padding above keeps this division exact. The first block gets index 0; after one
    // 256-byte page the next block gets 64, after one 512-byte page 128.
    uint32_t index = (uint32_t)((bytes.size() - 1760) / 4);
    bytes.insert(bytes.end(), block.begin(), block.end());
    return index;
  }
};

std::vector<uint8_t> Words(const std::vector<uint16_t>& w) {
  std::vector<uint8_t> b;
  for (uint16_t v : w) {
    b.push_back(v & 0xff);
    b.push_back(v >> 8);
  }
  return b;
}

// Guards the narrowing to the header's 16-bit cells. The highest index, 0xFFFF, lies 262,140 bytes
// into the page area; a block starting beyond that ends the run instead of wrapping to a wrong
// page.
uint16_t Index(uint32_t i) {
  if (i > 0xFFFF) Die("page area too large for 16-bit indexes");
  return (uint16_t)i;
}

// Must run before the class builders: it sets every F and T cell to 0xFFFF and would wipe out
// indexes already stored. The byte kinds K keep the 0 they have from the Image.
void Header(Image& img, int cls, int kindNumber, const char* iconvName, const char* name) {
  img.put32(0, 1760);
  img.put32(4, 1);
  memcpy(&img.bytes[8], "ucv", 3);
  // strncpy adds no terminator when the name fills all 21 bytes. The NUL then comes from byte 37,
  // which is still zero from the Image, just before the field at 38. The 15-byte copy below relies
  // on byte 79 in the same way.
  strncpy(reinterpret_cast<char*>(&img.bytes[16]), name, 21);
  img.put16(48, (uint16_t)cls);
  img.put16(56, (uint16_t)kindNumber);
  strncpy(reinterpret_cast<char*>(&img.bytes[64]), iconvName, 15);
  for (int i = 0; i < 256; ++i) img.put16(224 + 2 * i, 0xFFFF), img.put16(736 + 2 * i, 0xFFFF);
}

// Surrogate code points aren't characters and have no UTF-32 form, so the from-UCS loops skip them
// and leave their cells unmapped.
bool Surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// ---- single-byte classes (1 and 8): byte pages

void SingleByte(Image& img, Converter& dec, Converter& enc, bool ebcdic, uint32_t maxUcs) {
  // SUB is 0x3F in EBCDIC and 0x1A in ASCII-based sets. Page cells without a mapping hold this
  // byte too, so a cell alone doesn't tell a mapped U+001A from an unmapped value.
  const uint8_t sub = ebcdic ? 0x3F : 0x1A;
  img.put16(58, 0x001A);
  img.bytes[60] = sub;
  if (ebcdic) img.put16(50, 0x1100);
  for (int b = 0; b < 256; ++b) {
    long u = One(dec, std::string(1, (char)b));
    img.put16(736 + 2 * b, u < 0 || u > (long)maxUcs || u > 0xFFFF ? 0xFFFF : (uint16_t)u);
  }
  // One shared page serves every high byte without mappings. All of F points to it first, and the
  // loop below redirects just the high bytes that gain a page of their own.
  uint32_t none = img.add(std::vector<uint8_t>(256, sub));
  for (int hb = 0; hb < 256; ++hb) img.put16(224 + 2 * hb, Index(none));
  // With MAX-UCS 0x17F, hb takes 0 and 1, and the check on u ends the second page's mappings at lo
  // 0x7F.
  for (uint32_t hb = 0; hb < 256 && hb * 256 <= maxUcs; ++hb) {
    std::vector<uint8_t> page(256, sub);
    bool any = false;
    for (uint32_t lo = 0; lo < 256; ++lo) {
      uint32_t u = hb * 256 + lo;
      if (u > maxUcs || Surrogate(u)) continue;
      bool ok;
      std::string out = Encode(enc, u, &ok);
      if (ok && out.size() == 1) {
        page[lo] = (uint8_t)out[0];
        any = true;
      }
    }
    if (any) img.put16(224 + 2 * hb, Index(img.add(page)));
  }
}

// ---- double-byte classes (2 and 4): word pages

void DoubleByte(Image& img, Converter& dec, Converter& enc, bool ebcdic, uint32_t maxUcs) {
  // Cells are 16 bits wide, so values above 0xFFFF can't be stored and stay 0xFFFF, as do those
  // above MAX-UCS.
  auto ok16 = [&](long u) { return u >= 0 && u <= (long)maxUcs && u <= 0xFFFF; };
  std::vector<uint16_t> singles(256, 0xFFFF);
  std::vector<std::vector<uint16_t>> leads(256);
  for (int b = 0; b < 256; ++b) {
    // 0x0E and 0x0F switch between single- and double-byte mode in these sets and stand for no
    // character themselves.
    if (ebcdic && (b == 0x0E || b == 0x0F)) continue;
    // In the non-EBCDIC sets, bytes below 0x80 get neither a value in singles nor a kind; they
    // keep 0xFFFF and 0.
    if (!ebcdic && b < 0x80) continue;
    long u = One(dec, std::string(1, (char)b));
    if (u >= 0) {
      if (ok16(u)) singles[b] = (uint16_t)u;
      // The kind is set even when MAX-UCS drops the value. A small table thus splits a text into
      // characters just as the full one does; only the mappings are fewer.
      if (!ebcdic) img.bytes[1248 + b] = 1;
    }
  }
  for (int lead = ebcdic ? 0x40 : 0x80; lead < 256; ++lead) {
    // A byte that is a character by itself can't also be a lead here. EBCDIC needs no such test,
    // since there the shift state tells the two uses of a byte apart.
    if (!ebcdic && img.bytes[1248 + lead] == 1) continue;
    std::vector<uint16_t> page(256, 0xFFFF);
    bool any = false;
    for (int trail = 0x40; trail < 256; ++trail) {
      // The EBCDIC pair needs the shift bytes around it, because each conversion starts in
      // single-byte mode.
      std::string seq = ebcdic ? std::string{'\x0e', (char)lead, (char)trail, '\x0f'}
                               : std::string{(char)lead, (char)trail};
      long u = One(dec, seq);
      if (u >= 0) {
        any = true;
        if (ok16(u)) page[trail] = (uint16_t)u;
      }
    }
    if (any) {
      leads[lead] = page;
      if (!ebcdic) img.bytes[1248 + lead] = 2;
    }
  }
  uint32_t none = img.add(Words(std::vector<uint16_t>(256, 0xFFFF)));
  for (int b = 0; b < 256; ++b) img.put16(736 + 2 * b, Index(none));
  // T holds page indexes in these classes, not UCS values. Slot 0 gets the page of single-byte
  // characters; it is free because leads start at 0x40 or 0x80.
  img.put16(736, Index(img.add(Words(singles))));
  for (int lead = 1; lead < 256; ++lead)
    if (!leads[lead].empty()) img.put16(736 + 2 * lead, Index(img.add(Words(leads[lead]))));
  for (int hb = 0; hb < 256; ++hb) img.put16(224 + 2 * hb, Index(none));
  for (uint32_t hb = 0; hb < 256 && hb * 256 <= maxUcs; ++hb) {
    std::vector<uint16_t> page(256, 0xFFFF);
    bool any = false;
    for (uint32_t lo = 0; lo < 256; ++lo) {
      uint32_t u = hb * 256 + lo;
      if (u > maxUcs || Surrogate(u)) continue;
      bool ok;
      std::string out = Encode(enc, u, &ok);
      if (!ok) continue;
      // Strips the shift bytes iconv put around a double-byte character, so 0E 41 42 0F is stored
      // as 0x4142. A single-byte result carries no shifts and passes unchanged.
      if (ebcdic && out.size() == 4 && out[0] == 0x0E && out[3] == 0x0F) out = out.substr(1, 2);
      if (out.size() == 1) {
        page[lo] = (uint8_t)out[0];
        any = true;
      } else if (out.size() == 2) {
        // Lead byte high, trail byte low: 81 40 becomes 0x8140. Single-byte codes are at most
        // 0xFF, so the size of the value shows its length.
        page[lo] = (uint16_t)(((uint8_t)out[0] << 8) | (uint8_t)out[1]);
        any = true;
      }
    }
    if (any) img.put16(224 + 2 * hb, Index(img.add(Words(page))));
  }
}

// ---- multi-byte class 3: a trie to UCS, prefix records and 4-byte entries from UCS

struct Node {
  // Covers the bytes from first to first + count - 1, with one entry each. At the inner level an
  // entry is the child's index from Image::add.
  uint16_t first = 0, count = 0;
  std::vector<uint32_t> entries;  // UCS values, or child node numbers at inner levels
};

// Works in a fixed order: byte lengths first, since the prefix list and the trie depend on them;
// then prefixes, trie and from-UCS pages. A lead gets a single length, the shortest that decodes.
void MultiByte(Image& img, Converter& dec, Converter& enc, uint32_t maxUcs) {
  // Character lengths per lead byte, found by trying 1, 2 and 3 bytes.
  std::map<std::string, uint32_t> chars;
  for (int b = 0x80; b < 256; ++b) {
    long u = One(dec, std::string(1, (char)b));
    if (u >= 0) {
      img.bytes[1248 + b] = 1;
      img.put16(736 + 2 * b, u <= (long)maxUcs && u <= 0xFFFF ? (uint16_t)u : 0xFFFF);
      continue;
    }
    // 255 marks a byte that starts no character. It stays if neither the two-byte nor the
    // three-byte trials below find one.
    img.bytes[1248 + b] = 255;
    for (int t = 0x80; t < 256; ++t) {
      std::string two{(char)b, (char)t};
      long u2 = One(dec, two);
      if (u2 >= 0) {
        img.bytes[1248 + b] = 2;
        chars[two] = (uint32_t)u2;
      }
    }
    if (img.bytes[1248 + b] == 255) {
      for (int t1 = 0xA1; t1 < 256; ++t1)
        for (int t2 = 0xA1; t2 < 256; ++t2) {
          std::string three{(char)b, (char)t1, (char)t2};
          long u3 = One(dec, three);
          if (u3 >= 0) {
            img.bytes[1248 + b] = 3;
            chars[three] = (uint32_t)u3;
          }
        }
    }
  }
  // Prefix records first: 0 the empty prefix, then one per lead of three-byte characters.
  std::vector<std::string> prefixes{""};
  for (int b = 0x80; b < 256; ++b)
    if (img.bytes[1248 + b] == 3) prefixes.push_back(std::string(1, (char)b));
  std::vector<uint8_t> prefixArea;
  for (const std::string& p : prefixes) {
    std::vector<uint8_t> rec(16, 0);
    memcpy(rec.data(), p.data(), p.size());
    rec[14] = (uint8_t)p.size();
    prefixArea.insert(prefixArea.end(), rec.begin(), rec.end());
  }
  // The records are addressed by number from the start of the page area, 16 bytes apiece, so
  // nothing may be added before them.
  if (img.add(prefixArea) != 0) Die("prefix records must open the page area");
  // Trie nodes: one per lead; three-byte leads get a second level per middle byte.
  auto nodeBytes = [](const Node& n) {
    std::vector<uint16_t> w{n.count, n.first};
    for (uint32_t e : n.entries) w.push_back((uint16_t)e);
    return Words(w);
  };
  auto makeNode = [&](const std::map<int, uint32_t>& byTrail) {
    Node n;
    if (byTrail.empty()) return n;
    n.first = (uint16_t)byTrail.begin()->first;
    n.count = (uint16_t)(byTrail.rbegin()->first - n.first + 1);
    n.entries.assign(n.count, 0xFFFF);
    // Gaps between used bytes keep 0xFFFF. Trail bytes A1 and A4 alone give first A1, count 4 and
    // two unmapped entries in the middle.
    for (auto& kv : byTrail) n.entries[kv.first - n.first] = kv.second;
    return n;
  };
  for (int b = 0x80; b < 256; ++b) {
    uint8_t len = img.bytes[1248 + b];
    if (len == 2) {
      std::map<int, uint32_t> byTrail;
      for (auto& kv : chars)
        if (kv.first.size() == 2 && (uint8_t)kv.first[0] == b)
          byTrail[(uint8_t)kv.first[1]] = kv.second <= maxUcs && kv.second <= 0xFFFF ? kv.second : 0xFFFF;
      img.put16(736 + 2 * b, Index(img.add(nodeBytes(makeNode(byTrail)))));
    } else if (len == 3) {
      std::map<int, uint32_t> children;
      for (int t1 = 0xA1; t1 < 256; ++t1) {
        std::map<int, uint32_t> byTrail;
        for (auto& kv : chars)
          if (kv.first.size() == 3 && (uint8_t)kv.first[0] == b && (uint8_t)kv.first[1] == t1)
            byTrail[(uint8_t)kv.first[2]] = kv.second <= maxUcs && kv.second <= 0xFFFF ? kv.second : 0xFFFF;
        // Children are added before their parent, because the parent stores their indexes.
        if (!byTrail.empty()) children[t1] = Index(img.add(nodeBytes(makeNode(byTrail))));
      }
      img.put16(736 + 2 * b, Index(img.add(nodeBytes(makeNode(children)))));
    }
  }
  // From UCS: (prefix index, code) per value.
  std::vector<uint8_t> none;
  for (int i = 0; i < 256; ++i) {
    std::vector<uint8_t> e = Words({0xFFFF, 0xFFFF});
    none.insert(none.end(), e.begin(), e.end());
  }
  uint32_t noneIndex = img.add(none);
  for (int hb = 0; hb < 256; ++hb) img.put16(224 + 2 * hb, Index(noneIndex));
  for (uint32_t hb = 0; hb < 256 && hb * 256 <= maxUcs; ++hb) {
    std::vector<uint16_t> page(512, 0xFFFF);
    bool any = false;
    for (uint32_t lo = 0; lo < 256; ++lo) {
      uint32_t u = hb * 256 + lo;
      // Values below 0x80 are left out here, just as bytes below 0x80 are on the decoding side.
      if (u > maxUcs || u < 0x80 || Surrogate(u)) continue;
      bool ok;
      std::string out = Encode(enc, u, &ok);
      if (!ok || out.empty() || out.size() > 3) continue;
      uint16_t prefix = 0, code;
      if (out.size() == 1) {
        code = (uint8_t)out[0];
      } else {
        // Everything before the last two bytes is the prefix. 8F A2 AF gives prefix 8F and code
        // 0xA2AF; a two-byte result gives the empty prefix, record 0.
        std::string p = out.substr(0, out.size() - 2);
        size_t at = 0;
        while (at < prefixes.size() && prefixes[at] != p) ++at;
        // A prefix that decoding never produced has no record, so the value stays unmapped.
        if (at == prefixes.size()) continue;
        prefix = (uint16_t)at;
        code = (uint16_t)(((uint8_t)out[out.size() - 2] << 8) | (uint8_t)out[out.size() - 1]);
      }
      // Two words per value: for U+00A7 they are words 0x14E and 0x14F of page 0. An unmapped
      // value has 0xFFFF in both.
      page[2 * lo] = prefix;
      page[2 * lo + 1] = code;
      any = true;
    }
    if (any) img.put16(224 + 2 * hb, Index(img.add(Words(page))));
  }
}

// ---- GB18030 (class 10): records over linear values

struct Record {
  // Keys first to last, inclusive. For kind 2, base is the value of first and the rest count up
  // from it; for kind 1, base is the position of first's value in the value array.
  uint16_t first, last, kind, base;
};

// Runs of a map from keys (ascending) to values: consecutive values give kind 2, others
// kind 1 with their values appended to vals.
std::vector<Record> Runs(const std::map<uint32_t, uint32_t>& m, std::vector<uint16_t>& vals) {
  std::vector<Record> recs;
  auto it = m.begin();
  while (it != m.end()) {
    auto start = it;
    auto next = std::next(it);
    // Two pairs rising together are enough for a kind-2 run, which adds nothing to vals. Keys 10,
    // 11 with values 100, 101 give {10, 11, 2, 100}.
    if (next != m.end() && next->first == it->first + 1 && next->second == it->second + 1) {
      while (next != m.end() && next->first == it->first + 1 && next->second == it->second + 1) {
        it = next;
        ++next;
      }
      recs.push_back({(uint16_t)start->first, (uint16_t)it->first, 2, (uint16_t)start->second});
      it = next;
      continue;
    }
    // Values one by one while keys stay consecutive and no kind-2 run starts.
    uint32_t base = (uint32_t)vals.size();
    if (base > 0xFFFF) Die("value array too large");
    vals.push_back((uint16_t)it->second);
    while (next != m.end() && next->first == it->first + 1) {
      auto after = std::next(next);
      // Looks one pair ahead to leave a coming run to the outer loop. With 20→5, 21→9, 22→10, the
      // record for 20 ends here as {20, 20, 1, 0}, and {21, 22, 2, 9} follows.
      if (after != m.end() && after->first == next->first + 1 && after->second == next->second + 1) break;
      it = next;
      vals.push_back((uint16_t)it->second);
      ++next;
    }
    recs.push_back({(uint16_t)start->first, (uint16_t)it->first, 1, (uint16_t)base});
    it = next;
  }
  return recs;
}

// One entry per 512 keys: the number of the first record that ends at or after the block's start,
// from which a search can go forward. recs must not be empty; the caller's closing records see to
// that.
std::vector<uint16_t> Directory(const std::vector<Record>& recs) {
  std::vector<uint16_t> dir(128, 0);
  for (uint32_t k = 0; k < 128; ++k) {
    size_t r = 0;
    while (r < recs.size() && recs[r].last < k * 512) ++r;
    dir[k] = (uint16_t)(r < recs.size() ? r : recs.size() - 1);
  }
  return dir;
}

void Gb18030(Image& img, Converter& dec, Converter& enc, uint32_t maxUcs) {
  std::map<uint32_t, uint32_t> toUcs, fromUcs;
  auto bytesOf = [](uint32_t linear) {
    // Linear values 1 to 24066 are the two-byte codes, 126 leads by 191 trails; four-byte codes
    // follow from 24067, which is 81 30 81 30. For 9075, c is 9074, giving lead 47 and trail 97,
    // so B0 A1.
    if (linear < 24067) {
      uint32_t c = linear - 1;
      return std::string{(char)(c / 191 + 0x81), (char)(c % 191 + 0x40)};
    }
    uint32_t c = linear - 24067;
    char b4 = (char)(c % 10 + 0x30);
    c /= 10;
    char b3 = (char)(c % 126 + 0x81);
    c /= 126;
    char b2 = (char)(c % 10 + 0x30);
    char b1 = (char)(c / 10 + 0x81);
    return std::string{b1, b2, b3, b4};
  };
  // Stops at 65534: key 65535 is kept for the record that closes the to-UCS list. The check on
  // code below keeps the other direction within the same range.
  for (uint32_t linear = 1; linear < 65535; ++linear) {
    long u = One(dec, bytesOf(linear));
    if (u >= 0x80 && u <= 0xFFFF && u <= (long)maxUcs) toUcs[linear] = (uint32_t)u;
  }
  for (uint32_t u = 0x80; u <= 0xFFFF && u <= maxUcs; ++u) {
    if (Surrogate(u)) continue;
    bool ok;
    std::string out = Encode(enc, u, &ok);
    if (!ok) continue;
    // The inverse of bytesOf. B0 A1 gives 47 * 191 + 98 = 9075. For 81 30 81 30 the nested sum is
    // 74418, and less 50351 that is 24067.
    uint32_t code;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(out.data());
    if (out.size() == 2)
      code = (uint32_t)(b[0] - 0x81) * 191 + (uint32_t)(b[1] - 0x3F);
    else if (out.size() == 4)
      code = (((((uint32_t)(b[0] & 0x7F) * 10 + b[1]) * 126 + b[2]) * 10) + b[3]) - 50351;
    else
      continue;
    if (code >= 65535) continue;
    fromUcs[u] = code;
  }
  std::vector<uint16_t> fromVals, toVals;
  std::vector<Record> fromRecs = Runs(fromUcs, fromVals), toRecs = Runs(toUcs, toVals);
  // If U+FFFF is mapped, its record already reaches the top and a closing record would repeat the
  // key.
  bool coversTop = !fromRecs.empty() && fromRecs.back().last == 0xFFFF;
  if (!coversTop) fromRecs.push_back({0xFFFF, 0xFFFF, 3, 0});  // ends the scan; no mapping
  toRecs.push_back({0xFFFF, 0xFFFF, 3, 0});
  std::vector<uint16_t> D;
  auto putRecs = [&](const std::vector<Record>& recs) {
    uint32_t at = (uint32_t)D.size();
    // Each record takes four words of D, while the directories hold record numbers; record r
    // therefore starts at word fromRec + 4 * r, or toRec + 4 * r.
    for (const Record& r : recs) D.insert(D.end(), {r.first, r.last, r.kind, r.base});
    return at;
  };
  uint32_t fromRec = putRecs(fromRecs);
  uint32_t fromDir = (uint32_t)D.size();
  std::vector<uint16_t> fd = Directory(fromRecs);
  D.insert(D.end(), fd.begin(), fd.end());
  uint32_t fromVal = (uint32_t)D.size();
  D.insert(D.end(), fromVals.begin(), fromVals.end());
  uint32_t toRec = putRecs(toRecs);
  uint32_t toDir = (uint32_t)D.size();
  std::vector<uint16_t> td = Directory(toRecs);
  D.insert(D.end(), td.begin(), td.end());
  uint32_t toVal = (uint32_t)D.size();
  D.insert(D.end(), toVals.begin(), toVals.end());
  std::vector<uint8_t> section(32, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) section[at + i] = (v >> (8 * i)) & 0xff;
  };
  // These are positions in 16-bit words from the start of D, not bytes from the start of the file.
  // The words at 12 and 28 stay 0.
  put(0, fromRec);
  put(4, fromDir);
  put(8, fromVal);
  put(16, toRec);
  put(20, toDir);
  put(24, toVal);
  std::vector<uint8_t> words = Words(D);
  section.insert(section.end(), words.begin(), words.end());
  img.add(section);
  // Holds because the section is the first block added for this class, so it starts right after
  // the header.
  img.put16(38, 1760);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) Die("usage: codesetgen KIND ICONV-NAME TABLE-NAME OUT [MAX-UCS]");
  std::string kind = argv[1];
  const char* iconvName = argv[2];
  // Base 0 accepts decimal as well as 0x forms. Text that isn't a number gives 0, which leaves at
  // most U+0000 to map.
  uint32_t maxUcs = argc > 5 ? (uint32_t)strtoul(argv[5], nullptr, 0) : 0x10FFFF;
  // The name with an explicit byte order keeps iconv from writing a byte-order mark, which One
  // would count as a second value.
  Converter dec("UTF-32LE", iconvName), enc(iconvName, "UTF-32LE");
  Image img;
  if (kind == "sbcs") {
    Header(img, 1, 1, iconvName, argv[3]);
    SingleByte(img, dec, enc, false, maxUcs);
  } else if (kind == "ebcdic-sbcs") {
    Header(img, 8, 8, iconvName, argv[3]);
    SingleByte(img, dec, enc, true, maxUcs);
  } else if (kind == "dbcs") {
    Header(img, 2, 2, iconvName, argv[3]);
    DoubleByte(img, dec, enc, false, maxUcs);
  } else if (kind == "ebcdic-dbcs") {
    Header(img, 4, 4, iconvName, argv[3]);
    DoubleByte(img, dec, enc, true, maxUcs);
  } else if (kind == "euc") {
    Header(img, 3, 3, iconvName, argv[3]);
    MultiByte(img, dec, enc, maxUcs);
  } else if (kind == "gb18030") {
    Header(img, 10, 10, iconvName, argv[3]);
    Gb18030(img, dec, enc, maxUcs);
  } else {
    Die("unknown kind " + kind);
  }
  FILE* f = fopen(argv[4], "wb");
  // The tests run left to right, so a failed fopen never reaches fwrite. fclose is checked too,
  // since buffered bytes may reach the disk only then.
  if (!f || fwrite(img.bytes.data(), 1, img.bytes.size(), f) != img.bytes.size() || fclose(f) != 0)
    Die(std::string("cannot write ") + argv[4]);
  return 0;
}
