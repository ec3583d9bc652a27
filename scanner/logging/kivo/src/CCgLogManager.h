// The log manager: the process's named configurations, arranged under the longest
// registered prefix of their dotted names, and applied with their ancestors to objects.
#pragma once

#include "scanner/logging/kivo/src/CCgCollections.h"
#include "scanner/logging/kivo/src/CCgTypes.h"

void CCgLogMgrAddCfg(CCgObjCfg* cfg);
void CCgLogMgrRemCfg(CCgObjCfg* cfg);
void CCgLogMgrUpdateCfg(CCgObjCfg* cfg);
// The registered names in registration order (a position in the live group).
CCgStringGroupIter CCgLogMgrConfigNames();
// An acquired reference to the configuration of name, made and registered when absent;
// null for a null name or "/".
CCgObjCfg* CCgLogMgrGetCfg(const char* name);
bool CCgLogMgrHasCfg(const char* name);
// Applies the ancestors of name, root-most first, then name itself, to the object.
bool CCgLogMgrApplyCfg(CCgObject* object, const char* name);

void ccgIntlLogMgrAddCfg(CCgObjCfg* cfg);
void ccgIntlLogMgrRemCfg(CCgObjCfg* cfg);
void ccgIntlLogMgrUpdateCfg(CCgObjCfg* cfg);
CCgObjCfg* ccgIntlLogMgrGetCfg(const char* name);
bool ccgIntlLogMgrHasCfg(const char* name);
bool ccgIntlLogMgrApplyCfg(CCgObject* object, const char* name);

void ccgInitLogMgr();
void ccgCloseLogMgr();
// The parent's name, a new string ("/" for none); null without a configuration or name.
char* ccgLogMgrGetParentConfigName(CCgObjCfg* cfg);
// One property of the properties file; true when stored.
bool ccgLogMgrAddCfgFromFile(const char* cfgName, const char* property, const char* value);

// Reads a properties file into the log manager; true when the whole file read.
bool CCgLogMgrReadProps(const char* path);
