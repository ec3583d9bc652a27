/* Result collection: ldap_result in its one-message and all-messages forms, the delivery
 * of a referred request's results through the referring row, and ldap_msgfree. */
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

/* Caller holds the table lock. */
static void chain_unlink(ldap_msg_row* row, LDAPMessage* m) {
  /* The cursor mr_next moves on to the successor first, so that the next read does not start at a
     record about to be freed or handed away. */
  if (row->mr_next == m) row->mr_next = m->lm_next;
  /* The ends change only where they name m, so a record without neighbours that is not in this
     chain leaves mr_first and mr_last as they were. */
  if (m->lm_prev)
    m->lm_prev->lm_next = m->lm_next;
  else if (row->mr_first == m)
    row->mr_first = m->lm_next;
  if (m->lm_next)
    m->lm_next->lm_prev = m->lm_prev;
  else if (row->mr_last == m)
    row->mr_last = m->lm_prev;
  m->lm_next = m->lm_prev = NULL;
}

/* Caller holds the table lock; places m directly in front of anchor (at the end when
 * there is none). */
static void chain_insert_before(ldap_msg_row* row, LDAPMessage* m, LDAPMessage* anchor) {
  /* The cursor mr_next is not touched. In a chain A, R with the cursor at R, placing m before R
     gives A, m, R and the next read still begins at R, so a merged record is not read a second
     time. */
  if (!anchor) {
    m->lm_next = NULL;
    m->lm_prev = row->mr_last;
    if (row->mr_last)
      row->mr_last->lm_next = m;
    else
      row->mr_first = m;
    row->mr_last = m;
    return;
  }
  m->lm_next = anchor;
  m->lm_prev = anchor->lm_prev;
  if (anchor->lm_prev)
    anchor->lm_prev->lm_next = m;
  else
    row->mr_first = m;
  anchor->lm_prev = m;
}

/* Compares addresses and never reads m, so it can be asked about a record that may already have
   left the chain. The callers hold the table lock during the walk. */
static int chain_contains(const ldap_msg_row* row, const LDAPMessage* m) {
  for (const LDAPMessage* p = row->mr_first; p; p = p->lm_next)
    if (p == m) return 1;
  return 0;
}

/* Takes a record out of its row without freeing it. The links are cleared even when the row does
   not hold the record, so the caller gets one that stands alone and can go into another chain. */
void ldap_msg_unlink(LDAPMessage* msg) {
  ldap_msg_table* t = ldap_msg_table_of(msg);
  if (!t || LDAP_LOCK(&t->mt_mutex) != 0) return;
  if (msg->lm_msgid >= 0 && (uint32_t)msg->lm_msgid < t->mt_size) {
    ldap_msg_row* row = &t->mt_rows[msg->lm_msgid];
    if (chain_contains(row, msg)) chain_unlink(row, msg);
  }
  msg->lm_next = msg->lm_prev = NULL;
  LDAP_UNLOCK(&t->mt_mutex);
}

int ldap_msg_release_child_row(ldap_msg_table* t, int id) {
  if (!t || LDAP_LOCK(&t->mt_mutex) != 0) return 0;
  int released = 0;
  if (id > 0 && (uint32_t)id < t->mt_size) {
    ldap_msg_row* row = &t->mt_rows[id];
    /* A row is given back only when its request is finished, its chain is empty and no referred
       request of its own hangs below it. The last record must therefore be unlinked before this
       call; the 1 returned tells ldap_msg_merge_child to drop the link as well. */
    if ((row->mr_flags & LDAP_ROW_DONE) && !row->mr_first && !row->mr_child) {
      ldap_msg_table_release_msgid_direct(t, id);
      released = 1;
    }
  }
  LDAP_UNLOCK(&t->mt_mutex);
  return released;
}

/* Clears the parent row's child link (and frees the link). */
static void clear_parent_child_link(LDAP* ld, ldap_row_link* parent, int free_anchor) {
  /* The caller has let go of the child's table lock by now, so the two table locks are not held
     together here. The link passed in is the caller's copy, and the row it names is checked
     against the table size again under this lock. */
  ldap_msg_table* pt = parent->rl_table;
  if (LDAP_LOCK(&pt->mt_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return;
  }
  if (parent->rl_msgid > 0 && (uint32_t)parent->rl_msgid < pt->mt_size) {
    ldap_msg_row* prow = &pt->mt_rows[parent->rl_msgid];
    if (prow->mr_child) {
      LDAPMessage* anchor = prow->mr_child->rl_anchor;
      if (free_anchor && anchor && chain_contains(prow, anchor)) {
        chain_unlink(prow, anchor);
        free_msg(anchor, 0);
      }
      free(prow->mr_child);
      prow->mr_child = NULL;
    }
  }
  LDAP_UNLOCK(&pt->mt_mutex);
}

void ldap_release_referred_row(LDAP* ld, ldap_msg_table* t, int id) {
  if (!t || LDAP_LOCK(&t->mt_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return;
  }
  ldap_row_link parent = {0};
  int have = 0;
  uint32_t self = ldap_thread_self();
  if (id > 0 && (uint32_t)id < t->mt_size) {
    ldap_msg_row* row = &t->mt_rows[id];
    /* a referred row is read by the chase without being claimed: no owner */
    if ((row->mr_owner == self || row->mr_owner == 0) && row->mr_parent) {
      /* The link is copied by value before the row is released, because the parent is looked up
         through it afterwards. */
      parent = *row->mr_parent;
      have = 1;
      ldap_msg_table_release_msgid_direct(t, id);
    }
  }
  LDAP_UNLOCK(&t->mt_mutex);
  if (have) {
    clear_parent_child_link(ld, &parent, 0);
    /* The release is reached after a parameter error on the referred row; clearing the code keeps
       that internal end of the row from showing as the session's error. */
    ldap_set_last_error_direct(ld, 0, NULL, NULL);
  }
}

/* Takes over *msg, a record already unlinked from the referred row, and moves it into row id.
   Returns 1 with the record to deliver in *msg, or 0 with NULL there when the caller has to read
   on. An entry is passed through; a final result of the referred request is not handed out itself. */
int ldap_msg_merge_child(LDAP* ld, LDAPMessage** msg, ldap_msg_table* t, int id, int child_done) {
  LDAPMessage* rec = *msg;
  *msg = NULL;
  if (LDAP_LOCK(&t->mt_mutex) != 0) {
    free_msg(rec, 0);
    return 0;
  }
  rec->lm_msgid = id;
  rec->lm_conn = t->mt_conn;
  /* Of the flags only LDAP_MSG_BUILT survives the move; marks such as LDAP_MSG_SINGLE are set anew
     when the record is handed out. */
  rec->lm_flags &= LDAP_MSG_BUILT;
  int result = 0;
  LDAPMessage* out = NULL;
  if (rec->lm_msgtype == LDAP_RES_SEARCH_RESULT) {
    LDAP_UNLOCK(&t->mt_mutex);
    /* This call runs without the table lock, and rec is not used after it. The row is indexed
       again once the lock is back rather than kept as a pointer across the gap. */
    keep_failed_child_result(rec);
    if (LDAP_LOCK(&t->mt_mutex) != 0) return 0;
    ldap_msg_row* row = &t->mt_rows[id];
    LDAPMessage* anchor = row->mr_child ? row->mr_child->rl_anchor : NULL;
    /* Only a referral in the row's own final result ends the row together with the referred
       request. With another kind of anchor, the child's end yields nothing to deliver, result
       stays 0 and the row's remaining records follow. */
    if (anchor && anchor->lm_msgtype == LDAP_RES_SEARCH_RESULT) {
      LDAPMessage* fin = NULL;
      if (row->mr_parent) {
        get_return_error_msg(anchor, 0, NULL, &fin);
      } else if (row->mr_referral_text) {
        /* the chase's code, not 0: unfollowed referrals are no success */
        get_return_error_msg(anchor, row->mr_referral_code, row->mr_referral_text, &fin);
        free_msg(row->mr_pending, 0);
        row->mr_pending = NULL;
        free(row->mr_referral_text);
        row->mr_referral_text = NULL;
      } else if (row->mr_pending) {
        fin = row->mr_pending;
        row->mr_pending = NULL;
        fin->lm_flags |= LDAP_MSG_BUILT;
        fin->lm_msgid = id;
        fin->lm_conn = t->mt_conn;
        /* The kept result takes the anchor's place in two steps: entry, anchor becomes entry, fin,
           anchor here, and entry, fin once the anchor is freed below when child_done is set. */
        chain_insert_before(row, fin, anchor);
      } else {
        get_return_error_msg(anchor, 0, NULL, &fin);
      }
      out = fin;
      result = fin ? 1 : 0;
    }
  } else {
    ldap_msg_row* row = &t->mt_rows[id];
    LDAPMessage* anchor = row->mr_child ? row->mr_child->rl_anchor : NULL;
    /* Records from the referred request go in front of the referring record, so they keep their
       order of arrival. If the anchor has gone, they go at the end. */
    chain_insert_before(row, rec, anchor && chain_contains(row, anchor) ? anchor : NULL);
    out = rec;
    result = 1;
  }
  /* This comes after the final result is made, since that step still reads the anchor. While the
     referred request has more to give, anchor and link stay for the next record. */
  if (child_done) {
    ldap_msg_row* row = &t->mt_rows[id];
    if (row->mr_child) {
      LDAPMessage* anchor = row->mr_child->rl_anchor;
      if (anchor && chain_contains(row, anchor)) {
        chain_unlink(row, anchor);
        free_msg(anchor, 0);
      }
      free(row->mr_child);
      row->mr_child = NULL;
    }
  }
  LDAP_UNLOCK(&t->mt_mutex);
  (void)ld;
  *msg = out;
  return result;
}

/* Delivers the next record of row id: its type, 0 on time-out or -1 on failure. A row with a
   referred request is served from that one first, by recursion with one hop less, and goes on with
   its own records when the referred one has ended. */
int ldap_return_one_msg(LDAP* ld, int id, struct timeval* timeout, LDAPMessage** out, ldap_msg_table* t, int* referr,
                        int chase, int hops) {
  *out = NULL;
  if (LDAP_LOCK(&t->mt_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return -1;
  }
  ldap_row_link child = {0};
  int has_child = 0;
  if (id >= 0 && (uint32_t)id < t->mt_size && t->mt_rows[id].mr_child) {
    /* The link is copied under the lock because the recursive call waits without it, and the row's
       link may be gone or changed by then. */
    child = *t->mt_rows[id].mr_child;
    has_child = 1;
  }
  LDAP_UNLOCK(&t->mt_mutex);

  if (has_child) {
    LDAPMessage* m = NULL;
    int rc = ldap_return_one_msg(ld, child.rl_msgid, timeout, &m, child.rl_table, referr, chase, hops - 1);
    if (rc == 0) return 0;
    if (rc == -1) {
      /* The referred request has nothing more: drop the link so that this row goes on. */
      if (LDAP_LOCK(&t->mt_mutex) == 0) {
        ldap_msg_row* row = &t->mt_rows[id];
        /* The link is dropped only if it is still the one that was followed; a link set up
           meanwhile for another request is left in place. */
        if (row->mr_child && row->mr_child->rl_table == child.rl_table && row->mr_child->rl_msgid == child.rl_msgid) {
          LDAPMessage* anchor = row->mr_child->rl_anchor;
          /* A final result used as anchor stays in the chain, as the row still needs its end;
             another referring record has served its purpose and is freed. */
          if (anchor && chain_contains(row, anchor) && anchor->lm_msgtype != LDAP_RES_SEARCH_RESULT) {
            chain_unlink(row, anchor);
            free_msg(anchor, 0);
          }
          free(row->mr_child);
          row->mr_child = NULL;
        }
        LDAP_UNLOCK(&t->mt_mutex);
      }
      return ldap_return_one_msg(ld, id, timeout, out, t, referr, chase, hops);
    }
    /* The order matters: the record leaves the child's chain first, because the row is released
       only when that chain is empty, and only then can it be linked into this row. */
    ldap_msg_unlink(m);
    int done = ldap_msg_release_child_row(child.rl_table, child.rl_msgid);
    int child_type = rc;
    if (ldap_msg_merge_child(ld, &m, t, id, done) == 1 && m) {
      *out = m;
      return m->lm_msgtype ? m->lm_msgtype : child_type;
    }
    /* The child's record gave nothing to hand out, so the call starts over and reads either the
       link that remains or the row's own records. */
    return ldap_return_one_msg(ld, id, timeout, out, t, referr, chase, hops);
  }

  for (;;) {
    LDAPMessage* m = NULL;
    int rc = ldap_get_result(ld, id, 0, timeout, &m, t);
    if (rc == 0) return 0;
    if (rc == -1) {
      if (ldap_get_errno_direct(ld) == LDAP_PARAM_ERROR) ldap_release_referred_row(ld, t, id);
      return -1;
    }
    /* A final result the library made is handed out as it is: chased again, the result of
     * a referral that could not be followed would carry that referral once more and be
     * rebuilt for ever, so the call would never return. */
    if (!chase || m->lm_msgtype == LDAP_RES_SEARCH_ENTRY || m->lm_msgtype == LDAP_RES_BIND ||
        (m->lm_flags & LDAP_MSG_BUILT)) {
      *out = m;
      return m->lm_msgtype;
    }
    LDAPMessage* deliver = NULL;
    /* A return of -1 means that nothing came of this record, and the loop reads the next one.
       Other values, 0 for a time-out included, go to the caller with whatever was delivered. */
    int r = look_for_referrals(ld, m, &deliver, timeout, referr, hops);
    if (r != -1) {
      *out = deliver;
      return r;
    }
    LDAP_TRACE(LDAP_TRC_CALL, "ldap_return_one_msg: error at referral chasing. Continue with next referral (if any)\n");
  }
}

static void now_mono(struct timespec* ts) { clock_gettime(CLOCK_MONOTONIC, ts); }

/* Collects through ldap_return_one_msg until the final result arrives. The records are not
   gathered separately: they stay linked in the row, and the row's whole chain is handed out at the
   end. An early stop therefore only has to set the cursor back. */
int ldap_return_all_msgs(LDAP* ld, int id, struct timeval* timeout, LDAPMessage** out, ldap_msg_table* t, int* referr,
                         int chase, int hops) {
  *out = NULL;
  LDAPMessage* first_taken = NULL;
  struct timeval left;
  if (timeout) left = *timeout;
  for (;;) {
    struct timespec start;
    now_mono(&start);
    LDAPMessage* m = NULL;
    int rc = ldap_return_one_msg(ld, id, timeout ? &left : NULL, &m, t, referr, chase, hops);
    if (rc == -1) {
      /* nothing is handed out: what this call took stays the row's */
      if (first_taken && LDAP_LOCK(&t->mt_mutex) == 0) {
        ldap_msg_row* row = &t->mt_rows[id];
        /* The first record taken may have left the chain since, so the cursor is set back only if
           it is still there. */
        if (chain_contains(row, first_taken)) row->mr_next = first_taken;
        LDAP_UNLOCK(&t->mt_mutex);
      }
      return -1;
    }
    if (rc == 0) break;
    if (!first_taken) first_taken = m;
    if (is_last_msg(m)) {
      if (LDAP_LOCK(&t->mt_mutex) != 0) {
        ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
        return -1;
      }
      ldap_msg_row* row = &t->mt_rows[id];
      /* The chain starts at mr_first, not at first_taken, so records in front of those read by
         this call are included. */
      LDAPMessage* chain = row->mr_first;
      LDAP_UNLOCK(&t->mt_mutex);
      *out = chain;
      LDAPMessage* last = chain;
      while (last && last->lm_next) last = last->lm_next;
      return last ? last->lm_msgtype : rc;
    }
    if (timeout) {
      struct timespec now;
      now_mono(&now);
      /* The nanosecond part may be negative and corrects the seconds: from 1.9 s to 2.1 s gives
         1000000 - 800000 = 200000 microseconds. With 2 s left and 500000 used, the next wait gets
         1 s and 500000 microseconds. */
      long long used = (long long)(now.tv_sec - start.tv_sec) * 1000000LL + (now.tv_nsec - start.tv_nsec) / 1000;
      long long rest = (long long)left.tv_sec * 1000000LL + left.tv_usec - used;
      if (rest <= 0) break;
      left.tv_sec = rest / 1000000;
      left.tv_usec = rest % 1000000;
    }
  }
  /* time-out: the messages taken are handed out again by the next call */
  if (first_taken && LDAP_LOCK(&t->mt_mutex) == 0) {
    ldap_msg_row* row = &t->mt_rows[id];
    if (chain_contains(row, first_taken)) row->mr_next = first_taken;
    LDAP_UNLOCK(&t->mt_mutex);
  }
  return 0;
}

int ldap_result_int(LDAP* ld, int msgid, int all, struct timeval* timeout, LDAPMessage** result) {
  /* The error is set before the checks, so a refused argument returns with it already recorded. It
     is cleared once the row has been acquired. */
  if (ld) ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
  if (msgid < -1 || !ld || !result || !ld->ld_servers) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_result: Invalid parameter - msgid(%d), ld(%p), result(%p), ld->ld_servers(%p)\n",
               msgid, (void*)ld, (void*)result, ld ? (void*)ld->ld_servers : NULL);
    return -1;
  }
  *result = NULL;
  ldap_conn* c = get_default_connection(ld);
  if (!c) return -1;
  ldap_msg_table* t = c->lc_msg_table;
  int id = msgid;
  if (verify_msgid_n_acquire_row(ld, t, &id, all) != 0) return -1;
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  int chase = 0, hops = 0;
  if (ldap_get_option(ld, LDAP_OPT_REFERRALS, &chase) != 0 || ldap_get_option(ld, LDAP_OPT_HOP_LIMIT, &hops) != 0)
    return -1;
  if (LDAP_LOCK(&t->mt_mutex) != 0) {
    ldap_set_last_error_direct(ld, LDAP_MUTEX_ERROR, NULL, NULL);
    return -1;
  }
  ldap_msg_row* row = &t->mt_rows[id];
  /* The first result call for a request fixes its referral settings in the row. If referrals were
     on with 10 hops then, switching the option off later does not change how this request goes on. */
  if (row->mr_flags & LDAP_ROW_CAPTURED) {
    chase = (row->mr_flags & LDAP_ROW_CHASE) != 0;
    hops = row->mr_hops;
  } else {
    if (chase) {
      row->mr_flags |= LDAP_ROW_CHASE;
      row->mr_hops = hops;
    } else {
      row->mr_flags &= ~LDAP_ROW_CHASE;
    }
    row->mr_flags |= LDAP_ROW_CAPTURED;
  }
  LDAP_UNLOCK(&t->mt_mutex);
  int referr = 0;
  if (all) return ldap_return_all_msgs(ld, id, timeout, result, t, &referr, chase, hops);
  int rc = ldap_return_one_msg(ld, id, timeout, result, t, &referr, chase, hops);
  /* The mark tells ldap_msgfree to free this record alone and ldap_next_message_direct not to walk
     into neighbours that are still the row's. */
  if (*result) (*result)->lm_flags |= LDAP_MSG_SINGLE;
  return rc;
}

int ldap_result(LDAP* ld, int msgid, int all, struct timeval* timeout, LDAPMessage** result) {
  int rc = ldap_start_operation(ld);
  if (rc != 0) return rc;
  rc = ldap_result_int(ld, msgid, all, timeout, result);
  /* A time-out is recorded here and not in ldap_result_int, so callers of the inner function must
     set the code themselves. */
  if (rc == 0) ldap_set_last_error_direct(ld, LDAP_TIMEOUT, NULL, NULL);
  ldap_end_operation(ld);
  return rc;
}

/* Frees one record if it is marked single, otherwise the record and those after it, and returns
   the type of the last record freed. The links are cut under the table lock; the memory is freed
   after it. */
int ldap_msgfree_direct(LDAPMessage* msg) {
  if (!msg) return 0;
  ldap_msg_table* t = ldap_msg_table_of(msg);
  if (!t) {
    int type = msg->lm_msgtype;
    free_msg(msg, !(msg->lm_flags & LDAP_MSG_SINGLE));
    return type;
  }
  if (LDAP_LOCK(&t->mt_mutex) != 0) return 0;
  int type = msg->lm_msgtype;
  int id = msg->lm_msgid;
  int free_all = 1;
  if (id >= 0 && (uint32_t)id < t->mt_size && chain_contains(&t->mt_rows[id], msg)) {
    ldap_msg_row* row = &t->mt_rows[id];
    if (msg->lm_flags & LDAP_MSG_SINGLE) {
      chain_unlink(row, msg);
      free_all = 0;
    } else {
      LDAPMessage* last = row->mr_last;
      type = last ? last->lm_msgtype : type;
      /* cut the chain in front of msg; the cursor cannot point into the freed tail */
      for (LDAPMessage* p = msg; p; p = p->lm_next)
        if (row->mr_next == p) row->mr_next = NULL;
      /* Freeing from B in a chain A, B, C leaves A as both first and last, while B and C go.
         Freeing from A empties the row. */
      if (msg->lm_prev) {
        msg->lm_prev->lm_next = NULL;
        row->mr_last = msg->lm_prev;
      } else {
        row->mr_first = row->mr_last = NULL;
      }
      msg->lm_prev = NULL;
    }
    /* With its last record gone, a finished request gives its message id back. Row 0 is never
       released here. */
    if (id != 0 && (row->mr_flags & LDAP_ROW_DONE) && !row->mr_first) ldap_msg_table_release_msgid_direct(t, id);
  } else if (msg->lm_flags & LDAP_MSG_SINGLE) {
    free_all = 0;
  }
  LDAP_UNLOCK(&t->mt_mutex);
  free_msg(msg, free_all);
  return type;
}

int ldap_msgfree(LDAPMessage* msg) {
  if (!msg) return 0;
  /* A record handed out before its session ended belongs to the caller alone; while an
   * unbind is ending the session, the record becomes that in a moment. */
  for (int spins = 0;; ++spins) {
    uint32_t flags = __atomic_load_n(&msg->lm_flags, __ATOMIC_ACQUIRE);
    if (flags & LDAP_MSG_ORPHAN) {
      int type = msg->lm_msgtype;
      free_msg(msg, !(flags & LDAP_MSG_SINGLE));
      return type;
    }
    if (!__atomic_load_n(&msg->lm_conn, __ATOMIC_RELAXED)) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_msgfree: server pointer NULL\n");
      return 0;
    }
    LDAP* ld = msg->lm_ld;
    if (!ld) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_msgfree: ld pointer NULL\n");
      return 0;
    }
    if (ldap_start_operation(ld) == 0) {
      int rc;
      /* The session may have ended between the first look at the flags and the start of the
         operation, so the mark is read again before the table is touched. */
      if (__atomic_load_n(&msg->lm_flags, __ATOMIC_ACQUIRE) & LDAP_MSG_ORPHAN) {
        rc = msg->lm_msgtype;
        free_msg(msg, !(msg->lm_flags & LDAP_MSG_SINGLE));
      } else {
        rc = ldap_msgfree_direct(msg);
      }
      ldap_end_operation(ld);
      return rc;
    }
    /* Each round sleeps 100 microseconds, so the wait gives up after about ten seconds, and the
       record is then not freed. */
    if (spins > 100000) return 0; /* not a session that is ending */
    struct timespec ts = {0, 100000};
    nanosleep(&ts, NULL);
  }
}

LDAPMessage* ldap_first_message_direct(LDAP* ld, LDAPMessage* msg) {
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  return msg;
}

LDAPMessage* ldap_next_message_direct(LDAP* ld, LDAPMessage* msg) {
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  /* A single record can still have a successor in its row, one that the caller has not been given,
     so the walk ends here. */
  if (!msg || (msg->lm_flags & LDAP_MSG_SINGLE)) return NULL;
  return msg->lm_next;
}
