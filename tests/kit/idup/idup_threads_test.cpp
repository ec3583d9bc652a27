// Eight threads protect and unprotect on environments of their own over one
// credential container and one credential.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "idup_util.h"

// Each thread runs the whole cycle by itself: it establishes an environment from the shared
// credential, builds its own recipient set and options, protects and unprotects six messages, and
// releases them. The threads share the credential, the recipient text and the failure counter.
// They make no test assertions of their own; each failure raises the atomic counter, which is
// checked once after the last join.
TEST(IdupThreads, EightEnvironmentsOverOneContainer) {
  IdupWorld w;
  ASSERT_NE(w.cred, nullptr);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const std::string recipientText = idupFixture().kdb + "\nuser";
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. The rest
    // is captured by reference, which holds because the joins below come before those locals go
    // out of scope.
    threads.emplace_back([&, t] {
      OM_uint32 minor = 0;
      gss_OID_set granted = nullptr;
      gss_create_empty_oid_set(&minor, &granted);
      idup_env_t env = nullptr;
      gss_OID m1, m2;
      int64_t when;
      if (idup_establish_env(w.cred, nullptr, nullptr, nullptr, nullptr, &minor, &env, &m1, &m2, &when, granted)) {
        ++failures;
        return;
      }
      idup_target_info targets = idup_alloc_target_info(&minor);
      gss_buffer_desc rt = idupText(recipientText);
      gss_name_t r = nullptr;
      gss_import_name(&minor, &rt, nullptr, &r);
      OM_uint32 index = 0;
      idup_add_name_set_member(targets->target_names, r, &minor, &index);
      gss_release_name(&minor, &r);
      idup_se_protect_options opt = idup_se_alloc_protect_options(&minor);
      for (int i = 0; i < 6; ++i) {
        const int services[] = {1, 2, 3, 6, 7, 10};
        opt->service = services[i];
        // Round 1 (service 2) runs with 0xF00 and 0x800, round 0 (service 1) with 0x400 and
        // 0x1F00, round 5 (service 10) with 0x400 and 0x800.
        opt->integ_qop = opt->service == 2 ? 0xF00 : 0x400;
        opt->conf_qop = (opt->service == 1 || opt->service == 7) ? 0x1F00 : 0x800;
        // The text differs for each thread and round, such as "thread 3 round 5", so output mixed
        // up between threads fails the comparison below.
        const std::string data = "thread " + std::to_string(t) + " round " + std::to_string(i);
        gss_buffer_desc in = idupText(data), msg{0, nullptr}, sig{0, nullptr};
        const bool signOnly = opt->service == 1 || opt->service == 7;
        if (idup_se_singlebuffer_protect(env, opt, signOnly ? nullptr : targets, &in, &minor, &msg, &sig)) {
          ++failures;
          continue;
        }
        const bool detached = opt->service == 7;
        idup_se_pidu_information info = idup_se_alloc_pidu_information(&minor);
        gss_buffer_desc out{0, nullptr};
        // Service 7 hands over the signature and, separately, the original data, and only its
        // status counts. The other services hand over the message and must give the data back; out
        // is read only after the status was zero.
        if (idup_se_singlebuffer_unprotect(env, detached ? &sig : &msg, detached ? &in : nullptr, &minor, &out, info) ||
            (!detached && std::string(static_cast<char*>(out.value), out.length) != data))
          ++failures;
        gss_release_buffer(&minor, &out);
        idup_se_release_pidu_information(&minor, &info);
        gss_release_buffer(&minor, &msg);
        gss_release_buffer(&minor, &sig);
      }
      idup_se_release_protect_options(&minor, &opt);
      idup_release_target_info(&minor, &targets);
      idup_abolish_env(&env, &minor);
      gss_release_oid_set(&minor, &granted);
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}
