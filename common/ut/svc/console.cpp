// The console object of the agent and the acceptor daemon.
#include "common/ut/svc/console.h"

#include <cassert>
#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "common/ut/date.h"
#include "common/ut/llist.h"
#include "common/ut/pkprint.h"
#include "common/nls/logfile.h"

// Formats messages with optional time, prefix and thread number, then sends them to the shared web
// log or to stderr and to the installed callbacks. An object is a table of function pointers plus
// private state: write takes the lock, builds the whole text, cuts it into buffer-sized pieces and
// delivers them one by one. Whether a line has been left open is remembered between writes, so
// that a prefix appears only where a line starts. The log stream is global, and reset looks at it
// to decide where output goes.
consoleObj_o* consoleObjectP = nullptr;
DLogFile webLogFile;

namespace {

unsigned long selfId() { return static_cast<unsigned long>(pthread_self()); }

// Copies at most the smaller of max and size - 1 characters and always terminates: size 10, max 4
// and "abcdef" give "abcd". A null src gives an empty text. size must be at least 1.
void copyCut(char* dest, size_t size, const char* src, size_t max) {
  const size_t n = src ? strnlen(src, max < size - 1 ? max : size - 1) : 0;
  if (n) memcpy(dest, src, n);
  dest[n] = '\0';
}

// The lines of text with their prefixes, as one write gives them.
std::string formatted(consolePriv_t* p, const char* text) {
  std::string out;
  if (!text) return out;
  const size_t len = strlen(text);
  const bool endsInNewline = len > 0 && text[len - 1] == '\n';
  std::string prefix;
  if (p->flags[CONS_TIMESTAMP]) {
    nfDate now;
    dateLocal(&now);
    char date[DATE_TEXT_SIZE] = "", time[DATE_TEXT_SIZE] = "";
    dateFmt(&now, date, time);
    prefix += std::string(date) + " " + time + " ";
  }
  if (p->flags[CONS_PREFIX]) prefix += std::string("(") + p->prefix + ") ";
  if (p->flags[CONS_THREADID]) prefix += "[" + std::to_string(static_cast<unsigned>(selfId())) + "] ";
  // When another thread wrote last, this text gets its own prefix even if that thread left its
  // line open.
  if (p->lastWriter != selfId()) p->atLineStart = 1;
  size_t i = 0;
  while (i < len && text[i] == '\n') {
    p->atLineStart = 1;
    ++i;
  }
  // Each turn handles one line, and a run of newlines counts as one: "\na\n\nb\n" becomes two
  // prefixed lines, a and b, with no empty line between them.
  while (i < len) {
    const char* nl = static_cast<const char*>(memchr(text + i, '\n', len - i));
    const size_t end = nl ? static_cast<size_t>(nl - text) : len;
    if (p->atLineStart) out += prefix;
    out.append(text + i, end - i);
    p->atLineStart = 0;
    i = end;
    if (nl) {
      out += '\n';
      p->atLineStart = 1;
      while (i < len && text[i] == '\n') ++i;
    }
  }
  // Kept for the next write: after "abc" the same thread continues the line without a prefix,
  // after "abc\n" it gets a new one.
  p->atLineStart = endsInNewline ? 1 : 0;
  return out;
}

// Runs with the console's lock held by writeMessage, so a callback must not write to the same
// console: the mutex is not recursive and the thread would wait for itself.
void writePiece(consoleObj_o* obj, const char* piece) {
  consolePriv_t* p = obj->priv;
  if (p->logging == 1) {
    ConLogMessage(obj, piece);
  } else {
    fputs(piece, stderr);
    fflush(stderr);
  }
  if (p->callbacks)
    for (llNode_t* n = p->callbacks->llGetNextItem(p->callbacks, nullptr); n; n = p->callbacks->llGetNextItem(p->callbacks, n)) {
      auto* item = static_cast<consoleCallbackItem*>(n->data);
      // The text lies in the shared buffer, which the next piece overwrites, so a callback must
      // copy what it wants to keep.
      item->callback(CONS_TEXT, p->msgBuf, item->userData);
    }
}

}  // namespace

consoleObj_o* new_ConsoleObj(uint16_t type, const char* prefix, const char* logName, const char* pruneName,
                             uint16_t days) {
  // Only the lowest bit is tested: type 1 or 3 is accepted, 2 gives null.
  if ((type & 1) == 0) return nullptr;
  auto* obj = new (std::nothrow) consoleObj_o{};
  auto* priv = obj ? new (std::nothrow) consolePriv_t : nullptr;
  // Covers both failures, since priv is also null when obj could not be allocated; deleting a null
  // obj does nothing.
  if (!priv) {
    delete obj;
    return nullptr;
  }
  obj->reset = resetConsObj;
  obj->write = writeMessage;
  obj->setFlag = setBool;
  obj->getFlag = getBool;
  obj->installCallback = installConsoleCallback;
  obj->removeCallback = removeConsoleCallback;
  obj->priv = priv;
  priv->type = type;
  priv->lastWriter = selfId();
  resetConsObj(obj, prefix, logName, pruneName, days);
  return obj;
}

void delete_ConsoleObj(consoleObj_o* obj) {
  if (!obj) return;
  // The guard lives only inside this block, so the mutex is free again before priv, which contains
  // it, is deleted.
  if (webLogFile.stream) {
    std::lock_guard<std::mutex> g(obj->priv->lock);
    CloseLogFile(webLogFile.stream);
  }
  delete_LinkedList(obj->priv->callbacks);
  delete obj->priv;
  delete obj;
}

void resetConsObj(consoleObj_o* obj, const char* prefix, const char* logName, const char* pruneName, uint16_t days) {
  consolePriv_t* p = obj->priv;
  if (prefix && *prefix) {
    copyCut(p->prefix, sizeof p->prefix, prefix, CONS_PREFIX_MAX);
    p->flags[CONS_PREFIX] = 1;
  } else {
    p->prefix[0] = '\0';
    p->flags[CONS_PREFIX] = 0;
  }
  p->atLineStart = 1;
  // The choice is made at this moment: if the log is opened later, the console keeps using stderr
  // until it is reset again.
  if (webLogFile.stream) {
    copyCut(p->logName, sizeof p->logName, logName, CONS_NAME_SIZE - 1);
    p->logging = 1;
  } else {
    p->logName[0] = '\0';
    p->logging = 0;
  }
  copyCut(p->pruneName, sizeof p->pruneName, pruneName && *pruneName ? pruneName : "", CONS_NAME_SIZE - 1);
  p->days = days;
}

int writeMessage(consoleObj_o* obj, const char* text) {
  consolePriv_t* p = obj->priv;
  // Held across formatting and output, because the line state and msgBuf are shared and lines of
  // two threads would otherwise mix.
  std::lock_guard<std::mutex> g(p->lock);
  const std::string out = formatted(p, text);
  // A text longer than the buffer goes out in pieces, each within it.
  for (size_t at = 0; at < out.size(); at += CONS_MSG_BUFFER - 1) {
    const size_t n = out.size() - at < CONS_MSG_BUFFER - 1 ? out.size() - at : CONS_MSG_BUFFER - 1;
    memcpy(p->msgBuf, out.data() + at, n);
    p->msgBuf[n] = '\0';
    writePiece(obj, p->msgBuf);
  }
  // Set after the output, since formatted compares it with the current thread to detect a change
  // of writer.
  p->lastWriter = selfId();
  return 0;
}

// out must have room for CONS_MSG_BUFFER bytes; a longer result is cut, not split. A null text
// leaves out unchanged. The call moves the line state just as a write does.
void ConFormatMessage(consoleObj_o* obj, const char* text, char* out) {
  if (!text) return;
  const std::string s = formatted(obj->priv, text);
  copyCut(out, CONS_MSG_BUFFER, s.c_str(), CONS_MSG_BUFFER - 1);
}

int ConLogMessage(consoleObj_o* obj, const char* text) {
  if (obj->priv->logging != 1 || !webLogFile.stream) return 0;
  // The wrap check comes before the write because it needs the length about to be added; the next
  // position is recorded only after the flush.
  webLogFile.utCheckWrap(static_cast<unsigned>(strlen(text) + 2));
  if (fprintf(webLogFile.stream, "%s", text) < 0) webLogFile.lastError = errno;
  fflush(webLogFile.stream);
  webLogFile.utSetNextWrite();
  return 0;
}

// Taking the pointer by reference lets a successful close set the caller's own variable to null,
// after which ConLogMessage returns without writing.
int CloseLogFile(FILE*& file) {
  if (!file) return 0;
  if (fflush(file) != 0) return -1;
  if (fclose(file) != 0) return -1;
  file = nullptr;
  return 0;
}

// Another id is a caller's fault: asserted, and never an access past the five flags.
void setBool(consoleObj_o* obj, int id, int value) {
  assert(id >= 0 && id < 5);
  if (id >= 0 && id < 5) obj->priv->flags[id] = value;
}

int getBool(consoleObj_o* obj, int id) {
  assert(id >= 0 && id < 5);
  return id >= 0 && id < 5 ? obj->priv->flags[id] : 0;
}

consoleCallbackItem* installConsoleCallback(consoleObj_o* obj, consoleCallback_t callback, void* userData) {
  consolePriv_t* p = obj->priv;
  if (!p->callbacks) p->callbacks = new_LinkedList(ConFreeCallbackItem, 0);
  if (!p->callbacks) return nullptr;
  auto* item = new (std::nothrow) consoleCallbackItem{callback, userData};
  if (!item) return nullptr;
  // The callback hears CONS_INSTALLED before it is in the list, so that notice precedes any text.
  callback(CONS_INSTALLED, nullptr, userData);
  if (!p->callbacks->llInsertAtBottom(p->callbacks, item)) {
    delete item;
    return nullptr;
  }
  return item;
}

void removeConsoleCallback(consoleObj_o* obj, consoleCallbackItem* item) {
  LinkedList_t* l = obj->priv->callbacks;
  if (!l || !item) return;
  // Compares addresses, so the item must be the pointer that installConsoleCallback returned. The
  // search ends after the deletion because the node can no longer be followed.
  for (llNode_t* n = l->llGetNextItem(l, nullptr); n; n = l->llGetNextItem(l, n))
    if (n->data == item) {
      l->llDeleteItem(l, n);
      return;
    }
}

// Handed to new_LinkedList as the release function for items. The callback gets its last notice
// while its userData is still at hand, then the item is deleted.
void ConFreeCallbackItem(void* data) {
  auto* item = static_cast<consoleCallbackItem*>(data);
  if (!item) return;
  item->callback(CONS_REMOVED, nullptr, item->userData);
  delete item;
}

int consolePrintfCallback(consoleMsg_t type, char* text, void*) {
  if (type == CONS_INSTALLED || type == CONS_REMOVED) return 0;
  if (type == CONS_TEXT && text) {
    // The text goes through "%s" so that a percent sign in a message is not read as a format.
    pkPrintf(0, "%s", text);
    fflush(stdout);
    return 0;
  }
  return -1;
}
