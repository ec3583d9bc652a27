// The application state of each GUI connection, kept per serving thread.
#include "client/comgui/zcgstate.h"

#include <cstring>
#include <memory>

#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/ut/trace.h"

namespace {

// The state of the connection this thread serves; deleted when the thread ends.
thread_local std::unique_ptr<ZcgAppState> tState;

// Null stays null rather than becoming an empty text, so cgGetDeleteState can tell a name that was
// never set.
char* keptName(const char* name) { return name ? StrDup(name) : nullptr; }

// Cuts the text to fit and terminates it: size 4 turns "abcdef" into "abc". A null text gives an
// empty one; size must be at least 1.
void copyOut(char* out, size_t size, const char* text) {
  if (!out) return;
  const size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

ZcgGlobalSoup gSoup;

ZcgAppState::ZcgAppState() : currentSession(nullptr), fromNode(nullptr), fromOwner(nullptr) {}

// Only the two names are owned; the session is left alone.
ZcgAppState::~ZcgAppState() {
  if (fromNode) zorFree(fromNode, trSrcFile, __LINE__);
  if (fromOwner) zorFree(fromOwner, trSrcFile, __LINE__);
}

// The old names are freed before the new ones are copied, so the arguments must not point at the
// names held here.
void ZcgAppState::cgSetFromNodeOwner(const char* node, const char* owner) {
  if (fromNode) zorFree(fromNode, trSrcFile, __LINE__);
  if (fromOwner) zorFree(fromOwner, trSrcFile, __LINE__);
  fromNode = keptName(node);
  fromOwner = keptName(owner);
}

void ZcgAppState::cgGetFromNodeOwner(char* node, char* owner) const {
  copyOut(node, kZcgNodeNameSize, fromNode);
  copyOut(owner, kZcgOwnerSize, fromOwner);
}

int ZcgAppState::cgGetDeleteState(deleteState_t kind) const {
  Sess_o* s = currentSession;
  if (!s || s->sessGetState() != sSignedOn) return 0;
  const char* node = s->sessGetString(SESS_ATTR_NODENAME);
  const char* owner = s->sessGetString(SESS_ATTR_OWNER);
  // A name not set on either side never matches.
  if (!node || !owner || !fromNode || !fromOwner || strcmp(node, fromNode) != 0 || strcmp(owner, fromOwner) != 0)
    return 0;
  // Only the value 1 grants the right; any other value counts as no.
  const bool archive = s->sessGetUint8(SESS_ATTR_ARCH_DEL) == 1;
  const bool backup = s->sessGetUint8(SESS_ATTR_BACK_DEL) == 1;
  switch (kind) {
    case dsArchiveDelete: return archive ? 1 : 0;
    case dsBackupDelete: return backup ? 1 : 0;
    case dsAnyDelete: return archive || backup ? 1 : 0;
  }
  return 0;
}

int ZcgAppState::cgGetRestartableState() const {
  Sess_o* s = currentSession;
  // Less strict than the delete check: any state but sUninit will do, signed on or not.
  if (!s || s->sessGetState() == sUninit) return 0;
  return s->sessTestFuncMap(SESS_FUNC_RESTARTABLE_RESTORE) ? 1 : 0;
}

ZcgGlobalSoup::ZcgGlobalSoup() : unused{nullptr, nullptr, nullptr, nullptr} {}

// The main thread's state goes with its thread-local storage, before this object.
ZcgGlobalSoup::~ZcgGlobalSoup() = default;

// Null when the calling thread has no state set; the thread keeps ownership of what is returned.
ZcgAppState* ZcgGlobalSoup::currentState() const { return tState.get(); }

// Takes ownership, so state must come from new; the thread's previous state is deleted.
void ZcgGlobalSoup::setCurrentState(ZcgAppState* state) { tState.reset(state); }

void ZcgGlobalSoup::dropCurrentState() { tState.reset(); }

// One scope at a time per thread: a nested one would delete the outer state and leave none when it
// ends.
ZcgAppStateScope::ZcgAppStateScope() { gSoup.setCurrentState(new ZcgAppState); }

ZcgAppStateScope::~ZcgAppStateScope() { gSoup.dropCurrentState(); }
