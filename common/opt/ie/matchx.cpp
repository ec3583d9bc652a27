// Include-exclude wildcard patterns: compiler, matcher, prefix matcher, display.
//
// The matcher backtracks over the closures as the pattern language describes, with
// a budget of steps; a pattern that would need more (many closures against a long
// name) is decided instead by a walk that keeps the set of pattern positions the
// text read so far can have reached, in time bounded by name length times pattern
// size.  Both give the same answers; no pattern can make a match run away.
#include "common/opt/ie/matchx.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// Turns a wildcard pattern into an array of 32-bit words and tests names against that array.
// Compiling runs through compileWide, which picks the special characters from the mode and writes
// a header word, the elements and MX_END. Matching runs through simulate, which settles case
// folding and then uses Backtrack, walk or both. Narrow patterns and names pass through mxWiden,
// so an undecodable byte has the same wide value on either side. The words carry no total length,
// so every reader steps over them element by element and must know the size of each kind. This
// flag is read at match time, so changing it also affects patterns already compiled.
int APIcaseInSensitive = 1;

namespace {

// A zero delim or drive means the set has no such delimiter. The stored code is what lands in
// setCode, so two accepted codes can end as the same set: 11 is kept as 21 and 18 as 12.
struct SetRow {
  int code;
  int32_t matchOne;
  int32_t delim;
  int32_t drive;
  int32_t dot;
  int32_t anchor;  // -1: not written
  int32_t stored;
};
const SetRow kSets[] = {
    {11, '%', 0, 0, 0, -1, 21}, {21, '%', 0, 0, 0, -1, 21}, {12, '?', '/', 0, '.', 1, 12},
    {18, '?', '/', 0, '.', 1, 12}, {22, '?', '\\', ':', '.', 1, 22}, {24, '?', '/', 0, '.', 0, 24},
};

// Bounded writer of compiled words.
struct Writer {
  int32_t* out;
  int capacity;  // bytes
  int used = 0;  // bytes
  // Appends one word; false (146) when it would pass the capacity.
  bool copychar(int32_t w) {
    // Written as capacity - 4 so the sum cannot overflow. With a capacity of 8 and the 4-byte
    // header in place, one more word fits and the next is refused.
    if (used > capacity - 4) return false;
    out[used / 4] = w;
    used += 4;
    return true;
  }
  // Appends a block of whole words; false (146) when it would pass the capacity.
  bool copyandbump(const void* block, int bytes) {
    if (bytes < 0 || bytes % 4 != 0 || used > capacity - bytes) return false;
    memcpy(reinterpret_cast<char*>(out) + used, block, static_cast<size_t>(bytes));
    used += bytes;
    return true;
  }
  // Callers keep word indexes into out rather than byte offsets, so that a count or mask written
  // as 0 can be updated later in place.
  int index() const { return used / 4; }
};

// PLAIN and IN_LITERAL accept the same characters. AFTER_DIRWILD accepts only a delimiter, and
// ending the pattern in that state or inside a class is an error.
enum State { PLAIN, IN_LITERAL, CLASS_OPENED, CLASS_MEMBERS, AFTER_DIRWILD };

// Returns 0 or an MX_RC code, and sets *used only on success. If the set's delimiter is '/' and it
// anchors relative patterns, '*.o' becomes header, LITERAL 1 '/', DIRWILD, LITERAL 1 '/', ANYRUN,
// LITERAL 2 '.' 'o', END: 14 words, or 56 bytes, with two closures.
int compileWide(const wchar_t* p, size_t len, void* outBuf, int capacity, int* used, unsigned char mode) {
  specialchars s{};
  mxSetSpecialChars(mode == MX_MODE_NAS ? MX_SET_NAS : MX_SET_STANDARD, &s);
  const bool dfs = mode == MX_MODE_DFS;
  // In DFS mode the directory wildcard takes four dots, so three dots there are ordinary literal
  // characters.
  const size_t ndots = dfs ? 4 : 3;
  const int32_t delim = s.dirDelim, drive = s.driveDelim;
  // The zero tests matter: without them a set that lacks a delimiter would treat character 0 as
  // one.
  auto isDelim = [&](int32_t c) { return (delim && c == delim) || (drive && c == drive); };
  if (!outBuf || capacity < 4) return MX_RC_TOO_BIG;
  Writer w{static_cast<int32_t*>(outBuf), capacity};
  const int16_t header[2] = {0, 0};  // minimum length and closure count, filled at the end
  w.copyandbump(header, sizeof header);
  int minLen = 0, closures = 0;
  int litCount = -1;        // word index of the open literal run's count
  bool lastIsDelim = false; // the last word written is a delimiter ending a literal run
  int clsCount = -1, clsMask = -1;  // word indexes of the open class
  State st = PLAIN;

  // Extends the open literal run or starts a new one, raising the run's count word as it goes. The
  // counts argument is false for the delimiters of the implied anchor, which do not raise the
  // minimum length.
  auto appendLiteral = [&](int32_t c, bool counts) -> bool {
    if (litCount < 0) {
      if (!w.copychar(MX_LITERAL)) return false;
      litCount = w.index();
      if (!w.copychar(0)) return false;
    }
    if (!w.copychar(c)) return false;
    ++w.out[litCount];
    if (counts) ++minLen;
    lastIsDelim = c == delim;
    st = IN_LITERAL;
    return true;
  };
  // Has to run before any non-literal element is written; otherwise the next literal character
  // would raise the count of a run that no longer ends at the write position.
  auto closeLiteral = [&] {
    litCount = -1;
    lastIsDelim = false;
  };
  auto addMember = [&](int32_t c) -> bool {
    if (!w.copychar(c)) return false;
    ++w.out[clsCount];
    return true;
  };

  // The two delimiters added here stay out of minLen, so '*.o' records 2 although its shortest
  // match, '/.o', has 3 characters. That is allowed because the header only has to be a lower
  // bound.
  if (s.relativeAnchor == 1 && (len == 0 || p[0] != delim)) {
    // '*.o' is '/.../*.o': anchored below any directory.
    if (!appendLiteral(delim, false)) return MX_RC_TOO_BIG;
    closeLiteral();
    if (!w.copychar(MX_DIRWILD)) return MX_RC_TOO_BIG;
    ++closures;
    if (!appendLiteral(delim, false)) return MX_RC_TOO_BIG;
    // The pattern starts plain; the anchor's delimiter still stands before a leading '...'.
    litCount = -1, st = PLAIN;
  }

  for (size_t i = 0; i < len; ++i) {
    const int32_t c = p[i];
    switch (st) {
      case PLAIN:
      case IN_LITERAL:
        if (c == s.matchAny) {
          closeLiteral();
          if (!w.copychar(MX_ANYRUN)) return MX_RC_TOO_BIG;
          ++closures;
          st = PLAIN;
        } else if (c == s.matchOne) {
          closeLiteral();
          if (!w.copychar(MX_ANYONE)) return MX_RC_TOO_BIG;
          ++minLen;
          st = PLAIN;
        } else if (c == s.classOpen) {
          closeLiteral();
          if (!w.copychar(MX_CLASS)) return MX_RC_TOO_BIG;
          clsCount = w.index();
          if (!w.copychar(0)) return MX_RC_TOO_BIG;
          clsMask = w.index();
          if (!w.copychar(0)) return MX_RC_TOO_BIG;
          ++minLen;
          st = CLASS_OPENED;
        } else if (s.dot && c == s.dot && i + ndots <= len &&
                   [&] {
                     for (size_t k = 1; k < ndots; ++k)
                       if (p[i + k] != s.dot) return false;
                     return true;
                   }()) {
          // A leading wildcard needs no delimiter before it when the set has no relative anchor.
          // Anywhere else the previous character must be one: '/a...' fails with
          // MX_RC_NO_DELIM_BEFORE, while '/a/.../c' passes. For the latter, minLen goes 3, 2, then
          // 4, the length of '/a/c'.
          if (!(s.relativeAnchor == 0 && i == 0)) {
            if (!lastIsDelim) return MX_RC_NO_DELIM_BEFORE;
            --minLen;  // the delimiter is shared with the wildcard
          }
          closeLiteral();
          if (!w.copychar(MX_DIRWILD)) return MX_RC_TOO_BIG;
          ++closures;
          // Skips the remaining dots; the loop's own increment takes the last step.
          i += ndots - 1;
          // Only DFS mode may end a pattern on the wildcard. In other modes the state stays
          // AFTER_DIRWILD, and the check after the loop rejects the pattern.
          st = (dfs && i + 1 == len) ? PLAIN : AFTER_DIRWILD;
        } else {
          if (!appendLiteral(c, true)) return MX_RC_TOO_BIG;
        }
        break;
      case AFTER_DIRWILD:
        // '/a/...b' stops here. The delimiter appended next also sets lastIsDelim, which lets
        // another wildcard follow, as in '/.../.../x'.
        if (c != delim) return MX_RC_NO_DELIM_AFTER;
        if (!appendLiteral(c, true)) return MX_RC_TOO_BIG;
        break;
      // The first character is taken as a member even if it is the closing bracket or the range
      // sign, so '[]a]' holds ']' and 'a'.
      case CLASS_OPENED: {
        int32_t m = c;
        if (c == s.escape) {
          if (i + 1 >= len) return MX_RC_NOT_CLOSED;
          m = p[++i];
        }
        // Delimiters are dropped from classes without an error, since a class never matches the
        // directory delimiter.
        if (!isDelim(m) && !addMember(m)) return MX_RC_TOO_BIG;
        st = CLASS_MEMBERS;
        break;
      }
      case CLASS_MEMBERS:
        if (c == s.escape) {
          if (i + 1 >= len) return MX_RC_NOT_CLOSED;
          int32_t m = p[++i];
          if (!isDelim(m) && !addMember(m)) return MX_RC_TOO_BIG;
        } else if (c == s.classClose) {
          clsCount = clsMask = -1;
          st = PLAIN;
        } else if (c == s.classRange && w.out[clsCount] > 0) {
          if (i + 1 >= len) return MX_RC_NOT_CLOSED;
          int32_t e = p[++i];
          if (e == s.escape) {
            if (i + 1 >= len) return MX_RC_NOT_CLOSED;
            e = p[++i];
          }
          // A range that ends on a delimiter is no range: its start stays a member.
          if (isDelim(e)) break;
          // The members follow the count and mask words, so the newest one sits at clsCount + 2 +
          // count - 1. It serves as the range start and may be rewritten when the ends come in
          // reverse: '[c-a]' is stored as 'a', 'c'.
          int32_t* last = &w.out[clsCount + 2 + w.out[clsCount] - 1];
          int32_t start = *last;
          if (e < start) std::swap(start, e);
          *last = start;
          const int32_t k = w.out[clsCount] - 1;  // member index of the range start
          if (k < 32) {
            // Bit k, counted from the top, says that members k and k + 1 are the ends of a range.
            // '[xa-c]' stores 'x', 'a', 'c' with mask 0x40000000.
            w.out[clsMask] = static_cast<int32_t>(static_cast<uint32_t>(w.out[clsMask]) | (0x80000000u >> k));
            if (!addMember(e)) return MX_RC_TOO_BIG;
          } else {
            // The 32-bit range mask has no mark for this member: the range is
            // written out member by member instead.
            for (int64_t v = static_cast<int64_t>(start) + 1; v <= e; ++v)
              if (!isDelim(static_cast<int32_t>(v)) && !addMember(static_cast<int32_t>(v))) return MX_RC_TOO_BIG;
          }
        } else if (!isDelim(c)) {
          if (!addMember(c)) return MX_RC_TOO_BIG;
        }
        break;
    }
  }
  if (st == CLASS_OPENED || st == CLASS_MEMBERS || st == AFTER_DIRWILD) return MX_RC_NOT_CLOSED;
  if (!w.copychar(MX_END)) return MX_RC_TOO_BIG;
  // The header has two 16-bit halves, so both values are capped at INT16_MAX. Shared delimiters
  // can take minLen below zero, which is raised to 0.
  int16_t hdr[2] = {static_cast<int16_t>(minLen > INT16_MAX ? INT16_MAX : minLen < 0 ? 0 : minLen),
                    static_cast<int16_t>(closures > INT16_MAX ? INT16_MAX : closures)};
  memcpy(&w.out[0], hdr, 4);
  if (used) *used = w.used;
  return 0;
}

// ---- Matching ---------------------------------------------------------------------

struct Tok {
  int32_t code;          // MX_LITERAL for one literal character
  int32_t ch;            // the literal character
  // Points into the compiled words, so those must outlive the token list.
  const int32_t* members;
  int32_t count;
  uint32_t mask;
};

// Upper-casing follows the process locale, as towupper does.
inline int32_t fold(int32_t c) { return static_cast<int32_t>(towupper(static_cast<wint_t>(c))); }

// Flattens the compiled elements into tokens; false for an unknown code or when
// memory runs out.  Small patterns stay in the caller's fixed array.
class TokenList {
 public:
  // Each literal character becomes a token of its own, so a position in the walk is simply a token
  // index. MX_DRIVE is turned into MX_ANYRUN here, which spares the walk a case.
  bool build(const int32_t* w) {
    size_t i = 1;
    for (;;) {
      int32_t code = w[i++];
      switch (code) {
        case MX_END: return push(Tok{MX_END, 0, nullptr, 0, 0});
        case MX_DIRWILD: case MX_ANYRUN: case MX_ANYONE:
          if (!push(Tok{code, 0, nullptr, 0, 0})) return false;
          break;
        case MX_DRIVE:
          if (!push(Tok{MX_ANYRUN, 0, nullptr, 0, 0})) return false;
          break;
        case MX_CLASS: {
          int32_t cnt = w[i];
          if (!push(Tok{MX_CLASS, 0, &w[i + 2], cnt, static_cast<uint32_t>(w[i + 1])})) return false;
          i += 2 + static_cast<size_t>(cnt);
          break;
        }
        case MX_LITERAL: {
          int32_t cnt = w[i++];
          for (int32_t k = 0; k < cnt; ++k)
            if (!push(Tok{MX_LITERAL, w[i + k], nullptr, 0, 0})) return false;
          i += static_cast<size_t>(cnt);
          break;
        }
        default:
          TRACE_VA(TR_INCLEXCL, trSrcFile, __LINE__, "mxMatch: unknown element code %d in a compiled pattern.\n", code);
          return false;
      }
    }
  }
  // Once the heap copy exists it holds all tokens, the first 128 included, and the fixed array is
  // no longer read.
  const Tok* data() const { return heap_.empty() ? fixed_ : heap_.data(); }
  size_t size() const { return n_; }

 private:
  bool push(const Tok& t) {
    try {
      if (heap_.empty() && n_ < kFixed) {
        fixed_[n_++] = t;
        return true;
      }
      if (heap_.empty()) heap_.assign(fixed_, fixed_ + n_);
      heap_.push_back(t);
      ++n_;
      return true;
    } catch (...) {
      return false;
    }
  }
  static constexpr size_t kFixed = 128;
  Tok fixed_[kFixed];
  std::vector<Tok> heap_;
  size_t n_ = 0;
};

// Applies the same rule as Backtrack::member, but to a token. The two must change together, or the
// answer would depend on whether the step budget ran out.
bool inClass(const Tok& t, int32_t c, bool folding) {
  int32_t fc = folding ? fold(c) : c;
  for (int32_t i = 0; i < t.count; ++i) {
    int32_t m = folding ? fold(t.members[i]) : t.members[i];
    if (m == fc) return true;
    // The i < 32 test comes first because shifting a 32-bit value by 32 or more is undefined. The
    // comparisons below can be strict because both range ends are members and are tested for
    // equality themselves.
    if (i < 32 && (t.mask & (0x80000000u >> i)) && i + 1 < t.count) {
      int32_t e = folding ? fold(t.members[i + 1]) : t.members[i + 1];
      if (fc > m && fc < e) return true;
    }
  }
  return false;
}

// The backtracking match over the compiled words: 1 match, 0 none, -1 when the
// step budget ran out.
struct Backtrack {
  const wchar_t* name;
  size_t n;
  int32_t delim;
  // This member hides the function of the same name, hence the ::fold calls in this struct.
  bool fold;
  // Shared by all nested run calls of one match, because they work on the same object.
  long budget;

  bool eq(int32_t a, int32_t b) const { return a == b || (fold && ::fold(a) == ::fold(b)); }

  bool member(const int32_t* cls, int32_t c) const {
    const int32_t cnt = cls[1];
    const uint32_t mask = static_cast<uint32_t>(cls[2]);
    const int32_t* m = cls + 3;
    const int32_t fc = fold ? ::fold(c) : c;
    for (int32_t i = 0; i < cnt; ++i) {
      int32_t mi = fold ? ::fold(m[i]) : m[i];
      if (mi == fc) return true;
      if (i < 32 && (mask & (0x80000000u >> i)) && i + 1 < cnt) {
        int32_t e = fold ? ::fold(m[i + 1]) : m[i + 1];
        if (fc > mi && fc < e) return true;
      }
    }
    return false;
  }

  // Matches the elements from w on against the name from np on. Only the closures recurse; other
  // elements advance in the loop. A nested -1 is passed up like a match, so exhaustion ends the
  // whole search at once.
  int run(const int32_t* w, size_t np) {
    for (;;) {
      switch (*w) {
        case MX_END: return np == n ? 1 : 0;
        case MX_LITERAL: {
          const size_t cnt = static_cast<size_t>(w[1]);
          if (n - np < cnt) return 0;
          const int32_t* c = w + 2;
          for (size_t k = 0; k < cnt; ++k)
            if (!eq(name[np + k], c[k])) return 0;
          np += cnt;
          w += 2 + cnt;
          break;
        }
        case MX_ANYONE:
          // One-character wildcards and classes never cross a directory level.
          if (np >= n || name[np] == delim) return 0;
          ++np;
          ++w;
          break;
        case MX_CLASS:
          if (np >= n || name[np] == delim || !member(w, name[np])) return 0;
          ++np;
          w += 3 + w[1];
          break;
        case MX_ANYRUN:
        case MX_DRIVE: {
          const int32_t* next = w + 1;
          // A final '*' needs no trial positions: it matches exactly when no delimiter remains in
          // the name.
          if (*next == MX_END) {
            for (size_t q = np; q < n; ++q)
              if (name[q] == delim) return 0;
            return 1;
          }
          // When a literal follows, its first character filters the trial positions, so most of
          // them cost one budget step and no recursion.
          const bool lit = *next == MX_LITERAL && next[1] > 0;
          for (size_t q = np;; ++q) {
            if (--budget < 0) return -1;
            if (!lit || (q < n && eq(name[q], next[2]))) {
              int r = run(next, q);
              if (r != 0) return r;
            }
            // The test comes after the trial at q, since the run may stop right in front of a
            // delimiter or at the end of the name.
            if (q >= n || name[q] == delim) return 0;
          }
        }
        case MX_DIRWILD: {
          const int32_t* next = w + 1;
          if (*next == MX_END) return 1;  // everything below the delimiter before it
          const bool lit = *next == MX_LITERAL && next[1] > 0;
          // Begins one character back, because the literal before the wildcard has already
          // consumed the delimiter that the literal after it needs. For '/a/.../c' and '/a/c', np
          // is 3 and the first trial at 2 finds '/c'; for '/a/b/c' the match comes at 4.
          for (size_t q = np > 0 ? np - 1 : np; q <= n; ++q) {
            if (--budget < 0) return -1;
            if (lit && (q >= n || !eq(name[q], next[2]))) continue;
            int r = run(next, q);
            if (r != 0) return r;
          }
          return 0;
        }
        default:
          TRACE_VA(TR_INCLEXCL, trSrcFile, __LINE__, "mxMatch: unknown element code %d in a compiled pattern.\n", *w);
          return 0;
      }
    }
  }
};

// Counts closure positions tried, not characters compared.
constexpr long kBacktrackBudget = 100000;

int walk(const int32_t* w, const wchar_t* name, size_t n, int32_t delim, bool foldLit, bool foldCls, bool partial);

// The position-set walk.  partial: answer whether some path consumed the whole name.
int simulate(const void* compiled, const wchar_t* name, size_t n, const specialchars& set, int caseSensitive,
             bool partial, bool backtrackFirst = true) {
  if (!compiled || !name) return 0;
  const int32_t* w = static_cast<const int32_t*>(compiled);
  int16_t hdr[2];
  memcpy(hdr, w, 4);
  // Cheap rejection: '/a/.../c' has minimum 4, so '/ac' fails without a search. A partial match
  // skips it, because its name may be just the beginning of a longer one.
  if (!partial && static_cast<long>(n) < hdr[0]) return 0;
  // Sets with no directory delimiter are still matched with '/' as the level boundary.
  const int32_t delim = set.dirDelim ? set.dirDelim : '/';
  bool foldLit, foldCls;
  if (partial) {
    // A partial match folds classes only for caseSensitive 0, but literals for any value other
    // than 1. It also lacks the MX_SET_NAS exception below, which folds even when the global flag
    // is off.
    foldLit = caseSensitive != 1 && APIcaseInSensitive;
    foldCls = caseSensitive == 0 && APIcaseInSensitive;
  } else {
    foldLit = foldCls = caseSensitive != 1 && (APIcaseInSensitive || set.setCode == MX_SET_NAS);
  }

  if (!partial && backtrackFirst) {
    // One flag is enough here, since a full match sets foldLit and foldCls alike.
    Backtrack bt{name, n, delim, foldLit, kBacktrackBudget};
    int r = bt.run(w + 1, 0);
    if (r >= 0) return r;
  }
  return walk(w, name, n, delim, foldLit, foldCls, partial);
}

// The position-set walk itself (kept apart: its frame is large).
__attribute__((noinline)) int walk(const int32_t* w, const wchar_t* name, size_t n, int32_t delim, bool foldLit,
                                   bool foldCls, bool partial) {
  TokenList tl;
  // A pattern that cannot be broken into tokens, memory failure included, counts as no match.
  if (!tl.build(w)) return 0;
  const Tok* toks = tl.data();
  const size_t m = tl.size();

  // Two active lists, a stamp per position and the stack of empty moves; on the
  // stack for small patterns.
  constexpr size_t kFixed = 128;
  uint32_t fixedMem[kFixed * 5 + 8];
  std::vector<uint32_t> heap;
  uint32_t* mem = fixedMem;
  const size_t words = m * 5 + 8;
  if (m > kFixed) {
    try {
      heap.assign(words, 0);
    } catch (...) {
      TRACE_VA(TR_INCLEXCL, trSrcFile, __LINE__, "mxMatch: no memory for a pattern of %zu positions.\n", m);
      return 0;
    }
    mem = heap.data();
  } else {
    memset(fixedMem, 0, sizeof fixedMem);
  }
  uint32_t* cur = mem;
  uint32_t* nxt = cur + m + 1;
  uint32_t* stamp = nxt + m + 1;
  uint32_t* stack = stamp + m + 1;  // 2m + 4 entries: every position is expanded once a step
  size_t ncur = 0, nnxt = 0;
  // Stamps start at 0, so generation 1 finds every position unvisited. Raising the generation for
  // each character clears all stamps without touching them.
  uint32_t gen = 1;
  bool accept = false;

  // Adds position j0 for name position p (p characters read) with its empty moves.
  auto add = [&](uint32_t* list, size_t& count, uint32_t j0, size_t p) {
    size_t top = 0;
    stack[top++] = j0;
    while (top) {
      uint32_t j = stack[--top];
      // Adding a position once per step is what bounds the work and keeps the lists and the stack
      // within their space.
      if (j >= m || stamp[j] == gen) continue;
      stamp[j] = gen;
      list[count++] = j;
      const Tok& t = toks[j];
      if (t.code == MX_END) {
        // The end position accepts only when the whole name has been read; if characters remain,
        // it has no move and drops out on the next step.
        if (p == n) accept = true;
        continue;
      }
      if (t.code == MX_ANYRUN || t.code == MX_DIRWILD) {
        stack[top++] = j + 1;
        // Mirrors the step back in Backtrack::run. For '/a/.../c' the tokens are '/', 'a', '/',
        // DIRWILD, '/', 'c', END. After '/a/' is read, position 3 also adds position 5, so '/a/c'
        // can go straight on to 'c'.
        if (t.code == MX_DIRWILD && p > 0 && j + 1 < m && toks[j + 1].code == MX_LITERAL) {
          // The wildcard begins on the delimiter the run before it consumed.
          int32_t prev = name[p - 1], want = toks[j + 1].ch;
          if (foldLit ? fold(prev) == fold(want) : prev == want) stack[top++] = j + 2;
        }
      }
    }
  };

  add(cur, ncur, 0, 0);
  for (size_t p = 0; p < n; ++p) {
    // No position survived, so no further character can bring one back; this holds for full and
    // partial matches alike.
    if (ncur == 0) return 0;
    ++gen;
    nnxt = 0;
    accept = false;
    const int32_t c = name[p];
    for (size_t k = 0; k < ncur; ++k) {
      uint32_t j = cur[k];
      const Tok& t = toks[j];
      switch (t.code) {
        case MX_LITERAL:
          if (foldLit ? fold(c) == fold(t.ch) : c == t.ch) add(nxt, nnxt, j + 1, p + 1);
          break;
        case MX_ANYONE:
          if (c != delim) add(nxt, nnxt, j + 1, p + 1);
          break;
        case MX_CLASS:
          if (c != delim && inClass(t, c, foldCls)) add(nxt, nnxt, j + 1, p + 1);
          break;
        case MX_ANYRUN:
          // A closure stays on its own position after taking a character; add then offers the
          // element behind it as well.
          if (c != delim) add(nxt, nnxt, j, p + 1);
          break;
        case MX_DIRWILD:
          add(nxt, nnxt, j, p + 1);
          break;
        default:
          break;
      }
    }
    std::swap(cur, nxt);
    ncur = nnxt;
  }
  if (partial) return ncur > 0 ? 1 : 0;
  return accept ? 1 : 0;
}

}  // namespace

// ---- Interfaces ---------------------------------------------------------------------

int mxSetSpecialChars(int code, specialchars* set) {
  // An unknown code leaves the caller's set untouched.
  if (!set) return RC_INVALID_PARM;
  for (const SetRow& r : kSets) {
    if (r.code != code) continue;
    set->matchOne = r.matchOne;
    set->matchAny = '*';
    set->dirDelim = r.delim;
    set->driveDelim = r.drive;
    set->classOpen = '[';
    set->classRange = '-';
    set->classClose = ']';
    set->escape = '\\';
    set->dot = r.dot;
    set->unc1 = '\\';
    set->unc2 = '\\';
    set->driveClosureDisplay = '*';
    // A row with -1 keeps the caller's earlier value. compileWide starts from a zeroed set, so
    // there it counts as 0.
    if (r.anchor >= 0) set->relativeAnchor = r.anchor;
    set->setCode = r.stored;
    return 0;
  }
  return RC_INVALID_PARM;
}

// Returns the number of wide characters, without the terminator. A null out only counts; a short
// buffer cuts the text but still terminates it.
size_t mxWiden(const char* text, wchar_t* out, size_t outSize) {
  if (!text) {
    if (out && outSize) out[0] = 0;
    return 0;
  }
  size_t n = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  mbstate_t st{};
  while (*p) {
    wchar_t wc;
    size_t len = 1;
    if (*p < 0x80) {
      wc = static_cast<wchar_t>(*p);
    } else {
      len = mbrtowc(&wc, reinterpret_cast<const char*>(p), MB_LEN_MAX, &st);
      if (len == static_cast<size_t>(-1) || len == static_cast<size_t>(-2) || len == 0) {
        // An undecodable byte is kept as a value of its own rather than rejected: 0xE9 becomes
        // 0xDCE9. The conversion state must be reset, or the failure would affect the bytes that
        // follow.
        wc = static_cast<wchar_t>(0xDC00 + *p);
        len = 1;
        st = mbstate_t{};
      }
    }
    if (out) {
      if (n + 1 >= outSize) break;
      out[n] = wc;
    }
    ++n;
    p += len;
  }
  if (out && outSize) out[n < outSize ? n : outSize - 1] = 0;
  return n;
}

int mxCompile(const wchar_t* pattern, void* out, int capacity, int* used, specialchars, unsigned char mode) {
  if (!pattern) return RC_INVALID_PARM;
  return compileWide(pattern, wcslen(pattern), out, capacity, used, mode);
}

// The special characters used come from mode through compileWide. Matching takes its delimiter
// from the set passed there, so that set has to agree with the mode used here.
int mxCompile(const unsigned char* pattern, void* out, int capacity, int* used, specialchars set,
              unsigned char mode) {
  if (!pattern) return RC_INVALID_PARM;
  const char* text = reinterpret_cast<const char*>(pattern);
  size_t len = strlen(text);
  // One wide character per byte plus the terminator is enough, because mxWiden consumes at least
  // one byte for each character it writes.
  auto* wide = static_cast<wchar_t*>(zorMalloc((len + 1) * sizeof(wchar_t), trSrcFile, __LINE__));
  if (!wide) return RC_NO_MEMORY;
  size_t n = mxWiden(text, wide, len + 1);
  int rc = compileWide(wide, n, out, capacity, used, mode);
  (void)set;
  zorFree(wide, trSrcFile, __LINE__);
  return rc;
}

// Skips the backtracking and goes directly to the position-set walk.
int mxMatchWalk(const void* compiled, const wchar_t* name, size_t length, specialchars set, int caseSensitive) {
  return simulate(compiled, name, length, set, caseSensitive, false, false);
}

// The length is explicit, so the name needs no terminator.
int mxMatchN(const void* compiled, const wchar_t* name, size_t length, specialchars set, int caseSensitive) {
  return simulate(compiled, name, length, set, caseSensitive, false);
}

int mxMatch(const void* compiled, const wchar_t* name, specialchars set, int caseSensitive) {
  if (!name) return 0;
  return simulate(compiled, name, wcslen(name), set, caseSensitive, false);
}

namespace {
// Converts a narrow name whole (a stack buffer for the usual lengths).
template <typename F>
int withWide(const char* name, F f) {
  if (!name) return 0;
  size_t len = strlen(name);
  wchar_t fixed[1280];
  // Up to 1279 bytes fit with the terminator. Longer names go to the heap, and if that allocation
  // fails the answer is 0, the same as no match.
  if (len < 1280) {
    size_t n = mxWiden(name, fixed, 1280);
    return f(fixed, n);
  }
  std::wstring w;
  try {
    w.resize(len + 1);
  } catch (...) {
    TRACE_VA(TR_INCLEXCL, trSrcFile, __LINE__, "mxMatch: no memory for a name of %zu bytes.\n", len);
    return 0;
  }
  size_t n = mxWiden(name, w.data(), len + 1);
  return f(w.data(), n);
}
}  // namespace

int mxMatch(const void* compiled, const char* name, specialchars set, int caseSensitive) {
  return withWide(name, [&](const wchar_t* w, size_t n) { return simulate(compiled, w, n, set, caseSensitive, false); });
}

// Any pattern position that survives the whole name answers yes, a closure still
// looking for its end included: the name may be the beginning of a matching one ('/a/q'
// of '/a/q/c' for '/a/.../c'), which a closure's search ended at the name's end would
// wrongly deny.
int partialMatch(const void* compiled, const wchar_t* name, specialchars set, int caseSensitive) {
  if (!name) return 0;
  return simulate(compiled, name, wcslen(name), set, caseSensitive, true);
}

int partialMatch(const void* compiled, const char* name, specialchars set, int caseSensitive) {
  return withWide(name, [&](const wchar_t* w, size_t n) { return simulate(compiled, w, n, set, caseSensitive, true); });
}

// Size in bytes with header and MX_END, or -1 at an unknown element. The argument must not be null
// and must hold a finished pattern, as only MX_END or an unknown code stops the loop.
int mxCompiledSize(const void* compiled) {
  const int32_t* w = static_cast<const int32_t*>(compiled);
  size_t i = 1;
  for (;;) {
    int32_t code = w[i++];
    switch (code) {
      case MX_END: return static_cast<int>(i * 4);
      case MX_CLASS: i += 2 + static_cast<size_t>(w[i]); break;
      case MX_LITERAL: i += 1 + static_cast<size_t>(w[i]); break;
      case MX_DIRWILD: case MX_ANYRUN: case MX_ANYONE: case MX_DRIVE: break;
      default: return -1;
    }
  }
}

// Writes to out only at the very end, so any failure leaves it unchanged. An implied anchor shows
// up in the text, because it is part of the compiled words.
int mxDisplayPattern(const void* compiled, char* out, int capacity) {
  if (!compiled || !out || capacity < 1) return RC_INVALID_PARM;
  const int32_t* w = static_cast<const int32_t*>(compiled);
  std::wstring text;
  const size_t limit = static_cast<size_t>(capacity) * 4 + 16;  // more cannot fit anyway
  try {
    size_t i = 1;
    bool done = false;
    while (!done) {
      // Each wide character needs at least one byte, so the text is already too long here. The
      // same check inside the range loop stops a huge range from filling memory first.
      if (text.size() > limit) return MX_RC_TOO_BIG;
      int32_t code = w[i++];
      switch (code) {
        case MX_END: done = true; break;
        case MX_DIRWILD: text += L"..."; break;
        case MX_ANYRUN: case MX_DRIVE: text += L'*'; break;
        case MX_ANYONE: text += L'?'; break;
        case MX_LITERAL: {
          int32_t cnt = w[i++];
          for (int32_t k = 0; k < cnt; ++k) text += static_cast<wchar_t>(w[i + k]);
          i += static_cast<size_t>(cnt);
          break;
        }
        case MX_CLASS: {
          int32_t cnt = w[i];
          uint32_t mask = static_cast<uint32_t>(w[i + 1]);
          const int32_t* mem = &w[i + 2];
          text += L'[';
          for (int32_t k = 0; k < cnt; ++k) {
            text += static_cast<wchar_t>(mem[k]);
            if (k < 32 && (mask & (0x80000000u >> k)) && k + 1 < cnt) {
              // Ranges are spelled out: '[a-e]' has members 'a' and 'e', this loop adds 'b', 'c'
              // and 'd', and the result is '[abcde]'. The upper end is left to the next pass of
              // the outer loop.
              for (int64_t v = static_cast<int64_t>(mem[k]) + 1; v < mem[k + 1]; ++v) {
                text += static_cast<wchar_t>(v);
                if (text.size() > limit) return MX_RC_TOO_BIG;
              }
            }
          }
          text += L']';
          i += 2 + static_cast<size_t>(cnt);
          break;
        }
        default:
          return RC_INVALID_PARM;
      }
    }
  } catch (...) {
    return RC_NO_MEMORY;
  }
  // Back to the narrow code set.
  std::string narrow;
  try {
    mbstate_t st{};
    char buf[MB_LEN_MAX];
    for (wchar_t c : text) {
      // Reverses the mapping in mxWiden, so 0xDCE9 becomes the byte 0xE9 again. The range starts
      // at 0xDC80 because only bytes from 0x80 up are mapped that way.
      if (c >= 0xDC80 && c <= 0xDCFF) {
        narrow += static_cast<char>(c - 0xDC00);
        continue;
      }
      size_t n = wcrtomb(buf, c, &st);
      if (n == static_cast<size_t>(-1)) {
        narrow += '?';
        // A failed wcrtomb leaves the conversion state unspecified, so it is reset before the next
        // character.
        st = mbstate_t{};
      } else {
        narrow.append(buf, n);
      }
    }
  } catch (...) {
    return RC_NO_MEMORY;
  }
  if (narrow.size() + 1 > static_cast<size_t>(capacity)) return MX_RC_TOO_BIG;
  memcpy(out, narrow.c_str(), narrow.size() + 1);
  return 0;
}
