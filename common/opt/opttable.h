// The option table (opttable.cpp): its rows and the value-name lists they use.
#pragma once

#include <cstddef>

#include "common/opt/base/optobj.h"

// The 352 rows (the base 351 and VRNNODE, the mail-server agent's node list), the
// terminator ("ZZZLASTENTRY", 999) last.
extern const optionEntry optionTable[];
// The array is declared without a bound, so sizeof cannot be applied to it outside opttable.cpp.
// This count includes the terminator row; a loop over real options must stop one row earlier.
extern const size_t optionTableRows;

// Value-name lists of the table.
extern const keywordListEntry kListPasswordAccess[];
// A const object at namespace scope is private to its source file unless a declaration marks it
// extern. opttable.cpp must therefore include this header before it defines the lists, or other
// files would not link. The lists carry no length: a row with a null text ends each one.
extern const keywordListEntry kListEncryptKey[];
extern const keywordListEntry kListEncryptionType[];
extern const keywordListEntry kListSchedMode[];
extern const keywordListEntry kListSessionInitiation[];
extern const keywordListEntry kListSslRequired[];
extern const keywordListEntry kListManagedServices[];
extern const keywordListEntry kListClientView[];
extern const keywordListEntry kListOptionFormat[];
extern const keywordListEntry kListHsmLogFormat[];
extern const keywordListEntry kListHsmBackendMode[];
extern const keywordListEntry kListMethod[];
extern const keywordListEntry kListDontLoad[];
extern const keywordListEntry kListAutoDeploy[];
extern const keywordListEntry kListSystemStateBackupMethod[];
extern const keywordListEntry kListSnapshotProviderFs[];
extern const keywordListEntry kListVmBackupType[];
extern const keywordListEntry kListVmRestoreType[];
extern const keywordListEntry kListVmExpireProtect[];
extern const keywordListEntry kListVmDiskProvision[];
extern const keywordListEntry kListVmOsType[];
extern const keywordListEntry kListVmBackVcbTransport[];
extern const keywordListEntry kListVmVerifyIfAction[];
extern const keywordListEntry kListVmFullType[];
extern const keywordListEntry kListVmStorageType[];
// These last four lists also take the shared yes and no words, with a number for yes that differs
// from list to list.
extern const keywordListEntry kListAutoFsRename[];
extern const keywordListEntry kListReplace[];
extern const keywordListEntry kListMemoryEfficientBackup[];
extern const keywordListEntry kListAuditLogging[];
