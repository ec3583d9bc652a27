// Provider and monitor libraries of the API tests, one per definition.
#include <cstdio>
#include <string>

#include "scanner/fsscan/fs/FsApi.h"

namespace {

// Answers every query with one record that names what it was given.
class TestProvider : public FsProvider {
 public:
  explicit TestProvider(FsConfig* config) : home_(config->getString("fscanner", "home", "")) {
    glue_ = static_cast<FsConfig_VEP*>(config)->getGlue();
  }
  int query(FsResultSetWriter* writer, FsQuery& q, int firstLimit, int secondLimit) override {
    wchar_t name[256];
    swprintf(name, 256, L"%ls|%d|%d|%d|%u", q.getQuery() ? q.getQuery() : L"", firstLimit, secondLimit,
             static_cast<int>(q.getIncludedPaths().size()), glue_ ? glue_->valueMask : 0u);
    std::wstring home(home_.begin(), home_.end());
    writer->addRecord(home.c_str(), name, 1, 0, L"0", 0, 0);
    // A query that fails after a record: the record is only a part of an answer.
    if (q.getQuery() && std::wstring(q.getQuery()) == L"[FAIL]") return -41;
    return 0;
  }

 private:
  std::string home_;
  FsGlue* glue_;
};

class TestMonitor : public FsMonitor {};

}  // namespace

#if defined(FSAPI_PRVTEST)
extern "C" FsProvider* createProvider(FsConfig* config) { return new TestProvider(config); }
#elif defined(FSAPI_NULLFACTORY)
extern "C" FsProvider* createProvider(FsConfig*) { return nullptr; }
#elif defined(FSAPI_MONTEST)
extern "C" FsMonitor* createMonitor(FsConfig*) { return new TestMonitor(); }
#else
extern "C" int notAFactory() { return 0; }
#endif
