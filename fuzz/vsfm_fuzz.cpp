// The relay's readers of a client's verbs: the catalog personality's decoders (file
// spaces, inserts, queries, updates, rebinds, renames, groups, retrieves, deletes, the
// enhanced transaction end and the sign-on exchange) and the enhanced authentication
// message of the sign-on (vscuGetSignOnAuthEx), each over verbs of the input handed to an
// in-process session one by one (fuzz/verbfeed.h: the input's layout after its first
// byte).
//
// Each verb goes to the decoder of its code; a verb no decoder takes goes to the one its
// place chooses (then refused as out of sequence), and byte 0 bit 0 sends every verb to
// the decoder of its place.  The sign-on decoders receive their verbs themselves.
//
// Property: every text a decoder hands out ends inside its field.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/com/wire/verbcodes.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/DFccBuffer.h"
#include "common/vs/server/vscu.h"
#include "common/vs/server/vsfmmgr.h"
#include "common/vs/server/vssess.h"
#include "fuzz/verbfeed.h"

namespace {

int feedWrite(Comm_p*, unsigned char* b, unsigned) {
  zorfuzz::VerbFeed::current->inFlight.push_back(b);
  return 0;
}

bool ends(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

constexpr unsigned kName = 1025;

struct Outputs {
  char a[kName], b[kName], c[kName], d[kName];
  char owner[65];
  unsigned char info[1024];
  uint16_t u16a = 0, u16b = 0, u16c = 0;
  uint32_t u32a = 0, u32b = 0;
  uint8_t u8a = 0, u8b = 0;
  uint64_t u64a = 0, u64b = 0;
  char delim = 0;
  std::vector<uint64_t> ids;
  vsBackIns_t ins;
  vsBackQry_t qry;
};

void checkTexts(const Outputs& o) {
  if (!ends(o.a, sizeof o.a) || !ends(o.b, sizeof o.b) || !ends(o.c, sizeof o.c) || !ends(o.d, sizeof o.d) ||
      !ends(o.owner, sizeof o.owner))
    __builtin_trap();
}

// The decoders of held verbs, with the code each takes.
struct Decoder {
  unsigned code;
  void (*run)(ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o);
};

const Decoder kDecoders[] = {
    {VB_FSAdd,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) {
       cu.vscuGetFSAdd(s, o.a, kName, o.b, 64, o.info, &o.u16a, &o.delim, &o.u16b, &o.u64a, &o.u64b);
     }},
    {VB_FSUpd,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) {
       cu.vscuGetFSUpd(s, &o.u32a, &o.u16a, o.a, kName, o.b, 64, o.info, &o.u16b, &o.delim, &o.u64a, &o.u64b);
     }},
    {VB_FSQry,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) { cu.vscuGetFSQry(s, o.a, 65, o.b, kName); }},
    {VB_BackInsNormEnhanced,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) {
       if (cu.vscuGetBackInsNormEnhanced(s, &o.ins) == 0 &&
           (!ends(o.ins.nodeName, sizeof o.ins.nodeName) || !ends(o.ins.fsName, sizeof o.ins.fsName)))
         __builtin_trap();
     }},
    {VB_BackQry,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) {
       if (cu.vscuGetBackQry(s, &o.qry) == 0 && !ends(o.qry.node, sizeof o.qry.node)) __builtin_trap();
     }},
    {VB_BackQryEnhanced3,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) {
       if (cu.vscuGetBackQryEnhanced3(s, &o.qry) == 0 && !ends(o.qry.node, sizeof o.qry.node)) __builtin_trap();
     }},
    {VB_BackQryGroups,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) {
       if (cu.vscuGetBackQryGroups(s, &o.qry) == 0 && !ends(o.qry.node, sizeof o.qry.node)) __builtin_trap();
     }},
    {VB_BeginTxnEnhanced,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs&) { cu.vscuGetBeginTxnEnhanced(s); }},
    {VB_BackUpd,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) {
       cu.vscuGetBackUpd(s, &o.u32a, &o.u8a, o.a, o.b, kName, &o.u32b, &o.u16a, o.owner, sizeof o.owner, o.info, &o.u16b);
     }},
    {VB_BackRebind,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) {
       cu.vscuGetBackRebind(s, &o.u32a, &o.u8a, o.a, o.b, kName, &o.u32b, &o.u32a);
     }},
    {VB_BackRenameEnhanced,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) {
       cu.vscuGetBackRenameEnhanced(s, &o.u32a, o.a, o.b, o.c, o.d, kName);
     }},
    {VB_GroupHandler,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) {
       cu.vscuGetGroupHandler(s, &o.u16a, &o.u8a, &o.u64a, &o.u32a, &o.ids);
     }},
    {VB_ObjRtrv, [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs&) { cu.vscuGetObjRtrv(s); }},
    {VB_ObjectDel,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) { cu.vscuGetObjectDel(s, &o.u64a); }},
    {VB_BackDel,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) {
       cu.vscuGetBackDel(s, &o.u32a, &o.u8a, o.a, o.b, kName, &o.u32b);
     }},
    {VB_EndTxnEnhanced,
     [](ZccFMVirtualServerCU& cu, ZccVirtualServerSession* s, Outputs& o) {
       cu.vscuGetEndTxnEnhanced(s, &o.u8a, &o.u16a, &o.u8b, &o.u16b, &o.u16c, &o.u64a);
     }},
};
constexpr size_t kDecoderCount = sizeof kDecoders / sizeof kDecoders[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool byPlace = (data[0] & 1) != 0;
  zorfuzz::VerbFeed feed(zorfuzz::SplitVerbs(data, size, SIZE_MAX), feedWrite);
  {
    ZccVirtualServerSession s(feed.comm, 0);
    s.sessInit();
    s.sessSetOpenState();
    ZccFMVirtualServerCU cu;
    auto out = std::make_unique<Outputs>();
    for (size_t round = 0; round < 96 && !feed.verbs.empty(); ++round) {
      std::memset(out->a, 0, sizeof out->a);
      std::memset(out->b, 0, sizeof out->b);
      std::memset(out->c, 0, sizeof out->c);
      std::memset(out->d, 0, sizeof out->d);
      std::memset(out->owner, 0, sizeof out->owner);
      const std::vector<unsigned char>& next = feed.verbs.front();
      // An extended header cut short has no code (the session refuses the verb).
      const unsigned code = next[2] != VB_EXT_MARK || next.size() >= VB_EXT_HDR_LEN ? GetVerbCode(next.data()) : 0;
      if (!byPlace && (code == VB_SignOnAuthEx || code == VB_SignOnAuth || code == VB_CRC)) {
        DFccBuffer node(512), user(512);
        if (code == VB_SignOnAuth) cu.vscuGetSignOnAuth(&s, &node);
        else cu.vscuGetSignOnAuthEx(&s, vsReceiveVerb, &node, &user);
        if (node.dataLen > node.capacity || user.dataLen > user.capacity) __builtin_trap();
        continue;
      }
      unsigned char* v = nullptr;
      if (s.sessRecvVerb(&v) != 0) {
        if (v) s.returnSessionBuffer(v);
        continue;
      }
      s.sessHoldVerb(v);
      const Decoder* d = &kDecoders[round % kDecoderCount];
      if (!byPlace)
        for (const Decoder& c : kDecoders)
          if (c.code == code) d = &c;
      d->run(cu, &s, *out);
      checkTexts(*out);
    }
    feed.giveBack();
  }
  return 0;
}
