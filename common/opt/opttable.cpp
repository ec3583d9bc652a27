// The option table: its 352 rows and their value-name lists, from opttables.def.
#include <cstddef>

#include "common/opt/ie/inclexcl.h"
#include "common/opt/optcb.h"
#include "common/opt/base/optobj.h"
#include "common/opt/optstore.h"
#include "common/opt/opttable.h"

// Value-name lists (text, minimum abbreviation, value).
const keywordListEntry kListPasswordAccess[] = {
    {"PROMPT", 1, 0},
    {"GENERATE", 1, 1},
    {nullptr, 0, 0},
};
// The numbers matter outside this table: optsrvopt.cpp tests the stored value 2 (GENERATE) to
// refuse or create a key, and encryptKeyName there turns 0, 1 and 2 back into these names. Change
// both places together.
const keywordListEntry kListEncryptKey[] = {
    {"PROMPT", 1, 0},
    {"SAVE", 1, 1},
    {"GENERATE", 1, 2},
    {"NONE", 1, 3},
    {nullptr, 0, 0},
};
// AES128 and AES256 first differ at the fourth character, so 4 is the shortest abbreviation that
// tells them apart: AES1 gives 1 and AES2 gives 2.
const keywordListEntry kListEncryptionType[] = {
    {"DES56", 4, 0},
    {"AES128", 4, 1},
    {"AES256", 4, 2},
    {nullptr, 0, 0},
};
const keywordListEntry kListSchedMode[] = {
    {"POLLING", 2, 1},
    {"PROMPTED", 2, 2},
    {nullptr, 0, 0},
};
const keywordListEntry kListSessionInitiation[] = {
    {"CLIENT", 1, 1},
    {"SERVERONLY", 7, 2},
    {nullptr, 0, 0},
};
// No answer is 0 here, and NO is 3, so the value must be compared with a code; a test for non-zero
// would take NO for YES.
const keywordListEntry kListSslRequired[] = {
    {"YES", 1, 2},
    {"NO", 1, 3},
    {"SERVERONLY", 6, 4},
    {"DEFAULT", 3, 1},
    {nullptr, 0, 0},
};
// The values add up as bits: SCHEDULE 1 and WEBCLIENT 2 together are 3, so one number holds either
// service or both.
const keywordListEntry kListManagedServices[] = {
    {"NONE", 4, 0},
    {"SCHEDULE", 5, 1},
    {"WEBCLIENT", 5, 2},
    {"SCHEDULE WEBCLIENT", 19, 3},
    {nullptr, 0, 0},
};
const keywordListEntry kListClientView[] = {
    {"STANDARD", 2, 0},
    {"OSTREL", 2, 1},
    {nullptr, 0, 0},
};
const keywordListEntry kListOptionFormat[] = {
    {"SHORT", 2, 1},
    {"STANDARD", 2, 0},
    {nullptr, 0, 0},
};
const keywordListEntry kListHsmLogFormat[] = {
    {"TEXT", 1, 1},
    {"PARSED", 1, 2},
    {nullptr, 0, 0},
};
// KVT is also the start of KVTFREE. The longer name needs a fourth letter, so KVT gives 0 and KVTF
// gives 2.
const keywordListEntry kListHsmBackendMode[] = {
    {"KVT", 3, 0},
    {"MIX", 3, 1},
    {"KVTFREE", 4, 2},
    {nullptr, 0, 0},
};
const keywordListEntry kListMethod[] = {
    {"NONE", 4, 0},
    {"INCREMENTAL", 4, 1},
    {"SELECTIVE", 3, 2},
    {"IMAGE", 2, 3},
    {nullptr, 0, 0},
};
const keywordListEntry kListDontLoad[] = {
    {"PIHDW", 5, 1},
    {nullptr, 0, 0},
};
// YES is 0 and NO is 2, the reverse of a plain flag.
const keywordListEntry kListAutoDeploy[] = {
    {"YES", 1, 0},
    {"NO", 1, 2},
    {nullptr, 0, 0},
};
const keywordListEntry kListSystemStateBackupMethod[] = {
    {"PROGRESSIVE", 4, 0},
    {"FULL", 4, 1},
    {"OPPORTUNISTIC", 3, 2},
    {nullptr, 0, 0},
};
const keywordListEntry kListSnapshotProviderFs[] = {
    {"NONE", 4, 0},
    {nullptr, 0, 0},
};
// The two HYPERV names need all ten letters, so a bare HYPERV matches neither.
const keywordListEntry kListVmBackupType[] = {
    {"FILE", 2, 2},
    {"FULLVM", 2, 1},
    {"HYPERVFULL", 10, 3},
    {"HYPERVINCR", 10, 4},
    {nullptr, 0, 0},
};
// Several names begin with another name of the list, and the minimum lengths keep them apart. MO
// up to MOUNT gives 8, MOUNTC up to MOUNTCLEANUP gives 9, and MOUNTCLEANUPA, one letter past the
// 12 of MOUNTCLEANUP, is the first form that gives 10.
const keywordListEntry kListVmRestoreType[] = {
    {"NONINSTANT", 4, 1},
    {"INSTANTRESTORE", 8, 2},
    {"INSTANTACCESS", 8, 3},
    {"VMCLEANUP", 4, 4},
    {"VMFULLCLEANUP", 8, 5},
    {"ALLTYPE", 3, 6},
    {"HYPERVINCRFOREVER", 9, 7},
    {"MOUNT", 2, 8},
    {"MOUNTCLEANUP", 6, 9},
    {"MOUNTCLEANUPALL", 13, 10},
    {nullptr, 0, 0},
};
const keywordListEntry kListVmExpireProtect[] = {
    {"YES", 1, 1},
    {"NO", 1, 2},
    {nullptr, 0, 0},
};
const keywordListEntry kListVmDiskProvision[] = {
    {"THICK", 5, 1},
    {"THIN", 4, 2},
    {nullptr, 0, 0},
};
const keywordListEntry kListVmOsType[] = {
    {"AUTOMATIC", 1, 0},
    {"LINUX", 1, 1},
    {"WINDOWS", 1, 2},
    {nullptr, 0, 0},
};
const keywordListEntry kListVmBackVcbTransport[] = {
    {"SAN", 3, 1},
    {"LAN", 3, 2},
    {"HOTADD", 3, 3},
    {"NBD", 3, 4},
    {"NBDSSL", 4, 5},
    {"RETRY", 3, 6},
    {nullptr, 0, 0},
};
const keywordListEntry kListVmVerifyIfAction[] = {
    {"FAILBACKUP", 4, 0},
    {"FORCEFULL", 5, 1},
    {"PREVIEW", 3, 2},
    {nullptr, 0, 0},
};
const keywordListEntry kListVmFullType[] = {
    {"VSTOR", 2, 2},
    {nullptr, 0, 0},
};
const keywordListEntry kListVmStorageType[] = {
    {"DISK", 4, 0},
    {"TAPE", 4, 1},
    {"VTL", 3, 2},
    {nullptr, 0, 0},
};
// Yes and no words shared by the lists that also take a yes/no answer; each list
// gives its own value for yes and for no.
#define KW_YES_WORDS_A(v) \
  {"YUP", 3, v}, {"TRUE", 1, v}, {"ON", 2, v}, {"YOUBETCHA", 9, v}, {"OUI", 3, v}, {"SI", 2, v}, {"JA", 2, v}
#define KW_YES_WORDS_B(v)                                                                                    \
  {"COOL", 4, v}, {"AFFIRMATIVE", 11, v}, {"10-4", 4, v}, {"WAY", 3, v}, {"EXCELLENT", 9, v}, {"BODACIOUS", 9, v}, \
      {"SURE", 4, v}
// The word "1" stands between the two halves so that a list can take the halves without it, as
// kListAuditLogging does.
#define KW_YES_WORDS(v) KW_YES_WORDS_A(v), {"1", 1, v}, KW_YES_WORDS_B(v)
#define KW_NO_WORDS_A(v) {"NOPE", 4, v}, {"FALSE", 1, v}
#define KW_NO_WORDS_B(v) \
  {"NOWAYMAN", 8, v}, {"NON", 3, v}, {"NEIN", 4, v}, {"0", 1, v}, {"UNCOOL", 6, v}, {"NEGATIVE", 8, v}, {"BOGUS", 5, v}
// OFF is kept out of the halves for the same reason: kListAuditLogging has its own OFF row, which
// needs three letters instead of two.
#define KW_NO_WORDS(v) KW_NO_WORDS_A(v), {"OFF", 2, v}, KW_NO_WORDS_B(v)

const keywordListEntry kListAutoFsRename[] = {
    {"YES", 1, 1},
    {"NO", 1, 0},
    {"PROMPT", 1, 2},
    KW_YES_WORDS(1),
    KW_NO_WORDS(0),
    {nullptr, 0, 0},
};
// Yes is 2 and no is 3 here, so the shared words are expanded with those numbers: both TRUE and
// YES give 2. AFFIRMATIVE must be written in full, which leaves the abbreviation A to ALL.
const keywordListEntry kListReplace[] = {
    {"YES", 1, 2},
    {"NO", 1, 3},
    {"PROMPT", 1, 1},
    {"ALL", 1, 4},
    KW_YES_WORDS(2),
    KW_NO_WORDS(3),
    {nullptr, 0, 0},
};
const keywordListEntry kListMemoryEfficientBackup[] = {
    {"NO", 1, 0},
    {"YES", 1, 1},
    {"DISKCACHEMETHOD", 10, 2},
    KW_YES_WORDS(1),
    KW_NO_WORDS(0),
    {nullptr, 0, 0},
};
// The store's queries read these numbers: any value but 0 means logging is enabled, and 4 alone
// means full. FULL needs all its letters because F stands for FALSE. The word "1" is absent, and
// "11" needs both digits.
const keywordListEntry kListAuditLogging[] = {
    {"OFF", 3, 0},
    KW_NO_WORDS_A(0),
    {"NO", 1, 0},
    KW_NO_WORDS_B(0),
    {"BASIC", 5, 1},
    {"YES", 3, 1},
    KW_YES_WORDS_A(1),
    KW_YES_WORDS_B(1),
    {"MAXIMUM", 3, 4},
    {"FULL", 4, 4},
    {"UBER", 4, 4},
    {"11", 2, 4},
    {nullptr, 0, 0},
};

#undef KW_NO_WORDS
#undef KW_NO_WORDS_B
#undef KW_NO_WORDS_A
#undef KW_YES_WORDS
#undef KW_YES_WORDS_B
#undef KW_YES_WORDS_A

// Field offsets count from the start of the store, whose option object lies at its
// start; offsetof of a field of the value base is what the compiler gives here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define F(name) (offsetof(clientOptions, name) + 1)
// A row without a field holds 0. F adds 1 to each offset so that a field at offset 0 could not be
// mistaken for no field; the true offset is therefore the stored number less 1.
#define NOF 0
#define ALL OPT_PLATFORM_ALL
// The arguments follow the order of the rows, the initialiser the order of the members of
// optionEntry, with the keyword last. One word holds two masks, where in the upper 16 bits and
// clients in the lower: where 0x0001 with clients 0x00FF gives 0x000100FF. A clients value above
// 0xFFFF would spill into the upper half.
#define OPT_ROW(kw, id, field, type, size, plat, where, clients, kind, p1, p2, mod, fn, keep, list, dnum, dtext) \
  {id, field, type, size, plat, (static_cast<uint32_t>(where) << 16) | (clients), kind, p1, p2, mod, fn, keep, list, dnum, \
   dtext, kw},
const optionEntry optionTable[] = {
#include "common/opt/base/opttables.def"
};
#undef OPT_ROW
#undef ALL
#undef NOF
#undef F
#pragma GCC diagnostic pop
const size_t optionTableRows = sizeof optionTable / sizeof optionTable[0];
