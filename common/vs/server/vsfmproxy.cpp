// The catalog personality's proxy verbs: acting for another node by its proxy rule, the
// list of nodes a node may act for, and the client acceptor's registered address.
#include <cstring>
#include <string>

#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/vs/fmdb/fmdbnp.h"
#include "common/vs/server/vsfmmgr.h"

namespace {

std::string upper(const char* s) {
  std::string u = s ? s : "";
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

}  // namespace

int ZccFMVirtualServerSessionManager::QueryNode(ZccVirtualServerSession*, const char* node, DString* ipAddress,
                                                DString* port, uint8_t* compression, uint8_t* encryption,
                                                uint8_t* archDel, uint8_t* backDel, uint8_t* disasterBackDel) {
  fmDbUserQueryCriteria crit{};
  if (!node || std::strlen(node) >= sizeof crit.nodeName) return FMDB_RC_NO_MORE_RESULTS;
  fmDbCopyText(crit.nodeName, sizeof crit.nodeName, node);
  fmQueryHandle* h = nodeProxyDb->fmDbNodeProxyDbQueryBegin(fmDbQueryUserNode, &crit);
  if (!h) return RC_ACL_NO_FUNCTION;
  void* r = nullptr;
  int rc = nodeProxyDb->fmDbNodeProxyDbGetNextQueryResult(h, &r);
  if (rc == 0) {
    const userDbInfo& u = static_cast<fmDbUserQueryResults*>(r)->info;
    if (ipAddress) *ipAddress = DString(u.ipAddress);
    if (port) *port = DString(u.port);
    if (compression) *compression = u.compression;
    if (encryption) *encryption = u.encryption;
    if (archDel) *archDel = u.archDel;
    if (backDel) *backDel = u.backDel;
    if (disasterBackDel) *disasterBackDel = u.disasterBackDel;
    nodeProxyDb->fmDbNodeProxyDbFreeQueryResult(fmDbQueryUserNode, r);
  }
  nodeProxyDb->fmDbNodeProxyDbQueryEnd(h);
  return rc;
}

int ZccFMVirtualServerSessionManager::DoProxyNodeBegin(ZccVirtualServerSession* sess) {
  if (refusedBeforeSignOn(sess, "DoProxyNodeBegin", false)) return RC_BAD_VERB;
  const std::string node = sess->sessGetString(vsaNodeName)->getAsString();
  const std::string self = upper(node.c_str());
  DString target, platform;
  uint16_t affinity = 0;
  int rc = cu->vscuGetProxyNodeBegin(sess, &target, &platform, &affinity);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeBegin failure getting message data vscuGetProxyNodeBegin rc=%d\n",
             rc);
    return rc;
  }
  const char* want = target.getAsString() ? target.getAsString() : "";
  const std::string wantUpper = upper(want);
  uint8_t settings[5] = {};
  bool opened = false;
  rc = VS_RC_PROXY_REFUSED;
  if (sess->sessGetBool(vsaProxyMode)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "DoProxyNodeBegin node %s is already proxying to node %s so it cannot proxy to %s\n",
             sess->sessGetString(vsaSignOnNode)->getAsString(),
             sess->sessGetString(vsaProxyNode)->getAsString(), want);
  } else if (wantUpper == self) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeBegin node cannot become itself %s\n", want);
  } else if (int orc = nodeProxyDb->fmDbNodeProxyDbOpen(1, 60, 0)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeBegin cannot open node-proxy data base rc=%d\n", orc);
  } else {
    opened = true;
    int qrc = QueryNode(sess, self.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (qrc == FMDB_RC_NO_MORE_RESULTS) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeBegin node %s does not exist\n", self.c_str());
    } else if (qrc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeBegin QueryNode returned rc=%d looking for node %s\n", qrc,
               self.c_str());
    } else if ((qrc = QueryNode(sess, wantUpper.c_str(), nullptr, nullptr, &settings[0], &settings[1], &settings[2],
                                &settings[3], &settings[4])) != 0) {
      std::memset(settings, 0, sizeof settings);
      if (qrc == FMDB_RC_NO_MORE_RESULTS)
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeBegin target node %s does not exist\n", wantUpper.c_str());
      else
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeBegin QueryNode returned rc=%d looking for target node %s\n",
                 qrc, wantUpper.c_str());
    } else {
      fmDbProxyRuleQueryCriteria crit{};
      fmDbCopyText(crit.targetNode, sizeof crit.targetNode, want);
      fmDbCopyText(crit.agentNode, sizeof crit.agentNode, node.c_str());
      if (fmQueryHandle* h = nodeProxyDb->fmDbNodeProxyDbQueryBegin(fmDbQueryProxyRule, &crit)) {
        void* r = nullptr;
        if (nodeProxyDb->fmDbNodeProxyDbGetNextQueryResult(h, &r) == 0) {
          rc = 0;
          nodeProxyDb->fmDbNodeProxyDbFreeQueryResult(fmDbQueryProxyRule, r);
        }
        nodeProxyDb->fmDbNodeProxyDbQueryEnd(h);
      }
      if (rc != 0)
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeBegin node %s is not an agent of node %s\n", self.c_str(),
                 want);
    }
  }
  if (rc == 0) {
    sess->sessSetBool(vsaProxyMode, 1);
    sess->sessSetString(vsaProxyNode, DString(wantUpper.c_str()));
  }
  if (opened) nodeProxyDb->fmDbNodeProxyDbClose(0, 0);
  if (!vsfmHoldFresh(sess)) return RC_PROTOCOL;
  return cu->vscuSendProxyNodeOpResp(sess, MapRCToOpRet(rc), 1, want, platform.getAsString(), settings[0], settings[1],
                                     settings[2], settings[3], settings[4], affinity);
}

int ZccFMVirtualServerSessionManager::DoProxyNodeQry(ZccVirtualServerSession* sess) {
  if (refusedBeforeSignOn(sess, "DoProxyNodeQry", true)) return RC_BAD_VERB;
  DString node;
  int rc = cu->vscuGetProxyNodeQry(sess, &node);
  vsfmGiveBack(sess);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeQry failure getting message data vscuGetProxyNodeQry rc=%d\n", rc);
    return rc;
  }
  const char* asked = node.getAsString() ? node.getAsString() : "";
  int code = 0;
  // A node reads its own rules only.
  const std::string self = upper(sess->sessGetString(vsaSignOnNode)->getAsString());
  if (*asked && upper(asked) != self) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeQry node %s asks for the rules of node %s: refused\n",
             self.c_str(), asked);
    code = RC_NOT_AUTHORIZED;
  } else if (int orc = nodeProxyDb->fmDbNodeProxyDbOpen(1, 60, 0)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeQry cannot open data base rc=%d\n", orc);
    code = orc;
  } else {
    fmDbProxyRuleQueryCriteria crit{};
    fmDbCopyText(crit.agentNode, sizeof crit.agentNode, self.c_str());
    fmQueryHandle* h = nodeProxyDb->fmDbNodeProxyDbQueryBegin(fmDbQueryProxyRule, &crit);
    if (!h) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeQry fmDbNodeProxyDbQueryBegin failed\n");
    } else {
      void* r = nullptr;
      int qrc;
      while ((qrc = nodeProxyDb->fmDbNodeProxyDbGetNextQueryResult(h, &r)) == 0) {
        auto* p = static_cast<fmDbProxyRuleQueryResults*>(r);
        const std::string target = p->targetNode ? p->targetNode : "", agent = p->agentNode ? p->agentNode : "";
        nodeProxyDb->fmDbNodeProxyDbFreeQueryResult(fmDbQueryProxyRule, r);
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeQry Proxy Node Rule %s %s\n", target.c_str(), agent.c_str());
        DString ip, port;
        const int nrc = QueryNode(sess, target.c_str(), &ip, &port, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (nrc != 0) {
          TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoProxyNodeQry QueryNode %s failed %d\n", target.c_str(), nrc);
          code = nrc == FMDB_RC_NO_MORE_RESULTS ? 0 : nrc;
          break;
        }
        code = cu->vscuSendProxyNodeQryResp(sess, VS_CODESET, agent.c_str(), target.c_str(), ip.getAsString(),
                                            port.getAsString());
        if (code != 0) break;
      }
      nodeProxyDb->fmDbNodeProxyDbQueryEnd(h);
    }
    nodeProxyDb->fmDbNodeProxyDbClose(0, 0);
  }
  SendEndTxn(sess, code);
  inTxn = 0;
  return 0;
}

int ZccFMVirtualServerSessionManager::DoRegisterZir(ZccVirtualServerSession* sess) {
  if (refusedBeforeSignOn(sess, "DoRegisterZir", true)) return RC_BAD_VERB;
  DString hl, ll;
  int rc = cu->vscuGetRegisterZir(sess, &hl, &ll);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoRegisterZir failure getting message data vscuGetRegisterZir rc=%d\n", rc);
    return rc;
  }
  const char* hlText = hl.getAsString() ? hl.getAsString() : "";
  if (!*hlText) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ZIR address is blank using 'localhost' as ZIR address\n");
    hlText = "localhost";
  }
  // The session node: while proxy mode is on, the proxy target.
  const std::string node = sess->sessGetString(vsaNodeName)->getAsString();
  int opRc = nodeProxyDb->fmDbNodeProxyDbOpen(1, 60, 0);
  if (opRc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoRegisterZir cannot open data base rc=%d\n", opRc);
  } else {
    opRc = nodeProxyDb->fmDbNodeProxyDbAddUser(node.c_str(), 0, nullptr, hlText, ll.getAsString(), nullptr, 1);
    if (opRc != 0)
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoRegisterZir fmDbNodeProxyDbAddUser failed nodeName %s rc=%d\n",
               node.c_str(), opRc);
    nodeProxyDb->fmDbNodeProxyDbClose(0, 0);
  }
  if (!vsfmHoldFresh(sess)) return RC_PROTOCOL;
  rc = cu->vscuSendRegisterZirResp(sess, static_cast<uint32_t>(opRc));
  if (rc == 0) {
    SendEndTxn(sess, 0);
    inTxn = 0;
  }
  return rc;
}
