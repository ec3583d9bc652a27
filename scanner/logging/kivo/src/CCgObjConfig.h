// Object configurations: named, reference-counted sets of string properties arranged by
// the log manager under parent configurations, whose properties they inherit.
#pragma once

#include "scanner/logging/kivo/src/CCgCollections.h"
#include "scanner/logging/kivo/src/CCgTypes.h"

// A new configuration with one reference; null for a null name.
CCgObjCfg* CCgAllocObjCfg(const char* name);
CCgObjCfg* ccgIntlAllocObjCfg(const char* name);
CCgObjCfg* CCgAcquireObjCfg(CCgObjCfg* cfg);
CCgObjCfg* ccgIntlAcquireObjCfg(CCgObjCfg* cfg);
void CCgReleaseObjCfg(CCgObjCfg* cfg);
void ccgIntlReleaseObjCfg(CCgObjCfg* cfg);
char* CCgObjCfgGetName(CCgObjCfg* cfg);
bool CCgObjCfgIsFromFile(CCgObjCfg* cfg);
void CCgObjCfgSetFromFile(CCgObjCfg* cfg, bool flag);
// The configuration the recorded parent name names (got from the log manager, so made
// when absent); null when none is recorded.
CCgObjCfg* CCgObjCfgGetParent(CCgObjCfg* cfg);
CCgObjCfg* ccgIntlObjCfgGetParent(CCgObjCfg* cfg);
// Records the parent's name; a null parent changes nothing.
void CCgObjCfgSetParent(CCgObjCfg* cfg, CCgObjCfg* parent);
void ccgIntlObjCfgSetParent(CCgObjCfg* cfg, CCgObjCfg* parent);
// Adds the child's name (once) and records cfg as the child's parent.
void CCgObjCfgAddChild(CCgObjCfg* cfg, CCgObjCfg* child);
void ccgIntlObjCfgAddChild(CCgObjCfg* cfg, CCgObjCfg* child);
// The child keeps its recorded parent name.
void CCgObjCfgRemChild(CCgObjCfg* cfg, CCgObjCfg* child);
void ccgIntlObjCfgRemChild(CCgObjCfg* cfg, CCgObjCfg* child);
CCgStringGroupIter CCgObjCfgChildrenNames(CCgObjCfg* cfg);

// The value of key in the configuration or the nearest ancestor holding it, following
// recorded parent names (a cycle of them ends the search); a copy or null.
char* CCgGetInheritedObjCfgProp(CCgObjCfg* cfg, const char* key, bool* found);
char* CCgGetObjCfgProp(CCgObjCfg* cfg, const char* key, bool* found);
char* ccgIntlGetInheritedObjCfgProp(CCgObjCfg* cfg, const char* key, bool* found);
bool CCgGetObjCfgPropBool(CCgObjCfg* cfg, const char* key, bool* found);
int32_t CCgGetObjCfgPropInt(CCgObjCfg* cfg, const char* key, bool* found);
int64_t CCgGetObjCfgPropLong(CCgObjCfg* cfg, const char* key, bool* found);
float CCgGetObjCfgPropFloat(CCgObjCfg* cfg, const char* key, bool* found);
double CCgGetObjCfgPropDouble(CCgObjCfg* cfg, const char* key, bool* found);

// Stores into the configuration's own properties; objects made already are not told.
void CCgSetObjCfgProp(CCgObjCfg* cfg, const char* key, const char* value);
void ccgIntlSetObjCfgProp(CCgObjCfg* cfg, const char* key, const char* value);
void CCgSetObjCfgPropBool(CCgObjCfg* cfg, const char* key, int flag);
void CCgSetObjCfgPropInt(CCgObjCfg* cfg, const char* key, int32_t value);
void CCgSetObjCfgPropLong(CCgObjCfg* cfg, const char* key, int64_t value);
void CCgSetObjCfgPropFloat(CCgObjCfg* cfg, const char* key, float value);
void CCgSetObjCfgPropDouble(CCgObjCfg* cfg, const char* key, double value);
CCgStringToStringMapIter CCgObjCfgProperties(CCgObjCfg* cfg);

CCgStringToStringMap* ccgFetchObjCfgPropMap(CCgObjCfg* cfg);
