// A contract mail-server plug-in (type 11) for the agent's tests: the control file named
// by the option text of the init record gives the answers of one query, each a line of
// key=value fields filling the caller's result records ("_" stands for a blank in a
// value); after them the list ends with 121.  Every begin and end of a query is recorded
// in the control file's ".log".
//
// Control lines:
//   begin RC                     the begin answer's code (0 unless given)
//   end RC                       the end answer's code
//   answer RC key=value ...      one answer of the list and its code
//   send RC [NAME]               the answer of every database sent, or of NAME alone (each
//                                recorded)
//   recv RC                      the answer of every database received (each recorded with
//                                its action, values, names and texts)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ba/plugin/vrnobj.h"
#include "common/ut/pivrn.h"
#include "common/ut/svc/plugin.h"
#include "diagent/agent/divrnrec.h"

namespace {

struct Reply {
  int rc = 0;
  std::vector<std::pair<std::string, std::string>> fields;
};

struct Control {
  std::string path;
  int beginRc = 0, endRc = 0, sendRc = 0, recvRc = 0;
  std::string sendName;
  std::vector<Reply> replies;
  size_t at = 0;
} g;

void record(const std::string& line) { std::ofstream(g.path + ".log", std::ios::app) << line << "\n"; }

std::string unblank(std::string s) {
  for (char& c : s)
    if (c == '_') c = ' ';
  return s;
}

void load(const char* path) {
  g = Control{};
  g.path = path ? path : "";
  std::ifstream f(g.path);
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    std::string k;
    in >> k;
    if (k == "begin") in >> g.beginRc;
    else if (k == "end") in >> g.endRc;
    else if (k == "send") in >> g.sendRc >> g.sendName;
    else if (k == "recv") in >> g.recvRc;
    else if (k == "answer") {
      Reply r;
      in >> r.rc;
      for (std::string kv; in >> kv;) {
        const size_t eq = kv.find('=');
        if (eq != std::string::npos) r.fields.emplace_back(kv.substr(0, eq), unblank(kv.substr(eq + 1)));
      }
      g.replies.push_back(r);
    }
  }
}

template <size_t N>
void put(char (&to)[N], const std::string& v) {
  std::snprintf(to, N, "%s", v.c_str());
}

void fill(const Reply& r, piVrnGetNextQObjOut* out) {
  auto* sess = static_cast<vrnApiSessInfo*>(out->sessInfo);
  auto* srv = static_cast<vrnServerInfo_t*>(out->serverInfo);
  auto* db = static_cast<vrnDbInfoEnt_t*>(out->dbInfo);
  auto* data = static_cast<vrnqryRespBackupData*>(out->backupData);
  auto* orx = static_cast<vrnOrxInfo_t*>(out->orxInfo);
  for (const auto& [k, v] : r.fields) {
    const unsigned long long n = std::strtoull(v.c_str(), nullptr, 10);
    if (sess && k == "node") put(sess->nodeName, v);
    else if (sess && k == "node2") put(sess->nodeName2, v);
    else if (sess && k == "sessserver") put(sess->serverName, v);
    else if (srv && k == "server") put(srv->serverName, v);
    else if (srv && k == "build") put(srv->serverBuild, v);
    else if (srv && k == "level") srv->serverLevel = static_cast<uint16_t>(n);
    else if (srv && k == "logged") srv->loggedLevel = static_cast<uint16_t>(n);
    else if (srv && k == "orx") srv->orxEnabled = static_cast<uint8_t>(n);
    else if (srv && k == "orxdb") put(srv->orxDatabaseName, v);
    else if (srv && k == "orxinst") put(srv->orxInstanceName, v);
    else if (db && k == "db") put(db->dbName, v);
    else if (db && k == "title") put(db->dbTitle, v);
    else if (db && k == "last") put(db->lastBackup, v);
    else if (db && k == "kb") db->sizeKb = n;
    else if (db && k == "dblogged") db->logged = static_cast<uint16_t>(n);
    else if (db && k == "dir") db->isDir = static_cast<uint8_t>(n);
    else if (db && k == "dbclass") put(db->orxClassName, v);
    else if (db && k == "dbgroup") put(db->orxGroupName, v);
    else if (data && k == "size") data->size = n;
    else if (data && k == "info") data->backupInfo = static_cast<uint32_t>(n);
    else if (data && k == "active") data->active = static_cast<uint8_t>(n);
    else if (data && k == "path") put(data->pathPart, v);
    else if (data && k == "name") put(data->namePart, v);
    else if (data && k == "mc") put(data->mcName, v);
    else if (data && k == "date") {
      unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
      std::sscanf(v.c_str(), "%u-%u-%u-%u-%u-%u", &y, &mo, &d, &h, &mi, &s);
      data->lastBackup = piDate{static_cast<uint16_t>(y), static_cast<uint8_t>(mo), static_cast<uint8_t>(d),
                                static_cast<uint8_t>(h), static_cast<uint8_t>(mi), static_cast<uint8_t>(s), 0};
    } else if (orx && k == "odb") put(orx->dbName, v);
    else if (orx && k == "oclass") put(orx->className, v);
    else if (orx && k == "ogroup") put(orx->groupName, v);
  }
}

}  // namespace

extern "C" int piQueryApp(piQueryAppIn_t* in, piQueryAppOut_t* out) {
  if (!in || in->structVersion != 1) return 1;
  out->structVersion = 3;
  std::snprintf(out->pluginName, sizeof out->pluginName, "VrnContract");
  std::snprintf(out->libraryName, sizeof out->libraryName, "libPiVrnContract");
  std::snprintf(out->banner, sizeof out->banner, "Contract mail-server test plug-in");
  out->version = 7;
  out->release = 1;
  out->level = 1;
  out->type = PI_TYPE_VARNEL;
  return 0;
}

extern "C" uint16_t piVarnelInitUNX(piVrnInitIn_t* in, piVrnInitOut_t* out) {
  load(in->options);
  out->structVersion = 1;
  out->handle = 5;
  return 0;
}

extern "C" void piTerminateUNX() {}

extern "C" uint16_t piVarnelOpenUNX(piVrnOpenIn*, piVrnOpenOut* out) {
  out->structVersion = 1;
  return 0;
}

extern "C" uint16_t piVarnelCloseUNX(piVrnHandleIn*, piVrnCloseOut* out) {
  out->structVersion = 1;
  out->closeCode = 0;
  return 0;
}

extern "C" uint16_t piVarnelBeginQueryUNX(piVrnBeginQueryIn* in, piVrnBeginQueryOut* out) {
  std::string names;
  for (auto* n = static_cast<nameString_t*>(in->names); n; n = n->next) names += std::string(n->name) + ";";
  std::ostringstream l;
  l << "begin type=" << in->queryType << " subdir=" << in->value1 << " filter=" << in->value2 << " names=" << names
    << " server=" << (in->pattern ? in->pattern : "(null)") << " year=" << in->date.year << " all=" << in->value3;
  record(l.str());
  out->structVersion = 1;
  out->queryRc = 0;
  g.at = 0;
  return static_cast<uint16_t>(g.beginRc);
}

extern "C" uint16_t piVarnelEndQueryUNX(piVrnEndQueryIn* in, piVrnEndQueryOut* out) {
  record("end type=" + std::to_string(in->queryType));
  out->structVersion = 1;
  return static_cast<uint16_t>(g.endRc);
}

extern "C" uint16_t piVarnelGetNextQObjUNX(piVrnEndQueryIn*, piVrnGetNextQObjOut* out) {
  if (g.at >= g.replies.size()) return 121;
  const Reply& r = g.replies[g.at++];
  fill(r, out);
  return static_cast<uint16_t>(r.rc);
}

extern "C" uint16_t piVarnelSendUNX(piVrnSendIn* in, piVrnSendOut* out, piVrnCallbackFn) {
  record("send action=" + std::to_string(in->action) + " name=" + (in->dbName ? in->dbName : "(null)") +
         " last=" + std::to_string(in->lastDatabase));
  out->structVersion = 1;
  if (!g.sendName.empty() && (!in->dbName || g.sendName != in->dbName)) return 0;
  return static_cast<uint16_t>(g.sendRc);
}

extern "C" uint16_t piVarnelRecvUNX(piVrnRecvIn* in, piVrnRecvOut* out, piVrnCallbackFn) {
  const auto text = [](const char* t) { return std::string(t ? t : "(null)"); };
  std::ostringstream l;
  l << "recv action=" << in->action << " db=" << text(in->dbName) << " to=" << text(in->secondName)
    << " values=" << in->value1 << "," << in->value2 << "," << in->value3 << " subdir=" << in->value4
    << " entry=" << in->value5 << "," << in->value6 << "," << in->value7 << " texts=" << text(in->text1) << ","
    << text(in->text2) << "," << text(in->text3) << "," << text(in->text4) << " last=" << in->value8;
  record(l.str());
  out->structVersion = 1;
  out->restoredCount = g.recvRc == 0 ? 1 : 0;
  return static_cast<uint16_t>(g.recvRc);
}

extern "C" uint16_t piVarnelTermUNX(piVrnHandleIn*, piVrnTermOut* out) {
  out->structVersion = 1;
  return 0;
}
