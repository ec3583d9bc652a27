// What the readers of the options files share: the line grammar, the buffer sizes,
// the options allowed before the first stanza and those a stanza reset clears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/opt/base/optobj.h"
#include "common/opt/opterr.h"
#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "common/string/tokutil.h"
#include "common/unx/pssmall.h"
#include "common/nls/logfile.h"
#include "common/ut/tokfile.h"

namespace optfile {

inline constexpr size_t kLine = OPT_LINE_MAX + 1;
inline constexpr size_t kName = 1280;
inline constexpr char kInstallDir[] = "/opt/vantor/kvt/client/ba/bin";
inline constexpr const char* kApiInstallDir = PS_API_INSTALL_DIR;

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

// The next line that is neither empty nor a comment; false at the end.  A line longer
// than kLine - 1 bytes is read as several lines.
inline bool nextLine(FILE* f, char* buf, int* counter, Line& l) {
  if (!utGetNextLine(buf, kLine, f, counter, 0, 0)) return false;
  splitLine(buf, l);
  return true;
}

inline void fillError(optError* e, const Line& l, const char* file, int line) {
  if (!e) return;
  optErrorFill(e, l.keyword.c_str(), l.value.c_str(), file, line);
}

// Records what a failing line got wrong: an option the table lacks, a known option
// refused where it stands (429, or misplaced given), else its value.
inline void noteCause(optError* e, int rc, bool known, bool misplaced = false) {
  if (!e) return;
  e->cause = !known ? OPT_CAUSE_UNKNOWN : (misplaced || rc == 429) ? OPT_CAUSE_MISPLACED : OPT_CAUSE_VALUE;
}

inline bool serverNameValid(const std::string& v) { return !v.empty() && v.size() <= 64; }

inline std::string upper(std::string s) {
  optUpper7(s.data());
  return s;
}

// White space in [0, stop) becomes single blanks; the rest is kept as it stands.
inline std::string collapseBlanks(const std::string& v, size_t stop = std::string::npos) {
  if (stop > v.size()) stop = v.size();
  std::string out;
  for (size_t i = 0; i < stop; ++i) {
    char c = optIsBlank(v[i]) ? ' ' : v[i];
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  out.append(v, stop, std::string::npos);
  return out;
}

// The names the first SERVERNAME line of a system options file settles: with no server
// chosen, DEFAULTSERVER names it; with no migration server, DEFAULTSERVER does, else the
// line's own name (upper case), which must then be valid.
inline int takeFirstStanzaNames(const std::string& name, char (&serverName)[65], const char (&defaultServer)[65],
                                char (&migrateServer)[65]) {
  if (!serverName[0] && defaultServer[0]) optCopyText(serverName, sizeof serverName, defaultServer);
  if (migrateServer[0]) return 0;
  if (defaultServer[0]) {
    optCopyText(migrateServer, sizeof migrateServer, defaultServer);
    return 0;
  }
  if (!serverNameValid(name)) return OPT_RC_INVALID;
  optCopyText(migrateServer, sizeof migrateServer, name.c_str());
  return 0;
}

// Where a system options file's lines stand: before the first SERVERNAME line, in the
// chosen stanza (the one named serverName, or the first one when no name is chosen yet),
// in another stanza, or past the end of the chosen one.
class StanzaWalk {
 public:
  enum At { PROLOG, CHOSEN, OTHER, DONE };
  explicit StanzaWalk(char (&serverName)[65]) : serverName_(serverName) {}

  // A SERVERNAME line, its name in upper case; OPT_RC_INVALID for a name no server has.
  int serverLine(const std::string& name) {
    if (!serverNameValid(name)) return OPT_RC_INVALID;
    if (at_ == CHOSEN) {
      at_ = DONE;
      return 0;
    }
    if (!serverName_[0]) optCopyText(serverName_, sizeof serverName_, name.c_str());
    at_ = name == serverName_ ? CHOSEN : OTHER;
    if (at_ == CHOSEN) found_ = true;
    return 0;
  }
  At at() const { return at_; }
  bool found() const { return found_; }

 private:
  char (&serverName_)[65];
  At at_ = PROLOG;
  bool found_ = false;
};

}  // namespace optfile
