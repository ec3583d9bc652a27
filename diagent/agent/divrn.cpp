// The GUI's mail-server pages: the databases of the mail server on this host and their
// backups, listed through the mail-server plug-in one query at a time, and the mail-server
// nodes this client is configured for.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/ba/plugin/vrnobj.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sess.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/divrnrec.h"
#include "diagent/dicu/diconn.h"
#include "diagent/dicu/dicu.h"

namespace {

enum : int { kVrnMsgSize = 5181 };

int answer(Sess_o* gui, unsigned char vote, int code) {
  int rc = dicuSendEndTxnResp(gui, vote, code, nullptr);
  if (rc == 0) rc = diFlush(gui);
  return rc == 0 ? 0 : diLost(rc);
}

// The mail-server object for the configuration, opened: null with *rc when it cannot be
// made (4004 without a mail-server plug-in) or opened.
vrnObject_t* openVrn(Sess_o* sess, const char* config, int* rc) {
  vrnObject_t* o = new_VrnObject(sess, config, rc);
  if (!o) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "the mail-server object cannot be made: %d\n", *rc);
    return nullptr;
  }
  std::string msg(kVrnMsgSize, '\0');
  *rc = vrnOpen(o, kVrnMsgSize, msg.data());
  if (msg[0]) TRACE_VA(TR_VRN, trSrcFile, __LINE__, "vrnOpen: %s\n", msg.c_str());
  if (*rc != 0) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "vrnOpen failed: %d\n", *rc);
    delete_VrnObject(o);
    return nullptr;
  }
  return o;
}

void closeVrn(vrnObject_t* o) {
  vrnClose(o);
  delete_VrnObject(o);
}

piDate toPiDate(const nfDate& d) {
  piDate p{};
  p.year = static_cast<uint16_t>(d.year[0] << 8 | d.year[1]);
  p.mon = d.mon;
  p.day = d.day;
  p.hour = d.hour;
  p.min = d.min;
  p.sec = d.sec;
  return p;
}

nfDate fromPiDate(const piDate& p) {
  nfDate d{};
  d.year[0] = static_cast<unsigned char>(p.year >> 8);
  d.year[1] = static_cast<unsigned char>(p.year);
  d.mon = p.mon;
  d.day = p.day;
  d.hour = p.hour;
  d.min = p.min;
  d.sec = p.sec;
  return d;
}

// The records one answer is read into; zeroed before each read.
struct Answer {
  vrnApiSessInfo sess;
  vrnzorApiVersion version;
  vrnServerInfo_t server;
  vrnDbInfoEnt_t db;
  vrnqryRespBackupData data;
  vrnOrxInfo_t orx;
  // The plug-in's texts, cut at their arrays' ends.
  void terminate() {
    server.serverName[sizeof server.serverName - 1] = server.serverBuild[sizeof server.serverBuild - 1] = '\0';
    server.orxDatabaseName[sizeof server.orxDatabaseName - 1] = '\0';
    server.orxInstanceName[sizeof server.orxInstanceName - 1] = '\0';
    db.dbName[sizeof db.dbName - 1] = db.dbTitle[sizeof db.dbTitle - 1] = '\0';
    db.lastBackup[sizeof db.lastBackup - 1] = '\0';
    db.orxClassName[sizeof db.orxClassName - 1] = db.orxGroupName[sizeof db.orxGroupName - 1] = '\0';
    data.pathPart[sizeof data.pathPart - 1] = data.namePart[sizeof data.namePart - 1] = '\0';
    data.mcName[sizeof data.mcName - 1] = '\0';
    orx.dbName[sizeof orx.dbName - 1] = orx.className[sizeof orx.className - 1] = '\0';
    orx.groupName[sizeof orx.groupName - 1] = '\0';
    sess.nodeName[sizeof sess.nodeName - 1] = sess.nodeName2[sizeof sess.nodeName2 - 1] = '\0';
    sess.serverName[sizeof sess.serverName - 1] = '\0';
  }
};

int next(vrnObject_t* o, uint32_t kind, Answer* a) {
  memset(a, 0, sizeof *a);
  const int rc = vrnGetNextQObj(o, kind, &a->sess, &a->version, &a->server, &a->db, &a->data, &a->orx);
  a->terminate();
  return rc;
}

// The server's fields of an answer of kinds 1 and 8.
void serverFields(diVrnQryResp* r, const Answer& a) {
  r->serverName = a.server.serverName;
  r->serverBuild = a.server.serverBuild;
  r->serverLevel = a.server.serverLevel;
  r->serverLogged = a.server.loggedLevel;
  if (a.server.orxEnabled) {
    r->orxEnabled = a.server.orxEnabled;
    r->orxDatabaseName = a.server.orxDatabaseName;
    r->orxInstanceName = a.server.orxInstanceName;
  }
}

// Each answer of the query sent to the GUI, by the query's kind: 0 at the end of the
// list, else the code that ended it.
int sendAnswers(Sess_o* gui, vrnObject_t* o, const diVrnQryReq& q, bool named) {
  const uint32_t kind = q.queryType;
  auto a = std::unique_ptr<Answer>(new (std::nothrow) Answer);
  if (!a) return RC_NO_MEMORY;
  int rc = 0;
  std::string dbName;
  for (;;) {
    const int got = next(o, kind, a.get());
    diVrnQryResp r{};
    r.queryType = kind;
    r.databaseName = r.databaseTitle = r.serverName = r.serverBuild = r.mcName = "";
    r.orxDatabaseName = r.orxInstanceName = r.orxClassName = r.orxGroupName = "";
    if ((kind == 1 || kind == 8) && !named) {
      // The server's own answer: the last one arrives with the end code.
      if (got != 0 && got != RC_NO_MORE) return got;
      r.active = 1;
      r.logged = a->db.logged;
      serverFields(&r, *a);
      if (kind == 8) {
        r.orxClassName = a->orx.className;
        r.orxGroupName = a->orx.groupName;
      }
    } else {
      if (got != 0) return got == RC_NO_MORE ? 0 : got;
      if (kind == 1 || kind == 8) {
        r.databaseName = a->db.dbName;
        r.databaseTitle = a->db.dbTitle;
        r.lastBackupDate = vrnDateOfText(a->db.lastBackup);
        r.size = a->db.sizeKb * 1024;
        r.active = 1;
        r.logged = a->db.logged;
        r.isDir = a->db.isDir;
        serverFields(&r, *a);
        if (kind == 8) {
          r.orxClassName = a->db.orxClassName;
          r.orxGroupName = a->db.orxGroupName;
        }
      } else if (kind == 6 || kind == 7) {
        r.serverName = a->server.serverName;
      } else if (kind == 11 || kind == 12) {
        r.size = a->data.size;
        r.lastBackupDate = fromPiDate(a->data.lastBackup);
        r.databaseName = a->data.namePart;
        r.orxDatabaseName = a->orx.dbName;
        r.orxGroupName = a->orx.groupName;
        r.orxEnabled = 1;
        r.qryRespData = reinterpret_cast<const unsigned char*>(&a->data);
        if (kind == 12) {
          r.mcName = a->data.mcName;
          r.databaseTitle = a->orx.className;
        }
      } else {
        // Kinds 3, 4, 5, 9 and 10: backups of databases.
        dbName = std::string(a->data.pathPart) + a->data.namePart;
        r.size = a->data.size;
        r.lastBackupDate = fromPiDate(a->data.lastBackup);
        r.databaseName = dbName.c_str();
        r.databaseTitle = a->db.dbTitle;
        r.mcName = a->data.mcName;
        r.active = a->data.active;
        r.logged = a->db.logged;
        r.qryRespData = reinterpret_cast<const unsigned char*>(&a->data);
        if (kind == 3 || kind == 9 || kind == 10) r.isDir = a->data.namePart[0] == '\0' ? 1 : 0;
        if (kind == 9 || kind == 10) {
          r.orxDatabaseName = a->orx.dbName;
          r.orxClassName = a->orx.className;
          r.orxGroupName = a->orx.groupName;
        } else {
          r.backupInfo = a->data.backupInfo;
        }
      }
    }
    rc = dicuSendVrnQryResp(gui, r);
    if (rc != 0) {
      TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diQueryDatabase: the answer cannot be sent: %d\n", rc);
      return rc;
    }
    if (got == RC_NO_MORE) return 0;
  }
}

bool listedKind(uint32_t kind) { return kind >= 1 && kind <= 12; }

}  // namespace

nfDate vrnDateOfText(const char* text) {
  nfDate d{};
  if (!text) return d;
  unsigned y = 0, mo = 0, dd = 0, h = 0, mi = 0, s = 0;
  char date[32] = "", time[32] = "";
  if (std::sscanf(text, "%31s %31s", date, time) < 1) return d;
  if (std::sscanf(date, "%4u-%2u-%2u", &y, &mo, &dd) != 3 && std::sscanf(date, "%2u/%2u/%4u", &mo, &dd, &y) != 3)
    return d;
  if (mo < 1 || mo > 12 || dd < 1 || dd > 31 || y > 9999) return nfDate{};
  if (time[0] && (std::sscanf(time, "%2u:%2u:%2u", &h, &mi, &s) != 3 || h > 23 || mi > 59 || s > 59)) h = mi = s = 0;
  d.year[0] = static_cast<unsigned char>(y >> 8);
  d.year[1] = static_cast<unsigned char>(y);
  d.mon = static_cast<unsigned char>(mo);
  d.day = static_cast<unsigned char>(dd);
  d.hour = static_cast<unsigned char>(h);
  d.min = static_cast<unsigned char>(mi);
  d.sec = static_cast<unsigned char>(s);
  return d;
}

int diQueryDatabase(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQueryDatabase()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  auto q = std::unique_ptr<diVrnQryReq>(new (std::nothrow) diVrnQryReq{});
  if (!q) return answer(gui, 2, RC_NO_MEMORY);
  if (rc == 0) rc = dicuGetVrnQryRequest(gui, q.get());
  if (rc != 0) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diQueryDatabase: the request fails: %d\n", rc);
    return answer(gui, 2, rc);
  }
  if (!listedKind(q->queryType)) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diQueryDatabase: no query of kind %u\n", q->queryType);
    return answer(gui, 2, RC_UNKNOWN_KIND);
  }
  vrnObject_t* o = openVrn(server, q->vrnCfgPath, &rc);
  if (!o) return answer(gui, 2, rc);
  // A database name narrows the query to that one database.
  auto names = std::unique_ptr<nameString_t>(new (std::nothrow) nameString_t{});
  if (!names) {
    closeVrn(o);
    return answer(gui, 2, RC_NO_MEMORY);
  }
  const bool named = q->databaseName[0] != '\0';
  if (named) snprintf(names->name, sizeof names->name, "%s", q->databaseName);
  std::string msg(kVrnMsgSize, '\0');
  rc = vrnBeginQuery(o, q->queryType, q->bsubdir, q->bfilterlist, kVrnMsgSize, msg.data(),
                     named ? names.get() : nullptr, q->vrnServerName, toPiDate(q->pitDate), q->active != 1 ? 1 : 0, 1,
                     1);
  if (rc != 0 && rc != RC_NO_MORE) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diQueryDatabase: the query of kind %u fails: %d %s\n", q->queryType, rc,
             msg.c_str());
    closeVrn(o);
    return answer(gui, 2, rc);
  }
  // Kind 2 lists nothing.
  rc = q->queryType == 2 ? 0 : sendAnswers(gui, o, *q, named);
  const int erc = vrnEndQuery(o, q->queryType);
  if (erc != 0) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diQueryDatabase: the end of the query fails: %d\n", erc);
    if (rc == 0) rc = erc;
  }
  closeVrn(o);
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diQueryDatabase: %d\n", rc);
  return answer(gui, rc == 0 ? 1 : 2, rc);
}

int diQueryVrnNodes(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQueryVrnNodes()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  if (rc == 0 && (rc = dicuGetVrnNodeQryRequest(gui)) != 0)
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diQueryVrnNodes: the request fails: %d\n", rc);
  if (rc != 0) return answer(gui, 2, rc);
  int answered = 0;
  // One node's configuration: its answer sent, 0; or the code.
  auto askNode = [&](const char* config) {
    int code = 0;
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diQueryVrnNodes: configuration '%s'\n", config);
    vrnObject_t* o = new_VrnObject(gui, config, &code);
    if (!o) {
      TRACE_VA(TR_VRN, trSrcFile, __LINE__, "the mail-server object cannot be made: %d\n", code);
      return code ? code : static_cast<int>(RC_NO_MEMORY);
    }
    std::string msg(kVrnMsgSize, '\0');
    code = vrnOpen(o, kVrnMsgSize, msg.data());
    if (msg[0]) TRACE_VA(TR_VRN, trSrcFile, __LINE__, "vrnOpen: %s\n", msg.c_str());
    if (code != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_VRN, "Mesk for Varnel API (%s) initialization failed.\n",
                   config[0] ? config : "null");
      delete_VrnObject(o);
      return code;
    }
    code = vrnBeginQuery(o, 2, 0, 0, kVrnMsgSize, msg.data(), nullptr, "", piDate{}, 0, 1, 1);
    if (code == 0) {
      auto a = std::unique_ptr<Answer>(new (std::nothrow) Answer);
      code = a ? next(o, 2, a.get()) : RC_NO_MEMORY;
      if (code == 0 || code == RC_NO_MORE) {
        const char* node = a->sess.nodeName[0] ? a->sess.nodeName : a->sess.nodeName2;
        code = dicuSendVrnNodeQryResp(gui, node, a->sess.serverName, config);
      }
      const int erc = vrnEndQuery(o, 2);
      if (erc != 0) TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diQueryVrnNodes: the end of the query fails: %d\n", erc);
    }
    closeVrn(o);
    return code;
  };
  // The configured nodes (VRNNODE), or once without a configuration when none is.
  const clientOptions* opts = server->sessGetOptions();
  if (!opts) opts = gui->sessGetOptions();
  const DomainEntryList* nodes = opts ? opts->vrnNodes : nullptr;
  if (!nodes) {
    rc = askNode("");
    if (rc == 0) ++answered;
  }
  for (const DomainEntryList* e = nodes; e; e = e->next) {
    rc = askNode(e->name);
    if (rc == 0) ++answered;
  }
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diQueryVrnNodes: %d\n", rc);
  return answered > 0 ? answer(gui, 1, 0) : answer(gui, 2, rc);
}
