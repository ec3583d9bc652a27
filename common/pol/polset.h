// The policy set object: the node's active policy set as the server describes it
// (management classes with their backup and archive copy groups), the management
// classes the ARCHMC, BACKMC and DIRMC options choose, and the references to the
// option store's include-exclude lists the binding works on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/com/wire/verbcodes.h"
#include "common/cu/polrec.h"
#include "common/ut/date.h"
#include "common/ut/base/rc.h"

class Sess_o;
struct clientOptions;

// Item codes of a policy set.
enum : uint16_t {
  PS_ITEM_DOMAIN = 2010,
  PS_ITEM_PSNAME = 2020,
  PS_ITEM_ACTDATE = 2030,
  PS_ITEM_DEFMC = 2040,
  PS_ITEM_DEFMCNUM = 2050,
  PS_ITEM_GPMCNUM = 2060,
  PS_ITEM_GPBACKRET = 2070,
  PS_ITEM_GPARCHRET = 2080,
  PS_ITEM_MCLASS = 3000,
  MC_ITEM_NAME = 3010,
  MC_ITEM_NUMBER = 3020,
  MC_ITEM_DESC = 3030,
  MC_ITEM_SPACEMGTECH = 3040,
  MC_ITEM_AUTOMIGNONUSE = 3050,
  MC_ITEM_MIGREQBKUP = 3060,
  MC_ITEM_MIGDEST = 3070,
  MC_ITEM_FLAG3080 = 3080,
  PS_ITEM_BACKCG = 4000,
  PS_ITEM_ARCHCG = 4001,
  CG_ITEM_NAME = 4010,
  CG_ITEM_NUMBER = 4020,
  CG_ITEM_FREQUENCY = 4030,
  CG_ITEM_VEREXISTS = 4040,
  CG_ITEM_VERDELETED = 4050,
  CG_ITEM_RETEXTRA = 4060,
  CG_ITEM_RETONLY = 4070,
  CG_ITEM_RETVERS = 4080,
  CG_ITEM_SERIAL = 4090,
  CG_ITEM_MODE = 4100,
  CG_ITEM_DEST = 4110,
  CG_ITEM_LANFREE = 4120,
  CG_ITEM_NATIVEDEST = 4125,
  CG_ITEM_4140 = 4140,
  CG_ITEM_4150 = 4150,
  CG_ITEM_DEDUP = 4160,
};

enum : uint16_t { PS_ITEM_HDR_LEN = 4, PS_QRY_FIXED = 8, PS_QRY_MAX_NAME = 64 };


// Return codes.
enum : int {
  PS_RC_TWO_BCG = 181,
  PS_RC_TWO_ACG = 182,
  PS_RC_NO_DEFAULT_MC = 183,
  PS_RC_BAD_MC = 187,
  PS_RC_NO_MATCH = 188,
  PS_RC_BAD_DIRMC = 189,
  PS_RC_DIRMC_NO_BCG = 190,
};

// Override kinds.
enum : int {
  PS_OVR_ARCHMC = 6,
  PS_OVR_DIRMC = 7,
  PS_OVR_ARCHDIRMC = 8,
  PS_OVR_BACKMC = 9,
  PS_OVR_VMMC = 10,
};

// List kinds.
enum : int {
  PS_LIST_INCLEXCL = 1,
  PS_LIST_DIREXCL = 2,
  PS_LIST_DIREXCL3 = 3,
  PS_LIST_DFSINCLEXCL = 4,
  PS_LIST_DFSDIREXCL = 5,
};

// Null when out of memory.
policyObject_t* new_PolicyObject(clientOptions* options);
// Points the include rules of the object's option store at this object's classes again
// (callType 0 the node's own policy set).  Stores that share their include-exclude list
// share these marks: a caller with several sessions holds one lock around this and
// every match that reads them.
void psqBindIncludeRules(policyObject_t* p, int callType);
void delete_PolicyObject(policyObject_t* p);

// Applies a buffer of policy-set items to hdr (texts and records from its pool, the
// texts converted from the server's code set serverCS): 0, 102, 136 (an unknown
// policy-set item, or an item whose length does not fit: under its 4-byte header,
// past the bytes left, or past its parent), 181 or 182.
int psqApplyItems(pmPolicyHdr* hdr, const unsigned char* items, size_t length, uint8_t serverCS = 0);
// A new, empty policy set in a pool of its own; null when out of memory.
pmPolicyHdr* psqNewPolicyHdr();
void psqFreePolicyHdr(pmPolicyHdr* hdr);
// Adds the unknown and grace-period classes (and the default one when missing and
// named); 0 or 102.
int psqFinishPolicyHdr(pmPolicyHdr* hdr);
// Writes the policy set to the POLICY trace.
void DumpPS(const pmPolicyHdr* hdr);
// Whether a copy group with this native-destination flag suits the session.
bool NativeDestCheck(Sess_o* session, int nativeDest);

// The policy-set query on the session: begins a transaction and sends PSQry for the
// node name (upper-cased; an absent name goes out as an empty field); 0, 136 without a
// buffer, or the failure.
int cuPSQry(Sess_o* session, const char* nodeName);
// One answer: 0 with the items of a PSQryResp (pointing into the received verb, valid
// until the next receive); 121 at a committed end of the transaction; the abort reason
// (188 for reason 2); 136 for any other verb or a field outside the verb.
int cuGetPSQryResp(Sess_o* session, const unsigned char** items, size_t* length);
