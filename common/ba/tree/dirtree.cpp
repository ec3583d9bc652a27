// The directory tree.  Names that arrive in order (as the server sends them) cost no
// list scan: each directory keeps its last child and the child found last, and its last
// file, so an ordered name is found or appended at once.  Walks and listings keep their
// own stacks on the heap, so no depth of tree reaches the thread's stack.
#include "common/ba/tree/dirtree.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/fio/fsinfo.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr int kPoolKB = 64;
constexpr char kRootTreeName[] = ".[Root]";

// A growable text in the checked allocator.
struct TextBuf {
  char* text = nullptr;
  size_t len = 0, cap = 0;
  // Replaces the text with n bytes and a terminator. The grown block goes through a local, so on
  // failure the old text and capacity stay valid.
  bool assign(const char* p, size_t n) {
    if (n + 1 > cap) {
      size_t want = n + 1 < 64 ? 64 : n + 1;
      char* grown = static_cast<char*>(ZORREALLOC(text, want));
      if (!grown) return false;
      text = grown;
      cap = want;
    }
    memcpy(text, p, n);
    text[n] = '\0';
    len = n;
    return true;
  }
  bool append(const char* p, size_t n) {
    if (len + n + 1 > cap) {
      // Doubling keeps repeated appends from reallocating each time: 60 bytes plus 10 in a 64-byte
      // buffer need 71 and get 142.
      size_t want = (len + n + 1) * 2;
      char* grown = static_cast<char*>(ZORREALLOC(text, want));
      if (!grown) return false;
      text = grown;
      cap = want;
    }
    memcpy(text + len, p, n);
    len += n;
    text[len] = '\0';
    return true;
  }
  void release() {
    if (text) ZORFREE(text);
    text = nullptr;
    len = cap = 0;
  }
};

}  // namespace

// The tree record, its name and its directory entries live in ownPool. File entries, copied server
// attributes and listing buffers come from curPool, which dtChgMemPool can switch. The two TextBuf
// blocks lie outside both pools and are released separately.
struct PrivDirTree {
  S_DirEntry* root;
  int curPool;
  int ownPool;
  // One pair of cursors serves both dtStrtExam with dtGetNext and dtFindFile, so a file search in
  // the middle of an examination moves the file cursor.
  S_DirEntry* dirCursor;
  S_FNEntry* fileCursor;
  S_DirEntry* fileCursorDir;  // the directory the file cursor belongs to
  // Set together with remDir by remembered lookups. The pair lets a lookup resume below this
  // directory instead of at the root.
  TextBuf remPath;            // path of the last remembered lookup
  S_DirEntry* remDir;
  uint32_t kind;
  char* name;
  int altMode;
  TextBuf altPath;            // stored names of the last lookup in alternate-name mode
  char altDelim;              // 0 or the backslash
  int orderCs;                // lists are ordered case-sensitively (from the first attributes)
  int haveOrder;
  uint32_t dirCount;
};

namespace {

inline bool isDelim(const PrivDirTree* t, char c) { return c == '/' || (t->altDelim != 0 && c == t->altDelim); }

// Folding goes to upper case, which also settles where punctuation sorts: 'a' (97) becomes 65 and
// so comes before '_' (95).
inline unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// Byte order of two names; cs 0 folds ASCII letters.
inline int cmpName(const char* a, size_t alen, const char* b, size_t blen, int cs) {
  // The common length is compared first and the length breaks a tie, so "/a" sorts before "/ab".
  size_t n = alen < blen ? alen : blen;
  if (cs) {
    int c = memcmp(a, b, n);
    if (c != 0) return c;
  } else {
    for (size_t i = 0; i < n; ++i) {
      unsigned char x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
      if (x != y) return x < y ? -1 : 1;
    }
  }
  return alen < blen ? -1 : alen > blen ? 1 : 0;
}

// Next component of path at *pos: its start and length; false at the end.  A
// component runs from a delimiter to the next one; lone delimiters are skipped.
bool nextComponent(const PrivDirTree* t, const char* path, size_t* pos, const char** start, size_t* len) {
  size_t i = *pos;
  for (;;) {
    if (path[i] == '\0') return false;
    size_t s = i;
    ++i;  // the delimiter (or the first byte of a path without one)
    while (path[i] != '\0' && !isDelim(t, path[i])) ++i;
    // A component keeps its leading delimiter, so "/usr//lib" yields "/usr" and "/lib", the lone
    // slash between them being dropped. A path without a leading delimiter yields a first name
    // without one, which is a different name from the one with it.
    if (i - s == 1 && isDelim(t, path[s])) continue;
    *start = path + s;
    *len = i - s;
    *pos = i;
    return true;
  }
}

// The first attributes seen fix the order for the tree's life. Later ones are ignored, since the
// sorted lists can't change their comparison once names are linked by it.
void noteOrder(PrivDirTree* t, const Attrib* a) {
  if (t->haveOrder || !a) return;
  t->orderCs = fioFsIsCaseSensitive(a->fsType) ? 1 : 0;
  t->haveOrder = 1;
}

S_DirEntry* newDirEntry(PrivDirTree* t, const char* name, size_t len) {
  // The record is enlarged by the name's length so that the name is stored in the entry itself.
  // Entries are taken from ownPool whatever dtChgMemPool has set, and are never freed singly.
  auto* e = static_cast<S_DirEntry*>(mpAlloc(t->ownPool, static_cast<long>(sizeof(S_DirEntry) + len)));
  if (!e) return nullptr;
  memset(e, 0, sizeof(S_DirEntry));
  memcpy(e->name, name, len);
  e->name[len] = '\0';
  e->nameLen = static_cast<uint32_t>(len);
  ++t->dirCount;
  return e;
}

// The child of parent named comp.  Ordered lists stop at the first greater name and
// start at the hints; otherwise the whole list is searched.  With create a missing
// child is linked in name order (null only when memory runs out).
S_DirEntry* findChild(PrivDirTree* t, S_DirEntry* parent, const char* comp, size_t len, bool create, int cs) {
  // Stopping early is valid only when the comparison asked for is the one the list was sorted by.
  // Alternate-name mode gives the shortcut up altogether.
  const bool ordered = !t->altMode && cs == t->orderCs;
  S_DirEntry* prev = nullptr;
  S_DirEntry* cur = parent->firstChild;
  if (ordered) {
    if (S_DirEntry* last = parent->lastChild) {
      int c = cmpName(comp, len, last->name, last->nameLen, cs);
      if (c == 0) {
        parent->foundChild = last;
        parent->foundPrev = parent->lastPrev;
        return last;
      }
      // Greater than the last child means absent: the scan is skipped and a new entry goes to the
      // end. This is the constant-time path for names arriving in order.
      if (c > 0) {
        prev = last;
        cur = nullptr;
      } else if (S_DirEntry* found = parent->foundChild; found && found != last) {
        c = cmpName(comp, len, found->name, found->nameLen, cs);
        if (c == 0) return found;
        // The scan may begin after the child found last. With /a, /c, /m linked and /c found last,
        // /f starts at /m, stops there, and is linked between /c and /m.
        if (c > 0) {
          prev = found;
          cur = found->next;
        }
      }
    }
    while (cur) {
      int c = cmpName(comp, len, cur->name, cur->nameLen, cs);
      if (c == 0) {
        parent->foundChild = cur;
        parent->foundPrev = prev;
        return cur;
      }
      if (c < 0) break;
      prev = cur;
      cur = cur->next;
    }
  } else {
    // Under another comparison equal names may stand anywhere, so a greater name proves nothing
    // and the whole list is read.
    for (S_DirEntry* p = parent->firstChild, *before = nullptr; p; before = p, p = p->next) {
      if (cmpName(comp, len, p->name, p->nameLen, cs) == 0) {
        parent->foundChild = p;
        parent->foundPrev = before;
        return p;
      }
    }
    if (!create) return nullptr;
    // The insertion place under the tree's own order.
    for (; cur && cmpName(comp, len, cur->name, cur->nameLen, t->orderCs) > 0; prev = cur, cur = cur->next) {
    }
  }
  if (!create) return nullptr;
  S_DirEntry* e = newDirEntry(t, comp, len);
  if (!e) return nullptr;
  e->next = cur;
  if (prev)
    prev->next = e;
  else
    parent->firstChild = e;
  // Keeps lastChild and lastPrev true. An append moves both on; an insertion just before the last
  // child changes only its predecessor.
  if (!cur) {
    parent->lastPrev = parent->lastChild;
    parent->lastChild = e;
  } else if (cur == parent->lastChild) {
    parent->lastPrev = e;
  }
  parent->foundChild = e;
  parent->foundPrev = prev;
  return e;
}

// The directory of path (null, "" or one character: the root).  *oom is set when a
// directory could not be created.
S_DirEntry* lookupDir(PrivDirTree* t, const char* path, bool create, bool remember, int cs, bool* oom) {
  *oom = false;
  // Starts at the root and takes one component at a time through findChild. With create, missing
  // intermediate directories are made too, without DT_DIR_STORED, so they count as placeholders
  // until dtInsDir gives them attributes.
  S_DirEntry* dir = t->root;
  if (!path || path[0] == '\0' || path[1] == '\0') return dir;
  size_t pos = 0;
  // Resumes at the remembered directory if its path is a prefix ending at a component boundary.
  // After "/a/b", the path "/a/b/c" looks up only "/c", while "/a/bc" starts again from the root.
  if (remember && t->remDir && t->remPath.len > 0 && strncmp(path, t->remPath.text, t->remPath.len) == 0 &&
      (path[t->remPath.len] == '\0' || isDelim(t, path[t->remPath.len]))) {
    dir = t->remDir;
    pos = t->remPath.len;
  }
  if (t->altMode) t->altPath.len = 0;
  const char* comp;
  size_t len;
  while (nextComponent(t, path, &pos, &comp, &len)) {
    S_DirEntry* child = findChild(t, dir, comp, len, create, cs);
    if (!child) {
      *oom = create;
      return nullptr;
    }
    if (t->altMode && !t->altPath.append(child->name, child->nameLen)) {
      *oom = true;
      return nullptr;
    }
    dir = child;
  }
  if (remember) {
    // Failing to store the path isn't an error of the lookup: the memory is dropped as a pair and
    // the directory found is still returned.
    if (!t->remPath.assign(path, strlen(path))) {
      t->remDir = nullptr;
      t->remPath.len = 0;
    } else {
      t->remDir = dir;
    }
  }
  return dir;
}

void traceCreateFailure(unsigned msg, const char* name) {
  trNlsPrintf(trSrcFile, __LINE__, msg, name ? name : "");
}

// Per-thread state of dtGetSubDir.
struct ListState {
  // Non-null only while a listing is under way; a reset of the whole state ends it.
  PrivDirTree* tree = nullptr;
  S_DirEntry** stack = nullptr;   // DT_LIST_DEPTH slots: the next entry of each level
  uint32_t* pathLen = nullptr;    // length of the path at each level
  char* path = nullptr;           // DT_LIST_PATH bytes
  int level = -1;
  bool overflow = false;
};
// Holds one listing per thread. Starting another on the same thread replaces it, while other
// threads keep their own.
thread_local ListState tListState;

}  // namespace

// Each failure after the pool exists destroys that pool, which takes everything allocated so far
// with it. Each step has its own message number.
PrivDirTree* dtCreate(uint32_t kind, const char* treeName) {
  int pool = ZORPCREATE(kPoolKB);
  if (pool < 0) {
    traceCreateFailure(20465, treeName);
    return nullptr;
  }
  auto* t = static_cast<PrivDirTree*>(mpAlloc(pool, sizeof(PrivDirTree)));
  if (!t) {
    traceCreateFailure(20466, treeName);
    ZORPDESTROY(pool);
    return nullptr;
  }
  // Clearing the bytes also gives the two TextBuf members their empty state, as no constructor
  // runs on pool memory.
  memset(static_cast<void*>(t), 0, sizeof *t);
  t->ownPool = t->curPool = pool;
  // Case-sensitive until noteOrder sees the first attributes.
  t->orderCs = 1;
  t->kind = kind;
  t->root = newDirEntry(t, "", 0);
  if (!t->root) {
    traceCreateFailure(20467, treeName);
    ZORPDESTROY(pool);
    return nullptr;
  }
  t->name = mpStrDup(pool, treeName ? treeName : "");
  if (!t->name) {
    traceCreateFailure(20468, treeName);
    ZORPDESTROY(pool);
    return nullptr;
  }
  // Only a tree with this name also splits paths at a backslash; elsewhere a backslash is an
  // ordinary character of a name.
  if (strcmp(t->name, kRootTreeName) == 0) t->altDelim = '\\';
  return t;
}

void dtDestroy(PrivDirTree* tree) {
  if (!tree) return;
  // A listing of this tree on the calling thread points into the pool about to go, so it is ended
  // first.
  if (tListState.tree == tree) tListState = ListState{};
  // The text buffers must be released before the pool is destroyed, because the tree record that
  // points to them lies in that pool. A pool set by dtChgMemPool is left to its owner.
  tree->remPath.release();
  tree->altPath.release();
  ZORPDESTROY(tree->ownPool);
}

// Returns 0 when the directory was stored or its server attributes were handled, 1 for a directory
// already stored when no server attributes are given, and -1 without a tree or memory.
int dtInsDir(PrivDirTree* tree, const char* path, const Attrib* attrib, const ServerAttrib* srvAttrib,
             uint64_t objId) {
  if (!tree) return -1;
  noteOrder(tree, attrib);
  bool oom = false;
  // The lookup isn't remembered, so inserting directories leaves the path that dtInsFile and
  // dtFindFile reuse as it was.
  S_DirEntry* dir = lookupDir(tree, path, true, false, tree->orderCs, &oom);
  if (!dir) return -1;
  if (!(dir->flags & DT_DIR_STORED)) {
    if (srvAttrib) {
      auto* copy = static_cast<ServerAttrib*>(mpAlloc(tree->curPool, sizeof(ServerAttrib)));
      if (!copy) return -1;
      *copy = *srvAttrib;
      dir->srvAttrib = copy;
    }
    dir->objId = objId;
    // Without attributes the entry stays a placeholder, and a later call can still fill it in.
    if (attrib) {
      dir->attrib = *attrib;
      dir->flags |= DT_DIR_STORED;
    }
    return 0;
  }
  if (!srvAttrib) return 1;
  // The directory is stored already: its attributes and object id stay, and only the server
  // attributes may change. Of two sets the one with the greater insDate, compared byte by byte, is
  // kept.
  if (!dir->srvAttrib) {
    auto* copy = static_cast<ServerAttrib*>(mpAlloc(tree->curPool, sizeof(ServerAttrib)));
    if (!copy) return -1;
    *copy = *srvAttrib;
    dir->srvAttrib = copy;
  } else if (memcmp(&srvAttrib->insDate, &dir->srvAttrib->insDate, sizeof(nfDate)) > 0) {
    *dir->srvAttrib = *srvAttrib;
  }
  return 0;
}

int dtInsFile(PrivDirTree* tree, const char* dirPath, const char* fileName, const Attrib* attrib, uint64_t objId) {
  if (!tree || !fileName || !attrib) return RC_INVALID_PARM;
  noteOrder(tree, attrib);
  S_DirEntry* dir;
  // An exact repeat of the remembered path skips the lookup, which makes a run of files for one
  // directory cheap.
  if (tree->remDir && dirPath && tree->remPath.len == strlen(dirPath) &&
      memcmp(dirPath, tree->remPath.text, tree->remPath.len) == 0) {
    dir = tree->remDir;
  } else {
    bool oom = false;
    dir = lookupDir(tree, dirPath, true, true, tree->orderCs, &oom);
    if (!dir) return RC_NO_MEMORY;
  }
  const size_t len = strlen(fileName);
  const int cs = tree->orderCs;
  S_FNEntry* prev = nullptr;
  S_FNEntry* cur = dir->firstFile;
  if (S_FNEntry* last = dir->lastFile) {
    // Checks the last file first: an equal name is updated in place and a greater one is appended
    // without a scan. A duplicate thus overwrites attributes and object id and adds no entry.
    int c = cmpName(fileName, len, last->name, last->nameLen, cs);
    if (c == 0) {
      last->attrib = *attrib;
      last->objId = objId;
      return 0;
    }
    if (c > 0) {
      prev = last;
      cur = nullptr;
    }
  }
  for (; cur; prev = cur, cur = cur->next) {
    int c = cmpName(fileName, len, cur->name, cur->nameLen, cs);
    if (c == 0) {
      cur->attrib = *attrib;
      cur->objId = objId;
      return 0;
    }
    // The place is found at the first greater name: "m" put into a, f, z stops at z and is linked
    // after f, and lastFile stays z.
    if (c < 0) break;
  }
  auto* e = static_cast<S_FNEntry*>(mpAlloc(tree->curPool, static_cast<long>(sizeof(S_FNEntry) + len)));
  if (!e) return RC_NO_MEMORY;
  e->next = cur;
  e->attrib = *attrib;
  e->objId = objId;
  e->nameLen = static_cast<uint32_t>(len);
  memcpy(e->name, fileName, len + 1);
  if (prev)
    prev->next = e;
  else
    dir->firstFile = e;
  if (!cur) dir->lastFile = e;
  return 0;
}

int dtStrtExam(PrivDirTree* tree, const char* dirPath, int caseSensitive) {
  if (!tree) return 0;
  if (!dirPath) {
    // With a null path the directory cursor is the root entry itself, so dtGetNext first answers
    // the root with its empty name. An empty path instead starts at the root's children.
    tree->dirCursor = tree->root;
    tree->fileCursor = tree->root->firstFile;
    tree->fileCursorDir = tree->root;
    return 1;
  }
  bool oom = false;
  // The caller chooses the comparison here. One that differs from the tree's order still works,
  // but findChild then reads whole lists.
  S_DirEntry* dir = lookupDir(tree, dirPath, false, false, caseSensitive ? 1 : 0, &oom);
  if (!dir) {
    tree->dirCursor = nullptr;
    tree->fileCursor = nullptr;
    tree->fileCursorDir = nullptr;
    return 0;
  }
  tree->dirCursor = dir->firstChild;
  tree->fileCursor = dir->firstFile;
  tree->fileCursorDir = dir;
  return 1;
}

// Hands out the entry under the cursor and moves on; null means the end. The name returned points
// into the tree, while attributes and id are copied. A directory that was never stored yields
// zeroed attributes.
const char* dtGetNext(PrivDirTree* tree, int type, Attrib* attrib, uint64_t* objId) {
  if (!tree) return nullptr;
  if (type == DT_SUBDIRS) {
    S_DirEntry* e = tree->dirCursor;
    if (!e) return nullptr;
    tree->dirCursor = e->next;
    if (attrib) *attrib = e->attrib;
    if (objId) *objId = e->objId;
    return e->name;
  }
  if (type == DT_FILES) {
    S_FNEntry* f = tree->fileCursor;
    if (!f) return nullptr;
    tree->fileCursor = f->next;
    if (attrib) *attrib = f->attrib;
    if (objId) *objId = f->objId;
    return f->name;
  }
  trNlsPrintf(trSrcFile, __LINE__, 20472, type);
  return nullptr;
}

// Ends any examination under way and makes the next dtFindFile start at the directory's first
// file.
void dtInitFindFile(PrivDirTree* tree) {
  if (!tree) return;
  tree->dirCursor = nullptr;
  tree->fileCursor = nullptr;
  tree->fileCursorDir = nullptr;
}

int dtFindFile(PrivDirTree* tree, const char* dirPath, const char* fileName, Attrib* attrib, int remember) {
  if (!tree || !fileName) return 0;
  bool oom = false;
  S_DirEntry* dir;
  if (tree->remDir && dirPath && tree->remPath.len == strlen(dirPath) &&
      memcmp(dirPath, tree->remPath.text, tree->remPath.len) == 0)
    dir = tree->remDir;
  else
    dir = lookupDir(tree, dirPath, false, remember != 0, tree->orderCs, &oom);
  if (!dir) {
    tree->fileCursor = nullptr;
    tree->fileCursorDir = nullptr;
    return 0;
  }
  const size_t len = strlen(fileName);
  const int cs = tree->orderCs;
  S_FNEntry* f = dir->firstFile;
  // Continues from the cursor only for a strictly greater name in the same directory. After "c"
  // was found, "e" starts at "c", but asking for "c" again starts at the first file.
  if (tree->fileCursor && tree->fileCursorDir == dir &&
      cmpName(fileName, len, tree->fileCursor->name, tree->fileCursor->nameLen, cs) > 0)
    f = tree->fileCursor;
  for (; f; f = f->next) {
    int c = cmpName(fileName, len, f->name, f->nameLen, cs);
    if (c == 0) {
      if (attrib) *attrib = f->attrib;
      tree->fileCursor = f;
      tree->fileCursorDir = dir;
      return 1;
    }
    // Files are sorted by the tree's order, so a greater name proves the file absent. A miss also
    // clears the cursor.
    if (c < 0) break;
  }
  tree->fileCursor = nullptr;
  tree->fileCursorDir = nullptr;
  return 0;
}

// Calls cb for each file below the start, and for each stored directory after its contents. A
// start holding file f and directory d with file g gives f, g, d; the start itself isn't reported.
// A non-zero answer from cb ends the walk and is returned; a start that isn't in the tree gives 0
// without a call.
int dtWalk(PrivDirTree* tree, fileSpec_t* fname, dtWalkCallback_t cb, void* ctx1, void* ctx2) {
  if (!tree || !fname || !cb) return 0;
  std::string path = fname->hl ? fname->hl : "";
  if (fname->ll) path += fname->ll;
  bool oom = false;
  S_DirEntry* start = lookupDir(tree, path.c_str(), false, false, tree->orderCs, &oom);
  if (!start) return 0;
  // The callback receives this copy, renamed for each object, so the caller's fname keeps its
  // names.
  fileSpec_t* copy = fmFileSpecDup(fname, nullptr);
  if (!copy) return RC_NO_MEMORY;

  struct Frame {
    S_DirEntry* dir;
    S_DirEntry* nextChild;
    // Length of path for this directory, used to cut the text back when a child is finished.
    size_t pathLen;
  };
  int rc = 0;
  auto files = [&](S_DirEntry* dir) {
    for (S_FNEntry* f = dir->firstFile; f && rc == 0; f = f->next) {
      if (fmSetPathName(copy, path.c_str()) != 0 || fmSetFileName(copy, f->name) != 0) {
        rc = RC_NO_MEMORY;
        break;
      }
      rc = cb(copy, &f->attrib, ctx1, ctx2);
    }
  };
  std::vector<Frame> stack;
  stack.push_back({start, start->firstChild, path.size()});
  files(start);
  while (rc == 0 && !stack.empty()) {
    Frame& top = stack.back();
    if (S_DirEntry* child = top.nextChild) {
      // Must be advanced before the push, which may move the stack's storage and leave top
      // dangling.
      top.nextChild = child->next;
      path.append(child->name, child->nameLen);
      stack.push_back({child, child->firstChild, path.size()});
      files(child);
      continue;
    }
    // Read before the pop, which ends the life of the frame top refers to.
    S_DirEntry* done = top.dir;
    stack.pop_back();
    if (stack.empty()) break;  // the directory the walk started from
    path.resize(stack.back().pathLen);
    if (done->flags & DT_DIR_STORED) {
      if (fmSetPathName(copy, path.c_str()) != 0 || fmSetFileName(copy, done->name) != 0)
        rc = RC_NO_MEMORY;
      else
        rc = cb(copy, &done->attrib, ctx1, ctx2);
    }
  }
  fmDeleteFileSpec(copy);
  return rc;
}

// Lists the directories one per call, parents before children. A call with a tree starts a
// listing, and calls with null continue it until RC_NO_MORE. For /a/b the calls answer path ""
// with name "" at depth 0, "" with "/a" at depth 1, then "/a" with "/b" at depth 2.
int dtGetSubDir(PrivDirTree* tree, char* path, const char** name, Attrib** attrib, ServerAttrib** srvAttrib,
                int* depth, int* last) {
  ListState& s = tListState;
  if (tree) {
    s = ListState{};
    // The buffers come from the current pool, so that pool must last as long as the listing.
    s.stack = static_cast<S_DirEntry**>(mpAlloc(tree->curPool, DT_LIST_DEPTH * sizeof(S_DirEntry*)));
    s.pathLen = static_cast<uint32_t*>(mpAlloc(tree->curPool, DT_LIST_DEPTH * sizeof(uint32_t)));
    s.path = static_cast<char*>(mpAlloc(tree->curPool, DT_LIST_PATH));
    if (!s.stack || !s.pathLen || !s.path) {
      s = ListState{};
      return RC_NO_MEMORY;
    }
    s.tree = tree;
    s.level = 0;
    s.stack[0] = tree->root;
    s.pathLen[0] = 0;
    s.path[0] = '\0';
  }
  if (!s.tree || s.level < 0) return RC_NO_MORE;
  // The directory that could not be descended into was already answered with 0; the error follows
  // on the next call and ends the listing.
  if (s.overflow) {
    s = ListState{};
    return DT_RC_TOO_DEEP;
  }
  // Climbs out of levels whose siblings are used up.
  while (!s.stack[s.level]) {
    if (--s.level < 0) {
      s = ListState{};
      return RC_NO_MORE;
    }
  }
  S_DirEntry* d = s.stack[s.level];
  const uint32_t parentLen = s.pathLen[s.level];
  // Cuts off what a deeper level left behind, so the caller gets the parent's path alone. Its
  // buffer must hold up to DT_LIST_PATH bytes.
  s.path[parentLen] = '\0';
  if (path) memcpy(path, s.path, parentLen + 1);
  if (name) *name = d->name;
  // Points into the tree rather than to a copy; null marks a placeholder directory.
  if (attrib) *attrib = (d->flags & DT_DIR_STORED) ? &d->attrib : nullptr;
  if (srvAttrib) *srvAttrib = d->srvAttrib;
  if (depth) *depth = s.level;
  if (last) *last = d->next ? 0 : 1;
  // The sibling is saved before descending, so the climb back resumes with it.
  s.stack[s.level] = d->next;
  if (d->firstChild) {
    // The extra byte is for the terminator written at this length by the next call.
    if (s.level + 1 >= DT_LIST_DEPTH || parentLen + d->nameLen + 1 > DT_LIST_PATH) {
      s.overflow = true;
    } else {
      memcpy(s.path + parentLen, d->name, d->nameLen);
      ++s.level;
      s.pathLen[s.level] = parentLen + d->nameLen;
      s.stack[s.level] = d->firstChild;
    }
  }
  return 0;
}

// Counts every entry made, placeholders and the root included, so a new tree answers 1.
uint32_t dtCountSubDirs(PrivDirTree* tree) { return tree ? tree->dirCount : 0; }

int dtChgMemPool(PrivDirTree* tree, int pool) {
  if (!tree) return -1;
  // The old pool is returned so that the caller can put it back. Memory already handed out stays
  // where it was.
  int old = tree->curPool;
  tree->curPool = pool;
  return old;
}

int dtHoldsDir(PrivDirTree* tree, const char* path) {
  if (!tree || !path || !*path) return 0;
  bool oom = false;
  const S_DirEntry* dir = lookupDir(tree, path, false, false, tree->orderCs, &oom);
  // A directory that exists only as part of a longer path answers 0, and so does the root.
  return dir && dir != tree->root && (dir->flags & DT_DIR_STORED) ? 1 : 0;
}

// Finds the first component that is absent or only a placeholder. With just /a stored, "/a/b/c"
// answers DT_RC_MISSING and "/a/b" in missing, whose buffer must have room for the whole path. If
// all are stored, missing is empty and the result 0.
int dtFindMissingDir(PrivDirTree* tree, const char* path, char* missing, int caseSensitive) {
  if (missing) missing[0] = '\0';
  if (!tree || !path) return 0;
  const int cs = caseSensitive ? 1 : 0;
  const bool ordered = !tree->altMode && cs == tree->orderCs;
  size_t pos = 0, outLen = 0;
  const char* comp;
  size_t len;
  S_DirEntry* dir = tree->root;
  while (nextComponent(tree, path, &pos, &comp, &len)) {
    if (missing) {
      memcpy(missing + outLen, comp, len);
      outLen += len;
      missing[outLen] = '\0';
    }
    S_DirEntry* found = nullptr;
    // Scans the list itself instead of calling findChild, so the search hints of the directories
    // stay untouched.
    for (S_DirEntry* c = dir->firstChild; c; c = c->next) {
      int r = cmpName(comp, len, c->name, c->nameLen, cs);
      if (r == 0) {
        found = c;
        break;
      }
      if (r < 0 && ordered) break;
    }
    if (!found || !(found->flags & DT_DIR_STORED)) return DT_RC_MISSING;
    dir = found;
  }
  if (missing) missing[0] = '\0';
  return 0;
}

void dtPrintDirTree(PrivDirTree* tree) {
  if (!tree || !TR_DIRDETAIL) return;
  struct Frame {
    S_DirEntry* e;
    int level;
  };
  std::vector<Frame> stack{{tree->root, 0}};
  std::string line;
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    // Three blanks for each level: an entry at depth 2 is indented by six.
    line.assign(static_cast<size_t>(f.level) * 3, ' ');
    line.append(f.e->name, f.e->nameLen);
    // The name is an argument, never the format: a percent sign in it needs no doubling.
    TRACE_VA(TR_DIRDETAIL, trSrcFile, __LINE__, "%s\n", line.c_str());
    // Children in reverse so that the first comes off the stack first.
    std::vector<S_DirEntry*> kids;
    for (S_DirEntry* c = f.e->firstChild; c; c = c->next) kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, f.level + 1});
  }
}

int dtDirPath(PrivDirTree* tree, const char** path) {
  static const char kEmpty[] = "";
  if (!path) return 0;
  *path = kEmpty;
  if (!tree) return 0;
  const TextBuf& b = tree->altMode ? tree->altPath : tree->remPath;
  // The caller gets the tree's own buffer, which a later lookup can overwrite or move.
  if (b.text && b.len > 0) *path = b.text;
  return 0;
}

int dtSetUseAltName(PrivDirTree* tree, int on) {
  // Besides choosing the text dtDirPath returns, the mode makes findChild and dtFindMissingDir
  // search whole lists.
  if (tree) tree->altMode = on ? 1 : 0;
  return 0;
}

int dtGetUseAltName(const PrivDirTree* tree) { return tree && tree->altMode ? 1 : 0; }
