// Log events: what one logging call produces, carried through filters and handlers and
// freed when the call returns.
#pragma once

#include <stdarg.h>

#include "scanner/logging/kivo/src/CCgCollections.h"
#include "scanner/logging/kivo/src/CCgTypes.h"

// A new event of the typed argument list (ended by 0; at most 63 items are read); null
// when memory runs out.
CCgEvent* CCgVaAllocEvent(CCgLevel level, const char* catalogue, int32_t set, int32_t key, const char* text,
                          va_list args);
// The same without an argument list.
CCgEvent* ccgAllocEvent(CCgLevel level, const char* catalogue, int32_t set, int32_t key, const char* text);
void CCgFreeEvent(CCgEvent* event);

int64_t CCgGetEventTime(const CCgEvent* event);
CCgLevel CCgGetEventLevel(const CCgEvent* event);
bool CCgGetEventIsMessage(const CCgEvent* event);
void CCgSetEventIsMessage(CCgEvent* event, bool flag);
// A copy of the identifier, or null.
char* CCgGetEventMessageId(const CCgEvent* event);
void CCgSetEventMessageId(CCgEvent* event, const char* id);
const char* ccgGetEventLocale(const CCgEvent* event);
void ccgSetEventLocale(CCgEvent* event, const char* locale);
// The message text through bind (after the event's locale is put on the message).
char* CCgBindEventMsg(CCgEvent* event, CCgBindF bind);

char* CCgGetEventProp(CCgEvent* event, const char* key, bool* found);
bool CCgGetEventPropBool(CCgEvent* event, const char* key, bool* found);
int32_t CCgGetEventPropInt(CCgEvent* event, const char* key, bool* found);
int64_t CCgGetEventPropLong(CCgEvent* event, const char* key, bool* found);
float CCgGetEventPropFloat(CCgEvent* event, const char* key, bool* found);
double CCgGetEventPropDouble(CCgEvent* event, const char* key, bool* found);
bool CCgSetEventProp(CCgEvent* event, const char* key, const char* text);
void CCgSetEventPropBool(CCgEvent* event, const char* key, int flag);
void CCgSetEventPropInt(CCgEvent* event, const char* key, int32_t value);
void CCgSetEventPropLong(CCgEvent* event, const char* key, int64_t value);
void CCgSetEventPropFloat(CCgEvent* event, const char* key, float value);
void CCgSetEventPropDouble(CCgEvent* event, const char* key, double value);
CCgStringToStringMap* ccgFetchEventPropMap(CCgEvent* event);

// Puts object on the event's delivery path; false when it is on it already (a cycle
// in the listener graph) or there is no room. Each true is undone by ccgEventLeavePath.
bool ccgEventEnterPath(CCgEvent* event, CCgObject* object);
void ccgEventLeavePath(CCgEvent* event);
