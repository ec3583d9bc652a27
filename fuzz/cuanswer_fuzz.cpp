// Feeds arbitrary server replies to the client's request-and-answer verbs over a real
// session (fuzz/wire_sess.h): the transaction end in both forms with the deferred vote,
// the confirm exchange, the two drain loops, the access-rule, proxy and acceptor
// registration verbs, the administrator sign-on, server time, ping and the password
// updates.
//
// Input: byte 0 chooses the exchange (below), byte 1 the settings: bit 0 pooled verb
// buffers, bit 1 the server's enhanced transaction end (bits 23 and 46), bit 2 a session
// key (attribute 23) with DES, bit 3 AES instead of DES, bit 4 SSLREQUIRED NO, bit 5 the
// server's mixed-case passwords (bit 51), bit 6 the enhanced rule definition (bit 19).
// The rest is the byte stream the server sends.
//
// Properties: a refused transaction end leaves the caller's vote and reason as they were;
// texts handed back end inside their buffers; the administrator's token and the
// passwords never go out in clear when a session key enciphers them; every pooled verb
// buffer goes back to the pool once.
#include <cstdint>
#include <cstring>

#include "common/com/commglobal.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuauth.h"
#include "common/cu/cucommon.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/verb_stream.h"
#include "fuzz/wire_sess.h"

namespace {

using zorfuzz::CheckName;
using zorfuzz::WireSess;

enum Mode {
  kEndTxn, kEndTxnEnhanced, kConfirm, kFlush, kFlushStream, kRuleList, kRuleDefine, kProxyBegin, kProxyQuery,
  kRegister, kAdminSignOn, kServerTime, kPing, kUpdatePassword, kVerUpd, kModes
};

const char kToken[] = "Tok3nSecret";
const char kOldPw[] = "OldSecret7";
const char kNewPw[] = "NewSecret9";

void serverBits(WireSess& s, bool enhancedEnd, bool mixedCase, bool enhancedRules) {
  unsigned char map[SESS_FUNCMAP_LEN] = {};
  auto set = [&](int b) { map[b / 8] |= static_cast<unsigned char>(0x80 >> (b % 8)); };
  for (int b : {0, 1, 5, 18}) set(b);
  if (enhancedEnd) {
    set(SESS_FUNC_ENDTXN_ENH);
    set(SESS_FUNC_ENDTXN_ALWAYS);
  }
  if (mixedCase) set(51);
  if (enhancedRules) set(19);
  s.sessCopyFuncMap(map);
}

// Neither the upper- nor the given case of text went out.
bool leaked(const WireSess& s, const char* text) {
  char up[64];
  size_t n = strlen(text);
  for (size_t i = 0; i <= n; i++) up[i] = static_cast<char>(text[i] >= 'a' && text[i] <= 'z' ? text[i] - 32 : text[i]);
  return s.wrote(text) || s.wrote(up);
}

void run(WireSess& s, int mode, uint8_t cfg) {
  const bool keyed = (cfg & 4) != 0;
  switch (mode) {
    case kEndTxn:
    case kEndTxnEnhanced: {
      uint8_t vote = 1, dv = 0x55;
      uint16_t reason = 0x1234, dr = 0x5555;
      uint64_t leader = 77;
      int rc = mode == kEndTxn ? cuEndTxn(&s, &vote, &reason)
                               : cuEndTxnEnhanced(&s, &vote, &reason, &dv, &dr, &leader);
      if (rc != 0 && (vote != 1 || reason != 0x1234 || dv != 0x55 || dr != 0x5555 || leader != 77)) __builtin_trap();
      break;
    }
    case kConfirm:
      for (int i = 0; i < 8 && cuConfirm(&s) == 0; i++) {
      }
      break;
    case kFlush:
      cuFlushServer(&s);
      break;
    case kFlushStream:
      cuFlushServerStream(&s);
      break;
    case kRuleList: {
      fileSpec_t* fs = fmNewFileSpec("/home", "", "");
      if (fs == nullptr) return;
      fs->dirDelimiter = '/';
      if (cuAuthQry(&s) == 0) {
        for (int i = 0; i < 16; i++) {
          unsigned rule = 0;
          unsigned char repo = 0;
          char node[20], owner[70];
          if (cuGetAuthQryResp(&s, &rule, &repo, node, sizeof node, owner, sizeof owner, fs) != 0) break;
          CheckName(node, sizeof node);
          CheckName(owner, sizeof owner);
        }
      }
      fmDeleteFileSpec(fs);
      break;
    }
    case kRuleDefine: {
      fileSpec_t* fs = fmNewFileSpec("/home", "/home/u", "/f.txt");
      if (fs == nullptr) return;
      fs->dirDelimiter = '/';
      char node[] = "node2", owner[] = "user1";
      if (cuAuthDefEnh(&s, 11, node, owner, fs) == 0) cuAuthDel(&s, 3);
      fmDeleteFileSpec(fs);
      break;
    }
    case kProxyBegin: {
      char target[] = "target1";
      if (cuProxyNodeBegin(&s, target) == 0 && cuGetProxyNodeOpResp(&s) == 0 && cuProxyNodeEnd(&s) == 0)
        cuGetProxyNodeOpResp(&s);
      break;
    }
    case kProxyQuery: {
      char target[] = "";
      if (cuProxyNodeQry(&s, 1, target) != 0) break;
      for (int i = 0; i < 16; i++) {
        char a[16], p[65], hl[65], ll[30];
        if (cuProxyNodeQryResp(&s, a, sizeof a, p, sizeof p, hl, sizeof hl, ll, sizeof ll) != 0) break;
        CheckName(a, sizeof a);
        CheckName(p, sizeof p);
        CheckName(hl, sizeof hl);
        CheckName(ll, sizeof ll);
      }
      break;
    }
    case kRegister: {
      char hl[] = "host.example", ll[] = "1581";
      unsigned op = 0;
      cuRegisterZir(&s, hl, ll, &op);
      break;
    }
    case kAdminSignOn:
      if (cuSignOnAsAdmin(&s, "admin1", kToken, 1) == 0) cuSignOnAsAdminResp(&s);
      if (keyed && leaked(s, kToken)) __builtin_trap();
      break;
    case kServerTime: {
      nfDate server, gmt;
      cuGetServerTime(&s, &server, &gmt);
      break;
    }
    case kPing:
      for (int i = 0; i < 4 && cuPingServer(&s) == 0; i++) {
      }
      break;
    case kUpdatePassword: {
      char pw[sizeof kNewPw];
      memcpy(pw, kNewPw, sizeof pw);
      cuUpdatePassword(&s, pw, 1);
      if (keyed && (leaked(s, kOldPw) || leaked(s, kNewPw))) __builtin_trap();
      break;
    }
    case kVerUpd: {
      const unsigned char o[] = {1, 2, 3, 4}, n[] = {5, 6, 7, 8, 9};
      cuSendVerUpdVerb(&s, o, sizeof o, n, sizeof n);
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static bool ready = sessGlobalInit() == 0;
  if (!ready) return 0;
  const int mode = data[0] % kModes;
  const uint8_t cfg = data[1];
  clientOptions opts;
  snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
  snprintf(opts.serverName, sizeof opts.serverName, "SRV1");
  snprintf(opts.clientDir, sizeof opts.clientDir, "%s", zorfuzz::TempDir("cuanswer").c_str());
  opts.sslRequired = (cfg & 16) ? 3 : 1;
  {
    WireSess s(&opts, 1, (cfg & 1) != 0);
    serverBits(s, (cfg & 2) != 0, (cfg & 32) != 0, (cfg & 64) != 0);
    s.sessSetPassword(kOldPw);
    if (cfg & 4) {
      unsigned char key[32];
      for (int i = 0; i < 32; i++) key[i] = static_cast<unsigned char>(0x41 + i);
      s.sessSetSignOnKey(key);
      s.sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 1);
    }
    s.sessSetUint8(SESS_ATTR_PSWD_CIPHER, (cfg & 8) ? 2 : 1);
    s.feed(data + 2, size - 2);
    run(s, mode, cfg);
  }
  optFreeReplList(&opts.replServerList);
  optFreeNameList(&opts.myReplServers);
  return 0;
}
