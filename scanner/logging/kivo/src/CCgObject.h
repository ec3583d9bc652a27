// Named objects of the toolkit: creation from their configurations, reference counting
// and destruction, their own properties with change notification, and listener lists.
#pragma once

#include "scanner/logging/kivo/src/CCgCollections.h"
#include "scanner/logging/kivo/src/CCgTypes.h"

// The object of name (acquired), created from its configuration when it does not exist;
// className may be null (the configuration's "className" decides then).
CCgObject* CCgGetObject(const char* name, const char* className);
CCgObject* ccgIntlGetObject(const char* name, const char* className);
CCgObject* CCgAcquireObject(CCgObject* object);
CCgObject* ccgIntlAcquireObject(CCgObject* object);
// The last reference but the registry's destroys the object.
void CCgReleaseObject(CCgObject* object);
void ccgIntlReleaseObject(CCgObject* object);
char* CCgGetObjectName(CCgObject* object);
// The class description's text, bound; a new string.
char* CCgGetObjectDesc(CCgObject* object);
// Identity; no lock.
bool CCgAreObjectsEqual(const CCgObject* a, const CCgObject* b);
bool CCgIsObjectEnabled(CCgObject* object);
void CCgSetObjectEnabled(CCgObject* object, bool flag);
// The object's kind, 0 without class.
CCgObjKind ccgObjKind(const CCgObject* object);

// The object's own properties (no inheritance): copies, or null.
char* CCgGetObjProp(CCgObject* object, const char* key, bool* found);
char* ccgIntlGetObjProp(CCgObject* object, const char* key, bool* found);
bool CCgGetObjPropBool(CCgObject* object, const char* key, bool* found);
int32_t CCgGetObjPropInt(CCgObject* object, const char* key, bool* found);
int64_t CCgGetObjPropLong(CCgObject* object, const char* key, bool* found);
float CCgGetObjPropFloat(CCgObject* object, const char* key, bool* found);
double CCgGetObjPropDouble(CCgObject* object, const char* key, bool* found);
bool ccgIntlGetObjPropBool(CCgObject* object, const char* key, bool* found);
int32_t ccgIntlGetObjPropInt(CCgObject* object, const char* key, bool* found);
int64_t ccgIntlGetObjPropLong(CCgObject* object, const char* key, bool* found);
float ccgIntlGetObjPropFloat(CCgObject* object, const char* key, bool* found);
double ccgIntlGetObjPropDouble(CCgObject* object, const char* key, bool* found);
// Store, then tell the class (cfgChange).
void CCgSetObjProp(CCgObject* object, const char* key, const char* value);
void ccgIntlSetObjProp(CCgObject* object, const char* key, const char* value);
void CCgSetObjPropBool(CCgObject* object, const char* key, int flag);
void CCgSetObjPropInt(CCgObject* object, const char* key, int32_t value);
void CCgSetObjPropLong(CCgObject* object, const char* key, int64_t value);
void CCgSetObjPropFloat(CCgObject* object, const char* key, float value);
void CCgSetObjPropDouble(CCgObject* object, const char* key, double value);
void ccgIntlSetObjPropBool(CCgObject* object, const char* key, int flag);
void ccgIntlSetObjPropInt(CCgObject* object, const char* key, int32_t value);
void ccgIntlSetObjPropLong(CCgObject* object, const char* key, int64_t value);
void ccgIntlSetObjPropFloat(CCgObject* object, const char* key, float value);
void ccgIntlSetObjPropDouble(CCgObject* object, const char* key, double value);

// False when either is null, the listener is there already, or the object is a formatter.
bool CCgAddListener(CCgObject* object, CCgObject* listener);
bool ccgIntlAddListener(CCgObject* object, CCgObject* listener);
bool CCgRemListener(CCgObject* object, CCgObject* listener);
bool ccgIntlRemListener(CCgObject* object, CCgObject* listener);
CCgListenerGroupIter CCgGetListeners(CCgObject* object);

// "description", "descriptionFile", "descriptionSet", "descriptionKey", "logging",
// "listenerNames"; other names change nothing.
void CCgBasicObjectFCfgChange(CCgObject* object, const char* property);

CCgListenerGroup* ccgFetchListenerGroup(CCgObject* object, bool create);
CCgStringToStringMap* ccgFetchObjPropMap(CCgObject* object);
void ccgNotifyObjCfgChange(CCgObject* object, const char* property);
