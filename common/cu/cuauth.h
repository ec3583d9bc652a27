// Access rules, acting for another node (proxy) and the acceptor daemon's registration.
// Every function takes the session first and returns 0 or a code: 2 the server found
// nothing, 102 no memory, 113 a name over 64 characters, 121 a listing is complete, 136 no
// verb buffer or an answer of another verb, 5701 + opRc a refused proxy operation; an
// aborting EndTxn hands its reason back.
#pragma once

#include <cstdint>

#include "common/com/wire/verbcodes.h"

class Sess_o;
struct fileSpec_t;


// Fixed lengths, header included.
enum : unsigned {
  AUTHDEL_LEN = 8,
  AUTHQRY_LEN = 4,
  AUTHDEF_LEN = 25,
  AUTHQRYRESP_LEN = 29,
  AUTHQRYRESPENH_LEN = 48,
  AUTHDEFENH_LEN = 44,
  PROXYBEGIN_LEN = 31,
  PROXYOPRESP_LEN = 50,
  PROXYEND_LEN = 25,
  PROXYQRY_LEN = 26,
  PROXYQRYRESP_LEN = 48,
  REGZIR_LEN = 38,
  REGZIRRESP_LEN = 33,
};

enum : int {
  CU_AUTH_NAME_MAX = 64,       // node and owner names of a rule
  CU_PROXY_RC_BASE = 5701,     // + the server's opRc
  CU_AUTH_PATH_BUF = 8193,     // directory and name parts of a listed rule
};

// Defines a rule with AuthDefEnhanced when the server has bit 19, else with AuthDef.
int cuAuthDefEnh(Sess_o* sess, unsigned char repository, char* node, char* owner, fileSpec_t* fs);
int cuAuthDef(Sess_o* sess, unsigned char repository, char* node, char* owner, fileSpec_t* fs);
// Deletes rule ruleNum.
int cuAuthDel(Sess_o* sess, unsigned ruleNum);
// Starts the listing of the node's rules; cuGetAuthQryResp then gives one rule per call.
int cuAuthQry(Sess_o* sess);
int cuGetAuthQryResp(Sess_o* sess, unsigned* ruleNum, unsigned char* repository, char* node, unsigned nodeSize,
                     char* owner, unsigned ownerSize, fileSpec_t* fs);
// Asks to act for targetNode; the answer is read with cuGetProxyNodeOpResp.
int cuProxyNodeBegin(Sess_o* sess, char* targetNode);
// Reads the answer to ProxyNodeBegin or ProxyNodeEnd; the session takes its values only
// when the server accepted.
int cuGetProxyNodeOpResp(Sess_o* sess);
int cuProxyNodeEnd(Sess_o* sess);
// Asks for the proxy relationships of targetNode (all when empty); cuProxyNodeQryResp then
// gives one per call.
int cuProxyNodeQry(Sess_o* sess, unsigned char qryType, char* targetNode);
int cuProxyNodeQryResp(Sess_o* sess, char* authTargetNode, unsigned authSize, char* peerTargetNode,
                       unsigned peerSize, char* hlAddress, unsigned hlSize, char* llAddress, unsigned llSize);
// Registers the acceptor daemon's address and port; *opRC gets the server's operation code.
int cuRegisterZir(Sess_o* sess, char* hlAddress, char* llAddress, unsigned* opRC);
