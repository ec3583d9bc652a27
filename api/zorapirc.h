/* Return codes of the client API library.  Every call but the version calls returns one
   of these as a signed 16-bit number; 0 is success. */
#ifndef ZORAPIRC_H
#define ZORAPIRC_H

#define ZOR_RC_OK 0
#define ZOR_RC_ABORT_NO_MATCH 2
#define ZOR_RC_PWD_EXPIRED 52
#define ZOR_RC_REGISTER_NEEDED 53
#define ZOR_RC_INFO_TOLERATED 69
#define ZOR_RC_NO_MEMORY 102
#define ZOR_RC_LOG_OPEN_FAILED 106
#define ZOR_RC_NULL_PARM 109
#define ZOR_RC_NOTHING_PARKED 115
#define ZOR_RC_FINISHED 121
#define ZOR_RC_UNEXPECTED 131
#define ZOR_RC_AUTH_FAILED 137
#define ZOR_RC_UNMATCHED_QUOTE 177
#define ZOR_RC_REPLICA_INFO 178
#define ZOR_RC_INVALID_OPT 400
#define ZOR_RC_NLS_CANT_OPEN_TXT 610
#define ZOR_RC_LOG_BAD_FILE 959
#define ZOR_RC_NULL_DATABLK 2001
#define ZOR_RC_NULL_MSG 2002
#define ZOR_RC_NO_SESS_BLK 2006
#define ZOR_RC_NO_POLICY_BLK 2007
#define ZOR_RC_ZERO_BUFFLEN 2008  /* a data buffer of length 0 */
#define ZOR_RC_NULL_BUFFPTR 2009  /* a null data buffer */
#define ZOR_RC_INVALID_HANDLE 2014
#define ZOR_RC_INVALID_FSNAME 2016
#define ZOR_RC_INVALID_FULLPATH 2017
#define ZOR_RC_INVALID_LLNAME 2018
#define ZOR_RC_INVALID_HLNAME 2028
#define ZOR_RC_NUMOBJ_EXCEED 2029  /* more object ids than one restore takes */
#define ZOR_RC_NO_OWNER_REQD 2032
#define ZOR_RC_NO_NODE_REQD 2033
#define ZOR_RC_BAD_CALL_SEQUENCE 2041
#define ZOR_RC_BUFF_NOT_FOUND 2042  /* no library-owned buffer has this handle */
#define ZOR_RC_BUFF_TOO_MUCH_DATA 2043  /* more bytes than a library-owned buffer holds */
#define ZOR_RC_BUFF_NOT_RELEASED 2044
#define ZOR_RC_BUFF_MISMATCH 2045  /* the buffer's data area is not the one given */
#define ZOR_RC_BUFF_MODE_CONFLICT 2046  /* the call does not work in library-owned buffer mode */
#define ZOR_RC_BUFF_ENCRYPT_CONFLICT 2047
#define ZOR_RC_PARTIAL_IN_BUFF_MODE 2051  /* a partial-object restore in library-owned buffer mode */
#define ZOR_RC_ENC_KEY_MISSING 2052
#define ZOR_RC_ENC_KEY_CONFLICT 2053
#define ZOR_RC_NO_OBJID_LIST 2063  /* a null or empty object-id list */
#define ZOR_RC_NEEDS_VERSION 2065
#define ZOR_RC_PASSWD_TOOLONG 2103
#define ZOR_RC_BAD_ACCESS_NAME 2114  /* an access rule's node or owner is empty or too long */
#define ZOR_RC_APPLTYPE_TOOLONG 2120
#define ZOR_RC_MORE_DATA 2200
#define ZOR_RC_BUFF_TOO_SMALL 2210  /* the caller's buffer is too small for the record */
#define ZOR_RC_NO_STANZA 2230
#define ZOR_RC_NO_PARTIAL_RESTORE 2231  /* the server cannot restore part of an object */
#define ZOR_RC_FUNC_NOT_SUPPORTED 3030
#define ZOR_RC_DIGEST_MISMATCH 6300  /* the received data's digest differs from the server's */

#endif
