// DNS answers: the input is a response to the query "ldap.tcp.example.com" (type ANY);
// its id is taken from the query, so the answer is read whatever it holds.  SRV, TXT
// and CNAME records are collected and TXT host information applied.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/ldap/libraries/libldap/ldap-int.h"
#include "kit/ldap/libraries/libldap/ldapdns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static const unsigned char question[] = {4, 'l', 'd', 'a', 'p', 3, 't', 'c', 'p', 7, 'e', 'x', 'a', 'm', 'p', 'l',
                                           'e', 3, 'c', 'o', 'm', 0, 0, 255, 0, 1};
  ldapdns_state st;
  ldapdns_state_init(&st);
  st.question = (unsigned char*)malloc(sizeof question);
  memcpy(st.question, question, sizeof question);
  st.question_len = sizeof question;
  st.last_id = size >= 2 ? (uint16_t)((data[0] << 8) | data[1]) : 0;
  st.service = "ldap";
  st.domain = "example.com";
  if (ldapdns_take_response(&st, data, size) == 0) {
    for (int type : {33, 16, 5}) ldapdns_parse_answers(&st, type, nullptr);
    for (ldap_server_info* s = st.list; s; s = s->next) {
      if (!s->host) __builtin_trap();
      ldapdns_parse_answers(&st, 16, s);
    }
    ldapdns_order_by_weight(&st.list, 1);
  }
  ldapdns_state_free(&st);
  return 0;
}
