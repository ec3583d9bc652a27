// Verb dumper: a verb written into the trace field by field.
#include "common/ut/trverb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "common/mem/zormem.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/codeset.h"
#include "common/ut/date.h"
#include "common/ut/trace.h"

namespace {

// Size of the work buffers in Dump. A text cut to 5181 characters plus its line break still fits
// the 5200 places of trPrint, so the break is not lost. Raising this value needs the same look at
// that buffer.
constexpr size_t kLine = 5182;

// Field tables of the verbs whose layouts the dumper lists.
const verbFieldDesc ArchDel_flds[] = {
    {VF_UINT32, "versIdHi", 0}, {VF_UINT32, "versIdLo", 0}, {VF_END, nullptr, 0}};

// A table lists the fields in the order in which they lie in the verb, because trPrintVerb finds
// each one by adding up the widths before it. Leaving one out or swapping two of different widths
// shifts everything after it. The third column counts only for VF_BYTES, as with the 16 bytes of
// funcMap here. A VF_TEXT takes four bytes in this fixed part, an offset and a length, however
// long its text is. The fixed part is 38 bytes.
const verbFieldDesc SignOn_flds[] = {
    {VF_UINT8, "version", 0},   {VF_TEXT, "platform", 0},      {VF_UINT8, "sessType", 0},
    {VF_UINT8, "idType", 0},    {VF_TEXT, "id", 0},            {VF_TEXT, "owner", 0},
    {VF_UINT8, "matchMethod", 0}, {VF_TEXT, "language", 0},    {VF_BYTES, "anyMatchChar", 1},
    {VF_BYTES, "exactMatchChar", 1}, {VF_BYTES, "funcMap", 16}, {VF_END, nullptr, 0}};

// The object verbs.
#define ZOR_OBJ_NAME_FIELDS \
  {VF_UINT32, "fsID", 0}, {VF_UINT8, "objType", 0}, {VF_TEXT, "hl", 0}, {VF_TEXT, "ll", 0}
// Builds on the 13 bytes of the object name and comes to 39 bytes. Like the other field macros it
// has neither a trailing comma nor a VF_END, so the table that uses it supplies both; without
// VF_END the loop in trPrintVerb would run past the table.
#define ZOR_BACKINS_FIELDS                                                                                   \
  ZOR_OBJ_NAME_FIELDS, {VF_UINT32, "copyGroup", 0}, {VF_UINT32, "mgmtClass", 0}, {VF_TEXT, "owner", 0},    \
      {VF_BINARY, "objInfo", 0}, {VF_UINT32, "sizeEstimateHi", 0}, {VF_UINT32, "sizeEstimateLo", 0},       \
      {VF_UINT8, "spaceWait", 0}, {VF_UINT8, "mountWait", 0}
// The counterpart with names in place of numbers: file space, copy group and management class are
// texts here, where ZOR_BACKINS_FIELDS has 32-bit values. That and the date of seven bytes bring
// it to 59 bytes.
#define ZOR_BACKINSNORM_FIELDS                                                                               \
  {VF_UINT8, "version", 0}, {VF_TEXT, "nodeName", 0}, {VF_TEXT, "platform", 0}, {VF_TEXT, "domainName", 0}, \
      {VF_TEXT, "fsName", 0}, {VF_UINT8, "objType", 0}, {VF_TEXT, "hl", 0}, {VF_TEXT, "ll", 0},           \
      {VF_TEXT, "copyGroupName", 0}, {VF_TEXT, "mgmtClassName", 0}, {VF_TEXT, "owner", 0},                \
      {VF_BINARY, "objInfo", 0}, {VF_UINT32, "sizeEstimateHi", 0}, {VF_UINT32, "sizeEstimateLo", 0},       \
      {VF_DATE, "backupDate", 0}, {VF_UINT8, "spaceWait", 0}, {VF_UINT8, "mountWait", 0}
const verbFieldDesc BackIns_flds[] = {ZOR_BACKINS_FIELDS, {VF_END, nullptr, 0}};
// Appends nine bytes to the 39 shared ones. recogToken stands before sendClientHdr here, while
// BackInsNormEnhanced_flds has it after clientDataHdr, so the two tails cannot share a macro.
const verbFieldDesc BackInsEnhanced_flds[] = {ZOR_BACKINS_FIELDS,
                                              {VF_BINARY, "recogToken", 0},
                                              {VF_UINT8, "sendClientHdr", 0},
                                              {VF_BINARY, "clientDataHdr", 0},
                                              {VF_END, nullptr, 0}};
const verbFieldDesc BackInsNorm_flds[] = {ZOR_BACKINSNORM_FIELDS, {VF_END, nullptr, 0}};
// clientEncrKey lies 78 bytes after the first field. Its content is withheld by hidden(), but its
// four descriptor bytes are still stepped over, so bypassRecogToken is found at 82 and
// metaDataSize at 83.
const verbFieldDesc BackInsNormEnhanced_flds[] = {
    ZOR_BACKINSNORM_FIELDS,          {VF_UINT8, "groupType", 0},       {VF_UINT32, "groupObjIdHi", 0},
    {VF_UINT32, "groupObjIdLo", 0},  {VF_UINT8, "objBackState", 0},    {VF_UINT8, "sendClientHdr", 0},
    {VF_BINARY, "clientDataHdr", 0}, {VF_BINARY, "recogToken", 0},     {VF_BINARY, "clientEncrKey", 0},
    {VF_UINT8, "bypassRecogToken", 0}, {VF_UINT32, "metaDataSize", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc BackDel_flds[] = {ZOR_OBJ_NAME_FIELDS, {VF_UINT32, "copyGroup", 0}, {VF_END, nullptr, 0}};
// Both class numbers are plain 32-bit values that follow the 13 name bytes, at 13 and 17.
const verbFieldDesc BackRebind_flds[] = {
    ZOR_OBJ_NAME_FIELDS, {VF_UINT32, "copyGroup", 0}, {VF_UINT32, "newMgmtClass", 0}, {VF_END, nullptr, 0}};
// actionVector is printed as one decimal number; its bits are not taken apart. A value with bits 0
// and 2 set shows as 5.
const verbFieldDesc BackUpd_flds[] = {ZOR_OBJ_NAME_FIELDS,        {VF_UINT32, "copyGroup", 0},
                                      {VF_UINT16, "actionVector", 0}, {VF_TEXT, "owner", 0},
                                      {VF_BINARY, "objInfo", 0},    {VF_END, nullptr, 0}};
const verbFieldDesc BackRename_flds[] = {
    ZOR_OBJ_NAME_FIELDS, {VF_TEXT, "newhl", 0}, {VF_TEXT, "newll", 0}, {VF_END, nullptr, 0}};
// The leading version byte moves the name fields one place along compared with BackRename_flds, so
// newhl starts at 14 instead of 13. The two flags then follow at 22 and 23.
const verbFieldDesc BackRenameEnhanced_flds[] = {
    {VF_UINT8, "version", 0}, ZOR_OBJ_NAME_FIELDS,         {VF_TEXT, "newhl", 0},  {VF_TEXT, "newll", 0},
    {VF_UINT8, "merge", 0},   {VF_UINT8, "forceMerge", 0}, {VF_END, nullptr, 0}};
// Spelled out instead of using ZOR_BACKINS_FIELDS because descr stands between owner and objInfo.
// With these four extra bytes the fixed part is 43 bytes long.
const verbFieldDesc ArchIns_flds[] = {
    ZOR_OBJ_NAME_FIELDS,          {VF_UINT32, "copyGroup", 0},      {VF_UINT32, "mgmtClass", 0},
    {VF_TEXT, "owner", 0},        {VF_TEXT, "descr", 0},            {VF_BINARY, "objInfo", 0},
    {VF_UINT32, "sizeEstimateHi", 0}, {VF_UINT32, "sizeEstimateLo", 0}, {VF_UINT8, "spaceWait", 0},
    {VF_UINT8, "mountWait", 0},   {VF_END, nullptr, 0}};
// Starts with the two halves of the version id and has no object name. The halves are separate
// 32-bit fields and are printed as two decimal numbers, never joined.
const verbFieldDesc ArchUpd_flds[] = {{VF_UINT32, "versIdHi", 0},   {VF_UINT32, "versIdLo", 0},
                                      {VF_UINT16, "actionVector", 0}, {VF_TEXT, "owner", 0},
                                      {VF_BINARY, "objInfo", 0},    {VF_TEXT, "descr", 0},
                                      {VF_END, nullptr, 0}};
// Combines file space, type and version id with the new names: 1 + 4 + 1 + 8 + 8 = 22 bytes.
const verbFieldDesc ArchRename_flds[] = {{VF_UINT8, "version", 0},   {VF_UINT32, "fsID", 0},
                                         {VF_UINT8, "objType", 0},   {VF_UINT32, "versIdHi", 0},
                                         {VF_UINT32, "versIdLo", 0}, {VF_TEXT, "newhl", 0},
                                         {VF_TEXT, "newll", 0},      {VF_END, nullptr, 0}};
// The four dates take seven bytes each and are not padded. They start at 30, 37, 44 and 51, so
// descr follows at 58 and defunct at 62. Nothing in this layout is aligned, which is why fields
// are located by summed widths rather than by a C structure.
const verbFieldDesc ArchQry_flds[] = {
    {VF_TEXT, "node", 0},           {VF_UINT32, "fsID", 0},         {VF_UINT8, "objType", 0},
    {VF_TEXT, "hl", 0},             {VF_TEXT, "ll", 0},             {VF_UINT32, "copyGroup", 0},
    {VF_UINT32, "mgmtClass", 0},    {VF_TEXT, "owner", 0},          {VF_UINT8, "ordering", 0},
    {VF_DATE, "insDateLowerBound", 0}, {VF_DATE, "insDateUpperBound", 0}, {VF_DATE, "expDateLowerBound", 0},
    {VF_DATE, "expDateUpperBound", 0}, {VF_TEXT, "descr", 0},       {VF_UINT8, "defunct", 0},
    {VF_END, nullptr, 0}};
const verbFieldDesc ArchDescQry_flds[] = {{VF_TEXT, "node", 0},
                                          {VF_TEXT, "descr", 0},
                                          {VF_TEXT, "owner", 0},
                                          {VF_DATE, "insDateLowerBound", 0},
                                          {VF_DATE, "insDateUpperBound", 0},
                                          {VF_END, nullptr, 0}};
// versIdList is shown as one hexadecimal block. Its entries are not split up, since the table can
// only describe where the whole area lies.
const verbFieldDesc ObjRtrv_flds[] = {
    {VF_UINT8, "repository", 0}, {VF_UINT8, "mountWait", 0}, {VF_BINARY, "versIdList", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc ObjectDel_flds[] = {{VF_UINT8, "version", 0},   {VF_UINT8, "repository", 0},
                                        {VF_UINT32, "versIdHi", 0}, {VF_UINT32, "versIdLo", 0},
                                        {VF_END, nullptr, 0}};
// verifier is withheld by name in every verb. contact is still read from the right place, because
// a hidden field counts as four bytes and a text descriptor has just that width.
const verbFieldDesc OpenReg_flds[] = {{VF_TEXT, "verifier", 0}, {VF_TEXT, "contact", 0}, {VF_END, nullptr, 0}};
// A table of VF_END alone makes trPrintVerb print the heading with code, name and length and no
// fields.
const verbFieldDesc OptQry_flds[] = {{VF_END, nullptr, 0}};
const verbFieldDesc OptQryResp_flds[] = {{VF_TEXT, "optData", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc BackActiveQry_flds[] = {{VF_UINT32, "fsID", 0}, {VF_UINT8, "objType", 0}, {VF_END, nullptr, 0}};
// The two dates close the table at 10 and 17, after four narrower fields, for 24 bytes in all.
const verbFieldDesc PITReconQry_flds[] = {{VF_TEXT, "node", 0},    {VF_UINT32, "fsID", 0},
                                          {VF_UINT8, "objType", 0}, {VF_UINT8, "action", 0},
                                          {VF_DATE, "fromDate", 0}, {VF_DATE, "toDate", 0},
                                          {VF_END, nullptr, 0}};
// The version has two bytes here, not the single byte of most version fields, so it must stay
// VF_UINT16 or repository and all that follows would be read one byte early.
const verbFieldDesc ObjRtrvEnhanced_flds[] = {{VF_UINT16, "verbVersion", 0}, {VF_UINT8, "repository", 0},
                                              {VF_UINT8, "mountWait", 0},    {VF_UINT32, "tocSetToken", 0},
                                              {VF_BINARY, "versIdList", 0},  {VF_END, nullptr, 0}};
// A 16-bit field named dataOffset does more than get printed: field() takes its value as the new
// start of the variable area. It has to come before the first field with variable data, here
// SHAvalue, so that the offset of that field is counted from the right place.
const verbFieldDesc DistDedupChunk_flds[] = {
    {VF_UINT8, "version", 0},     {VF_UINT16, "dataOffset", 0},       {VF_UINT32, "chunkLength", 0},
    {VF_BINARY, "SHAvalue", 0},   {VF_UINT8, "compressed", 0},        {VF_UINT32, "compressedLength", 0},
    {VF_UINT8, "sendData", 0},    {VF_UINT8, "found", 0},             {VF_END, nullptr, 0}};
// numInserts is printed for the reader only. inserts is dumped as one block whose length comes
// from its own descriptor, not from this count.
const verbFieldDesc EventLog_flds[] = {{VF_UINT16, "eventNum", 0}, {VF_UINT8, "severity", 0},
                                       {VF_UINT16, "numInserts", 0}, {VF_UINT8, "charSet", 0},
                                       {VF_BINARY, "inserts", 0},  {VF_TEXT, "msgText", 0},
                                       {VF_TEXT, "sourceTrail", 0}, {VF_END, nullptr, 0}};
// Fixed part of 39 bytes, with pitRestDate in the last seven of them.
const verbFieldDesc BackQry_flds[] = {
    {VF_TEXT, "node", 0},        {VF_UINT32, "fsID", 0},      {VF_UINT8, "objType", 0},
    {VF_TEXT, "hl", 0},          {VF_TEXT, "ll", 0},          {VF_UINT32, "copyGroup", 0},
    {VF_UINT32, "mgmtClass", 0}, {VF_TEXT, "owner", 0},       {VF_UINT8, "objState", 0},
    {VF_UINT8, "defunct", 0},    {VF_UINT8, "ordering", 0},   {VF_DATE, "pitRestDate", 0},
    {VF_END, nullptr, 0}};
// Not an extension of BackQry_flds at the end: pitRestDate moves up in front of defunct and
// ordering, with the version id and groupType in between. The version byte comes late as well, at
// 52, so it cannot be used to choose the layout while reading from the front.
const verbFieldDesc BackQryEnhanced3_flds[] = {
    {VF_TEXT, "node", 0},          {VF_UINT32, "fsID", 0},        {VF_UINT8, "objType", 0},
    {VF_TEXT, "hl", 0},            {VF_TEXT, "ll", 0},            {VF_UINT32, "copyGroup", 0},
    {VF_UINT32, "mgmtClass", 0},   {VF_TEXT, "owner", 0},         {VF_UINT8, "objState", 0},
    {VF_DATE, "pitRestDate", 0},   {VF_UINT32, "versIdHi", 0},    {VF_UINT32, "versIdLo", 0},
    {VF_UINT8, "groupType", 0},    {VF_UINT8, "defunct", 0},      {VF_UINT8, "ordering", 0},
    {VF_UINT32, "tocSetToken", 0}, {VF_UINT8, "version", 0},      {VF_UINT8, "avoidGroupInfo", 0},
    {VF_END, nullptr, 0}};
// Carries hl but no ll, so ZOR_OBJ_NAME_FIELDS does not fit here. The group leader id stands at 14
// and 18, straight after the groupType byte.
const verbFieldDesc BackQryGroups_flds[] = {
    {VF_UINT8, "version", 0},      {VF_TEXT, "node", 0},          {VF_UINT32, "fsID", 0},
    {VF_TEXT, "owner", 0},         {VF_UINT8, "groupType", 0},    {VF_UINT32, "grpLeaderHi", 0},
    {VF_UINT32, "grpLeaderLo", 0}, {VF_UINT8, "objType", 0},      {VF_TEXT, "hl", 0},
    {VF_UINT8, "objState", 0},     {VF_UINT32, "tocSetToken", 0}, {VF_UINT8, "ordering", 0},
    {VF_UINT8, "avoidGroupInfo", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc Confirm_flds[] = {{VF_END, nullptr, 0}};
// The number after the answer byte has two bytes, which makes three in all, against the single
// byte of ConfirmResp_flds.
const verbFieldDesc ConfirmRespNum_flds[] = {
    {VF_UINT8, "resp", 0}, {VF_UINT16, "nextConfirm", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc GetVolumeInfo_flds[] = {{VF_UINT8, "version", 0},
                                            {VF_UINT8, "volumeOrder", 0},
                                            {VF_UINT8, "volumeNumber", 0},
                                            {VF_END, nullptr, 0}};
// recSpecs is a variable area shown in hexadecimal, while volumeName before it is printed as text.
// Both take four bytes in the fixed part, at 2 and 6.
const verbFieldDesc GetVolumeInfoResp_flds[] = {{VF_UINT8, "version", 0},
                                                {VF_UINT8, "volumeType", 0},
                                                {VF_TEXT, "volumeName", 0},
                                                {VF_BINARY, "recSpecs", 0},
                                                {VF_END, nullptr, 0}};
// The transaction verbs and the verbs of a header alone.
const verbFieldDesc BeginTxnEnhanced_flds[] = {{VF_UINT32, "txnBytesHi", 0},
                                               {VF_UINT32, "txnBytesLo", 0},
                                               {VF_UINT8, "txnFilesOnly", 0},
                                               {VF_END, nullptr, 0}};
const verbFieldDesc EndTxn_flds[] = {{VF_UINT8, "vote", 0}, {VF_UINT8, "abortReasonCode", 0}, {VF_END, nullptr, 0}};
// abortReasonCode has two bytes here and one in EndTxn_flds, although the name is the same. A
// field name therefore says nothing about its width; each table has to give the type for its own
// verb. The fixed part has 18 bytes.
const verbFieldDesc EndTxnEnhanced_flds[] = {
    {VF_UINT8, "vote", 0},          {VF_UINT16, "abortReasonCode", 0}, {VF_UINT8, "deferredVote", 0},
    {VF_UINT16, "deferredAbortReasonCode", 0}, {VF_UINT16, "txnTune", 0}, {VF_UINT16, "version", 0},
    {VF_UINT32, "grpLeaderHi", 0},  {VF_UINT32, "grpLeaderLo", 0},    {VF_END, nullptr, 0}};
const verbFieldDesc ConfirmResp_flds[] = {{VF_UINT8, "resp", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc EndTxnResp_flds[] = {{VF_UINT8, "resp", 0}, {VF_UINT8, "confirmReq", 0}, {VF_END, nullptr, 0}};
// The query answers.
#define ZOR_QRYRESP_HEAD                                                                                    \
  ZOR_OBJ_NAME_FIELDS, {VF_UINT32, "copyGroup", 0}, {VF_UINT32, "mgmtClass", 0}, {VF_TEXT, "owner", 0},   \
      {VF_UINT32, "versIdHi", 0}, {VF_UINT32, "versIdLo", 0}
// The argument must be a string literal, because the names come from joining adjacent literals:
// "restoreOrder" and "1" become "restoreOrder1". The five values take 20 bytes and are printed on
// five lines.
#define ZOR_RESTORE_ORDER5(prefix)                                                                          \
  {VF_UINT32, prefix "1", 0}, {VF_UINT32, prefix "2", 0}, {VF_UINT32, prefix "3", 0},                     \
      {VF_UINT32, prefix "4", 0}, {VF_UINT32, prefix "5", 0}
// Holds the 21 bytes that the three backup answers have in common after their restore order,
// whether that order has two values or five.
#define ZOR_BACKRESP_TAIL                                                                                   \
  {VF_UINT8, "mediaClass", 0}, {VF_UINT8, "objState", 0}, {VF_DATE, "insDate", 0}, {VF_DATE, "expDate", 0}, \
      {VF_UINT8, "defunct", 0}, {VF_BINARY, "objInfo", 0}
// 33 bytes of shared head, eight of restore order and 21 of tail make 62.
const verbFieldDesc BackQryResp_flds[] = {ZOR_QRYRESP_HEAD,
                                          {VF_UINT32, "restoreOrderHi", 0},
                                          {VF_UINT32, "restoreOrderLo", 0},
                                          ZOR_BACKRESP_TAIL,
                                          {VF_END, nullptr, 0}};
// Differs from BackQryResp_flds only in the restore order, where five values replace the two
// halves. Everything from mediaClass on therefore lies 12 bytes later, and the fixed part grows to
// 74 bytes.
const verbFieldDesc BackQryRespEnhanced2_flds[] = {ZOR_QRYRESP_HEAD, ZOR_RESTORE_ORDER5("restoreOrder"),
                                                   ZOR_BACKRESP_TAIL, {VF_END, nullptr, 0}};
// The first 74 bytes equal BackQryRespEnhanced2_flds. A second set of five order values with its
// own name prefix follows the group id, and the whole fixed part is 114 bytes.
const verbFieldDesc BackQryRespEnhanced3_flds[] = {ZOR_QRYRESP_HEAD,
                                                   ZOR_RESTORE_ORDER5("restoreOrder"),
                                                   ZOR_BACKRESP_TAIL,
                                                   {VF_UINT8, "groupType", 0},
                                                   {VF_UINT32, "groupObjIdHi", 0},
                                                   {VF_UINT32, "groupObjIdLo", 0},
                                                   ZOR_RESTORE_ORDER5("baseRestoreOrder"),
                                                   {VF_BINARY, "baseObjInfo", 0},
                                                   {VF_UINT8, "isGroupLeader", 0},
                                                   {VF_UINT8, "tocStatus", 0},
                                                   {VF_BINARY, "groupInfo", 0},
                                                   {VF_UINT8, "objFlags", 0},
                                                   {VF_END, nullptr, 0}};
// Has neither file space nor object type, unlike the other backup answers, so it starts directly
// with the two name texts and uses none of the shared macros.
const verbFieldDesc BackActiveQryResp_flds[] = {
    {VF_TEXT, "hl", 0},   {VF_TEXT, "ll", 0},       {VF_UINT32, "copyGroup", 0}, {VF_UINT32, "mgmtClass", 0},
    {VF_TEXT, "owner", 0}, {VF_DATE, "insDate", 0}, {VF_UINT8, "defunct", 0},    {VF_BINARY, "objInfo", 0},
    {VF_END, nullptr, 0}};
// The archive answers do not use ZOR_BACKRESP_TAIL: they have no objState after mediaClass and
// carry descr between the dates and defunct.
const verbFieldDesc ArchQryResp_flds[] = {
    ZOR_QRYRESP_HEAD,         {VF_UINT32, "restoreOrderHi", 0}, {VF_UINT32, "restoreOrderLo", 0},
    {VF_UINT8, "mediaClass", 0}, {VF_DATE, "insDate", 0},       {VF_DATE, "expDate", 0},
    {VF_TEXT, "descr", 0},    {VF_UINT8, "defunct", 0},         {VF_BINARY, "objInfo", 0},
    {VF_END, nullptr, 0}};
// Five order values instead of two, and two more bytes at the end, take the fixed part from 65 to
// 79 bytes.
const verbFieldDesc ArchQryRespEnhanced2_flds[] = {
    ZOR_QRYRESP_HEAD,        ZOR_RESTORE_ORDER5("restoreOrder"), {VF_UINT8, "mediaClass", 0},
    {VF_DATE, "insDate", 0}, {VF_DATE, "expDate", 0},            {VF_TEXT, "descr", 0},
    {VF_UINT8, "defunct", 0}, {VF_BINARY, "objInfo", 0},         {VF_UINT8, "retentionInitiated", 0},
    {VF_UINT8, "objHeld", 0}, {VF_END, nullptr, 0}};
// 41 bytes that both answers below start with. The object type is not among them; the longer
// answer adds it behind objInfo.
#define ZOR_PITRESP_FIELDS                                                                                  \
  {VF_UINT8, "action", 0}, {VF_TEXT, "hl", 0}, {VF_TEXT, "ll", 0}, {VF_UINT32, "objIdHi", 0},              \
      {VF_UINT32, "objIdLo", 0}, ZOR_RESTORE_ORDER5("restoreOrder"), {VF_BINARY, "objInfo", 0}
const verbFieldDesc PITReconQryResp_flds[] = {ZOR_PITRESP_FIELDS, {VF_END, nullptr, 0}};
// Adds 34 bytes to the shared 41. The prefix "baseRestoreOrder" keeps the second group of five
// values apart from the first in the output.
const verbFieldDesc PITReconQryRespEnh_flds[] = {ZOR_PITRESP_FIELDS,
                                                 {VF_UINT8, "objType", 0},
                                                 {VF_UINT8, "groupType", 0},
                                                 {VF_UINT32, "groupObjIdHi", 0},
                                                 {VF_UINT32, "groupObjIdLo", 0},
                                                 ZOR_RESTORE_ORDER5("baseRestoreOrder"),
                                                 {VF_BINARY, "baseObjInfo", 0},
                                                 {VF_END, nullptr, 0}};
// The file space appears twice, as a text and as a number. codePage is printed as a number and has
// no influence on how descr is shown.
const verbFieldDesc ArchDescQryResp_flds[] = {
    {VF_TEXT, "descr", 0},   {VF_TEXT, "fsName", 0},   {VF_UINT32, "fsId", 0},     {VF_TEXT, "owner", 0},
    {VF_DATE, "insDate", 0}, {VF_UINT8, "descrVer", 0}, {VF_UINT16, "codePage", 0}, {VF_END, nullptr, 0}};
// dataOffset comes second, so both storagePoolName and SHAvalue are looked up from the start it
// gives.
const verbFieldDesc DedupChunkQry_flds[] = {{VF_UINT8, "version", 0},         {VF_UINT16, "dataOffset", 0},
                                            {VF_TEXT, "storagePoolName", 0}, {VF_UINT32, "chunkLength", 0},
                                            {VF_BINARY, "SHAvalue", 0},      {VF_END, nullptr, 0}};
// Same fields as the query with found added, but storagePoolName has moved to the end. Reusing the
// query's table would read chunkLength as a text descriptor.
const verbFieldDesc DedupChunkQryResp_flds[] = {
    {VF_UINT8, "version", 0},   {VF_UINT16, "dataOffset", 0}, {VF_UINT32, "chunkLength", 0},
    {VF_BINARY, "SHAvalue", 0}, {VF_UINT8, "found", 0},       {VF_TEXT, "storagePoolName", 0},
    {VF_END, nullptr, 0}};
#undef ZOR_QRYRESP_HEAD
#undef ZOR_RESTORE_ORDER5
#undef ZOR_BACKRESP_TAIL
#undef ZOR_PITRESP_FIELDS
// Data frames and the backup-set records.
const verbFieldDesc FramedData_flds[] = {
    {VF_UINT8, "version", 0},   {VF_UINT16, "flags", 0},    {VF_UINT32, "seqNo", 0},
    {VF_UINT32, "crc", 0},      {VF_UINT32, "objIdHi", 0},  {VF_UINT32, "objIdLo", 0},
    {VF_UINT32, "blockPos", 0}, {VF_UINT32, "offsetPos", 0}, {VF_END, nullptr, 0}};
// The abort code sits between crc and the object id, so the id starts at 12, one byte later than
// in FramedData_flds. The two layouts agree only up to crc.
const verbFieldDesc EndFramedData_flds[] = {
    {VF_UINT8, "version", 0},   {VF_UINT16, "flags", 0},          {VF_UINT32, "seqNo", 0},
    {VF_UINT32, "crc", 0},      {VF_UINT8, "abortReasonCode", 0}, {VF_UINT32, "objIdHi", 0},
    {VF_UINT32, "objIdLo", 0},  {VF_UINT32, "blockPos", 0},       {VF_UINT32, "offsetPos", 0},
    {VF_END, nullptr, 0}};
const verbFieldDesc ObjectSetTOCIndex_flds[] = {
    {VF_UINT32, "tocIndexHi", 0}, {VF_UINT32, "tocIndexLo", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc ObjectSetMTOCIndex_flds[] = {
    {VF_UINT32, "mtocIndexHi", 0}, {VF_UINT32, "mtocIndexLo", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc EndObjectNoQueryRestore_flds[] = {{VF_UINT8, "abortReasonCode", 0}, {VF_END, nullptr, 0}};
// insDate is a date of seven bytes at 9, which puts descrVer at 16 and the two type bytes at 17
// and 18.
const verbFieldDesc ObjectDescQryResp_flds[] = {
    {VF_UINT8, "version", 0},  {VF_TEXT, "descr", 0},           {VF_TEXT, "owner", 0},
    {VF_DATE, "insDate", 0},   {VF_UINT8, "descrVer", 0},       {VF_UINT8, "objectSetType", 0},
    {VF_UINT8, "objectSetDataType", 0}, {VF_END, nullptr, 0}};
// The server's identity and the sign-on answers (the verbs that carry authentication
// messages have no field table: nothing of them is shown).
#define ZOR_IDENTIFY_FIELDS                                                                                 \
  {VF_UINT8, "version", 0}, {VF_UINT8, "charSet", 0}, {VF_DATE, "serverDateTime", 0},                     \
      {VF_TEXT, "serverName", 0}, {VF_TEXT, "serverType", 0}, {VF_UINT16, "serverVer", 0},                \
      {VF_UINT16, "serverRel", 0}, {VF_UINT16, "serverLev", 0}, {VF_UINT16, "serverSubLev", 0},           \
      {VF_BYTES16, "funcMap", 0}
// Uses the shared fields alone: 41 bytes, ending with funcMap as a block of 16. VF_BYTES16 has its
// width built in, so its size column stays 0.
const verbFieldDesc IdentifyResp_flds[] = {ZOR_IDENTIFY_FIELDS, {VF_END, nullptr, 0}};
// The two texts added here come after the 16 bytes of funcMap, at 41 and 45.
const verbFieldDesc SAIdentifyResp_flds[] = {
    ZOR_IDENTIFY_FIELDS, {VF_TEXT, "sslInfo", 0}, {VF_TEXT, "SASSLInfo", 0}, {VF_END, nullptr, 0}};
#undef ZOR_IDENTIFY_FIELDS
// The four version parts are separate 16-bit numbers at 0, 2, 4 and 6 and appear on a line each.
const verbFieldDesc SignOnEnhanced_flds[] = {
    {VF_UINT16, "clntVersion", 0},    {VF_UINT16, "clntRelease", 0}, {VF_UINT16, "clntLevel", 0},
    {VF_UINT16, "clntSubLevel", 0},   {VF_TEXT, "clntOSLevel", 0},   {VF_UINT8, "applType", 0},
    {VF_TEXT, "userid", 0},           {VF_UINT16, "reqUseridAuths", 0}, {VF_UINT16, "serverAffinityID", 0},
    {VF_END, nullptr, 0}};
// Eight single bytes lie between platform and txnGroupLimit, which puts that limit at 12. An added
// flag belongs in the table at its true place in the verb, since even one byte too many would
// spoil the limit.
const verbFieldDesc SignOnResp_flds[] = {
    {VF_TEXT, "platform", 0},         {VF_UINT8, "resultCode", 0},  {VF_UINT8, "regMethod", 0},
    {VF_UINT8, "compression", 0},     {VF_UINT8, "encryption", 0},  {VF_UINT8, "archDel", 0},
    {VF_UINT8, "backDel", 0},         {VF_UINT8, "disasterBackDel", 0}, {VF_UINT8, "authentication", 0},
    {VF_UINT16, "txnGroupLimit", 0},  {VF_END, nullptr, 0}};
const verbFieldDesc SignOnAsAdminResp_flds[] = {{VF_UINT16, "authority", 0},
                                                {VF_UINT8, "authentication", 0},
                                                {VF_UINT8, "resultCode", 0},
                                                {VF_END, nullptr, 0}};
// The date comes first, so resultCode is the eighth byte.
const verbFieldDesc AuthResult_flds[] = {{VF_DATE, "lastAccess", 0}, {VF_UINT8, "resultCode", 0}, {VF_END, nullptr, 0}};
// Access rules and proxy nodes.
const verbFieldDesc AuthDel_flds[] = {{VF_UINT32, "ruleNum", 0}, {VF_END, nullptr, 0}};
// The object name parts are not adjacent to an object type here, and the file space field is
// spelled fsId; so the shared name macro is not used. 21 bytes in all.
const verbFieldDesc AuthDef_flds[] = {{VF_UINT8, "repository", 0}, {VF_TEXT, "node", 0}, {VF_TEXT, "owner", 0},
                                      {VF_UINT32, "fsId", 0},      {VF_TEXT, "hl", 0},   {VF_TEXT, "ll", 0},
                                      {VF_END, nullptr, 0}};
// repository stays in front and the version byte comes second, in contrast to tables that open
// with the version. codePage at 2 pushes node to 4.
const verbFieldDesc AuthDefEnhanced_flds[] = {
    {VF_UINT8, "repository", 0}, {VF_UINT8, "version", 0}, {VF_UINT16, "codePage", 0}, {VF_TEXT, "node", 0},
    {VF_TEXT, "owner", 0},       {VF_UINT32, "fsId", 0},   {VF_TEXT, "hl", 0},         {VF_TEXT, "ll", 0},
    {VF_END, nullptr, 0}};
// Is AuthDef_flds with the rule number in front, which moves each of its fields by four bytes.
const verbFieldDesc AuthQryResp_flds[] = {
    {VF_UINT32, "ruleNum", 0}, {VF_UINT8, "repository", 0}, {VF_TEXT, "node", 0}, {VF_TEXT, "owner", 0},
    {VF_UINT32, "fsId", 0},    {VF_TEXT, "hl", 0},          {VF_TEXT, "ll", 0},   {VF_END, nullptr, 0}};
// codePage stands between owner and fsId, not before node as in AuthDefEnhanced_flds. The
// definition and the answer therefore need tables of their own, although they share most names.
const verbFieldDesc AuthQryRespEnhanced_flds[] = {
    {VF_UINT8, "version", 0}, {VF_UINT32, "ruleNum", 0}, {VF_UINT8, "repository", 0}, {VF_TEXT, "node", 0},
    {VF_TEXT, "owner", 0},    {VF_UINT16, "codePage", 0}, {VF_UINT32, "fsId", 0},     {VF_TEXT, "hl", 0},
    {VF_TEXT, "ll", 0},       {VF_END, nullptr, 0}};
// The two-byte affinity id follows the texts at 9, an odd position; it is read through GetTwo from
// the bytes and needs no alignment.
const verbFieldDesc ProxyNodeBegin_flds[] = {{VF_UINT8, "proxBegVer", 0},
                                             {VF_TEXT, "targetNode", 0},
                                             {VF_TEXT, "platform", 0},
                                             {VF_UINT16, "serverAffinityID", 0},
                                             {VF_END, nullptr, 0}};
// Mixes one-byte and two-byte values without padding: the five flags at 12 to 16 put txnGroupLimit
// at 17 and maxNumMP at 21. eventVector is a variable area, so it takes only four of the 31 bytes.
const verbFieldDesc ProxyNodeOpResp_flds[] = {
    {VF_UINT8, "verbVer", 0},         {VF_UINT8, "opType", 0},       {VF_UINT16, "opRc", 0},
    {VF_TEXT, "nodeName", 0},         {VF_TEXT, "platform", 0},      {VF_UINT8, "compression", 0},
    {VF_UINT8, "encryption", 0},      {VF_UINT8, "archDel", 0},      {VF_UINT8, "backDel", 0},
    {VF_UINT8, "disasterBackDel", 0}, {VF_UINT16, "txnGroupLimit", 0}, {VF_UINT8, "subfileBackup", 0},
    {VF_UINT8, "autofsrename", 0},    {VF_UINT16, "maxNumMP", 0},    {VF_UINT8, "protocol", 0},
    {VF_BINARY, "eventVector", 0},    {VF_UINT16, "serverAffinityID", 0}, {VF_UINT8, "distDedup", 0},
    {VF_END, nullptr, 0}};
const verbFieldDesc ProxyNodeEnd_flds[] = {{VF_UINT8, "proxEndVer", 0}, {VF_END, nullptr, 0}};
// Session set-up, storage-agent and node verbs.
const verbFieldDesc GetStats_flds[] = {{VF_UINT8, "version", 0}, {VF_END, nullptr, 0}};
// Four byte counts, each in a high and a low half, behind one version byte. For a total the reader
// has to compute high * 4294967296 + low, as each half gets its own decimal line; high 1 and low 5
// stand for 4294967301.
const verbFieldDesc GetStatsResp_flds[] = {
    {VF_UINT8, "version", 0},                {VF_UINT32, "VsAgntBytesSentHi", 0},
    {VF_UINT32, "VsAgntBytesSentLo", 0},     {VF_UINT32, "VsAgntBytesRecvHi", 0},
    {VF_UINT32, "VsAgntBytesRecvLo", 0},     {VF_UINT32, "VsAgntDataBytesSentHi", 0},
    {VF_UINT32, "VsAgntDataBytesSentLo", 0}, {VF_UINT32, "VsAgntDataBytesRecvHi", 0},
    {VF_UINT32, "VsAgntDataBytesRecvLo", 0}, {VF_END, nullptr, 0}};
// Two class numbers and a type byte make nine bytes.
const verbFieldDesc VsTxnMcSetting_flds[] = {
    {VF_UINT32, "copyGroup", 0}, {VF_UINT32, "mgmtClass", 0}, {VF_UINT8, "txnType", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc CSSchedPing_flds[] = {{VF_TEXT, "nodeName", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc QryNodes_flds[] = {
    {VF_UINT16, "verbVersion", 0}, {VF_TEXT, "nodeName", 0}, {VF_UINT8, "nodeType", 0}, {VF_END, nullptr, 0}};
// nodeType is the only field that sets this apart from QryAuthNodesResp_flds, and it moves
// everything from platform on by one byte.
const verbFieldDesc QryNodesResp_flds[] = {
    {VF_UINT16, "verbVersion", 0},        {VF_TEXT, "nodeName", 0},    {VF_UINT8, "nodeType", 0},
    {VF_TEXT, "platform", 0},             {VF_TEXT, "policyDomain", 0}, {VF_UINT32, "daysSinceLastAccess", 0},
    {VF_UINT32, "daysSincePasswordSet", 0}, {VF_UINT8, "locked", 0},   {VF_END, nullptr, 0}};
// Ends with dataOffset. The new start of the variable area has no effect here, since no field
// follows that would use it.
const verbFieldDesc DedupParmsQry_flds[] = {{VF_UINT8, "version", 0}, {VF_UINT16, "dataOffset", 0}, {VF_END, nullptr, 0}};
// VF_UINT64 fields are shown as a hexadecimal block of eight bytes, not as a decimal like the
// 32-bit sizes around them. A mask or a size of that type thus prints as two groups of eight
// digits. rabinMask starts at 5 and the whole fixed part is 73 bytes.
const verbFieldDesc DedupParmsQryResp_flds[] = {
    {VF_UINT8, "version", 0},          {VF_UINT16, "dataOffset", 0},     {VF_UINT8, "distDedup", 0},
    {VF_UINT8, "HashAlgorithms", 0},   {VF_UINT64, "rabinMask", 0},      {VF_UINT32, "minFileSize", 0},
    {VF_UINT32, "minChunkSize", 0},    {VF_UINT32, "maxChunkSize", 0},   {VF_UINT64, "maxDedupTxnSize", 0},
    {VF_UINT32, "tier2FileSizeMB", 0}, {VF_UINT64, "rabinMaskT2", 0},    {VF_UINT32, "minChunkSizeT2", 0},
    {VF_UINT32, "maxChunkSizeT2", 0},  {VF_UINT32, "tier3FileSizeMB", 0}, {VF_UINT64, "rabinMaskT3", 0},
    {VF_UINT32, "minChunkSizeT3", 0},  {VF_UINT32, "maxChunkSizeT3", 0}, {VF_END, nullptr, 0}};
// The object-set (backup-set) verbs.
const verbFieldDesc ObjectDescQry_flds[] = {
    {VF_UINT8, "version", 0},          {VF_TEXT, "node", 0},              {VF_TEXT, "descr", 0},
    {VF_TEXT, "owner", 0},             {VF_DATE, "insDateLowerBound", 0}, {VF_DATE, "insDateUpperBound", 0},
    {VF_UINT8, "objectSetType", 0},    {VF_UINT8, "objectSetDataType", 0}, {VF_END, nullptr, 0}};
// Four dates in a row from 18 to 45 leave the last two bytes for objectSetDataType and tocReqd.
const verbFieldDesc ObjectSetQuery_flds[] = {
    {VF_UINT8, "version", 0},           {VF_TEXT, "node", 0},              {VF_TEXT, "owner", 0},
    {VF_TEXT, "objectSetName", 0},      {VF_UINT8, "objectSetType", 0},    {VF_TEXT, "descr", 0},
    {VF_DATE, "insDateLowerBound", 0},  {VF_DATE, "insDateUpperBound", 0}, {VF_DATE, "expDateLowerBound", 0},
    {VF_DATE, "expDateUpperBound", 0},  {VF_UINT8, "objectSetDataType", 0}, {VF_UINT8, "tocReqd", 0},
    {VF_END, nullptr, 0}};
// The field named command is shown or withheld depending on the verb: hidden() matches that name
// only together with code 0xF0. fsNameList and nodeNmList are dumped as whole blocks without
// splitting the names. The fixed part is 86 bytes.
const verbFieldDesc ObjectSetInsNorm_flds[] = {
    {VF_UINT8, "version", 0},        {VF_TEXT, "nodeName", 0},       {VF_TEXT, "platform", 0},
    {VF_TEXT, "domainName", 0},      {VF_TEXT, "objectSetName", 0},  {VF_UINT8, "objectSetType", 0},
    {VF_UINT8, "tocExists", 0},      {VF_BINARY, "fsNameList", 0},   {VF_TEXT, "descr", 0},
    {VF_TEXT, "command", 0},         {VF_TEXT, "langAttr", 0},       {VF_UINT32, "retention", 0},
    {VF_DATE, "generationDate", 0},  {VF_UINT32, "objIdHi", 0},      {VF_UINT32, "objIdLo", 0},
    {VF_TEXT, "owner", 0},           {VF_TEXT, "copyGroupName", 0},  {VF_TEXT, "mgmtClassName", 0},
    {VF_TEXT, "serverName", 0},      {VF_UINT8, "protocol", 0},      {VF_UINT8, "dataType", 0},
    {VF_UINT32, "baseObjIdHi", 0},   {VF_UINT32, "baseObjIdLo", 0},  {VF_BINARY, "nodeNmList", 0},
    {VF_UINT8, "baseDataType", 0},   {VF_UINT8, "skipMTOC", 0},      {VF_END, nullptr, 0}};
// Node and owner appear twice, first with the prefix "set" and then without. The prefix is all
// that tells the two pairs apart in the output, so the names should stay distinct.
const verbFieldDesc ObjectSetContentsQuery_flds[] = {
    {VF_UINT8, "version", 0},       {VF_TEXT, "setNode", 0},  {VF_TEXT, "setOwner", 0},
    {VF_TEXT, "objectSetName", 0},  {VF_UINT8, "objectSetType", 0}, {VF_TEXT, "node", 0},
    {VF_TEXT, "owner", 0},          {VF_UINT8, "objType", 0}, {VF_TEXT, "fsName", 0},
    {VF_TEXT, "hl", 0},             {VF_TEXT, "ll", 0},       {VF_END, nullptr, 0}};
// One of the longest layouts, with 138 bytes of fixed part. A wrong width near the top would
// falsify dozens of lines below it. Useful points to check against: fsInfo at 26, backStartDate at
// 44, objIdHi at 81 and position at 134.
const verbFieldDesc ObjectSetTOC_flds[] = {
    {VF_UINT8, "version", 0},         {VF_UINT8, "entryType", 0},       {VF_TEXT, "nodeName", 0},
    {VF_TEXT, "platform", 0},         {VF_TEXT, "domainName", 0},       {VF_TEXT, "fsName", 0},
    {VF_TEXT, "fsType", 0},           {VF_UINT32, "volumeID", 0},       {VF_BINARY, "fsInfo", 0},
    {VF_UINT8, "dirDelim", 0},        {VF_UINT8, "objType", 0},         {VF_TEXT, "hl", 0},
    {VF_TEXT, "ll", 0},               {VF_BINARY, "objInfo", 0},        {VF_DATE, "backStartDate", 0},
    {VF_DATE, "backCompleteDate", 0}, {VF_UINT32, "occupancyHi", 0},    {VF_UINT32, "occupancyLo", 0},
    {VF_UINT32, "capacityHi", 0},     {VF_UINT32, "capacityLo", 0},     {VF_DATE, "insertDate", 0},
    {VF_UINT32, "objIdHi", 0},        {VF_UINT32, "objIdLo", 0},        {VF_UINT32, "seqNoHi", 0},
    {VF_UINT32, "seqNoLo", 0},        {VF_UINT32, "offsetHi", 0},       {VF_UINT32, "offsetLo", 0},
    {VF_UINT8, "groupType", 0},       {VF_UINT32, "groupObjIdHi", 0},   {VF_UINT32, "groupObjIdLo", 0},
    {VF_BINARY, "groupObjInfo", 0},   {VF_TEXT, "copyGroupName", 0},    {VF_TEXT, "mgmtClassName", 0},
    {VF_UINT32, "sizeEstimateHi", 0}, {VF_UINT32, "sizeEstimateLo", 0}, {VF_UINT32, "position", 0},
    {VF_END, nullptr, 0}};
// Close to ObjectSetTOC_flds in its names but not in its order: there is no volumeID or fsInfo,
// and the sequence number comes before the object id instead of after it. clientEncrKey at 117 is
// withheld, and objState is still read correctly at 121.
const verbFieldDesc ObjectInsNorm_flds[] = {
    {VF_UINT8, "version", 0},          {VF_UINT8, "entryType", 0},       {VF_TEXT, "nodeName", 0},
    {VF_TEXT, "platform", 0},          {VF_TEXT, "domainName", 0},       {VF_TEXT, "fsName", 0},
    {VF_TEXT, "fsType", 0},            {VF_UINT8, "dirDelim", 0},        {VF_UINT8, "objType", 0},
    {VF_TEXT, "hl", 0},                {VF_TEXT, "ll", 0},               {VF_TEXT, "copyGroupName", 0},
    {VF_TEXT, "mgmtClassName", 0},     {VF_TEXT, "owner", 0},            {VF_BINARY, "objInfo", 0},
    {VF_UINT32, "sizeEstimateHi", 0},  {VF_UINT32, "sizeEstimateLo", 0}, {VF_DATE, "insertDate", 0},
    {VF_UINT32, "seqNoHi", 0},         {VF_UINT32, "seqNoLo", 0},        {VF_UINT32, "objIdHi", 0},
    {VF_UINT32, "objIdLo", 0},         {VF_TEXT, "langAttr", 0},         {VF_UINT8, "spaceWait", 0},
    {VF_UINT8, "mountWait", 0},        {VF_TEXT, "descr", 0},            {VF_BINARY, "extObjId", 0},
    {VF_TEXT, "alias", 0},             {VF_UINT8, "groupType", 0},       {VF_UINT32, "groupObjIdHi", 0},
    {VF_UINT32, "groupObjIdLo", 0},    {VF_UINT16, "codepage", 0},       {VF_UINT8, "isGroupLeader", 0},
    {VF_UINT32, "groupCount", 0},      {VF_BINARY, "groupInfo", 0},      {VF_BINARY, "clientEncrKey", 0},
    {VF_UINT8, "objState", 0},         {VF_BINARY, "clientDataHdr", 0},  {VF_TEXT, "hlFilter", 0},
    {VF_END, nullptr, 0}};
const verbFieldDesc ObjectSetforFSQuery_flds[] = {
    {VF_UINT16, "verbVersion", 0}, {VF_TEXT, "node", 0}, {VF_TEXT, "fsName", 0}, {VF_END, nullptr, 0}};
// The restore verbs.
#define ZOR_NQR_OPTS                                                                                         \
  {VF_UINT8, "requestMigrInfo", 0}, {VF_UINT8, "confirmsRequested", 0}, {VF_UINT8, "aclInfoRequested", 0}, \
      {VF_UINT8, "mountWait", 0}, {VF_UINT16, "qualifierCount", 0}
// The restore fields are split into two macros because qualifierStart lies between them and
// changes its width: RestoreQryEnhResp_flds has four bytes where the other tables have two. One
// macro for the whole run could not serve both.
#define ZOR_NQR_TAIL                                                                                         \
  {VF_UINT8, "includeTopDir", 0}, {VF_UINT8, "restart", 0}, {VF_UINT32, "maxTxnByteLimit", 0},              \
      {VF_UINT32, "minFileSize", 0}, {VF_BINARY, "options", 0}
// 26 bytes up to and including the options, then qualifierStart at 26 and the 14 bytes of the tail
// from 28. timeStamp is a date at 43.
const verbFieldDesc NoQueryRestore_flds[] = {
    {VF_TEXT, "node", 0},  {VF_UINT32, "fsID", 0},         {VF_UINT8, "objType", 0},
    {VF_TEXT, "owner", 0}, {VF_DATE, "pitRestDate", 0},     ZOR_NQR_OPTS,
    {VF_UINT16, "qualifierStart", 0}, ZOR_NQR_TAIL,         {VF_UINT8, "processLAN", 0},
    {VF_DATE, "timeStamp", 0}, {VF_TEXT, "stAgentName", 0}, {VF_END, nullptr, 0}};
// The version byte in front is the only difference from NoQueryRestore_flds, so each field lies
// exactly one byte later and the length is 55 instead of 54.
const verbFieldDesc NoQueryRestoreEnh_flds[] = {
    {VF_UINT8, "version", 0}, {VF_TEXT, "node", 0},          {VF_UINT32, "fsID", 0},
    {VF_UINT8, "objType", 0}, {VF_TEXT, "owner", 0},         {VF_DATE, "pitRestDate", 0},
    ZOR_NQR_OPTS,             {VF_UINT16, "qualifierStart", 0}, ZOR_NQR_TAIL,
    {VF_UINT8, "processLAN", 0}, {VF_DATE, "timeStamp", 0},  {VF_TEXT, "stAgentName", 0},
    {VF_END, nullptr, 0}};
// Names its file space by text and so does not share the leading fields of the other restore
// tables. pitDate starts at 35 after eleven texts and flags, and tocSetToken is found at 53.
const verbFieldDesc ObjectNoQueryRestore_flds[] = {
    {VF_UINT8, "version", 0},          {VF_TEXT, "setNode", 0},          {VF_TEXT, "setOwner", 0},
    {VF_TEXT, "objectSetName", 0},     {VF_UINT8, "objectSetType", 0},   {VF_TEXT, "node", 0},
    {VF_TEXT, "owner", 0},             {VF_UINT8, "objType", 0},         {VF_TEXT, "fsName", 0},
    {VF_TEXT, "hl", 0},                {VF_TEXT, "ll", 0},               {VF_DATE, "pitDate", 0},
    {VF_UINT8, "includeTopDir", 0},    {VF_UINT8, "confirmsRequested", 0}, {VF_UINT32, "minFileSize", 0},
    {VF_UINT32, "maxTxnByteLimit", 0}, {VF_UINT8, "lastRequested", 0},   {VF_UINT32, "tocSetToken", 0},
    {VF_UINT8, "dataType", 0},         {VF_END, nullptr, 0}};
const verbFieldDesc RestoreQry_flds[] = {{VF_TEXT, "node", 0}, {VF_TEXT, "owner", 0}, {VF_END, nullptr, 0}};
// Two dates stand side by side at 13 and 20. sessionNum and restStartTime are also the two fields
// of CancelRestore_flds, there with the number first.
const verbFieldDesc RestoreQryResp_flds[] = {
    {VF_TEXT, "node", 0},  {VF_UINT32, "fsID", 0},         {VF_UINT8, "objType", 0},
    {VF_TEXT, "owner", 0}, {VF_DATE, "restStartTime", 0},   {VF_DATE, "pitRestDate", 0},
    ZOR_NQR_OPTS,          {VF_UINT16, "qualifierStart", 0}, ZOR_NQR_TAIL,
    {VF_UINT32, "sessionNum", 0}, {VF_END, nullptr, 0}};
// Only the type of qualifierStart differs from the table above. Its two extra bytes move
// includeTopDir from 35 to 37 and lengthen the fixed part from 53 to 55 bytes.
const verbFieldDesc RestoreQryEnhResp_flds[] = {
    {VF_TEXT, "node", 0},  {VF_UINT32, "fsID", 0},         {VF_UINT8, "objType", 0},
    {VF_TEXT, "owner", 0}, {VF_DATE, "restStartTime", 0},   {VF_DATE, "pitRestDate", 0},
    ZOR_NQR_OPTS,          {VF_UINT32, "qualifierStart", 0}, ZOR_NQR_TAIL,
    {VF_UINT32, "sessionNum", 0}, {VF_END, nullptr, 0}};
#undef ZOR_NQR_OPTS
#undef ZOR_NQR_TAIL
const verbFieldDesc CancelRestore_flds[] = {
    {VF_UINT32, "sessionNum", 0}, {VF_DATE, "restStartTime", 0}, {VF_END, nullptr, 0}};
// The remote-operation verbs.
#define ZOR_VV {VF_UINT16, "verbVersion", 0}
const verbFieldDesc QryAuthNodes_flds[] = {ZOR_VV, {VF_UINT8, "nodeType", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc RemoteNodeName_flds[] = {ZOR_VV, {VF_TEXT, "nodeName", 0}, {VF_END, nullptr, 0}};
// diskList is a variable area in hexadecimal after two texts. The three single bytes at 2 to 4
// leave the first text at 5.
const verbFieldDesc RemoteOpInit_flds[] = {
    ZOR_VV, {VF_UINT8, "remoteMoverType", 0}, {VF_UINT8, "operation", 0},  {VF_UINT8, "mountWait", 0},
    {VF_TEXT, "destinationPool", 0},  {VF_TEXT, "nodeName", 0},  {VF_BINARY, "diskList", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc RemoteVersionOnly_flds[] = {ZOR_VV, {VF_END, nullptr, 0}};
const verbFieldDesc RemoteRefNDMPRst_flds[] = {
    ZOR_VV, {VF_TEXT, "destFsName", 0}, {VF_TEXT, "destHL", 0}, {VF_TEXT, "destLL", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc RemoteDataRef_flds[] = {ZOR_VV, {VF_BINARY, "extentList", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc RemoteProcToken_flds[] = {ZOR_VV, {VF_BINARY, "procToken", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc RemoteOpQry_flds[] = {
    ZOR_VV, {VF_TEXT, "nodeName", 0}, {VF_UINT8, "remoteMoverType", 0}, {VF_END, nullptr, 0}};
// idList comes before tocSetToken, but only its four-byte descriptor lies there; the list itself
// is in the variable area, so tocSetToken is always at 7 whatever the length of the list.
const verbFieldDesc LoadToc_flds[] = {ZOR_VV,
                                      {VF_UINT8, "action", 0},
                                      {VF_BINARY, "idList", 0},
                                      {VF_UINT32, "tocSetToken", 0},
                                      {VF_UINT8, "mergeActive", 0},
                                      {VF_END, nullptr, 0}};
// Takes the order of the usual name fields but writes them out, with the version in front and the
// object id at 15 and 19.
const verbFieldDesc ImageObjRtrv_flds[] = {
    ZOR_VV,                    {VF_UINT32, "fsID", 0},    {VF_UINT8, "objType", 0}, {VF_TEXT, "hl", 0},
    {VF_TEXT, "ll", 0},        {VF_UINT32, "objIdHi", 0}, {VF_UINT32, "objIdLo", 0}, {VF_UINT8, "objState", 0},
    {VF_UINT32, "tocSetToken", 0}, {VF_END, nullptr, 0}};
// Reads like QryNodesResp_flds without nodeType, so platform is at 6 and locked is the last of 23
// bytes.
const verbFieldDesc QryAuthNodesResp_flds[] = {
    ZOR_VV,                                 {VF_TEXT, "nodeName", 0},   {VF_TEXT, "platform", 0},
    {VF_TEXT, "policyDomain", 0},           {VF_UINT32, "daysSinceLastAccess", 0},
    {VF_UINT32, "daysSincePasswordSet", 0}, {VF_UINT8, "locked", 0},    {VF_END, nullptr, 0}};
// Capacity comes before occupancy here, the other way round from the file-space tables further
// down. All four halves are printed the same way, so a swap would not show in the format.
const verbFieldDesc QryRemoteFSResp_flds[] = {
    ZOR_VV,                      {VF_TEXT, "fsName", 0},        {VF_TEXT, "fsType", 0},
    {VF_UINT32, "capacityHi", 0}, {VF_UINT32, "capacityLo", 0}, {VF_UINT32, "occupancyHi", 0},
    {VF_UINT32, "occupancyLo", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc RemoteOpInitResp_flds[] = {
    ZOR_VV, {VF_UINT16, "resultCode", 0}, {VF_BINARY, "handleList", 0}, {VF_END, nullptr, 0}};
// Six texts, source before destination, for 24 bytes of descriptors. Both tables that use them
// place them after operationType.
#define ZOR_REMOTE_NAMES                                                                                     \
  {VF_TEXT, "sourceFsName", 0}, {VF_TEXT, "sourceHL", 0}, {VF_TEXT, "sourceLL", 0},                        \
      {VF_TEXT, "destFsName", 0}, {VF_TEXT, "destHL", 0}, {VF_TEXT, "destLL", 0}
// procToken follows the start time here, while RemoteOpQryResp_flds has it straight after the
// version. The names begin at 19 and the byte totals at 43.
const verbFieldDesc RemoteOpEndDefResp_flds[] = {
    ZOR_VV,                            {VF_UINT32, "processID", 0},        {VF_DATE, "procStartTime", 0},
    {VF_BINARY, "procToken", 0},       {VF_UINT8, "remoteMoverType", 0},   {VF_UINT8, "operationType", 0},
    ZOR_REMOTE_NAMES,                  {VF_UINT32, "totalBytesInOpHi", 0}, {VF_UINT32, "totalBytesInOpLo", 0},
    {VF_TEXT, "nodeName", 0},          {VF_TEXT, "initiatingAdmin", 0},    {VF_UINT8, "status", 0},
    {VF_UINT8, "abortReasonCode", 0},  {VF_UINT8, "valuesToIgnore", 0},    {VF_END, nullptr, 0}};
// Reports an end time where the table before it has a start time, and has no token or names. The
// fixed part is 30 bytes with the delay in the last two.
const verbFieldDesc RemoteOpProgressResp_flds[] = {
    ZOR_VV,                           {VF_UINT32, "processID", 0},    {VF_DATE, "procEndTime", 0},
    {VF_UINT32, "elapsedTime", 0},    {VF_UINT32, "bytesMovedHi", 0}, {VF_UINT32, "bytesMovedLo", 0},
    {VF_UINT8, "status", 0},          {VF_UINT8, "abortReasonCode", 0}, {VF_UINT8, "percentComplete", 0},
    {VF_UINT16, "statusQryDelay", 0}, {VF_END, nullptr, 0}};
// The longest of the remote-operation tables with 74 bytes. Bytes moved and total bytes are
// neighbouring pairs of halves at 47 and 55, so a missing half in one would shift the other.
const verbFieldDesc RemoteOpQryResp_flds[] = {
    ZOR_VV,                            {VF_BINARY, "procToken", 0},        {VF_UINT32, "processID", 0},
    {VF_DATE, "procStartTime", 0},     {VF_UINT8, "remoteMoverType", 0},   {VF_UINT8, "operationType", 0},
    ZOR_REMOTE_NAMES,                  {VF_UINT32, "elapsedTime", 0},      {VF_UINT32, "bytesMovedHi", 0},
    {VF_UINT32, "bytesMovedLo", 0},    {VF_UINT32, "totalBytesInOpHi", 0}, {VF_UINT32, "totalBytesInOpLo", 0},
    {VF_TEXT, "nodeName", 0},          {VF_UINT8, "status", 0},            {VF_UINT8, "percentComplete", 0},
    {VF_TEXT, "initiatingAdmin", 0},   {VF_UINT8, "valuesToIgnore", 0},    {VF_END, nullptr, 0}};
#undef ZOR_REMOTE_NAMES
#undef ZOR_VV
// The client-to-agent verbs: a verb version and a data offset come first.
#define ZOR_DI {VF_UINT16, "verbVersion", 0}, {VF_UINT16, "dataOffset", 0}
// The two fields that open each agent verb. Since dataOffset is the second field of all of them,
// the texts that follow are looked up from the start given in the verb, and the start taken from
// verbTable is replaced at once.
const verbFieldDesc diHeaderOnly_flds[] = {ZOR_DI, {VF_END, nullptr, 0}};
const verbFieldDesc diRequestConnectionResp_flds[] = {
    ZOR_DI, {VF_TEXT, "connectionData", 0}, {VF_UINT16, "resultCode", 0}, {VF_END, nullptr, 0}};
// charSet has two bytes here. The two flags behind it put nodeName at 8.
const verbFieldDesc diIdentify_flds[] = {
    ZOR_DI, {VF_UINT16, "charSet", 0}, {VF_UINT8, "isHsm", 0},     {VF_UINT8, "forceDES", 0},
    {VF_TEXT, "nodeName", 0},           {VF_TEXT, "multiNodeName", 0}, {VF_UINT8, "nodeBuild", 0},
    {VF_UINT8, "nodeMod", 0},           {VF_UINT8, "isStandAloneMode", 0}, {VF_END, nullptr, 0}};
// Lists one field per line because a slip in the order is hard to find in so long a layout. Points
// to check against, counted from verbVersion: serverDateTime at 5, agentPlatformName at 28,
// agentFuncMap at 56, funcMap at 72 and owner at 94. The fields of type VF_BYTES take four bytes
// each inside the fixed part, as their size column says, and are dumped in hexadecimal.
// anyMatchChar is a plain byte here, whereas SignOn_flds shows it as a block of one byte.
const verbFieldDesc diIdentifyResp_flds[] = {
    ZOR_DI,
    {VF_UINT8, "version", 0},
    {VF_DATE, "serverDateTime", 0},
    {VF_TEXT, "serverName", 0},
    {VF_TEXT, "serverType", 0},
    {VF_UINT16, "serverVer", 0},
    {VF_UINT16, "serverRel", 0},
    {VF_UINT16, "serverLev", 0},
    {VF_UINT16, "serverSubLev", 0},
    {VF_TEXT, "agentPlatformName", 0},
    {VF_UINT32, "agentPathMax", 0},
    {VF_UINT32, "agentNameMax", 0},
    {VF_UINT32, "agentVolNameMax", 0},
    {VF_UINT32, "agentFSNameMax", 0},
    {VF_UINT8, "agentDirDelimiter", 0},
    {VF_UINT8, "agentVolDelimiter", 0},
    {VF_UINT8, "agentNDSDelimiter", 0},
    {VF_UINT8, "agentServerDelimiter", 0},
    {VF_UINT8, "casePreserving", 0},
    {VF_UINT8, "caseInsensitive", 0},
    {VF_UINT8, "useDriveLetters", 0},
    {VF_UINT8, "useFsName", 0},
    {VF_BYTES16, "agentFuncMap", 0},
    {VF_BYTES16, "funcMap", 0},
    {VF_UINT8, "anyMatchChar", 0},
    {VF_UINT8, "exactMatchChar", 0},
    {VF_UINT16, "agentCharSet", 0},
    {VF_UINT16, "serverCharSet", 0},
    {VF_TEXT, "owner", 0},
    {VF_TEXT, "machineName", 0},
    {VF_TEXT, "authNodeName", 0},
    {VF_UINT8, "authentication", 0},
    {VF_UINT16, "resultCode", 0},
    {VF_TEXT, "win32ComputerName", 0},
    {VF_TEXT, "win32UserName", 0},
    {VF_UINT8, "win32LocalSystemAcct", 0},
    {VF_UINT8, "isClusterEnabled", 0},
    {VF_UINT8, "bClusterDisksOnly", 0},
    {VF_UINT8, "isWin2000", 0},
    {VF_BYTES, "isSupported", 4},
    {VF_UINT8, "isDotNET", 0},
    {VF_UINT8, "proxyState", 0},
    {VF_UINT8, "isLocalBackupset", 0},
    {VF_TEXT, "SAName", 0},
    {VF_TEXT, "SAType", 0},
    {VF_UINT16, "SAVer", 0},
    {VF_UINT16, "SARel", 0},
    {VF_UINT16, "SALev", 0},
    {VF_UINT16, "SASubLev", 0},
    {VF_UINT8, "isLanFreeMode", 0},
    {VF_UINT8, "agentBuild", 0},
    {VF_UINT8, "agentMod", 0},
    {VF_UINT8, "isSupportTombstoneReanimation", 0},
    {VF_UINT8, "isSupportIADRestore", 0},
    {VF_UINT8, "isReadOnlyDomainController", 0},
    {VF_UINT8, "isDomainController", 0},
    {VF_UINT8, "isADDSRunning", 0},
    {VF_UINT8, "isHsmForWindowsInstalled", 0},
    {VF_UINT8, "bSupportVssAsr", 0},
    {VF_UINT8, "isLanFreeInRetry", 0},
    {VF_UINT8, "isOnIA64", 0},
    {VF_UINT8, "isRunningAsAdministrator", 0},
    {VF_BYTES, "agentPlatformVariant", 4},
    {VF_UINT8, "isKestraneHubInstalled", 0},
    {VF_UINT8, "isKestraneServerInstalled", 0},
    {VF_UINT8, "isBootDriveFound", 0},
    {VF_UINT8, "isHyperVEnabled", 0},
    {VF_UINT8, "isHyperVBackupType", 0},
    {VF_TEXT, "sslInfo", 0},
    {VF_UINT8, "isWin2008", 0},
    {VF_UINT8, "isClusterAvailable", 0},
    {VF_UINT16, "nodePasswordDaysLeft", 0},
    {VF_UINT16, "userIdPasswordDaysLeft", 0},
    {VF_TEXT, "SASSLInfo", 0},
    {VF_UINT8, "isFailOverMode", 0},
    {VF_TEXT, "replServerName", 0},
    {VF_UINT8, "isWin2012", 0},
    {VF_END, nullptr, 0}};
// platform, owner and language are 32-bit numbers here, while SignOn_flds has texts under the same
// names. vmcPassword is withheld through its name together with code 0x10600, so another verb code
// for this table would need its own test in hidden().
const verbFieldDesc diSignOn_flds[] = {
    ZOR_DI,                         {VF_TEXT, "id", 0},          {VF_UINT32, "certificate", 0},
    {VF_UINT32, "platform", 0},     {VF_UINT8, "sessType", 0},   {VF_UINT32, "owner", 0},
    {VF_UINT8, "matchMethod", 0},   {VF_UINT32, "language", 0},  {VF_BYTES16, "browserFuncMap", 0},
    {VF_UINT32, "agentToken", 0},   {VF_TEXT, "vmcHostAddress", 0}, {VF_TEXT, "vmcUser", 0},
    {VF_TEXT, "vmcPassword", 0},    {VF_END, nullptr, 0}};
// authorityLevel is a two-byte value among single flags, at 16. The answer code before the flags
// also has two bytes, in contrast to SignOnResp_flds.
const verbFieldDesc diSignOnResp_flds[] = {
    ZOR_DI,                         {VF_TEXT, "platform", 0},        {VF_UINT16, "resultCode", 0},
    {VF_UINT8, "regMethod", 0},     {VF_UINT8, "compression", 0},    {VF_UINT8, "encryption", 0},
    {VF_UINT8, "archDel", 0},       {VF_UINT8, "backDel", 0},        {VF_UINT8, "disasterBackDel", 0},
    {VF_UINT16, "authorityLevel", 0}, {VF_UINT8, "isUnicode", 0},    {VF_UINT8, "deduplication", 0},
    {VF_END, nullptr, 0}};
// Both fields are withheld by name in every verb, so the dump shows the version, the data offset
// and two placeholders.
const verbFieldDesc diSignOnAuthEx_flds[] = {
    ZOR_DI, {VF_BINARY, "authMsgNode", 0}, {VF_BINARY, "authMsgUserid", 0}, {VF_END, nullptr, 0}};
// Keeps node and user results in pairs: the dates at 4 and 11, then the two code bytes at 18 and
// 19.
const verbFieldDesc diAuthResultEx_flds[] = {ZOR_DI,
                                             {VF_DATE, "lastAccessNode", 0},
                                             {VF_DATE, "lastAccessUserid", 0},
                                             {VF_UINT8, "resultCodeNode", 0},
                                             {VF_UINT8, "resultCodeUserid", 0},
                                             {VF_END, nullptr, 0}};
// reason is a 16-bit value and errorCode a 32-bit one, so the message descriptor starts at 11.
const verbFieldDesc diEndTxn_flds[] = {ZOR_DI,
                                       {VF_UINT8, "vote", 0},
                                       {VF_UINT16, "reason", 0},
                                       {VF_UINT32, "errorCode", 0},
                                       {VF_TEXT, "errorMsg", 0},
                                       {VF_END, nullptr, 0}};
const verbFieldDesc diKillProcess_flds[] = {ZOR_DI, {VF_UINT16, "abortCode", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc diResponse_flds[] = {ZOR_DI, {VF_UINT16, "resp", 0}, {VF_END, nullptr, 0}};
// reopenTime is a text, not a VF_DATE, and takes four bytes. Changing it by its name to a date
// would move the two descriptors behind it by three.
const verbFieldDesc diBackupResp_flds[] = {
    ZOR_DI,                       {VF_TEXT, "fs", 0},           {VF_TEXT, "hl", 0},
    {VF_TEXT, "ll", 0},           {VF_UINT32, "fileSizeHi", 0}, {VF_UINT32, "fileSizeLo", 0},
    {VF_UINT8, "type", 0},        {VF_UINT16, "resultCode", 0}, {VF_UINT8, "msgType", 0},
    {VF_TEXT, "reopenTime", 0},   {VF_TEXT, "errMsgId", 0},     {VF_TEXT, "genericString", 0},
    {VF_END, nullptr, 0}};
// Five settings come first and their "Forced" partners follow as a second run of five, not
// interleaved. replace at 4 thus belongs to replaceForced at 9. The pair for disableNQR, in
// contrast, stands side by side at 21 and 22.
const verbFieldDesc diBeginRestoreResp_flds[] = {
    ZOR_DI,                            {VF_UINT8, "replace", 0},           {VF_UINT8, "tapePrompt", 0},
    {VF_UINT8, "procSubDirs", 0},      {VF_UINT8, "skipNTPermissions", 0}, {VF_UINT8, "skipNTSecurity", 0},
    {VF_UINT8, "replaceForced", 0},    {VF_UINT8, "tapePromptForced", 0},  {VF_UINT8, "procSubDirsForced", 0},
    {VF_UINT8, "skipNTPermsForced", 0}, {VF_UINT8, "skipNTSecForced", 0},  {VF_UINT8, "arDelPermitted", 0},
    {VF_TEXT, "dfltEvtLogRestDest", 0}, {VF_UINT8, "imageIncremental", 0}, {VF_UINT8, "imageDeleteFiles", 0},
    {VF_UINT8, "disableNQR", 0},       {VF_UINT8, "disableNQRForced", 0},  {VF_TEXT, "vmBackDir", 0},
    {VF_UINT8, "vmFullType", 0},       {VF_END, nullptr, 0}};
#undef ZOR_DI
// The schedule verbs.
const verbFieldDesc CSQryPending_flds[] = {{VF_TEXT, "nodeName", 0},
                                           {VF_UINT32, "addressType", 0},
                                           {VF_TEXT, "hlAddress", 0},
                                           {VF_TEXT, "llAddress", 0},
                                           {VF_END, nullptr, 0}};
// startDateToken is a date of seven bytes here and in the two tables that follow, which lets the
// three dumps be matched by the same printed value. options and objects are texts and appear on
// one line each.
const verbFieldDesc CSQryPendResp_flds[] = {
    {VF_TEXT, "nodeName", 0},       {VF_TEXT, "scheduleName", 0}, {VF_DATE, "startDateToken", 0},
    {VF_UINT32, "startAttempt", 0}, {VF_UINT32, "stopAttempt", 0}, {VF_UINT32, "action", 0},
    {VF_TEXT, "options", 0},        {VF_TEXT, "objects", 0},      {VF_UINT16, "maxRetries", 0},
    {VF_UINT16, "retryWait", 0},    {VF_UINT16, "schRefresh", 0}, {VF_UINT32, "serverSchMode", 0},
    {VF_END, nullptr, 0}};
const verbFieldDesc CSStartOp_flds[] = {
    {VF_TEXT, "nodeName", 0}, {VF_TEXT, "scheduleName", 0}, {VF_DATE, "startDateToken", 0}, {VF_END, nullptr, 0}};
// The first 15 bytes equal CSStartOp_flds; the outcome follows as a two-byte and a four-byte
// number.
const verbFieldDesc CSResults_flds[] = {{VF_TEXT, "nodeName", 0},        {VF_TEXT, "scheduleName", 0},
                                        {VF_DATE, "startDateToken", 0},  {VF_UINT16, "successful", 0},
                                        {VF_UINT32, "returnCode", 0},    {VF_END, nullptr, 0}};
// 38 bytes shared by both schedule answers. The macro stops at durUnits, since the order differs
// after it: one answer goes on with period, the other with expireDate.
#define ZOR_SCHED_HEAD                                                                                       \
  {VF_TEXT, "nodeName", 0}, {VF_TEXT, "scheduleName", 0}, {VF_TEXT, "description", 0},                    \
      {VF_UINT32, "startAttempt", 0}, {VF_UINT32, "action", 0}, {VF_TEXT, "options", 0},                  \
      {VF_TEXT, "objects", 0}, {VF_UINT16, "priority", 0}, {VF_UINT32, "duration", 0},                    \
      {VF_UINT32, "durUnits", 0}
const verbFieldDesc CSQrySchedResp_flds[] = {ZOR_SCHED_HEAD,           {VF_UINT32, "period", 0},
                                             {VF_UINT32, "perUnits", 0}, {VF_UINT32, "dayOfWeek", 0},
                                             {VF_DATE, "expireDate", 0}, {VF_END, nullptr, 0}};
// The four maps are variable areas shown in hexadecimal, since their bits are not interpreted.
// expireDate at 38 and schedStyle at 45 come before period, which therefore starts at 47.
const verbFieldDesc CSQrySchedRespEnh_flds[] = {
    ZOR_SCHED_HEAD,                {VF_DATE, "expireDate", 0},      {VF_UINT16, "schedStyle", 0},
    {VF_UINT32, "period", 0},      {VF_UINT32, "perUnits", 0},      {VF_UINT32, "dayOfWeek", 0},
    {VF_BINARY, "monthMap", 0},    {VF_BINARY, "dayOfMonthMap", 0}, {VF_BINARY, "weekOfMonthMap", 0},
    {VF_BINARY, "dayOfWeekMap", 0}, {VF_END, nullptr, 0}};
#undef ZOR_SCHED_HEAD
const verbFieldDesc PSQry_flds[] = {{VF_TEXT, "nodeName", 0}, {VF_END, nullptr, 0}};
// The whole content is one block in hexadecimal; nothing in it is taken apart.
const verbFieldDesc PSQryResp_flds[] = {{VF_BINARY, "psData", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc ObjectSetVol_flds[] = {{VF_UINT8, "version", 0},       {VF_UINT32, "dataOffset", 0},
                                           {VF_TEXT, "devClassName", 0},   {VF_UINT32, "volCount", 0},
                                           {VF_BINARY, "volList", 0},      {VF_END, nullptr, 0}};
const verbFieldDesc ObjectSetMTOC_flds[] = {
    {VF_UINT8, "version", 0},            {VF_UINT32, "dataOffset", 0},       {VF_TEXT, "nodeName", 0},
    {VF_TEXT, "platform", 0},            {VF_TEXT, "objectSetName", 0},      {VF_UINT8, "objectSetType", 0},
    {VF_UINT8, "tocExists", 0},          {VF_UINT8, "protocol", 0},          {VF_TEXT, "descr", 0},
    {VF_DATE, "generationDate", 0},      {VF_UINT32, "objIdHi", 0},          {VF_UINT32, "objIdLo", 0},
    {VF_UINT8, "dataType", 0},           {VF_UINT32, "baseObjIdHi", 0},      {VF_UINT32, "baseObjIdLo", 0},
    {VF_UINT8, "baseDataType", 0},       {VF_UINT32, "objectSetVolIdx", 0},  {VF_UINT32, "objectSetPosition", 0},
    {VF_UINT32, "objSetTocVolIdx", 0},   {VF_UINT32, "objectSetTocPosition", 0}, {VF_END, nullptr, 0}};
// action has two bytes and comes before the version, so the version is the fourth byte and not the
// first. objCount does not steer the dump of objList, which goes by the length in its own
// descriptor.
const verbFieldDesc GroupHandler_flds[] = {
    {VF_UINT16, "action", 0},     {VF_UINT8, "groupType", 0}, {VF_UINT8, "version", 0},
    {VF_UINT32, "leaderIdHi", 0}, {VF_UINT32, "leaderIdLo", 0}, {VF_UINT32, "objCount", 0},
    {VF_BINARY, "objList", 0},    {VF_END, nullptr, 0}};
const verbFieldDesc StreamMarker_flds[] = {{VF_UINT8, "type", 0}, {VF_END, nullptr, 0}};
// The checksum area is reached through dataOffset, which comes right before it.
const verbFieldDesc EndDataStream_flds[] = {
    {VF_UINT8, "version", 0}, {VF_UINT16, "dataOffset", 0}, {VF_BINARY, "MD5Value", 0}, {VF_END, nullptr, 0}};
#undef ZOR_OBJ_NAME_FIELDS
#undef ZOR_BACKINS_FIELDS
#undef ZOR_BACKINSNORM_FIELDS

// The file-space verbs.
const verbFieldDesc FSAdd_flds[] = {
    {VF_TEXT, "fsName", 0},         {VF_TEXT, "fsType", 0},       {VF_BINARY, "fsInfo", 0},
    {VF_UINT8, "dirDelimiter", 0},  {VF_UINT16, "codePage", 0},   {VF_UINT32, "occupancyHi", 0},
    {VF_UINT32, "occupancyLo", 0},  {VF_UINT32, "capacityHi", 0}, {VF_UINT32, "capacityLo", 0},
    {VF_END, nullptr, 0}};
const verbFieldDesc FSDel_flds[] = {{VF_UINT32, "fsID", 0}, {VF_UINT8, "repository", 0}, {VF_END, nullptr, 0}};
// Shared by the two older update layouts, 35 bytes long. actionVector is a 16-bit number in this
// macro and a 64-bit one in FSUpdEnhanced_flds, so that table cannot use it.
#define ZOR_FSUPD_FIELDS                                                                                    \
  {VF_UINT32, "fsID", 0}, {VF_UINT16, "actionVector", 0}, {VF_TEXT, "fsName", 0}, {VF_TEXT, "fsType", 0}, \
      {VF_BINARY, "fsInfo", 0}, {VF_UINT8, "dirDelimiter", 0}, {VF_UINT32, "occupancyHi", 0},             \
      {VF_UINT32, "occupancyLo", 0}, {VF_UINT32, "capacityHi", 0}, {VF_UINT32, "capacityLo", 0}
const verbFieldDesc FSUpd_flds[] = {ZOR_FSUPD_FIELDS, {VF_END, nullptr, 0}};
// Continues after the 35 shared bytes with a date, a flag and two counts, up to 51 bytes.
const verbFieldDesc FSUpdEx_flds[] = {ZOR_FSUPD_FIELDS,
                                      {VF_DATE, "dateTimeStamp", 0},
                                      {VF_UINT8, "dateTimeInGMT", 0},
                                      {VF_UINT32, "maxPathLength", 0},
                                      {VF_UINT32, "objectCount", 0},
                                      {VF_END, nullptr, 0}};
#undef ZOR_FSUPD_FIELDS
// The halves for occupancy and capacity are replaced by single 64-bit fields. Those and
// actionVector are dumped in hexadecimal, so values here do not compare at a glance with the
// decimal lines of FSUpd_flds. actionVector is at 7 and protectSize fills the last eight of 84
// bytes.
const verbFieldDesc FSUpdEnhanced_flds[] = {
    {VF_UINT8, "version", 0},          {VF_UINT16, "dataOffset", 0},    {VF_UINT32, "fsID", 0},
    {VF_UINT64, "actionVector", 0},    {VF_TEXT, "fsName", 0},          {VF_TEXT, "fsType", 0},
    {VF_BINARY, "fsInfo", 0},          {VF_UINT8, "dirDelimiter", 0},   {VF_UINT64, "occupancy", 0},
    {VF_UINT64, "capacity", 0},        {VF_DATE, "dateTimeStamp", 0},   {VF_UINT8, "dateTimeInGMT", 0},
    {VF_UINT32, "maxPathLength", 0},   {VF_UINT32, "objectCount", 0},   {VF_TEXT, "entityName", 0},
    {VF_TEXT, "entityType", 0},        {VF_TEXT, "parentName", 0},      {VF_UINT32, "entityInfoBitMap", 0},
    {VF_UINT64, "protectSize", 0},     {VF_END, nullptr, 0}};
const verbFieldDesc FSQry_flds[] = {{VF_TEXT, "node", 0}, {VF_TEXT, "fsName", 0}, {VF_END, nullptr, 0}};
// Puts the version in front of the two texts of FSQry_flds and a token behind them.
const verbFieldDesc FSQryEnhanced_flds[] = {{VF_UINT8, "version", 0},
                                            {VF_TEXT, "node", 0},
                                            {VF_TEXT, "fsName", 0},
                                            {VF_UINT32, "tocSetToken", 0},
                                            {VF_END, nullptr, 0}};
const verbFieldDesc FSObjectSetQry_flds[] = {{VF_TEXT, "node", 0},     {VF_TEXT, "fsName", 0},
                                             {VF_TEXT, "objSetName", 0}, {VF_UINT8, "volType", 0},
                                             {VF_UINT8, "dataType", 0}, {VF_END, nullptr, 0}};
// 49 bytes used by the three answers. The dates at 19 and 26 stand between codePage and the size
// halves.
#define ZOR_FSQRYRESP_FIELDS                                                                                 \
  {VF_TEXT, "fsName", 0}, {VF_UINT32, "fsID", 0}, {VF_TEXT, "fsType", 0}, {VF_BINARY, "fsInfo", 0},        \
      {VF_UINT8, "dirDelimiter", 0}, {VF_UINT16, "codePage", 0}, {VF_DATE, "backStartDate", 0},            \
      {VF_DATE, "backCompleteDate", 0}, {VF_UINT32, "occupancyHi", 0}, {VF_UINT32, "occupancyLo", 0},      \
      {VF_UINT32, "capacityHi", 0}, {VF_UINT32, "capacityLo", 0}
// The 23 bytes that the two longer answers add. Kept apart from the macro above because the
// shortest answer ends before them.
#define ZOR_FSQRYRESPENH_FIELDS                                                                              \
  {VF_DATE, "incrImageDate", 0}, {VF_UINT8, "fsRenameState", 0}, {VF_DATE, "deletionDate", 0},             \
      {VF_UINT32, "maxPathLength", 0}, {VF_UINT32, "objectCount", 0}
const verbFieldDesc FSQryResp_flds[] = {ZOR_FSQRYRESP_FIELDS, {VF_END, nullptr, 0}};
const verbFieldDesc FSQryRespEnhanced_flds[] = {ZOR_FSQRYRESP_FIELDS, ZOR_FSQRYRESPENH_FIELDS, {VF_END, nullptr, 0}};
// Has version and dataOffset in front of the shared fields, so fsName is at 3 and is looked up
// from the start given in the verb. Five dates of seven bytes follow the shared 72 bytes, from 75
// to 109.
const verbFieldDesc FSQryRespEnhanced2_flds[] = {{VF_UINT8, "version", 0},
                                                 {VF_UINT16, "dataOffset", 0},
                                                 ZOR_FSQRYRESP_FIELDS,
                                                 ZOR_FSQRYRESPENH_FIELDS,
                                                 {VF_DATE, "lastReplStartDate", 0},
                                                 {VF_DATE, "lastReplCmpltDate", 0},
                                                 {VF_DATE, "lastBackOpDate", 0},
                                                 {VF_DATE, "lastArchOpDate", 0},
                                                 {VF_DATE, "lastSpMgOpDate", 0},
                                                 {VF_UINT32, "failOverWriteDelay", 0},
                                                 {VF_END, nullptr, 0}};
#undef ZOR_FSQRYRESP_FIELDS
#undef ZOR_FSQRYRESPENH_FIELDS

// After the version and the offset both texts are withheld by name, so no part of the messages
// reaches the trace.
const verbFieldDesc SignOnSimpleAuth_flds[] = {{VF_UINT8, "version", 0},
                                               {VF_UINT16, "dataOffset", 0},
                                               {VF_TEXT, "authMsgNode", 0},
                                               {VF_TEXT, "authMsgUserid", 0},
                                               {VF_END, nullptr, 0}};

// A VF_LIST has the same four-byte descriptor as a VF_BINARY but is shown by trPrintFormattedDump,
// with addresses and a character column, instead of as bare hexadecimal.
const verbFieldDesc ClientTraceEnableCmd_flds[] = {
    {VF_UINT16, "verbVersion", 0}, {VF_LIST, "traceSettings", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc ClientTraceDisableCmd_flds[] = {{VF_UINT16, "verbVersion", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc ClientTraceQueryCmd_flds[] = {
    {VF_UINT16, "verbVersion", 0}, {VF_LIST, "statQuery", 0}, {VF_END, nullptr, 0}};
// The two texts come last, at 12 and 16, behind the numeric limits.
const verbFieldDesc ClientTraceCmdResp_flds[] = {
    {VF_UINT16, "verbVersion", 0}, {VF_UINT8, "resp", 0},          {VF_UINT32, "traceMax", 0},
    {VF_UINT32, "traceSegSize", 0}, {VF_UINT8, "traceEnabled", 0}, {VF_TEXT, "traceFileName", 0},
    {VF_TEXT, "msg", 0},            {VF_END, nullptr, 0}};
// The date at 3 is followed by a text and four two-byte version parts; funcMap then fills the 16
// bytes from 22.
const verbFieldDesc ClientTraceSignOn_flds[] = {
    {VF_UINT16, "verbVersion", 0},    {VF_UINT8, "charSet", 0},         {VF_DATE, "requesterDateTime", 0},
    {VF_TEXT, "requesterType", 0},    {VF_UINT16, "requesterVer", 0},   {VF_UINT16, "requesterRel", 0},
    {VF_UINT16, "requesterLev", 0},   {VF_UINT16, "requesterSubLev", 0}, {VF_BYTES, "funcMap", 16},
    {VF_END, nullptr, 0}};
// Starts with an answer byte and a message, which the request does not have, so the fields from
// charSet on lie five bytes later than in ClientTraceSignOn_flds.
const verbFieldDesc ClientTraceSignOnResp_flds[] = {
    {VF_UINT16, "verbVersion", 0}, {VF_UINT8, "resp", 0},        {VF_TEXT, "msg", 0},
    {VF_UINT8, "charSet", 0},      {VF_DATE, "targetDateTime", 0}, {VF_TEXT, "targetType", 0},
    {VF_UINT16, "targetVer", 0},   {VF_UINT16, "targetRel", 0},  {VF_UINT16, "targetLev", 0},
    {VF_UINT16, "targetSubLev", 0}, {VF_BYTES, "funcMap", 16},   {VF_END, nullptr, 0}};
const verbFieldDesc ClientTraceShutdown_flds[] = {{VF_UINT16, "verbVersion", 0}, {VF_END, nullptr, 0}};
// The storage-agent verbs of the LAN-free relay.
const verbFieldDesc QueryConfig_flds[] = {{VF_UINT8, "version", 0}, {VF_END, nullptr, 0}};
// ssl is a single flag after three texts and is the last of 14 bytes.
const verbFieldDesc QueryConfigResp_flds[] = {{VF_UINT8, "version", 0},   {VF_TEXT, "hlAddress", 0},
                                              {VF_TEXT, "llAddress", 0}, {VF_TEXT, "ssName", 0},
                                              {VF_UINT8, "ssl", 0},      {VF_END, nullptr, 0}};
const verbFieldDesc GetClientInfo_flds[] = {{VF_UINT8, "version", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc PSQryEnhanced_flds[] = {
    {VF_UINT8, "version", 0}, {VF_TEXT, "node", 0}, {VF_TEXT, "ssName", 0}, {VF_END, nullptr, 0}};
// Verbs of the restore, retrieve and administrative roads.
const verbFieldDesc ObjRtrvPartial_flds[] = {
    {VF_UINT8, "repository", 0}, {VF_UINT8, "mountWait", 0}, {VF_BINARY, "versIdList", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc SignOffEnhanced_flds[] = {{VF_UINT8, "version", 0}, {VF_UINT8, "signOffType", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc BeginObjData_flds[] = {{VF_UINT32, "versIdHi", 0}, {VF_UINT32, "versIdLo", 0}, {VF_END, nullptr, 0}};
// Adds one byte for the abort code to the version id of BeginObjData_flds.
const verbFieldDesc EndObjData_flds[] = {{VF_UINT32, "versIdHi", 0},
                                         {VF_UINT32, "versIdLo", 0},
                                         {VF_UINT8, "abortReasonCode", 0},
                                         {VF_END, nullptr, 0}};
// The command text is replaced by a placeholder when the verb code is 0xF0. The two flags still
// print, as they are found at 4 and 5 after the descriptor.
const verbFieldDesc AdmCmd_flds[] = {
    {VF_TEXT, "command", 0}, {VF_UINT8, "commitFlag", 0}, {VF_UINT8, "confirmFlag", 0}, {VF_END, nullptr, 0}};
const verbFieldDesc RestoreObjectInfo_flds[] = {{VF_UINT8, "version", 0},
                                                {VF_UINT16, "numLanFreePaths", 0},
                                                {VF_UINT16, "numLanPaths", 0},
                                                {VF_DATE, "restartDate", 0},
                                                {VF_END, nullptr, 0}};
// The key descriptor at 9 is the last field and is withheld like the same name in the insert
// verbs.
const verbFieldDesc BeginObjDataEnhanced_flds[] = {{VF_UINT8, "version", 0},
                                                   {VF_UINT32, "versIdHi", 0},
                                                   {VF_UINT32, "versIdLo", 0},
                                                   {VF_BINARY, "clientEncrKey", 0},
                                                   {VF_END, nullptr, 0}};

// Decides by exact, case-sensitive name, for some names only together with a verb code. It is
// asked twice for each field: field() prints a placeholder instead of the value, and trPrintVerb
// then advances four bytes. A name added here must therefore belong to a field with a four-byte
// descriptor, or the fields after it will be misread. Renaming a field in a table also takes it
// out of these tests.
bool hidden(uint32_t code, const char* name) {
  if (!std::strcmp(name, "verifier") || !std::strcmp(name, "oldVerifier") ||
      !std::strcmp(name, "newVerifier"))
    return true;
  // The client encryption key of an insert is key material as well.
  if (!std::strcmp(name, "clientEncrKey")) return true;
  // The client-to-client secrets travel enciphered and are still not shown.
  if ((code == 0x1B700 && !std::strcmp(name, "passwd")) ||
      (code == 0x1DE50 && (!std::strcmp(name, "domainPasswordUser") || !std::strcmp(name, "scanDomainPassword"))))
    return true;
  // The agent's host password, and the sign-on messages that answer a challenge with it.
  if (code == 0x10600 && !std::strcmp(name, "vmcPassword")) return true;
  // Sign-on messages enciphered with the password, and the administrator's enciphered token.
  if (code == 0x2A && (!std::strcmp(name, "ownerMsg") || !std::strcmp(name, "platformMsg"))) return true;
  // The code is part of the test, so a field of this name in another verb is printed. The same
  // holds for each test here that names a code.
  if (code == 0x27 && !std::strcmp(name, "adminToken")) return true;
  // The session key the server hands over for a remote client.
  if (code == 0x3B && !std::strcmp(name, "remoteClientSessKey")) return true;
  // An administrative command may carry passwords (node and administrator definitions).
  if (code == 0xF0 && !std::strcmp(name, "command")) return true;
  // The answer that hands the agent an encryption key's password.
  if (code == 0x15400 && !std::strcmp(name, "keyVerifier")) return true;
  // Every authentication message, in the server's and the agent's sign-on verbs alike.
  return !std::strcmp(name, "authMsg") || !std::strcmp(name, "authMsgNode") || !std::strcmp(name, "authMsgUserid");
}

// Gives the bytes a field takes in the fixed part, which is both the step to the next field and
// the size checked against the end of the verb. The four variable kinds take four, two for an
// offset and two for a length, whatever the size of their data. VF_END and unknown types give 0,
// so they neither advance nor get checked.
uint32_t fixedWidth(const verbFieldDesc& f) {
  switch (f.type) {
    case VF_UINT8: return 1;
    case VF_UINT16: return 2;
    case VF_UINT32:
    case VF_UINT32B:
    case VF_TEXT:
    case VF_BINARY:
    case VF_UNICODE:
    case VF_LIST: return 4;
    case VF_UINT64: return 8;
    case VF_DATE: return 7;
    case VF_BYTES16: return 16;
    case VF_BYTES: return f.size;
    default: return 0;
  }
}

// State of one dump. It borrows the verb and does not copy it; trPrintVerb allocates the three
// buffers once, and they are reused for each field, so nothing may be kept in them from one field
// to the next.
struct Dump {
  const unsigned char* verb;
  uint32_t total;    // the verb's own length
  // Starts as the value from the verb table, or as the header length when that is 0, and is
  // replaced when field() meets a 16-bit dataOffset.
  uint32_t varBase;  // offset of the variable area
  char* line;        // kLine bytes
  wchar_t* wide;     // kLine characters
  char* conv;        // kLine bytes

  // The nfVchar at pos, when both it and its data lie inside the verb.
  bool vchar(uint32_t pos, const unsigned char** data, uint32_t* len) const {
    // The descriptor itself must fit before its two halves are read.
    if (pos + 4 > total) return false;
    uint32_t off = GetTwo(verb + pos), n = GetTwo(verb + pos + 2);
    // Added in 64 bits, so that a large start plus the offset cannot wrap round and look small.
    uint64_t start = static_cast<uint64_t>(varBase) + off;
    // The length is compared with what is left rather than added to the start. With a total of
    // 100, a start of 20 and an offset of 70, a length of 10 is accepted and 11 is refused. An
    // empty area right at the end passes. data and len are set only on success.
    if (start > total || n > total - start) return false;
    *data = verb + start;
    *len = n;
    return true;
  }

  // Prints one field as "name: value". The order of the tests matters: withheld names are handled
  // before any byte of the field is looked at, then the fixed part is checked against the verb's
  // length, and only then is the value read. The method does not move the position; that is left
  // to trPrintVerb.
  void field(uint32_t code, const verbFieldDesc& f, uint32_t pos) {
    trPrint("%-20s: ", f.name);
    if (hidden(code, f.name)) {
      trPrint("<hidden>\n");
      return;
    }
    uint32_t w = fixedWidth(f);
    // A 16-byte field at 30 in a verb of 40 bytes would end at 46 and is reported instead of read.
    // The caller still advances, so the later fields are reported in the same way and the dump
    // ends by itself.
    if (w && pos + w > total) {
      trPrint("<beyond the verb>\n");
      return;
    }
    const unsigned char* p = verb + pos;
    const unsigned char* data = nullptr;
    uint32_t len = 0;
    switch (f.type) {
      // The prefix counts toward the width of two, so 5 prints as "0x5" and 0 as "00".
      case VF_UINT8: trPrint("%#02x\n", p[0]); break;
      case VF_UINT16: {
        unsigned v = GetTwo(p);
        trPrint("%u\n", v);
        // Tells by name that this number is the start of the variable area. Descriptors printed
        // before this point were resolved with the former start, and those after it use the new
        // one.
        if (!std::strcmp(f.name, "dataOffset")) varBase = v;
        break;
      }
      case VF_UINT32:
      case VF_UINT32B: trPrint("%u\n", GetFour(p)); break;
      case VF_UINT64:
      case VF_BYTES16:
      case VF_BYTES:
        trPrint("\n");
        // Form 3 is the hexadecimal layout with groups of four bytes. w is the full width from the
        // table, so each of these three types shows exactly its own bytes.
        trPrintStr(p, static_cast<int>(w), 3);
        trPrint("\n");
        break;
      case VF_DATE: {
        nfDate d;
        // Copied into a local date instead of pointing into the verb, where the field can lie at
        // any address.
        std::memcpy(&d, p, sizeof d);
        char text[64] = {};
        dateNfDateToString(&d, text);
        trPrint("%s\n", text);
        break;
      }
      case VF_TEXT:
        if (!vchar(pos, &data, &len)) {
          trPrint("<out of range>\n");
          break;
        }
        // Leaves room for the terminator, since the text in the verb is bounded by its length and
        // need not end with one. Data beyond 5181 bytes is not shown. A zero byte inside the text
        // ends the printed line early.
        if (len >= kLine) len = kLine - 1;
        std::memcpy(line, data, len);
        line[len] = '\0';
        trPrint("%s\n", line);
        break;
      case VF_BINARY:
      case VF_LIST:
        if (!vchar(pos, &data, &len)) {
          trPrint("<out of range>\n");
          break;
        }
        trPrint("\n");
        // An empty block prints just the line breaks, as trPrintStr returns at once for length 0.
        if (f.type == VF_BINARY) trPrintStr(data, static_cast<int>(len), 3);
        else trPrintFormattedDump(data, len, 16);
        trPrint("\n");
        break;
      case VF_UNICODE: {
        if (!vchar(pos, &data, &len)) {
          trPrint("<out of range>\n");
          break;
        }
        // Two bytes make one character, so a length of 7 gives three characters and the odd byte
        // is ignored. Unlike the text case the limit is counted in characters, which is how wide
        // is sized.
        size_t chars = len / 2;
        if (chars > kLine - 1) chars = kLine - 1;
        for (size_t i = 0; i < chars; ++i) wide[i] = static_cast<wchar_t>(GetTwo(data + 2 * i));
        wide[chars] = L'\0';
        // A failed conversion leaves an empty value after the name, so no remains of an earlier
        // field are printed.
        if (psUcsToLocal(wide, chars, conv, kLine) != 0) conv[0] = '\0';
        trPrint("%s\n", conv);
        break;
      }
      default: trPrint("\n"); break;
    }
  }
};

#include "common/ut/trverbic.inc"

}  // namespace

// The list is kept in a separate include as VERB lines. The macro puts the arguments into the
// order of the entry, code and offset before the name, so a VERB line and an initializer are not
// written in the same order. Each entry points to its field table above and does not own it.
const verbTableEntry verbTable[] = {
#define VERB(name, code, offset, fields) {code, offset, name, fields},
#include "common/ut/trverbs.inc"
#undef VERB
};
// Counted by the compiler, so a new VERB line needs no other change for the lookups to find it.
const unsigned verbTableSize = sizeof verbTable / sizeof verbTable[0];

// Searches from the front, so the first entry wins if a code occurs twice. trPrintVerb searches
// the same way and gives the same name. An unlisted code yields a fixed text rather than null, so
// the result can be printed directly.
const char* trVerbType(unsigned code) {
  for (unsigned i = 0; i < verbTableSize; ++i)
    if (verbTable[i].code == code) return verbTable[i].name;
  return "Unknown";
}

// Reads the header, finds the verb's table and hands each field to Dump::field. A null verb is
// ignored. The caller must supply at least a whole header and as many bytes as the length in it
// states, since that length is the limit for all later checks.
void trPrintVerb(const char* sourceFile, unsigned line, const unsigned char* verb) {
  if (!verb) return;
  // Zeroed first, so that the releases at the end can tell which buffers were obtained.
  Dump d{};
  d.line = static_cast<char*>(zorMalloc(kLine, trSrcFile, __LINE__));
  d.wide = static_cast<wchar_t*>(zorMalloc(kLine * sizeof(wchar_t), trSrcFile, __LINE__));
  d.conv = static_cast<char*>(zorMalloc(kLine, trSrcFile, __LINE__));
  if (d.line && d.wide && d.conv) {
    // Sends an empty message just to get the line prefix and the source position into the trace,
    // as trPrint adds neither.
    if (TR_PREFIX) trPrintf(sourceFile, line, "%s", "");
    // The value 8 in the third byte marks the longer header. The real code and the length then
    // follow as four-byte numbers at 4 and 8, and the fields start at 12. Otherwise the third byte
    // is the code itself, the length is in the first two bytes and the fields start at 4.
    bool extended = verb[2] == 8;
    uint32_t code = extended ? GetFour(verb + 4) : verb[2];
    d.verb = verb;
    d.total = extended ? GetFour(verb + 8) : GetTwo(verb);
    uint32_t pos = extended ? 12 : 4;
    const verbTableEntry* e = nullptr;
    for (unsigned i = 0; i < verbTableSize && !e; ++i)
      if (verbTable[i].code == code) e = &verbTable[i];
    if (!e) {
      trPrint("Unknown verb: %#x\n", code);
    } else {
      trPrint("\nContents of verb (%#x) %s, length: %d:\n", code, e->name, static_cast<int>(d.total));
      // A table offset of 0 means that the variable area is counted from the first field. It must
      // be set before the loop, because a text can come before any dataOffset.
      d.varBase = e->varOffset ? e->varOffset : pos;
      // An entry without a table is allowed: the heading is printed and the loop ends at once.
      for (const verbFieldDesc* f = e->fields; f && f->type != VF_END; ++f) {
        d.field(code, *f, pos);
        // Must agree with what field() took the field to be. For ArchDel_flds after a short header
        // the positions are 4 and 8.
        pos += hidden(code, f->name) ? 4 : fixedWidth(*f);
      }
    }
  }
  // Each buffer is tested on its own, because one allocation may have failed while the others
  // succeeded; in that case nothing was printed.
  if (d.line) zorFree(d.line, trSrcFile, __LINE__);
  if (d.wide) zorFree(d.wide, trSrcFile, __LINE__);
  if (d.conv) zorFree(d.conv, trSrcFile, __LINE__);
}

void trLogVerb(const char*, unsigned, int, const unsigned char*) {}
