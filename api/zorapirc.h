/* Return codes of the client API library.  Every call but the version calls returns one
   of these as a signed 16-bit number; 0 is success. */
#ifndef ZORAPIRC_H
#define ZORAPIRC_H

#define ZOR_RC_OK 0
#define ZOR_RC_ABORT_NO_MATCH 2
#define ZOR_RC_FROMNODE_IN_TXN 36  /* no transactions while FROMNODE or FROMOWNER is set */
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
#define ZOR_RC_COMPRESS_FAILED 154  /* the compressor cannot be created or initialised */
#define ZOR_RC_UNMATCHED_QUOTE 177
#define ZOR_RC_REPLICA_INFO 178
#define ZOR_RC_FAILOVER_MODE 179  /* the session is in fail-over mode: the call is blocked */
#define ZOR_RC_TOO_MANY_OBJIDS 249  /* more object ids than the server takes in one transaction */
#define ZOR_RC_INVALID_OPT 400
#define ZOR_RC_NLS_CANT_OPEN_TXT 610
#define ZOR_RC_LOG_BAD_FILE 959
#define ZOR_RC_NULL_OBJNAME 2000  /* no object name record */
#define ZOR_RC_NULL_DATABLK 2001
#define ZOR_RC_NULL_MSG 2002
#define ZOR_RC_NULL_OBJATTR 2004  /* no object attribute record */
#define ZOR_RC_NO_SESS_BLK 2006
#define ZOR_RC_NO_POLICY_BLK 2007
#define ZOR_RC_ZERO_BUFFLEN 2008  /* a data buffer of length 0 */
#define ZOR_RC_NULL_BUFFPTR 2009  /* a null data buffer */
#define ZOR_RC_INVALID_OBJTYPE 2010  /* an object type the call or the kind does not take */
#define ZOR_RC_INVALID_VOTE 2011  /* a vote other than commit or abort */
#define ZOR_RC_INVALID_ACTION 2012  /* an update that names none of the fields it may change */
#define ZOR_RC_INVALID_HANDLE 2014
#define ZOR_RC_INVALID_REPOSITORY 2015  /* a filespace repository other than the three known */
#define ZOR_RC_INVALID_FSNAME 2016
#define ZOR_RC_INVALID_FULLPATH 2017
#define ZOR_RC_INVALID_LLNAME 2018
#define ZOR_RC_INVALID_OWNER 2019  /* an owner other than the session's */
#define ZOR_RC_INVALID_BINDTYPE 2020  /* a class binding for a send kind other than backup or archive */
#define ZOR_RC_INVALID_SENDTYPE 2022  /* a send type other than backup or archive */
#define ZOR_RC_INVALID_DELTYPE 2023  /* an unknown delete type */
#define ZOR_RC_INVALID_OBJSTATE 2024  /* an object state other than active, inactive or any */
#define ZOR_RC_INVALID_MCNAME 2025  /* a management class too long or not in the policy set */
#define ZOR_RC_NULL_FSNAME 2027  /* a null or empty filespace name */
#define ZOR_RC_INVALID_HLNAME 2028
#define ZOR_RC_NUMOBJ_EXCEED 2029  /* more object ids than one restore takes */
#define ZOR_RC_NULL_NEWPW 2030  /* a null or empty new password */
#define ZOR_RC_NULL_OLDPW 2031  /* a null or empty old password */
#define ZOR_RC_NO_OWNER_REQD 2032
#define ZOR_RC_NO_NODE_REQD 2033
#define ZOR_RC_BAD_CALL_SEQUENCE 2041
#define ZOR_RC_BUFF_NOT_FOUND 2042  /* no library-owned buffer has this handle */
#define ZOR_RC_BUFF_TOO_MUCH_DATA 2043  /* more bytes than a library-owned buffer holds */
#define ZOR_RC_BUFF_NOT_RELEASED 2044
#define ZOR_RC_BUFF_MISMATCH 2045  /* the buffer's data area is not the one given */
#define ZOR_RC_BUFF_MODE_CONFLICT 2046  /* the call does not work in library-owned buffer mode */
#define ZOR_RC_BUFF_ENCRYPT_CONFLICT 2047
#define ZOR_RC_BUFF_COMPRESSED 2048  /* compressed data cannot be returned in library-owned buffers */
#define ZOR_RC_BUFF_ENCRYPTED 2049  /* encrypted data, or an old data header, in buffer mode */
#define ZOR_RC_WILDCARD_CHAR 2050  /* a wildcard character in a name that takes none */
#define ZOR_RC_PARTIAL_IN_BUFF_MODE 2051  /* a partial-object restore in library-owned buffer mode */
#define ZOR_RC_ENC_KEY_MISSING 2052
#define ZOR_RC_ENC_KEY_CONFLICT 2053
#define ZOR_RC_FS_NO_ID 2060  /* the filespace has no id in the handle's table */
#define ZOR_RC_FS_NOT_REGISTERED 2061  /* the filespace is not in the handle's table */
#define ZOR_RC_FS_ALREADY_REGED 2062  /* the filespace is registered already */
#define ZOR_RC_NO_OBJID_LIST 2063  /* a null or empty object-id list */
#define ZOR_RC_NEEDS_VERSION 2065
#define ZOR_RC_TXN_LIMIT 2070  /* the object does not fit the open transaction */
#define ZOR_RC_NULL_COPYGROUP 2081  /* a backup delete without a copy group */
#define ZOR_RC_NO_ARCH_COPYGROUP 2082  /* an archive object whose binding has no copy group */
#define ZOR_RC_INVALID_QUERY 2090  /* an unknown query kind, or no filespace table for its responses */
#define ZOR_RC_DESCR_TOOLONG 2100  /* an archive description longer than 255 */
#define ZOR_RC_OBJINFO_TOOLONG 2101  /* object information longer than 255 bytes */
#define ZOR_RC_HLNAME_TOOLONG 2102  /* a high-level name longer than the name record holds */
#define ZOR_RC_PASSWD_TOOLONG 2103
#define ZOR_RC_FSNAME_TOOLONG 2104  /* a filespace name longer than 1,024 */
#define ZOR_RC_LLNAME_TOOLONG 2105  /* a low-level name longer than the name record holds */
#define ZOR_RC_FSINFO_TOOLONG 2106  /* filespace information longer than the call takes */
#define ZOR_RC_SIZEEST_ZERO 2107  /* the object's size estimate is 0: it takes no data */
#define ZOR_RC_ACCESS_QRY_FAILED 2111  /* the access rule's validation query failed */
#define ZOR_RC_NO_BACKUP_MATCH 2112  /* no backup object matches the access rule's pattern */
#define ZOR_RC_NO_ARCHIVE_MATCH 2113  /* no archive object matches the access rule's pattern */
#define ZOR_RC_BAD_ACCESS_NAME 2114  /* an access rule's node or owner is empty or too long */
#define ZOR_RC_APPLTYPE_TOOLONG 2120
#define ZOR_RC_MSG_TOOLONG ZOR_RC_APPLTYPE_TOOLONG  /* an event message longer than the server takes */
#define ZOR_RC_MORE_DATA 2200
#define ZOR_RC_BUFF_TOO_SMALL 2210  /* the caller's buffer is too small for the record */
#define ZOR_RC_NO_STANZA 2230
#define ZOR_RC_NO_PARTIAL_RESTORE 2231  /* the server cannot restore part of an object */
#define ZOR_RC_NOT_ALLOWED 2300  /* not allowed for this user or owner */
#define ZOR_RC_BIND_MISMATCH 2301  /* the object was bound under another name or type */
#define ZOR_RC_TXN_ABORTED 2302  /* the transaction ended with an abort vote */
#define ZOR_RC_DEDUP_TXN_FULL 2303  /* the deduplicated transaction reached the server's size limit */
#define ZOR_RC_FUNC_NOT_SUPPORTED 3030
#define ZOR_RC_DIGEST_MISMATCH 6300  /* the received data's digest differs from the server's */

#endif
