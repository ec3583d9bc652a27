// A contract image plug-in for the tests: keeps its images as files in the folder
// named by ZOR_TEST_IMAGE_STORE, copies the named volume there for piImgSend (with
// the progress callbacks a real plug-in makes) and back for piImgGet, answers queries
// from its index, records every call in "calls.log" and plays the return codes the
// test writes into "control":
//   <entry> <code> [<n>]      the entry answers code (on its n-th call only; the
//                             responses of a query count from its begin)
//   events <send|get> k,k...  extra callback kinds sent before the data
// The index holds one image a line: id state size year mon day hour min sec fs [fstype].
// An image with a file "toc.<id>" carries a table of contents: one object a line,
// "size name", answered by a query of type 3 for the image whose object information
// the query hands back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/ut/piimage.h"
#include "common/ut/svc/plugin.h"

namespace {

struct Image {
  uint32_t id = 0;
  int state = 1;
  uint64_t size = 0;
  int date[6] = {};
  std::string fs;
  uint32_t fsType = 0;
};

// The query type of a table of contents.
constexpr int32_t kTocQuery = 3;

std::map<std::string, int> gCalls;
std::vector<Image> gResults;
size_t gNext = 0;
uint32_t gHandle = 0;

std::string store() {
  const char* s = std::getenv("ZOR_TEST_IMAGE_STORE");
  return s ? s : "/nonexistent";
}

void record(const std::string& line) {
  std::ofstream f(store() + "/calls.log", std::ios::app);
  f << line << "\n";
}

// The code the control file asks of entry on this call, or -1.
int scripted(const char* entry) {
  int n = ++gCalls[entry];
  std::ifstream f(store() + "/control");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string name;
    int code = 0, nth = 0;
    if (!(in >> name >> code) || name != entry) continue;
    if (!(in >> nth) || nth == n) return code;
  }
  return -1;
}

std::vector<uint32_t> events(const char* op) {
  std::vector<uint32_t> out;
  std::ifstream f(store() + "/control");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string word, which, list;
    if (!(in >> word >> which >> list) || word != "events" || which != op) continue;
    std::istringstream l(list);
    std::string k;
    while (std::getline(l, k, ',')) out.push_back(static_cast<uint32_t>(std::strtoul(k.c_str(), nullptr, 10)));
  }
  return out;
}

std::vector<Image> readIndex() {
  std::vector<Image> v;
  std::ifstream f(store() + "/index");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    Image i;
    if (!(in >> i.id >> i.state >> i.size >> i.date[0] >> i.date[1] >> i.date[2] >> i.date[3] >> i.date[4] >>
          i.date[5] >> i.fs))
      continue;
    if (!(in >> i.fsType)) i.fsType = 0;
    v.push_back(i);
  }
  return v;
}

void writeIndex(const std::vector<Image>& v) {
  std::ofstream f(store() + "/index", std::ios::trunc);
  for (const Image& i : v)
    f << i.id << " " << i.state << " " << i.size << " " << i.date[0] << " " << i.date[1] << " " << i.date[2] << " "
      << i.date[3] << " " << i.date[4] << " " << i.date[5] << " " << i.fs << " " << i.fsType << "\n";
}

std::string imagePath(uint32_t id) { return store() + "/img." + std::to_string(id); }

// The device under a mount point, else the name itself.
std::string deviceOf(const std::string& name) {
  std::ifstream m("/proc/self/mounts");
  std::string dev, dir, rest;
  while (m >> dev >> dir && std::getline(m, rest))
    if (dir == name) return dev;
  return name;
}

uint64_t sizeOf(int fd) {
  off_t end = lseek(fd, 0, SEEK_END);
  lseek(fd, 0, SEEK_SET);
  return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// One callback; true when the client asked to stop.
bool callback(piImgCallBackFn cb, void* imgP, uint32_t kind, uint32_t restore, uint64_t bytes, uint64_t size,
              piImgCallBackIn* keep = nullptr) {
  piImgCallBackIn in{};
  in.structVersion = 1;
  in.byteCount = bytes;
  in.sentInc = bytes;
  in.kind = kind;
  in.restoreFlag = restore;
  in.objSize = size;
  in.imgP = imgP;
  in.msgNum = PI_IMG_NO_MSG;
  static char text[] = "contract plug-in status";
  if (kind == cbMsg_StatusText) in.data = text;
  piImgCallBackOut out{};
  cb(&in, &out);
  if (keep) *keep = in;
  return out.abort == 1;
}

// Copies from into to in pieces of chunk bytes with a progress callback each.
int copyData(int from, int to, uint32_t chunk, piImgCallBackFn cb, void* imgP, uint32_t restore, uint64_t* moved) {
  std::vector<char> buf(chunk ? chunk : 65536);
  *moved = 0;
  for (;;) {
    ssize_t n = read(from, buf.data(), buf.size());
    if (n < 0) return 157;
    if (n == 0) return 0;
    if (write(to, buf.data(), static_cast<size_t>(n)) != n) return 164;
    *moved += static_cast<uint64_t>(n);
    if (callback(cb, imgP, cbMsg_Progress, restore, *moved, 0)) return 101;
  }
}

template <size_t N>
void put(char (&dst)[N], const std::string& s) {
  std::snprintf(dst, N, "%s", s.c_str());
}

}  // namespace

extern "C" int piQueryApp(piQueryAppIn_t*, piQueryAppOut_t* out) {
  out->structVersion = 3;
  std::snprintf(out->pluginName, sizeof out->pluginName, "ContractImage");
  std::snprintf(out->libraryName, sizeof out->libraryName, "libPiImage.so");
  std::snprintf(out->banner, sizeof out->banner, "Contract image plug-in for tests");
  out->version = 7;
  out->release = 1;
  out->level = 1;
  out->funcMap = 1;
  out->type = PI_TYPE_IMAGE;
  return 0;
}

extern "C" int16_t piImgInit(piImgInitIn_t* in, piImgInitOut_t* out) {
  int code = scripted("piImgInit");
  std::ostringstream l;
  l << "piImgInit version=" << in->structVersion << " pi=" << in->piVersion[0] << "." << in->piVersion[1] << "."
    << in->piVersion[2] << " argv=" << (in->argv ? 1 : 0) << " util=" << (in->clientUtil ? 1 : 0);
  record(l.str());
  out->structVersion = 1;
  out->piVersion[0] = 7;
  out->piVersion[1] = out->piVersion[2] = 1;
  return static_cast<int16_t>(code < 0 ? 0 : code);
}

extern "C" void piTerminate() {}

extern "C" int16_t piImgOpen(piImgOpenIn_t* in, piImgOpenOut_t* out) {
  record(std::string("piImgOpen node=") + in->nodeName + " owner=" + in->ownerName + " pw=" + in->ownerPassword +
         " user=" + in->userName + " upw=" + in->userPassword + " app=" + in->appType + " opts=" + in->options);
  int code = scripted("piImgOpen");
  if (code >= 0) return static_cast<int16_t>(code);
  out->structVersion = 1;
  out->handle = ++gHandle + 100;
  return 0;
}

extern "C" int16_t piImgClose(piImgHandleIn_t* in, piImgShortOut_t* out) {
  record("piImgClose handle=" + std::to_string(in->handle));
  out->structVersion = 1;
  int code = scripted("piImgClose");
  return static_cast<int16_t>(code < 0 ? 0 : code);
}

extern "C" int16_t piImgBeginQuery(piImgBeginQueryIn_t* in, piImgShortOut_t* out) {
  gCalls["piImgGetQueryResp"] = 0;
  record("piImgBeginQuery version=" + std::to_string(in->structVersion) + " fs=" + in->fsName +
         " state=" + std::to_string(in->objState) + " owner=" + in->owner + " kind=" + std::to_string(in->objKind) +
         " group=" + in->virtualFsName + " path=" + in->virtualHlName);
  out->structVersion = 1;
  int code = scripted("piImgBeginQuery");
  if (code >= 0) return static_cast<int16_t>(code);
  gResults.clear();
  gNext = 0;
  gCalls["piImgGetQueryResp"] = 0;  // counted within each query
  if (in->queryType == kTocQuery) {
    uint32_t id = 0;
    std::memcpy(&id, in->objInfo, sizeof id);
    for (const Image& i : readIndex()) {
      if (i.id != id) continue;
      std::ifstream toc(store() + "/toc." + std::to_string(id));
      Image entry = i;
      while (toc >> entry.size && std::getline(toc >> std::ws, entry.fs)) gResults.push_back(entry);
    }
    return 0;
  }
  for (const Image& i : readIndex()) {
    if (in->fsName[0] && i.fs != in->fsName) continue;
    if (in->objState != 0xff && i.state != in->objState) continue;
    gResults.push_back(i);
  }
  return 0;
}

extern "C" int16_t piImgGetQueryResp(piImgHandleIn_t*, piImgGetQueryRespOut* out) {
  int code = scripted("piImgGetQueryResp");
  if (code >= 0) return static_cast<int16_t>(code);
  if (gNext >= gResults.size()) return PI_IMG_RC_NO_MORE;
  const Image& i = gResults[gNext++];
  out->structVersion = 2;
  put(out->fsName, i.fs);
  out->state = static_cast<uint8_t>(i.state);
  out->objIdLo = i.id;
  out->backupDate = {static_cast<uint16_t>(i.date[0]), static_cast<uint8_t>(i.date[1]),
                     static_cast<uint8_t>(i.date[2]), static_cast<uint8_t>(i.date[3]),
                     static_cast<uint8_t>(i.date[4]), static_cast<uint8_t>(i.date[5])};
  out->imageSizeHi = static_cast<uint32_t>(i.size >> 32);
  out->imageSizeLo = static_cast<uint32_t>(i.size);
  out->volumeSizeHi = out->imageSizeHi;
  out->volumeSizeLo = out->imageSizeLo;
  put(out->mgmtClass, "DEFAULT");
  put(out->fsTypeName, "RAW");
  out->fsType = i.fsType;
  out->objInfoLen = 4;
  std::memcpy(out->objInfo, &i.id, 4);
  out->respValue = i.id * 10;
  struct stat st {};
  out->hasToc = stat((store() + "/toc." + std::to_string(i.id)).c_str(), &st) == 0 ? 1 : 0;
  return PI_IMG_RC_MORE;
}

extern "C" int16_t piImgEndQuery(piImgHandleIn_t*, piImgShortOut_t* out) {
  record("piImgEndQuery");
  out->structVersion = 1;
  int code = scripted("piImgEndQuery");
  return static_cast<int16_t>(code < 0 ? 0 : code);
}

extern "C" int16_t piImgSend(piImgSendIn* in, piImgSendOut* out, piImgCallBackFn cb) {
  record(std::string("piImgSend version=") + std::to_string(in->structVersion) + " fs=" + in->fsName +
         " raw=" + std::to_string(in->rawFlag) + " static=" + std::to_string(in->isStatic) +
         " gap=" + std::to_string(in->imageGapSize) + " provider=" + std::to_string(in->snapProvider) +
         " nodedup=" + std::to_string(in->bDisableDeduplication) + " read=" + std::to_string(in->readSize) +
         " group=" + in->virtualFsName + " path=" + in->virtualHlName + " leader=" +
         std::to_string(in->groupLeaderHi) + "-" + std::to_string(in->groupLeaderLo));
  out->structVersion = 2;
  int code = scripted("piImgSend");
  if (code >= 0) return static_cast<int16_t>(code);
  std::string dev = deviceOf(in->fsName);
  int from = open(dev.c_str(), O_RDONLY);
  if (from < 0) return 157;
  uint64_t size = sizeOf(from);
  std::vector<Image> index = readIndex();
  uint32_t id = 1;
  for (const Image& i : index) id = i.id >= id ? i.id + 1 : id;
  int to = open(imagePath(id).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (to < 0) {
    close(from);
    return 164;
  }
  int rc = 0;
  if (callback(cb, in->imgP, cbMsg_ObjectStart, 0, 0, size)) rc = 101;
  for (uint32_t k : events("send"))
    if (rc == 0 && callback(cb, in->imgP, k, 0, 0, size)) rc = 101;
  uint64_t moved = 0;
  if (rc == 0) rc = copyData(from, to, in->readSize, cb, in->imgP, 0, &moved);
  close(from);
  close(to);
  if (rc == 0 && callback(cb, in->imgP, cbMsg_Statistics, 0, moved, size)) rc = 101;
  if (rc == 0 && callback(cb, in->imgP, cbMsg_FSUpdSaveTimeStamp, 0, moved, size)) rc = 101;
  if (rc != 0) {
    unlink(imagePath(id).c_str());
    return static_cast<int16_t>(rc);
  }
  for (Image& i : index)
    if (i.fs == in->fsName) i.state = 2;
  Image img;
  img.id = id;
  img.size = moved;
  img.fs = in->fsName;
  time_t now = time(nullptr);
  tm t{};
  gmtime_r(&now, &t);
  int d[6] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  std::memcpy(img.date, d, sizeof d);
  index.push_back(img);
  writeIndex(index);
  out->bytesSentHi = static_cast<uint32_t>(moved >> 32);
  out->bytesSentLo = static_cast<uint32_t>(moved);
  return 0;
}

extern "C" int16_t piImgGet(piImgGetIn* in, piImgGetOut* out, piImgCallBackFn cb) {
  record(std::string("piImgGet version=") + std::to_string(in->structVersion) + " src=" + in->srcFsName +
         " dst=" + in->dstFsName + " file=" + (in->dstFullName ? in->dstFullName : "-") +
         " id=" + std::to_string(in->objIdLo) + " resp=" + std::to_string(in->respValue) +
         " write=" + std::to_string(in->writeSize) + " verify=" + std::to_string(in->verifyImage) +
         " cluster=" + std::to_string(in->clusterFlag));
  out->structVersion = 1;
  int code = scripted("piImgGet");
  if (code >= 0) return static_cast<int16_t>(code);
  int from = open(imagePath(in->objIdLo).c_str(), O_RDONLY);
  if (from < 0) return 2;
  uint64_t size = sizeOf(from);
  int rc = 0;
  if (callback(cb, in->imgP, cbMsg_ObjectStart, 1, 0, size)) rc = 101;
  for (uint32_t k : events("get")) {
    piImgCallBackIn seen{};
    if (rc == 0 && callback(cb, in->imgP, k, 1, 0, size, &seen)) rc = 101;
    if (rc == 0 && k == cbMsg_DestLarger && seen.rc == PI_IMG_RC_REFUSED) rc = PI_IMG_RC_REFUSED;
  }
  int to = -1;
  if (rc == 0) {
    to = in->dstFullName ? open(in->dstFullName, O_WRONLY | O_CREAT | O_TRUNC, 0600)
                         : open(in->dstFsName, O_WRONLY);
    if (to < 0) rc = PI_IMG_RC_DEST_FAILED;
  }
  uint64_t moved = 0;
  if (rc == 0) rc = copyData(from, to, in->writeSize, cb, in->imgP, 1, &moved);
  if (to >= 0) {
    if (fsync(to) != 0 && rc == 0) rc = 164;
    close(to);
  }
  close(from);
  return static_cast<int16_t>(rc);
}

extern "C" int16_t piImgQueryDisk(void*, void*) { return PI_IMG_RC_NO_MORE; }
