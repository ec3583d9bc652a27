/* The message table of a connection: message ids, the rows of outstanding requests with
 * the results that arrived for them, the arrival queue, claiming rows by thread, and the
 * wait for a row's next message.
 *
 * Waiting: one waiter at a time reads the socket for every waiter of the table (without
 * the table lock); the others sleep on the arrival condition until it has filed what it
 * read, each for no longer than its own time-out.  Nobody polls in a loop.  Were each
 * waiter to read for itself, one that took the reader lock after another had read its
 * answer would block in the read with that answer waiting in the queue. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

static int cond_init_monotonic(pthread_cond_t* c) {
  pthread_condattr_t a;
  if (pthread_condattr_init(&a) != 0) return -1;
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  int rc = pthread_cond_init(c, &a);
  pthread_condattr_destroy(&a);
  if (rc == 0) LDAP_TRACE(LDAP_TRC_MUTEX, "MUTEX %p %s %d\n", (void*)c, __FILE__, __LINE__);
  return rc;
}

ldap_msg_table* ldap_msg_table_init(int rows) {
  ldap_msg_table* t = calloc(1, sizeof *t);
  if (!t) return NULL;
  t->mt_rows = calloc((size_t)rows, sizeof *t->mt_rows);
  if (!t->mt_rows) {
    free(t);
    return NULL;
  }
  t->mt_size = (uint32_t)rows;
  t->mt_free_rows = rows;
  int rc;
  if ((rc = LDAP_MUTEX_INIT(&t->mt_mutex)) != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_msg_table_init: pthread_mutex_init failed for table lock, errno %d\n", rc);
    goto fail0;
  }
  if ((rc = LDAP_MUTEX_INIT(&t->mt_queue_mutex)) != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_msg_table_init: pthread_mutex_init failed for queue lock, errno %d\n", rc);
    goto fail1;
  }
  if ((rc = cond_init_monotonic(&t->mt_free_cond)) != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_msg_table_init: pthread_cond_init failed, errno %d\n", rc);
    goto fail2;
  }
  if ((rc = cond_init_monotonic(&t->mt_arrival_cond)) != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_msg_table_init: pthread_cond_init failed, errno %d\n", rc);
    pthread_cond_destroy(&t->mt_free_cond);
    goto fail2;
  }
  return t;
fail2:
  pthread_mutex_destroy(&t->mt_queue_mutex);
fail1:
  pthread_mutex_destroy(&t->mt_mutex);
fail0:
  free(t->mt_rows);
  free(t);
  return NULL;
}

LDAPMessage* ldap_new_message(ldap_conn* conn) {
  LDAPMessage* m = calloc(1, sizeof *m);
  if (!m) return NULL;
  m->lm_msgtype = LDAP_TYPE_NEW;
  m->lm_conn = conn;
  m->lm_ld = conn ? conn->lc_ld : NULL;
  return m;
}

void free_msg(LDAPMessage* msg, int all) {
  while (msg) {
    LDAPMessage* next = msg->lm_next;
    fber_free(msg->lm_ber);
    free(msg);
    if (!all) break;
    msg = next;
  }
}

void ldap_msg_row_clear(ldap_msg_row* row) {
  free_msg(row->mr_request, 0);
  free_msg(row->mr_first, 1);
  free(row->mr_referral_text);
  free_msg(row->mr_pending, 0);
  free(row->mr_parent);
  free(row->mr_child);
  memset(row, 0, sizeof *row);
}

/* The records of a row that were handed out stay with their caller, who may free them
 * after the session has ended; the rest go with the row. */
static void orphan_delivered(ldap_msg_row* row) {
  size_t n = 0;
  for (LDAPMessage* m = row->mr_first; m && m != row->mr_next; m = m->lm_next) ++n;
  if (n == 0) return;
  /* Every link is read before any record is marked: a caller may free a record as soon
   * as it is marked, and a chain's head is marked last, after the records behind it. */
  LDAPMessage** recs = malloc(n * sizeof *recs);
  LDAPMessage* m = row->mr_first;
  for (size_t i = 0; i < n; ++i, m = m->lm_next) {
    if (recs) recs[i] = m;
  }
  row->mr_first = m;
  if (m) m->lm_prev = NULL;
  if (!recs) return; /* left to their callers as they are */
  if (recs[n - 1]->lm_next) recs[n - 1]->lm_next = NULL; /* the undelivered rest goes with the row */
  for (size_t i = n; i-- > 0;) {
    __atomic_store_n(&recs[i]->lm_conn, NULL, __ATOMIC_RELAXED);
    __atomic_or_fetch(&recs[i]->lm_flags, LDAP_MSG_ORPHAN, __ATOMIC_RELEASE);
  }
  free(recs);
}

/* The record a referral chase took as the anchor of its referred results, when the chase
 * never ended: no caller was handed it, so it goes with the row. */
static void drop_chase_anchor(ldap_msg_row* row) {
  LDAPMessage* a = row->mr_child ? row->mr_child->rl_anchor : NULL;
  if (!a) return;
  for (LDAPMessage* p = row->mr_first; p && p != row->mr_next; p = p->lm_next) {
    if (p != a) continue;
    if (a->lm_prev) a->lm_prev->lm_next = a->lm_next;
    else row->mr_first = a->lm_next;
    if (a->lm_next) a->lm_next->lm_prev = a->lm_prev;
    else row->mr_last = a->lm_prev;
    free_msg(a, 0);
    row->mr_child->rl_anchor = NULL;
    return;
  }
}

void ldap_msg_table_free(ldap_msg_table* t) {
  if (!t) return;
  for (uint32_t i = 0; i < t->mt_size; ++i) {
    drop_chase_anchor(&t->mt_rows[i]);
    orphan_delivered(&t->mt_rows[i]);
    ldap_msg_row_clear(&t->mt_rows[i]);
  }
  free_msg(t->mt_partial, 0);
  free_msg(t->mt_queue_head, 1);
  free(t->mt_rows);
  if (pthread_mutex_destroy(&t->mt_mutex) != 0 || pthread_mutex_destroy(&t->mt_queue_mutex) != 0)
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_msg_table_free: pthread_mutex_destroy failed\n");
  pthread_cond_destroy(&t->mt_free_cond);
  pthread_cond_destroy(&t->mt_arrival_cond);
  free(t);
}

int is_last_msg(LDAPMessage* msg) {
  if (!msg) return 0;
  switch (msg->lm_msgtype) {
    case 97:
    case 101:
    case 103:
    case 105:
    case 107:
    case 109:
    case 111:
    case 120: return 1;
    default: return 0;
  }
}

int ldap_msgtype(LDAPMessage* msg) { return msg ? msg->lm_msgtype : 0; }
int ldap_msgid(LDAPMessage* msg) { return msg ? msg->lm_msgid : -1; }

ldap_msg_table* ldap_msg_table_of(LDAPMessage* msg) {
  return msg && msg->lm_conn ? msg->lm_conn->lc_msg_table : NULL;
}

int ldap_msg_table_get_next_msgid(ldap_msg_table* t) {
  if (!t) return -1;
  int rc = LDAP_LOCK(&t->mt_mutex);
  if (rc != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_msg_table_get_next_msgid: failed to lock table, rc=%d\n", LDAP_MUTEX_ERROR);
    return -1;
  }
  while (t->mt_free_rows <= 1) {
    uint32_t size = t->mt_size + LDAP_ROW_STEP;
    ldap_msg_row* rows = size <= LDAP_MAX_ROWS ? calloc(size, sizeof *rows) : NULL;
    if (rows) {
      memcpy(rows, t->mt_rows, sizeof *rows * t->mt_size);
      free(t->mt_rows);
      t->mt_rows = rows;
      t->mt_size = size;
      t->mt_free_rows += LDAP_ROW_STEP;
      LDAP_TRACE(LDAP_TRC_CALL, "ldap_msg_table_get_next_msgid: table size increased to %d\n", (int)size);
      break;
    }
    LDAP_TRACE(LDAP_TRC_CALL, "ldap_msg_table_get_next_msgid: waiting to get any free msg. No msgid available\n");
    int w = pthread_cond_wait(&t->mt_free_cond, &t->mt_mutex);
    if (w != 0) LDAP_TRACE(LDAP_TRC_ERROR, "ldap_msg_table_get_next_msgid: pthread_cond_wait failed, errno %d\n", w);
  }
  int found = -1;
  for (uint32_t i = (uint32_t)t->mt_last_msgid + 1; i < t->mt_size; ++i)
    if (!(t->mt_rows[i].mr_flags & LDAP_ROW_INUSE)) {
      found = (int)i;
      break;
    }
  if (found < 0)
    for (uint32_t i = 1; i <= (uint32_t)t->mt_last_msgid && i < t->mt_size; ++i)
      if (!(t->mt_rows[i].mr_flags & LDAP_ROW_INUSE)) {
        found = (int)i;
        break;
      }
  if (found > 0) {
    t->mt_rows[found].mr_flags = LDAP_ROW_INUSE;
    t->mt_rows[found].mr_hops = -1;
    --t->mt_free_rows;
    t->mt_last_msgid = found;
  }
  LDAP_UNLOCK(&t->mt_mutex);
  return found;
}

void ldap_msg_table_release_msgid_direct(ldap_msg_table* t, int id) {
  if (id < 0 || (uint32_t)id >= t->mt_size) return;
  ldap_msg_row* row = &t->mt_rows[id];
  int was_reserved = (row->mr_flags & LDAP_ROW_INUSE) != 0;
  ldap_msg_row_clear(row);
  if (was_reserved) {
    /* a second release of one id must not count a row twice */
    ++t->mt_free_rows;
    pthread_cond_broadcast(&t->mt_free_cond);
  }
}

void ldap_msg_table_release_msgid(ldap_msg_table* t, int id) {
  if (!t || LDAP_LOCK(&t->mt_mutex) != 0) return;
  ldap_msg_table_release_msgid_direct(t, id);
  LDAP_UNLOCK(&t->mt_mutex);
}

int ldap_msg_table_send_message(ldap_msg_table* t, LDAP* ld, LDAPMessage* req) {
  if (!t || !req) {
    ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
    return LDAP_PARAM_ERROR;
  }
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  if (LDAP_LOCK(&t->mt_mutex) != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_msg_table_send_message: failed to get table lock, row %d now unusable\n",
               req->lm_msgid);
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return LDAP_MUTEX_ERROR;
  }
  if (req->lm_msgid > 0 && (uint32_t)req->lm_msgid < t->mt_size) t->mt_rows[req->lm_msgid].mr_request = req;
  LDAP_UNLOCK(&t->mt_mutex);
  int rc = ldap_write_msg(ld, req);
  if (rc != 0)
    LDAP_TRACE(LDAP_TRC_ERROR,
               "ldap_msg_table_send_message: failed to send request message, rc=%d, removing request msg from table\n",
               rc);
  return rc;
}

void ldap_release_request(LDAPMessage* req) {
  if (!req) return;
  ldap_msg_table* t = ldap_msg_table_of(req);
  if (!t || LDAP_LOCK(&t->mt_mutex) != 0) {
    free_msg(req, 0);
    return;
  }
  int id = req->lm_msgid;
  int filed = id > 0 && (uint32_t)id < t->mt_size && t->mt_rows[id].mr_request == req;
  if (id > 0) ldap_msg_table_release_msgid_direct(t, id);
  LDAP_UNLOCK(&t->mt_mutex);
  if (!filed) free_msg(req, 0);
}

void put_msg_in_queue(ldap_msg_table* t, LDAPMessage* msg) {
  int rc = LDAP_LOCK(&t->mt_queue_mutex);
  if (rc != 0) LDAP_TRACE(LDAP_TRC_ERROR, "put_msg_in_queue: failed to lock queue, rc=%d\n", rc);
  msg->lm_next = NULL;
  msg->lm_prev = NULL;
  if (t->mt_queue_tail)
    t->mt_queue_tail->lm_next = msg;
  else
    t->mt_queue_head = msg;
  t->mt_queue_tail = msg;
  if (rc == 0) LDAP_UNLOCK(&t->mt_queue_mutex);
}

int put_msg_in_table(ldap_msg_table* t, LDAPMessage* msg) {
  if (!t || !msg) return LDAP_PARAM_ERROR;
  int id = msg->lm_msgid;
  if (id < 0 || (uint32_t)id >= t->mt_size) {
    LDAP_TRACE(LDAP_TRC_ERROR, "put_msg_in_table: BAD Msg (%d), throw it.\n", id);
    return LDAP_OTHER;
  }
  ldap_msg_row* row = &t->mt_rows[id];
  if (id != 0 && !row->mr_request) {
    LDAP_TRACE(LDAP_TRC_ERROR, "put_msg_in_table: No corresponding request msg found.\n");
    return LDAP_OTHER;
  }
  if (id != 0 && (row->mr_flags & LDAP_ROW_DONE)) {
    /* a second final answer, or an answer after the last one: filed, a server could link
     * a record behind a chain its caller already holds and walks without the table lock */
    LDAP_TRACE(LDAP_TRC_ERROR, "put_msg_in_table: No corresponding request msg found.\n");
    return LDAP_OTHER;
  }
  msg->lm_next = NULL;
  msg->lm_prev = row->mr_last;
  if (row->mr_last)
    row->mr_last->lm_next = msg;
  else
    row->mr_first = msg;
  row->mr_last = msg;
  if (!row->mr_next) row->mr_next = msg;
  if (id != 0 && is_last_msg(msg)) {
    row->mr_flags |= LDAP_ROW_DONE;
    if (row->mr_flags & LDAP_ROW_DISCARD) ldap_msg_table_release_msgid_direct(t, id);
  }
  return 0;
}

void flush_queue(ldap_msg_table* t) {
  if (LDAP_LOCK(&t->mt_queue_mutex) != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "flush_queue: failed to lock queue!\n");
    return;
  }
  LDAPMessage* m = t->mt_queue_head;
  t->mt_queue_head = t->mt_queue_tail = NULL;
  LDAP_UNLOCK(&t->mt_queue_mutex);
  while (m) {
    LDAPMessage* next = m->lm_next;
    if (put_msg_in_table(t, m) != 0) free_msg(m, 0);
    m = next;
  }
}

int ldap_msg_table_read(LDAP* ld, ldap_msg_table* t, struct timeval* timeout) {
  int rc = ldap_get_msg(ld, t->mt_conn, timeout);
  if (rc == 1 || rc == 0) return 0;
  return rc;
}

static int row_has_more(const ldap_msg_row* row) { return !(row->mr_flags & LDAP_ROW_DONE) || row->mr_next; }

static int ldap_get_msg_any(ldap_msg_table* t, int* id, int all, uint32_t self) {
  int candidate = -1;
  for (uint32_t i = 1; i < t->mt_size; ++i) {
    ldap_msg_row* r = &t->mt_rows[i];
    if (r->mr_owner == self && r->mr_request && row_has_more(r)) {
      LDAP_TRACE(LDAP_TRC_CALL, "ldap_get_msg_any: found a pre-occupied row for this thread, row-id = %d\n", (int)i);
      *id = (int)i;
      return 0;
    }
    if (candidate < 0 && r->mr_request && r->mr_owner == 0) candidate = (int)i;
  }
  if (candidate < 0) {
    if (all) {
      LDAP_TRACE(LDAP_TRC_ERROR, "Error - ldap_get_msg_any: No free row available in table for msgid=LDAP_RES_ANY\n");
      return -1;
    }
    *id = 0;
    return 0;
  }
  int take = candidate;
  if (t->mt_last_any != 0 && t->mt_last_any != t->mt_size - 1) {
    for (uint32_t i = t->mt_last_any + 1; i < t->mt_size; ++i) {
      ldap_msg_row* r = &t->mt_rows[i];
      if (r->mr_request && r->mr_owner == 0) {
        take = (int)i;
        break;
      }
    }
  }
  t->mt_last_any = (uint32_t)take;
  t->mt_rows[take].mr_owner = self;
  *id = take;
  return 0;
}

int verify_msgid_n_acquire_row(LDAP* ld, ldap_msg_table* t, int* id, int all) {
  if (LDAP_LOCK(&t->mt_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return LDAP_MUTEX_ERROR;
  }
  uint32_t self = ldap_thread_self();
  int rc = 0;
  if (*id != -1 && (*id < -1 || (uint32_t)*id >= t->mt_size)) {
    LDAP_TRACE(LDAP_TRC_ERROR, "verify_msgid_n_acquire_row: Bad msgid %d\n", *id);
    rc = LDAP_PARAM_ERROR;
  } else if (*id == -1) {
    if (ldap_get_msg_any(t, id, all, self) != 0) {
      LDAP_TRACE(LDAP_TRC_ERROR, "verify_msgid_n_acquire_row: No free row available for this thread\n");
      rc = LDAP_PARAM_ERROR;
    }
  } else if (*id == 0) {
    if (all) {
      LDAP_TRACE(LDAP_TRC_ERROR, "verify_acquire_row: LDAP_MSG_ALL asked for msgid=0 - Error\n");
      rc = LDAP_PARAM_ERROR;
    }
  } else {
    ldap_msg_row* r = &t->mt_rows[*id];
    if (!r->mr_request) {
      LDAP_TRACE(LDAP_TRC_ERROR, "verify_acquire_row: no request msg present and msgid is non-zero - Error\n");
      rc = LDAP_PARAM_ERROR;
    } else if ((r->mr_owner != 0 && r->mr_owner != self) ||
               /* a done row's final answer from referral text or a kept result is still
                * to be delivered */
               !(row_has_more(r) || r->mr_child || r->mr_referral_text || r->mr_pending)) {
      LDAP_TRACE(LDAP_TRC_ERROR, "verify_msgid_n_acquire_row: Unable to lock the row\n");
      rc = LDAP_LOCAL_ERROR;
    } else {
      r->mr_owner = self;
    }
  }
  LDAP_UNLOCK(&t->mt_mutex);
  if (rc != 0) ldap_set_last_error_direct(ld, rc, NULL, NULL);
  return rc;
}

static void now_mono(struct timespec* ts) { clock_gettime(CLOCK_MONOTONIC, ts); }

/* Time left of a time-out begun at start; 0 when it has run out. */
static int time_left(const struct timeval* timeout, const struct timespec* start, struct timeval* left) {
  struct timespec now;
  now_mono(&now);
  long long used_us = (long long)(now.tv_sec - start->tv_sec) * 1000000LL + (now.tv_nsec - start->tv_nsec) / 1000;
  long long total_us = (long long)timeout->tv_sec * 1000000LL + timeout->tv_usec;
  long long rest = total_us - used_us;
  if (rest <= 0) return 0;
  left->tv_sec = rest / 1000000;
  left->tv_usec = rest % 1000000;
  return 1;
}

/* Records still in the chain may be held by the caller: a final answer goes behind them. */
static void append_to_chain(ldap_msg_row* row, LDAPMessage* rec) {
  rec->lm_next = NULL;
  rec->lm_prev = row->mr_last;
  if (row->mr_last)
    row->mr_last->lm_next = rec;
  else
    row->mr_first = rec;
  row->mr_last = rec;
}

static LDAPMessage* hand_out_next(ldap_msg_row* row) {
  LDAPMessage* m = row->mr_next;
  if (m) row->mr_next = m->lm_next;
  return m;
}

/* The final answer of a done row, put behind its chain; NULL when there is none. Called
 * with the table locked. */
static LDAPMessage* build_final_answer(ldap_msg_row* row) {
  LDAPMessage* got = NULL;
  if (row->mr_parent) {
    got = NULL;
  } else if (row->mr_referral_text) {
    /* The result carries the code of the failed chase, not 0: a request none of whose
     * referrals could be followed must not read as a success. */
    LDAPMessage* rec = NULL;
    if (get_return_error_msg(row->mr_request, row->mr_referral_code, row->mr_referral_text, &rec) != LDAP_NO_MEMORY &&
        rec) {
      free_msg(row->mr_pending, 0);
      row->mr_pending = NULL;
      free(row->mr_referral_text);
      row->mr_referral_text = NULL;
      append_to_chain(row, rec);
      got = rec;
    }
  } else if (row->mr_pending) {
    got = row->mr_pending;
    row->mr_pending = NULL;
    got->lm_flags |= LDAP_MSG_BUILT; /* the final result: not chased again */
    append_to_chain(row, got);
  }
  return got;
}

int ldap_msg_table_get_message(LDAP* ld, ldap_msg_table* t, int id, struct timeval* timeout, LDAPMessage** out) {
  if (!t || !out || id < 0) {
    ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
    return -1;
  }
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  if (LDAP_LOCK(&t->mt_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return -1;
  }
  if ((uint32_t)id >= t->mt_size) {
    LDAP_UNLOCK(&t->mt_mutex);
    ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
    return -1;
  }
  ldap_msg_row* row = &t->mt_rows[id];
  LDAPMessage* got = NULL;
  if (id != 0 && (row->mr_flags & LDAP_ROW_DONE) && !row->mr_next) {
    /* Nothing left but a final answer to build. */
    got = build_final_answer(row);
    LDAP_UNLOCK(&t->mt_mutex);
    if (!got) {
      ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
      return -1;
    }
    *out = got;
    return got->lm_msgtype;
  }
  struct timespec start;
  now_mono(&start);
  for (;;) {
    row = &t->mt_rows[id]; /* the row array may have grown */
    if ((got = hand_out_next(row))) break;
    flush_queue(t);
    row = &t->mt_rows[id];
    if ((got = hand_out_next(row))) break;
    if (!t->mt_reading) {
      t->mt_reading = 1;
      LDAP_UNLOCK(&t->mt_mutex);
      /* each read is given the caller's whole time-out; the elapsed time is checked after it */
      int rc = ldap_msg_table_read(ld, t, timeout);
      if (LDAP_LOCK(&t->mt_mutex) != 0) {
        ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
        return -1;
      }
      t->mt_reading = 0;
      flush_queue(t);
      pthread_cond_broadcast(&t->mt_arrival_cond);
      if (rc != 0) {
        LDAP_UNLOCK(&t->mt_mutex);
        LDAP_TRACE(LDAP_TRC_ERROR, "ldap_msg_table_get_message: soc_err=%d\n", rc);
        ldap_set_last_error_direct(ld, LDAP_SERVER_DOWN, NULL, NULL);
        return -1;
      }
      row = &t->mt_rows[id];
      if ((got = hand_out_next(row))) break;
    } else if (timeout) {
      struct timeval left;
      if (time_left(timeout, &start, &left)) {
        struct timespec now, until;
        now_mono(&now);
        until.tv_sec = now.tv_sec + left.tv_sec;
        until.tv_nsec = now.tv_nsec + left.tv_usec * 1000L;
        if (until.tv_nsec >= 1000000000L) {
          until.tv_sec += 1;
          until.tv_nsec -= 1000000000L;
        }
        pthread_cond_timedwait(&t->mt_arrival_cond, &t->mt_mutex, &until);
      }
      row = &t->mt_rows[id];
      if ((got = hand_out_next(row))) break;
    } else {
      pthread_cond_wait(&t->mt_arrival_cond, &t->mt_mutex);
      continue;
    }
    struct timeval left;
    if (timeout && !time_left(timeout, &start, &left)) break;
  }
  LDAP_UNLOCK(&t->mt_mutex);
  if (!got) return 0;
  *out = got;
  return got->lm_msgtype;
}

int ldap_get_result(LDAP* ld, int id, int all, struct timeval* timeout, LDAPMessage** out, ldap_msg_table* t) {
  (void)all;
  return ldap_msg_table_get_message(ld, t, id, timeout, out);
}

int ldap_msg_table_mark(LDAP* ld, int id, uint32_t flag) {
  ldap_conn* c = get_default_connection(ld);
  ldap_msg_table* t = c ? c->lc_msg_table : NULL;
  int top = 1;
  while (t) {
    if (LDAP_LOCK(&t->mt_mutex) != 0) {
      ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
      return LDAP_MUTEX_ERROR;
    }
    if (id <= 0 || (uint32_t)id >= t->mt_size) {
      LDAP_UNLOCK(&t->mt_mutex);
      break;
    }
    ldap_msg_row* row = &t->mt_rows[id];
    row->mr_flags |= flag;
    ldap_row_link* child = row->mr_child;
    ldap_msg_table* next = child ? child->rl_table : NULL;
    int next_id = child ? child->rl_msgid : 0;
    /* a row that finished before it was marked is released now, not left behind */
    if ((flag & LDAP_ROW_DISCARD) && top && (row->mr_flags & LDAP_ROW_DONE) && !child)
      ldap_msg_table_release_msgid_direct(t, id);
    LDAP_UNLOCK(&t->mt_mutex);
    t = next;
    id = next_id;
    top = 0;
  }
  return 0;
}
