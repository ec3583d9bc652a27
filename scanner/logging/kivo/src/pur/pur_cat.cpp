// Message catalogues: found through the NLSPATH templates and the locale, opened once into
// a process-wide cache, loaded set by set.  Every count and offset of a file is checked
// against the file before it is used.
#include <arpa/inet.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/pur/pur_catfile.h"
#include "scanner/logging/kivo/src/pur/pur_internal.h"
#include "scanner/logging/kivo/src/util/Tos.h"

// Eight bytes without a NUL, so it must be compared by length and not as a C string.
const char kMCMagic[8] = {'*', 'n', 'a', 'z', 'g', 'u', 'l', '*'};

namespace {
// Works on the unsigned form because htonl and ntohl take one; on a big-endian machine both leave
// the value alone.
int32_t Swap(int32_t v, bool toNet) {
  uint32_t u = (uint32_t)v;
  return (int32_t)(toNet ? htonl(u) : ntohl(u));
}
// Converts in place, so a record must pass through once per read; a second pass would swap the
// numbers back. The magic is plain bytes and is left out.
void Header(MCHeaderT* h, bool n) {
  h->major = Swap(h->major, n);
  h->reserved1 = Swap(h->reserved1, n);
  h->reserved2 = Swap(h->reserved2, n);
  h->numSets = Swap(h->numSets, n);
  h->firstSet = Swap(h->firstSet, n);
}
void Set(MCSetTDisk* s, bool n) {
  s->setNumber = Swap(s->setNumber, n);
  s->nextSet = Swap(s->nextSet, n);
  s->msgOffset = Swap(s->msgOffset, n);
  s->textOffset = Swap(s->textOffset, n);
  s->textLength = Swap(s->textLength, n);
  s->numMsgs = Swap(s->numMsgs, n);
  s->invalid = Swap(s->invalid, n);
}
void Msg(MCMsgTDisk* m, bool n) {
  m->msgNumber = Swap(m->msgNumber, n);
  m->textOffset = Swap(m->textOffset, n);
  m->flag = Swap(m->flag, n);
}
}  // namespace

void hton_MCHeaderT(MCHeaderT* h) { Header(h, true); }
void ntoh_MCHeaderT(MCHeaderT* h) { Header(h, false); }
void hton_MCSetTDisk(MCSetTDisk* s) { Set(s, true); }
void ntoh_MCSetTDisk(MCSetTDisk* s) { Set(s, false); }
void hton_MCMsgTDisk(MCMsgTDisk* m) { Msg(m, true); }
void ntoh_MCMsgTDisk(MCMsgTDisk* m) { Msg(m, false); }

// The three pointers lead into the block of the owning set, so a message is never freed by itself.
struct MCMsg {
  int32_t number;
  const char* text;   // UTF-8, inside the set's texts; null when the record is unusable
  char* local;        // the default-code-set copy
  char* conversion;   // the buffer of the last conversion to another code set
  int32_t textOffset;
  int32_t flag;
};

// Opening a catalogue fills in only the numbers and offsets. The block and the messages appear
// when mc_load_set runs at the first look-up of the set.
struct MCSet {
  int32_t number;
  uint32_t next;
  uint32_t msgOffset;
  uint32_t textOffset;
  char* block;  // messages, texts and the copies
  MCMsg* msgs;
  uint32_t textLength;
  uint32_t count;
  int state;  // -1 not loaded, 0 loaded
};

// The descriptor stays open for as long as the catalogue lives, because sets are read on demand;
// fileSize, taken at opening, bounds those later reads.
struct MCCatalogue {
  int flags;
  int fd;
  int32_t numSets;
  MCSet* sets;
  uint64_t fileSize;
};

namespace {

// Owns the path copy and refers to the catalogue. Once open is false the catalogue stays usable
// for a reopening but may be evicted to make room.
struct MCCacheEntry {
  char* path;
  MCCatalogue* catalogue;
  unsigned long stamp;
  bool open;
};

MCCacheEntry** cache = nullptr;
// The number of slots, not of catalogues: a null slot is free, so each scan has to allow for null.
int cachedCats = 0;
unsigned long useCounter = 0;

const size_t kPathMax = 1024;
const size_t kLocaleMax = 35;

bool ReadAt(int fd, uint64_t fileSize, uint64_t offset, void* buf, size_t n) {
  // Subtracting after the first test avoids a wrapping sum: for a file of 100 bytes, 20 bytes at
  // offset 90 fail because 20 > 10.
  if (offset > fileSize || n > fileSize - offset) return false;
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, static_cast<char*>(buf) + got, n - got, (off_t)(offset + got));
    // A result of 0 means the file has become shorter than fileSize, and it fails like an error.
    if (r <= 0) return false;
    got += (size_t)r;
  }
  return true;
}

void mc_free_catalogue(MCCatalogue* c) {
  if (!c) return;
  if (c->fd >= 0) close(c->fd);
  // One block holds a set's messages, texts and copies, so this releases everything that was
  // loaded.
  for (int32_t i = 0; i < c->numSets && c->sets; ++i) TosMemoryFree(c->sets[i].block);
  TosMemoryFree(c->sets);
  TosMemoryFree(c);
}

// Reads the header and walks the chain of set records, leaving messages and texts on disk. On
// success the result owns the descriptor; on failure it has been closed.
MCCatalogue* mc_open_file(const char* path, int flags) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  MCHeaderT h;
  if (fstat(fd, &st) != 0 || !ReadAt(fd, (uint64_t)st.st_size, 0, &h, sizeof h)) {
    close(fd);
    return nullptr;
  }
  uint64_t size = (uint64_t)st.st_size;
  ntoh_MCHeaderT(&h);
  // Each set needs a record of its own in the file.
  if (memcmp(h.magic, kMCMagic, 8) != 0 || h.major != 1 || h.numSets <= 0 ||
      (uint64_t)h.numSets > size / sizeof(MCSetTDisk)) {
    close(fd);
    return nullptr;
  }
  MCCatalogue* c = static_cast<MCCatalogue*>(TosMemoryCalloc(1, sizeof(MCCatalogue)));
  MCSet* sets = static_cast<MCSet*>(TosMemoryCalloc((size_t)h.numSets, sizeof(MCSet)));
  if (!c || !sets) {
    TosMemoryFree(c);
    TosMemoryFree(sets);
    close(fd);
    return nullptr;
  }
  c->flags = flags;
  // From here the catalogue owns the descriptor and the sets, so later failures go through
  // mc_free_catalogue instead of closing by hand.
  c->fd = fd;
  c->sets = sets;
  c->fileSize = size;
  int32_t valid = 0;
  uint64_t offset = (uint32_t)h.firstSet;
  // A chain that loops or leaves the file fails: no more records are visited than fit.
  uint64_t visits = size / sizeof(MCSetTDisk) + 1;
  bool ok = true;
  while (valid < h.numSets) {
    MCSetTDisk d;
    if (visits-- == 0 || !ReadAt(fd, size, offset, &d, sizeof d)) {
      ok = false;
      break;
    }
    ntoh_MCSetTDisk(&d);
    // A record marked invalid takes no slot and does not count towards numSets, but its link is
    // still followed.
    if (!d.invalid) {
      if (valid > 0 && d.setNumber <= sets[valid - 1].number) {  // look-ups need ascending sets
        ok = false;
        break;
      }
      MCSet& s = sets[valid++];
      s.number = d.setNumber;
      s.next = (uint32_t)d.nextSet;
      s.msgOffset = (uint32_t)d.msgOffset;
      s.textOffset = (uint32_t)d.textOffset;
      s.textLength = (uint32_t)d.textLength;
      s.count = (uint32_t)d.numMsgs;
      s.state = -1;
    }
    offset = (uint32_t)d.nextSet;
  }
  // Set before the failure test, so that mc_free_catalogue visits just the entries filled so far.
  c->numSets = valid;
  if (!ok) {
    mc_free_catalogue(c);
    return nullptr;
  }
  return c;
}

// Looks for room in three steps: a free slot, then the closed entry with the lowest stamp, then a
// larger array. Open entries are never evicted, so ten open catalogues in ten slots make the array
// grow to 20. The cache takes the catalogue only when this returns true; otherwise the caller must
// free it.
bool mc_cache_insert(const char* path, MCCatalogue* c) {
  int slot = -1;
  for (int i = 0; i < cachedCats; ++i)
    if (!cache[i]) {
      slot = i;
      break;
    }
  if (slot < 0) {
    int oldest = -1;
    // No slot is null at this point, so the entries can be read without a test.
    for (int i = 0; i < cachedCats; ++i)
      if (!cache[i]->open && (oldest < 0 || cache[i]->stamp < cache[oldest]->stamp)) oldest = i;
    if (oldest >= 0) {
      mc_free_catalogue(cache[oldest]->catalogue);
      TosMemoryFree(cache[oldest]->path);
      TosMemoryFree(cache[oldest]);
      // Emptied at once, so that a failed allocation below leaves a free slot and not a dangling
      // pointer.
      cache[oldest] = nullptr;
      slot = oldest;
    }
  }
  if (slot < 0) {
    int grown = cachedCats ? cachedCats * 2 : 10;
    MCCacheEntry** bigger =
        static_cast<MCCacheEntry**>(TosMemoryRealloc(cache, (size_t)grown * sizeof(MCCacheEntry*)));
    // The old array is still in cache here, so a failure loses no entry.
    if (!bigger) return false;
    for (int i = cachedCats; i < grown; ++i) bigger[i] = nullptr;
    slot = cachedCats;
    cache = bigger;
    cachedCats = grown;
  }
  MCCacheEntry* e = static_cast<MCCacheEntry*>(TosMemoryCalloc(1, sizeof(MCCacheEntry)));
  char* copy = TosStringDup(path);
  if (!e || !copy) {
    TosMemoryFree(e);
    TosMemoryFree(copy);
    return false;
  }
  e->path = copy;
  e->catalogue = c;
  e->stamp = ++useCounter;
  e->open = true;
  cache[slot] = e;
  return true;
}

// Compares the path text only, so two spellings of one file get separate entries.
MCCacheEntry* CacheFind(const char* path) {
  for (int i = 0; i < cachedCats; ++i)
    if (cache[i] && strcmp(cache[i]->path, path) == 0) return cache[i];
  return nullptr;
}

// A hit gives back the same catalogue without touching the file, and the flags argument then plays
// no part. Marking it open again protects it from eviction.
MCCatalogue* OpenCached(const char* path, int flags) {
  if (MCCacheEntry* e = CacheFind(path)) {
    e->stamp = ++useCounter;
    e->open = true;
    return e->catalogue;
  }
  MCCatalogue* c = mc_open_file(path, flags);
  if (!c) return nullptr;
  if (!mc_cache_insert(path, c)) {
    mc_free_catalogue(c);
    return nullptr;
  }
  return c;
}

// Works in two passes: the first checks the records and measures the texts, the second fills one
// block laid out as messages, texts, then two copies for each usable message. The set changes only
// at the end, so after a failure it is still unloaded and the next look-up tries again.
bool mc_load_set(MCCatalogue* c, MCSet* s) {
  uint64_t size = c->fileSize;
  // Bounds both sizes by the file before the vectors are allocated, so a damaged count cannot ask
  // for more memory than the file could fill.
  if (s->textLength > size || s->count > size / sizeof(MCMsgTDisk)) return false;
  std::vector<char> texts(s->textLength);
  std::vector<MCMsgTDisk> records(s->count);
  if ((s->textLength && !ReadAt(c->fd, size, s->textOffset, texts.data(), texts.size())) ||
      (s->count && !ReadAt(c->fd, size, s->msgOffset, records.data(), records.size() * sizeof(MCMsgTDisk))))
    return false;
  // Each usable text ends with a NUL inside the set's texts; its copies take 2 x length + 1.
  uint64_t copies = 0;
  std::vector<size_t> lengths(s->count, 0);
  for (uint32_t i = 0; i < s->count; ++i) {
    ntoh_MCMsgTDisk(&records[i]);
    // mc_find_msg searches by halves and needs strictly ascending numbers, so a duplicate or a
    // step back rejects the whole set.
    if (i > 0 && records[i].msgNumber <= records[i - 1].msgNumber) return false;
    // As unsigned, a negative offset becomes very large and fails the range test that follows.
    uint32_t off = (uint32_t)records[i].textOffset;
    if (off < s->textLength) {
      const char* end = static_cast<const char*>(memchr(texts.data() + off, 0, s->textLength - off));
      if (end) {
        lengths[i] = (size_t)(end - (texts.data() + off));
        // A text of 3 bytes needs 2 x 3 + 1 = 7 bytes for each copy, so 14 for the local and the
        // conversion copy.
        copies += 2 * (2 * (uint64_t)lengths[i] + 1);
        continue;
      }
    }
    records[i].textOffset = -1;  // unusable: the default text answers
  }
  uint64_t total = (uint64_t)s->count * sizeof(MCMsg) + s->textLength + copies;
  if (total > 0x7fffffffULL) return false;
  // Relies on zeroed memory: an unusable message keeps null pointers. At least one byte is
  // requested, so null can only mean failure.
  char* block = static_cast<char*>(TosMemoryCalloc(total ? (size_t)total : 1, 1));
  if (!block) return false;
  // The messages come first because the start of the block is suitably aligned for them; the texts
  // after them need no alignment.
  MCMsg* msgs = reinterpret_cast<MCMsg*>(block);
  char* textArea = block + (size_t)s->count * sizeof(MCMsg);
  if (s->textLength) memcpy(textArea, texts.data(), s->textLength);
  char* next = textArea + s->textLength;
  for (uint32_t i = 0; i < s->count; ++i) {
    MCMsg& m = msgs[i];
    m.number = records[i].msgNumber;
    m.textOffset = records[i].textOffset;
    m.flag = records[i].flag;
    if (m.textOffset < 0) continue;
    size_t copySize = 2 * lengths[i] + 1;
    m.text = textArea + m.textOffset;
    m.local = next;
    next += copySize;
    m.conversion = next;
    next += copySize;
    // Converted once, with the code set that is the default at load time; a later change of
    // default does not redo it.
    pur_from_utf8(nullptr, m.text, -1, m.local, copySize);
  }
  s->block = block;
  s->msgs = msgs;
  s->state = 0;
  return true;
}

MCSet* mc_find_set(MCCatalogue* c, int number) {
  if (number < 0 || c->numSets <= 0) return nullptr;
  int lo = 0, hi = c->numSets - 1;
  if (hi > number) hi = number;  // set numbers ascend, so n is never beyond index n
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    MCSet* s = &c->sets[mid];
    if (s->number == number) {
      // First use loads the set. A failed load looks to the caller like a missing set, so the
      // default text is returned.
      if (s->state != 0 && !mc_load_set(c, s)) return nullptr;
      return s;
    }
    if (s->number < number)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

// Accepts null, so the result of mc_find_set can be passed straight in.
MCMsg* mc_find_msg(MCSet* s, int number) {
  if (!s || s->state != 0 || number < 1) return nullptr;
  // Catalogues numbered 1, 2, 3 hit at once: message 5 sits at index 4. With 10, 20, 30 the guess
  // for 20 is index 19, out of range, and the search by halves finds index 1.
  uint32_t guess = (uint32_t)number - 1;
  if (guess < s->count && s->msgs[guess].number == number) return &s->msgs[guess];
  long lo = 0, hi = (long)s->count - 1;
  while (lo <= hi) {
    long mid = lo + (hi - lo) / 2;
    if (s->msgs[mid].number == number) return &s->msgs[mid];
    if (s->msgs[mid].number < number)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Expands one template for a candidate; false when the result would pass 1,024 bytes.
bool mc_expand_template(const std::string& tmpl, const char* name, const std::string& locale, std::string* out) {
  std::string r;
  size_t underscore = locale.find('_'), dot = locale.find('.');
  // npos is the largest size_t, so the minimum is the first separator present, or the whole name.
  // "de_DE.UTF-8" splits into "de", "DE" and "UTF-8".
  std::string lang = locale.substr(0, std::min(underscore, dot));
  std::string territory, codeset;
  if (underscore != std::string::npos)
    territory = locale.substr(underscore + 1, dot == std::string::npos || dot < underscore ? std::string::npos
                                                                                             : dot - underscore - 1);
  if (dot != std::string::npos) codeset = locale.substr(dot + 1);
  // For name "msg" and locale "de_DE", "/x/%L/%N.cat" becomes "/x/de_DE/msg.cat". A percent sign
  // at the very end is kept as it is.
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '%' || i + 1 >= tmpl.size()) {
      r.push_back(tmpl[i]);
      continue;
    }
    char k = tmpl[++i];
    switch (k) {
      case 'L': r += locale; break;
      case 'N': r += name; break;
      case 'l': r += lang; break;
      case 't': r += territory; break;
      case 'c': r += codeset; break;
      default:
        // An unknown key is copied with its percent sign, so "%%" stays two characters.
        r.push_back('%');
        r.push_back(k);
    }
    if (r.size() >= kPathMax) return false;
  }
  // Plain characters skip the test inside the loop, so the full length is tested once more here.
  if (r.size() >= kPathMax) return false;
  *out = r;
  return true;
}

// Tries every locale candidate in one template before moving to the next, so the order of the
// templates outweighs how well the locale fits.
MCCatalogue* mc_search(const char* name, int flags, const char* locale, const char* templates) {
  if (!name || !*name) return nullptr;
  // A name with a slash or backslash is taken as a path; templates and locale are not consulted.
  if (strchr(name, '/') || strchr(name, '\\')) return Exists(name) ? OpenCached(name, flags) : nullptr;
  if (!locale || strlen(locale) > kLocaleMax) return nullptr;
  char canonical[32], language[32];
  pur_canonical_loc(locale, canonical, sizeof canonical);
  pur_canonical_lang(locale, language, sizeof language);
  // Ordered from specific to general; "de_DE" is followed by "de", then the language name, then
  // "C". Flags 2, 4 and 8 each drop one of the later three. A repeated candidate only repeats a
  // test that already failed.
  std::vector<std::string> candidates{canonical};
  if (strlen(canonical) > 2 && !(flags & 2)) candidates.push_back(std::string(canonical, 2));
  if (strcmp(language, canonical) != 0 && !(flags & 4)) candidates.push_back(language);
  if (!(flags & 8)) candidates.push_back("C");
  if (strlen(templates) + 1 >= kPathMax * 8) return nullptr;
  // The added colon ends the last template, so the loop needs no special case for it.
  std::string list = std::string(templates) + ":";
  size_t start = 0;
  while (start < list.size()) {
    // A semicolon ends a template, and so does a colon, except as its second character, where it
    // follows a drive letter: "C:/m/%N:/n/%N" gives "C:/m/%N" and "/n/%N".
    size_t end = start;
    while (end < list.size() && list[end] != ';' && !(list[end] == ':' && end != start + 1)) ++end;
    std::string tmpl = list.substr(start, end - start);
    start = end + 1;
    if (tmpl.empty()) continue;
    for (const std::string& candidate : candidates) {
      std::string path;
      // An expansion that is too long ends the whole search, not just this template.
      if (!mc_expand_template(tmpl, name, candidate, &path)) return nullptr;
      // The first path found decides: if it is no valid catalogue the result is null and later
      // paths are not tried. Asking the cache first also finds a catalogue whose file has since
      // been removed.
      if (CacheFind(path.c_str()) || Exists(path)) return OpenCached(path.c_str(), flags);
    }
  }
  return nullptr;
}

}  // namespace

// The locale argument wins. Without it, flag 1 consults LC_ALL and then LC_MESSAGES, treating an
// empty value as unset; the system's language name is the last resort.
MCCatalogue* pur_catopen(const char* name, int flags, const char* locale) {
  char lang[64];
  const char* loc = locale;
  if (!loc) {
    const char* env = nullptr;
    if (flags & 1) {
      env = getenv("LC_ALL");
      if (!env || !*env) env = getenv("LC_MESSAGES");
    }
    if (env && *env) {
      loc = env;
    } else {
      pur_os_lang_name(lang, sizeof lang);
      loc = lang;
    }
  }
  const char* templates = pur_get_nlspath();
  // Without a search path, "msg" is looked for as "msg.cat" in the current directory.
  if (!*templates) templates = "%N.cat";
  return mc_search(name, flags, loc, templates);
}

// Falls back to the default text when the catalogue, set, message or its text is missing. Other
// results point into the catalogue's memory, so callers must not free them or use them after the
// catalogue is gone.
const char* pur_catgets(MCCatalogue* c, int set, int message, const char* defaultText, uc_ch_t* h) {
  if (!c) return defaultText;
  MCMsg* m = mc_find_msg(mc_find_set(c, set), message);
  if (!m || !m->text) return defaultText;
  if (!h) return m->local;
  // Compared by address, so only the built-in UTF-8 handle takes this short cut.
  if (h == utf8_cs) return m->text;
  pur_u2s(h, m->text, &m->conversion);
  // This buffer belongs to the message, and the next conversion of the same message writes over
  // it.
  return m->conversion;
}

// Only marks the entry closed; the descriptor and the loaded sets remain, which makes a reopening
// cheap until mc_cache_insert evicts it. Closing twice gives -1.
int pur_catclose(MCCatalogue* c) {
  if (!c) return -1;
  for (int i = 0; i < cachedCats; ++i)
    if (cache[i] && cache[i]->catalogue == c && cache[i]->open) {
      cache[i]->open = false;
      return 0;
    }
  return -1;
}

int pur_catclose_fully(MCCatalogue* c) {
  if (!c) return -1;
  for (int i = 0; i < cachedCats; ++i) {
    if (!cache[i]) continue;
    TosMemoryFree(cache[i]->path);
    TosMemoryFree(cache[i]);
    cache[i] = nullptr;
  }
  mc_free_catalogue(c);
  return 0;
}

// The cache's capacity (tests).
int pur_catcache_capacity() { return cachedCats; }
