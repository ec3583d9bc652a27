// What the readers of the options files share: the line grammar, the buffer sizes,
// the options allowed before the first stanza and those a stanza reset clears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/opt/opterr.h"
#include "common/opt/optstore.h"
#include "common/opt/optutil.h"
#include "common/string/tokutil.h"
#include "common/ut/logfile.h"

namespace optfile {

inline constexpr size_t kLine = 3585;
inline constexpr size_t kName = 1280;
inline constexpr char kInstallDir[] = "/opt/vantor/kvt/client/ba/bin";
inline constexpr char kApiInstallDir[] = "/opt/vantor/kvt/client/api/bin64";

// Options allowed before the first stanza, in this order; the list form takes the
// first 18.
inline constexpr uint16_t kProlog[] = {
    OPTID_DEFAULTSERVER,     OPTID_MIGRATESERVER,   OPTID_CHECKTHRESHOLDS,      OPTID_RECONCILEINTERVAL,
    OPTID_CANDIDATESINTERVAL, OPTID_MAXTHRESHOLDPROC, OPTID_MAXRECONCILEPROC,  OPTID_MINRECALLDAEMONS,
    OPTID_MAXRECALLDAEMONS,  OPTID_MIGFILEEXPIRATION, OPTID_MINMIGFILESIZE,    OPTID_MAXMIGRATORS,
    OPTID_MAXCANDPROCS,      OPTID_OVERLAPRECALL,   OPTID_CHECKFORORPHANS,      OPTID_HSMDISTRIBUTEDRECALL,
    OPTID_KERNELMESSAGES,    OPTID_HSMMAXRECALLTAPEDRIVES, OPTID_REPLTCPSERVERADDRESS, OPTID_REPLTCPPORT,
    OPTID_REPLSERVERNAME,    OPTID_REPLSERVERGUID,  OPTID_HSMBACKENDMODE,       OPTID_REPLSSLPORT,
};
inline constexpr uint16_t kPrologAfterKvtFree[] = {OPTID_HSMLOGEVENTFLAGS, OPTID_HSMLOGFORMAT, OPTID_HSMLOGMAX,
                                        OPTID_HSMLOGNAME,       OPTID_HSMLOGRETENTION, OPTID_HSMLOGSAMPLEINTERVAL};

inline constexpr uint16_t kStanzaOptions[] = {
    OPTID_ASNODENAME,     OPTID_COMMMETHOD,       OPTID_COMMRESTARTDURATION, OPTID_COMMRESTARTINTERVAL,
    OPTID_COMPRESSALWAYS, OPTID_COMPRESSION,      OPTID_ENABLELANFREE,      OPTID_ENCRYPTIONTYPE,
    OPTID_ENCRYPTKEY,     OPTID_HSMLOGEVENTFLAGS, OPTID_HSMLOGFORMAT,       OPTID_HSMLOGMAX,
    OPTID_HSMLOGNAME,     OPTID_HSMLOGRETENTION,  OPTID_HSMLOGSAMPLEINTERVAL, OPTID_LANFREECOMMMETHOD,
    OPTID_LANFREESHMPORT, OPTID_LANFREETCPPORT,   OPTID_LANFREETCPSERVERADDRESS, OPTID_LANFREESSL,
    OPTID_NODENAME,       OPTID_PASSWORD,         OPTID_PASSWORDACCESS,     OPTID_PASSWORDDIR,
    OPTID_SHMPORT,        OPTID_SSL,              OPTID_SSLDISABLELEGACYTLS, OPTID_SSLFIPSMODE,
    OPTID_SSLREQUIRED,    OPTID_TCPADMINPORT,     OPTID_TCPBUFFSIZE,        OPTID_TCPCADADDRESS,
    OPTID_TCPCLIENTADDRESS, OPTID_TCPCLIENTPORT,  OPTID_TCPDEBUG,           OPTID_TCPNODELAY,
    OPTID_TCPPORT,        OPTID_TCPRECVDELAY,     OPTID_TCPSENDDELAY,       OPTID_TCPSERVERADDRESS,
    OPTID_TCPWINDOWSIZE,
};

template <size_t N>
bool inList(const uint16_t (&list)[N], int id, size_t count = N) {
  for (size_t i = 0; i < count && i < N; ++i)
    if (list[i] == id) return true;
  return false;
}

// One significant line, split into its keyword (upper case) and value.
struct Line {
  std::string keyword;
  std::string value;
  std::string text;
};

inline void splitLine(const char* buf, Line& l) {
  l.text = buf;
  std::string copy = buf;
  char* cur = copy.data();
  char kw[kName + 4];
  GetToken(&cur, kw, kName);
  optUpper7(kw);
  l.keyword = kw;
  while (optIsBlank(*cur)) ++cur;
  l.value = cur;
  while (!l.value.empty() && optIsBlank(l.value.back())) l.value.pop_back();
}

// The next line that is neither empty nor a comment; false at the end.
inline bool nextLine(FILE* f, char* buf, int* counter, Line& l) {
  if (!utGetNextLine(buf, kLine, f, counter, 0, 0)) return false;
  splitLine(buf, l);
  return true;
}

inline void fillError(optError* e, const Line& l, const char* file, int line) {
  if (!e) return;
  optErrorFill(e, l.keyword.c_str(), l.value.c_str(), file, line);
}

inline bool serverNameValid(const std::string& v) { return !v.empty() && v.size() <= 64; }

inline std::string upper(std::string s) {
  optUpper7(s.data());
  return s;
}

}  // namespace optfile
