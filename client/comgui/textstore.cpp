// The line store.
#include "client/comgui/textstore.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "client/comgui/zcgfile.h"

namespace {

// Null is copied as an empty text, so a null result can only mean out of memory. "abc" takes 4
// bytes with its terminator; the caller releases the copy with delete[].
char* copyOf(const char* t) {
  const char* s = t ? t : "";
  const size_t n = strlen(s) + 1;
  char* c = new (std::nothrow) char[n];
  if (c) memcpy(c, s, n);
  return c;
}

// Reads through getLine in rising order, so the store's cursor advances one node per line instead
// of walking from the front each time. The stream is closed here even after a failed write.
bool fillStore(FILE* out, void* context) {
  TextStoreClass* store = static_cast<TextStoreClass*>(context);
  bool ok = true;
  for (int i = 0; ok && i < store->getNumberOfLines(); ++i) {
    const char* t = store->getLine(i);
    if (fputs(t ? t : "", out) == EOF || putc('\n', out) == EOF) ok = false;
  }
  // The flush has to come before fsync, which only syncs what has already left the stream's
  // buffer.
  if (fflush(out) != 0) ok = false;
  // EINVAL and EROFS are what fsync gives for a file that does not support syncing; they do not
  // count as a failed save.
  if (ok && fsync(fileno(out)) != 0 && errno != EINVAL && errno != EROFS) ok = false;
  if (fclose(out) != 0) ok = false;
  return ok;
}

}  // namespace

TextLineClass::TextLineClass(const char* t) : text(copyOf(t)), next(nullptr) {}

TextLineClass::~TextLineClass() { delete[] text; }

bool TextLineClass::setText(const char* t) {
  // Copied before the old text is freed, so a failure loses nothing and t may point into the old
  // text.
  char* c = copyOf(t);
  if (!c) return false;
  delete[] text;
  text = c;
  return true;
}

TextStoreClass::TextStoreClass() : first(nullptr), last(nullptr), count(0), accessLine(nullptr), accessIndex(-1) {}

// The load result is dropped: a file that cannot be opened just gives an empty store.
TextStoreClass::TextStoreClass(const char* fileName) : TextStoreClass() { loadFromFile(fileName); }

TextStoreClass::~TextStoreClass() { deleteAllLines(); }

void TextStoreClass::clearAccess() {
  accessLine = nullptr;
  accessIndex = -1;
}

void TextStoreClass::setAccess(TextLineClass* line, int index) {
  accessLine = line;
  accessIndex = line ? index : -1;
}

int TextStoreClass::loadFromFile(const char* fileName) {
  if (!fileName) return -1;
  FILE* f = fopen(fileName, "r");
  if (!f) return -1;
  clearAccess();
  char buf[2048];
  int rc = 0;
  while (fgets(buf, sizeof buf, f)) {
    size_t n = strlen(buf);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
    if (!addLine(buf)) {
      rc = -1;
      break;
    }
  }
  // fgets returns null at the end of the file and on a read error alike; ferror tells them apart.
  // Lines added before an error stay in the store.
  if (ferror(f)) rc = -1;
  fclose(f);
  return rc;
}

int TextStoreClass::saveToFile(const char* fileName) {
  if (!fileName) return -1;
  return zcgWriteWhole(fileName, 0666, true, fillStore, this) ? 0 : -1;
}

TextLineClass* TextStoreClass::lineAt(int index) {
  if (index < 0 || index >= count) return nullptr;
  TextLineClass* l = first;
  int i = 0;
  if (accessLine && accessIndex >= 0 && index >= accessIndex) {
    l = accessLine;
    i = accessIndex;
  }
  for (; l && i < index; ++i) l = l->next;
  setAccess(l, index);
  return l;
}

char* TextStoreClass::getLine(int index) {
  TextLineClass* l = lineAt(index);
  return l ? l->text : nullptr;
}

int TextStoreClass::addLine(const char* text) {
  auto* l = new (std::nothrow) TextLineClass(text);
  // The node can be allocated while its text is not; both cases end here, and deleting null does
  // nothing.
  if (!l || !l->text) {
    delete l;
    return 0;
  }
  clearAccess();
  if (last) last->next = l;
  else first = l;
  last = l;
  ++count;
  return 1;
}

int TextStoreClass::insertLine(int index, const char* text) {
  if (index < 0) return 0;
  if (index >= count) return addLine(text);
  auto* l = new (std::nothrow) TextLineClass(text);
  if (!l || !l->text) {
    delete l;
    return 0;
  }
  clearAccess();
  if (index == 0) {
    l->next = first;
    first = l;
  } else {
    TextLineClass* prev = first;
    for (int i = 0; i < index - 1; ++i) prev = prev->next;
    l->next = prev->next;
    prev->next = l;
  }
  ++count;
  return 1;
}

// The node stays, so the cursor remains valid, but a pointer got earlier from getLine for this
// line is freed on success.
int TextStoreClass::changeLine(int index, const char* text) {
  TextLineClass* l = lineAt(index);
  return l && l->setText(text) ? 1 : 0;
}

void TextStoreClass::deleteLine(int index) {
  if (index < 0 || index >= count) return;
  clearAccess();
  TextLineClass* prev = nullptr;
  TextLineClass* l = first;
  for (int i = 0; i < index; ++i) {
    prev = l;
    l = l->next;
  }
  if (prev) prev->next = l->next;
  else first = l->next;
  // When the only line goes, prev is null, so first and last both become null.
  if (last == l) last = prev;
  delete l;
  --count;
}

void TextStoreClass::deleteAllLines() {
  while (first) {
    TextLineClass* n = first->next;
    delete first;
    first = n;
  }
  last = nullptr;
  count = 0;
  clearAccess();
}

void TextStoreClass::print() {
  fprintf(stderr, "Number of lines = %d\n", count);
  int i = 0;
  for (TextLineClass* l = first; l; l = l->next, ++i) {
    if (l->text) fprintf(stderr, "%6d:<%s>\n", i, l->text);
    else fprintf(stderr, "%6d:(NULL)\n", i);
  }
}
