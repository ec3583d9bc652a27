// Feeds outside bytes to the in-process server as a client's requests.  The first byte
// chooses: 0 the backup-set personality's verb loop over a session (sign-on, pings,
// transactions, queries), 1 the codec's request and backup-set record decoders on each verb,
// 2 the LAN-free relay's readers of what the server and the storage agent answer (each
// receives its own verbs) and its rewriting of a no-query restore in the buffer it came in.  The rest is a
// list of verbs, each a 2-byte big-endian length and that many bytes; the harness writes
// the length into the verb's header (the size of what was really sent) and hands each
// verb to the session in a pool buffer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/cu/frame/cuverb.h"
#include "common/vs/server/vsbsmgr.h"
#include "common/vs/server/vscu.h"
#include "common/ut/date.h"
#include "fuzz/verbfeed.h"

namespace {

int feedWrite(Comm_p*, unsigned char* b, unsigned) {
  zorfuzz::VerbFeed::current->inFlight.push_back(b);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] % 3;
  zorfuzz::VerbFeed feed(zorfuzz::SplitVerbs(data, size, SIZE_MAX), feedWrite);
  {
    ZccVirtualServerSession s(feed.comm, 0);
    s.sessInit();
    s.sessSetOpenState();
    if (mode == 0) {
      ZccVirtualServerSessionManager sm;
      sm.smExecuteSession(&s);
    } else if (mode == 2) {
      ZccVirtualServerCU cu;
      for (int round = 0; round < 192 && !feed.verbs.empty(); ++round) {
        DString a, b, d;
        int i1 = 0, i2 = 0;
        vsIdentifyInfo_t info;
        vsSignOnRespInfo_t resp;
        unsigned char sa[VS_SAIDENTIFYRESP_ROOM];
        unsigned saLen = 0;
        unsigned char events[64];
        unsigned eventLen = sizeof events;
        uint32_t u32 = 0;
        uint16_t u16 = 0;
        uint8_t u8 = 0;
        nfDate date;
        DFccBuffer key(32);
        auto rec = std::make_unique<unsigned char[]>(VS_LANFREE_OPTIONS_LEN);
        switch (round % 8) {
          case 0: cu.vscuGetQueryConfigResp(&s, 21, &a, &b, &d, &i1); break;
          case 1: cu.vscuGetIdentifyResp(&s, nullptr, &info, sa, &saLen, "TLS"); break;
          case 2: cu.vscuGetSignOnResp(&s, vsReceiveVerb, 21, &resp); break;
          case 3:
            cu.vscuGetSignOnEnhancedResp(&s, vsReceiveVerb, 21, &i1, events, &eventLen, &u32, &u16, &u16, &u8);
            break;
          case 4: cu.vscuGetAuthResultEx(&s, vsReceiveVerb, &date, &date, &i1, &i2, &key); break;
          case 5: cu.vscuGetAuthResult(&s, vsReceiveVerb, &date, &i1); break;
          case 6: cu.vscuGetGetClientInfoResp(&s, nullptr, 21, &a, rec.get()); break;
          default: {
            // The verbs the listen threads decode, and the restore the relay rewrites.
            unsigned char* v = nullptr;
            if (s.sessRecvVerb(&v) != 0) {
              if (v) s.returnSessionBuffer(v);
              break;
            }
            DFccBuffer policy(VS_POLICY_DATA_MAX);
            cu.vscuGetPSQryResp(&s, v, &policy);
            cu.vscuGetCSQryPending(&s, 21, v, &a, &u32, &b, &d, &i1);
            cu.vscuGetProxyNodeOpResp(&s, v, 21, &i1);
            uint32_t mc = 0, cg = 0;
            ZccVirtualServerCU::vscuReadMCFromVerb(v, 21, nullptr, &mc, &cg, &i1);
            ZccVirtualServerCU::vscuReadRestInfoFromVerb(v, &u8, &u8, &date);
            const uint8_t lan = 1;
            ZccVirtualServerCU::vscuInsertRestInfoIntoVerb(v, 21, &lan, "STA1", round & 1);
            s.returnSessionBuffer(v);
            break;
          }
        }
      }
    } else {
      ZccVirtualServerCU cu;
      for (int round = 0; round < 128; ++round) {
        unsigned char* v = nullptr;
        if (s.sessRecvVerb(&v) != 0) {
          if (v) s.returnSessionBuffer(v);
          if (feed.verbs.empty()) break;
          continue;
        }
        DString a, b, d, e;
        uint8_t u8 = 0;
        uint16_t u16 = 0;
        char any[2], exact[2];
        unsigned char map[16];
        cu.vscuGetSignOn(&s, v, 21, &u8, &a, &u8, &u8, &b, &d, &u8, &e, any, exact, map);
        cu.vscuGetSignOnEnhanced(&s, v, 21, &u16, &u16, &u16, &u16, &a, &u8, &b, &u16, &u16);
        vsSignOnEnh2_t enh2{};
        cu.vscuGetSignOnEnhanced2(&s, v, 21, &enh2);
        cu.vscuGetPSQry(&s, 21, v, &a);
        if (GetVerbLen(v) >= 8) {
          char out[64];
          try {
            extractTaggedUnicodeStringAsDsCharFunc(out, sizeof out, v, v + 4, reinterpret_cast<const char*>(v + 8),
                                                   11, 21);
          } catch (int) {
          }
        }
        // The records of a backup set as a volume carries them.
        ObjectSetInsNormData setHeader;
        ObjectInsNormData object;
        ObjectSetTOCData toc;
        ObjectSetTOCIndexData tocIndex;
        ObjectSetMTOCData mtoc;
        ObjectSetMTOCIndexData mtocIndex;
        FramedDataData framed;
        EndFramedDataData endFramed;
        cu.vscuGetObjectSetInsNorm(v, setHeader);
        cu.vscuGetObjectInsNorm(v, object);
        cu.vscuGetObjectSetTOC(v, toc);
        cu.vscuGetObjectSetTOCIndex(v, tocIndex);
        cu.vscuGetObjectSetMTOC(v, mtoc);
        cu.vscuGetObjectSetMTOCIndex(v, mtocIndex);
        cu.vscuGetFramedData(v, framed);
        cu.vscuGetEndFramedData(v, endFramed);
        s.sessHoldVerb(v);
        // The backup-set requests, from the verb at hand.
        char node[65], owner[65], name[55], descr[256], fsName[1025], location[8193];
        cu.vscuGetObjectDescQryRequest(&s, node, sizeof node, &u8);
        cu.vscuGetObjectSetQueryRequest(&s, node, sizeof node, owner, sizeof owner, name, sizeof name, descr,
                                        sizeof descr, &u8, &u8, &u8);
        int tagged = 0;
        cu.vscuGetObjectSetFsQueryRequest(&s, node, sizeof node, fsName, sizeof fsName, location, sizeof location,
                                          &u8, &u8, &tagged);
        auto contents = std::make_unique<vsContentsQuery_t>();
        cu.vscuGetObjectSetContentsQueryRequest(&s, *contents);
        auto restore = std::make_unique<ObjectNoQueryRestoreData>();
        cu.vscuGetObjectNoQueryRestoreRequest(&s, *restore);
        if (cu.vscuGetBeginTxnRequest(&s) != 0) {
        }
      }
    }
    feed.giveBack();
  }
  return 0;
}
