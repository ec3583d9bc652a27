/*
 * Builds a log event from a typed variable argument list, owns its message, properties and
 * identifier, and tracks the objects it is passing through. CCgVaAllocEvent first gets the event
 * and its message from ccgAllocEvent, then walks the list, where an item can set the level, add a
 * message parameter or store a property. The property map stays null until a writer fetches it,
 * and readers hand that null on to the map getters. The delivery path works as a stack, so
 * entering and leaving must pair up in reverse order.
 */
#include "scanner/logging/kivo/src/CCgEvent.h"

#include <string.h>

#include "scanner/logging/kivo/src/CCgI18Msg.h"
#include "scanner/logging/kivo/src/CCgLogger.h"
#include "scanner/logging/kivo/src/CCgProps.h"
#include "scanner/logging/kivo/src/util/CxProcess.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// Bounds the walk when the end marker is missing, since a va_list cannot tell how many arguments
// it holds.
const int kMaxItems = 64;

bool IsLevelMarker(int tag) {
  switch (tag) {
    case CCG_LEVEL_NONE: case CCG_LEVEL_DEBUG_MAX: case CCG_LEVEL_DEBUG_MID: case CCG_LEVEL_DEBUG_MIN:
    case CCG_LEVEL_INFO: case CCG_LEVEL_WARN: case CCG_LEVEL_ERROR: case CCG_LEVEL_FATAL: case CCG_LEVEL_OFF:
      return true;
    default:
      return false;
  }
}

// One value of tag from the list, as a property of key or a message parameter.  The value
// of a property item without a key is read and dropped: it is no parameter.
void TakeValue(CCgEvent* e, int tag, bool property, const char* key, va_list* ap) {
  CCgStringToStringMap* props = property && key ? ccgFetchEventPropMap(e) : nullptr;
  switch (tag) {
    case CCG_PARM_BOOL: {
      // Variable arguments promote bool to int. Only the low byte counts, so 256 reads as false.
      bool v = (uint8_t)va_arg(*ap, int) != 0;
      if (!property) ccgIntlAddI18MsgParmBool(e->msg, v);
      else if (props) CCgSetMapPropBool(props, key, v ? 1 : 0);
      break;
    }
    case CCG_PARM_INT: {
      int32_t v = va_arg(*ap, int32_t);
      if (!property) ccgIntlAddI18MsgParmInt(e->msg, v);
      else if (props) CCgSetMapPropInt(props, key, v);
      break;
    }
    case CCG_PARM_LONG: {
      int32_t v = va_arg(*ap, int32_t);
      if (!property) ccgIntlAddI18MsgParmLong(e->msg, v);
      else if (props) CCgSetMapPropLong(props, key, v);
      break;
    }
    case CCG_PARM_FLOAT: {
      // A float arrives promoted to double, so it must be read as one and narrowed afterwards.
      float v = (float)va_arg(*ap, double);
      if (!property) ccgIntlAddI18MsgParmFloat(e->msg, v);
      else if (props) CCgSetMapPropFloat(props, key, v);
      break;
    }
    case CCG_PARM_DOUBLE: {
      double v = va_arg(*ap, double);
      if (!property) ccgIntlAddI18MsgParmDouble(e->msg, v);
      else if (props) CCgSetMapPropDouble(props, key, v);
      break;
    }
    case CCG_PARM_CHAR: {
      char v = (char)va_arg(*ap, int);
      if (!property) ccgIntlAddI18MsgParmChar(e->msg, v);
      else if (props) CCgSetMapPropChar(props, key, v);
      break;
    }
    default: {  // CCG_PARM_STRING
      const char* v = va_arg(*ap, const char*);
      if (!property) ccgIntlAddI18MsgParmString(e->msg, v);
      else if (props) CCgSetMapProp(props, key, v);
      break;
    }
  }
}

void ReadList(CCgEvent* e, va_list args) {
  va_list ap;
  // Where va_list is an array type, the parameter args is really a pointer and &args would not be
  // a va_list*. The local copy gives TakeValue an address of the right type.
  va_copy(ap, args);
  for (int count = 1;; ++count) {
    if (count == kMaxItems) {
      ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgNoListEnd);
      break;
    }
    int tag = va_arg(ap, int);
    if (tag == CCG_ARG_END) break;
    const char* key = nullptr;
    const bool property = tag == CCG_ARG_PROPERTY;
    if (property) {
      key = va_arg(ap, const char*);
      tag = va_arg(ap, int);
      if (tag == 0) {  // the level marker 0 after a key
        e->level = 0;
        continue;
      }
    }
    // A level marker has no value behind it, so nothing more is read. The last marker in the list
    // wins over the level the event was allocated with.
    if (IsLevelMarker(tag)) {
      e->level = tag;
      continue;
    }
    // The type of the argument behind an unknown tag is unknown too, so the walk cannot step over
    // it and ends. Items read before it stay in the event.
    if (tag < CCG_PARM_BOOL || tag > CCG_PARM_STRING) {
      ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgNoTypeMarker);
      break;
    }
    TakeValue(e, tag, property, key, &ap);
  }
  va_end(ap);
}

template <class T, class F>
T TypedGet(CCgEvent* e, const char* key, bool* found, F get) {
  return get(e ? e->props : nullptr, key, found);
}

}  // namespace

// The zeroed allocation leaves the map, identifier, locale and delivery path empty.
CCgEvent* ccgAllocEvent(CCgLevel level, const char* catalogue, int32_t set, int32_t key, const char* text) {
  CCgEvent* e = static_cast<CCgEvent*>(TosMemoryCalloc(1, sizeof(CCgEvent)));
  if (!e) return nullptr;
  e->msg = ccgIntlAllocI18Msg(catalogue, set, key, text);
  // An event never leaves here without a message, which is why the code that adds parameters or
  // binds uses e->msg unchecked.
  if (!e->msg) {
    TosMemoryFree(e);
    return nullptr;
  }
  e->time = CxSystemGetTimestamp();
  e->level = level;
  e->isMessage = catalogue != nullptr;
  return e;
}

CCgEvent* CCgVaAllocEvent(CCgLevel level, const char* catalogue, int32_t set, int32_t key, const char* text,
                          va_list args) {
  CCgEvent* e = ccgAllocEvent(level, catalogue, set, key, text);
  if (e) ReadList(e, args);
  return e;
}

// The locale and the objects on the delivery path are only borrowed, so they are not freed here.
void CCgFreeEvent(CCgEvent* e) {
  if (!e) return;
  ccgIntlFreeI18Msg(e->msg);
  ccgIntlFreeStringToStringMap(e->props);
  TosMemoryFree(e->msgId);
  TosMemoryFree(e->delivered.more);
  TosMemoryFree(e);
}

int64_t CCgGetEventTime(const CCgEvent* e) { return e ? e->time : 0; }
CCgLevel CCgGetEventLevel(const CCgEvent* e) { return e ? e->level : CCG_LEVEL_NONE; }
bool CCgGetEventIsMessage(const CCgEvent* e) { return e && e->isMessage; }

void CCgSetEventIsMessage(CCgEvent* e, bool flag) {
  if (e) e->isMessage = flag ? 1 : 0;
}

char* CCgGetEventMessageId(const CCgEvent* e) { return e ? TosStringDup(e->msgId) : nullptr; }

void CCgSetEventMessageId(CCgEvent* e, const char* id) {
  if (!e) return;
  char* copy = TosStringDup(id);
  // The copy is made before the old identifier goes, so a failed copy keeps the old one, and
  // passing the event's own msgId works. A null id clears it.
  if (id && !copy) return;
  TosMemoryFree(e->msgId);
  e->msgId = copy;
}

const char* ccgGetEventLocale(const CCgEvent* e) { return e ? e->locale : nullptr; }

void ccgSetEventLocale(CCgEvent* e, const char* locale) {
  // Stores the pointer itself, so the string must stay valid for as long as the event may use it.
  if (e) e->locale = locale;
}

char* CCgBindEventMsg(CCgEvent* e, CCgBindF bind) {
  if (!e || !bind) return nullptr;
  if (e->locale) ccgSetI18MsgLocale(e->msg, e->locale);
  return bind(e->msg);
}

char* CCgGetEventProp(CCgEvent* e, const char* key, bool* found) {
  return CCgGetMapProp(e ? e->props : nullptr, key, found);
}
bool CCgGetEventPropBool(CCgEvent* e, const char* key, bool* found) {
  return TypedGet<bool>(e, key, found, CCgGetMapPropBool);
}
int32_t CCgGetEventPropInt(CCgEvent* e, const char* key, bool* found) {
  return TypedGet<int32_t>(e, key, found, CCgGetMapPropInt);
}
int64_t CCgGetEventPropLong(CCgEvent* e, const char* key, bool* found) {
  return TypedGet<int64_t>(e, key, found, CCgGetMapPropLong);
}
float CCgGetEventPropFloat(CCgEvent* e, const char* key, bool* found) {
  return TypedGet<float>(e, key, found, CCgGetMapPropFloat);
}
double CCgGetEventPropDouble(CCgEvent* e, const char* key, bool* found) {
  return TypedGet<double>(e, key, found, CCgGetMapPropDouble);
}

// Creates the map on first use. The event keeps ownership, and the result is null for a null event
// or a failed allocation.
CCgStringToStringMap* ccgFetchEventPropMap(CCgEvent* e) {
  if (!e) return nullptr;
  if (!e->props) e->props = ccgIntlAllocStringToStringMap();
  return e->props;
}

bool CCgSetEventProp(CCgEvent* e, const char* key, const char* text) {
  return e && CCgSetMapProp(ccgFetchEventPropMap(e), key, text);
}
void CCgSetEventPropBool(CCgEvent* e, const char* key, int flag) {
  if (e) CCgSetMapPropBool(ccgFetchEventPropMap(e), key, flag);
}
void CCgSetEventPropInt(CCgEvent* e, const char* key, int32_t value) {
  if (e) CCgSetMapPropInt(ccgFetchEventPropMap(e), key, value);
}
void CCgSetEventPropLong(CCgEvent* e, const char* key, int64_t value) {
  if (e) CCgSetMapPropLong(ccgFetchEventPropMap(e), key, value);
}
void CCgSetEventPropFloat(CCgEvent* e, const char* key, float value) {
  if (e) CCgSetMapPropFloat(ccgFetchEventPropMap(e), key, value);
}
void CCgSetEventPropDouble(CCgEvent* e, const char* key, double value) {
  if (e) CCgSetMapPropDouble(ccgFetchEventPropMap(e), key, value);
}

bool ccgEventEnterPath(CCgEvent* e, CCgObject* o) {
  if (!e || !o) return false;
  CCgDelivery& d = e->delivered;
  const int32_t inlineSlots = (int32_t)(sizeof d.inline_ / sizeof d.inline_[0]);
  // Slot i lies in the inline array first and in the overflow block from inlineSlots on. Objects
  // are compared by address.
  for (int32_t i = 0; i < d.count; ++i)
    if ((i < inlineSlots ? d.inline_[i] : d.more[i - inlineSlots]) == o) return false;
  if (d.count < inlineSlots) {
    d.inline_[d.count++] = o;
    return true;
  }
  int32_t extra = d.count - inlineSlots;
  // The first overflow finds extra and capacity both 0 and allocates 16 slots; the seventeenth
  // finds both at 16 and grows to 32.
  if (extra == d.capacity) {
    int32_t grown = d.capacity ? d.capacity * 2 : 16;
    // Taking the result in a local keeps d.more and its capacity unchanged when the allocation
    // fails.
    CCgObject** more = static_cast<CCgObject**>(TosMemoryRealloc(d.more, (size_t)grown * sizeof(CCgObject*)));
    if (!more) return false;  // no memory: deliver no deeper than this
    d.more = more;
    d.capacity = grown;
  }
  d.more[extra] = o;
  ++d.count;
  return true;
}

// Drops the newest entry without checking whose it is, so it must not follow a false from
// ccgEventEnterPath: with A and B on the path, a refused A followed by a leave would remove B.
// Overflow slots stay allocated for the next entry.
void ccgEventLeavePath(CCgEvent* e) {
  if (e && e->delivered.count > 0) --e->delivered.count;
}
