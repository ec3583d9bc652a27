#!/usr/bin/env bash
# The round-trip tree: a maker of a fixed tree and a comparator of two trees.
#   roundtree.sh make ROOT [LARGE_BYTES]   makes the tree under ROOT (a new or empty folder)
#   roundtree.sh compare A B               prints the first difference and exits 1, else 0
#   roundtree.sh count ROOT                the number of entries below ROOT
# Sourced, it defines roundtree_make, roundtree_compare and roundtree_count.  The data
# and hole ranges come from zorholemap: $ZOR_HOLEMAP, else zorholemap on the PATH.
# Owners are changed only when run as root.

# The fixed time of every entry, and a second one for a few.
ROUNDTREE_TIME='1990-06-15 12:34:56 UTC'
ROUNDTREE_TIME2='1990-01-02 03:04:05 UTC'

# Writes n bytes of a fixed text to a file (a line repeated).
roundtree_fill() {
  local file=$1 n=$2 text=$3
  yes "$text" | head -c "$n" >"$file"
}

roundtree_make() {
  local root=$1 large=${2:-3145728} mib=1048576
  mkdir -p "$root" || return 1
  (
    set -e
    cd "$root"
    umask 022
    : >empty
    printf 'x' >one-byte
    printf 'A small file of fixed contents.\nIts second line.\n' >small.txt
    roundtree_fill large.bin "$large" "The large file, larger than one transaction. 0123456789"
    # Data at the start, in the middle and at the end, each a whole MiB; holes between.
    truncate -s $((5 * mib)) sparse.img
    for at in 0 2 4; do
      roundtree_fill "part$at" $mib "sparse data block $at"
      dd if="part$at" of=sparse.img bs=$mib seek=$at conv=notrunc status=none
      rm "part$at"
    done
    mkdir dir-0750 dir-setgid dir-sticky sub sub/deeper
    printf 'in a private folder\n' >dir-0750/inside
    printf 'in a set-gid folder\n' >dir-setgid/inside
    printf 'in a sticky folder\n' >dir-sticky/inside
    printf 'deep\n' >sub/deeper/leaf.txt
    chmod 0750 dir-0750
    chmod 2775 dir-setgid
    chmod 1777 dir-sticky
    chmod 0600 small.txt
    chmod 0755 one-byte
    # Symbolic links: relative, absolute, dangling, to a folder.  The absolute one names a
    # file of this tree, so a program that follows it stays inside the tree.
    ln -s small.txt link-relative
    ln -s "$PWD/small.txt" link-absolute
    ln -s no-such-target link-dangling
    ln -s sub link-to-dir
    # Hard links: two names in one folder, and a pair across folders.
    printf 'one file, two names in one folder\n' >hard-a
    ln hard-a hard-b
    printf 'one file, names in two folders\n' >hard-across
    ln hard-across sub/hard-across-too
    mkfifo fifo
    # ACLs: a folder with default entries, a file that inherited them, a file with an
    # access ACL of its own.
    mkdir acl-dir
    setfacl -m u:nobody:rwx,g:nogroup:r-x,m::rwx,d:u:nobody:r-x,d:g:nogroup:r--,d:u::rwx,d:g::r-x,d:o::--- acl-dir
    printf 'inherited the default ACL\n' >acl-dir/inherited
    mkdir acl-dir/inner
    printf 'has an ACL of its own\n' >acl-file
    setfacl -m u:nobody:r--,g:nogroup:rw- acl-file
    # Extended attributes of the user name space: text, binary and empty values.
    printf 'has extended attributes\n' >xattr-file
    setfattr -n user.colour -v blue xattr-file
    setfattr -n user.binary -v 0x00ff10 xattr-file
    setfattr -n user.empty xattr-file
    setfattr -n user.onfolder -v 'a folder attribute' sub
    # Names with blanks and UTF-8.
    printf 'blanks\n' >'name with  blanks.txt'
    printf 'utf-8\n' >'größe – ü 日本.txt'
    mkdir 'folder with blank'
    printf 'inside\n' >'folder with blank/é'
    printf 'owned by another user\n' >owned-by-nobody
    if [[ $(id -u) -eq 0 ]]; then
      # Name spaces only the super-user carries: a file capability, a trusted attribute.
      setfattr -n security.capability -v 0x0100000200200000000000000000000000000000 one-byte
      setfattr -n trusted.origin -v 'kept by the super-user' xattr-file
      chown nobody:nogroup owned-by-nobody
      chown -h nobody:nogroup link-relative
      chown nobody dir-0750
    fi
    # Times in 1990, children before their folders; the root keeps its own.
    find . -mindepth 1 -depth -exec touch -h -d "$ROUNDTREE_TIME" {} +
    touch -d "$ROUNDTREE_TIME2" large.bin sub/deeper/leaf.txt
    touch -d "$ROUNDTREE_TIME2" sub/deeper
  )
}

# The number of entries below root (the root not counted).
roundtree_count() {
  find "$1" -mindepth 1 | wc -l
}

# Lists of one tree, by check; every list is sorted and names are relative to the root.
roundtree_lists() {
  local root=$1 out=$2 holemap=${ZOR_HOLEMAP:-zorholemap}
  (
    cd "$root" || exit 2
    export LC_ALL=C QUOTING_STYLE=escape
    # stat of every entry; links by owner, group, time and target, folders without their
    # size; the root by its time alone.
    { stat -c 'root|mtime %Y' . &&
      find . -mindepth 1 -print0 | sort -z |
      xargs -0 -r stat -c '%F|%n|%a|%u|%g|%Y|%h|%s|%N'; } |
      awk -F'|' '{
        if ($1 == "root") print $0;
        else if ($1 == "symbolic link") print $1 "|" $2 "|owner " $4 "|group " $5 "|mtime " $6 "|" $9;
        else if ($1 == "directory") print $1 "|" $2 "|mode " $3 "|owner " $4 "|group " $5 "|mtime " $6 "|links " $7;
        else print $1 "|" $2 "|mode " $3 "|owner " $4 "|group " $5 "|mtime " $6 "|links " $7 "|size " $8;
      }' >"$out.stat" || exit 2
    # Hard-link groups: the names that share an inode, one group a line.
    find . -mindepth 1 ! -type d -links +1 -printf '%i %P\n' | sort -k1,1n -k2 |
      awk '{ i = $1; sub(/^[0-9]+ /, ""); if (i == last) line = line " + " $0; else { if (line != "") print line; line = $0 }; last = i }
           END { if (line != "") print line }' | sort >"$out.links" || exit 2
    # ACLs and extended attributes: one record an entry, records sorted, the root left out.
    getfacl -R -P . 2>&1 | awk 'BEGIN { RS = "" } { gsub(/\n/, " ; "); print }' | grep -v '^# file: \. ;' |
      sort >"$out.acl"
    getfattr -R -h -d -m - . 2>&1 | awk 'BEGIN { RS = "" } { gsub(/\n/, " ; "); print }' |
      grep -v '^# file: \. ;' | sort >"$out.xattr"
    # Data and hole ranges of the sparse files (fewer blocks than the size needs).
    find . -type f -printf '%S %P\n' | awk '$1 < 1 { sub(/^[^ ]+ /, ""); print }' | sort >"$out.sparse"
    : >"$out.holes"
  ) || return 2
}

roundtree_first() {
  local what=$1 a=$2 b=$3 d
  d=$(diff "$a" "$b" | grep -m 2 '^[<>]' | tr '\n' ' ')
  echo "$what: ${d% }"
}

roundtree_compare() {
  local a=$1 b=$2 t k holemap=${ZOR_HOLEMAP:-zorholemap} rc=0
  t=$(mktemp -d) || return 2
  (
    # Contents: diff finds two FIFOs (or devices) "different"; their types are compared by stat.
    export LC_ALL=C
    diff -r -q --no-dereference "$a" "$b" 2>&1 |
      grep -Ev '^File .* is a (fifo|character special file|block special file|socket) while file .* is a \1$' >"$t/diff"
    if [[ -s $t/diff ]]; then
      echo "contents: $(head -n 1 "$t/diff")"
      exit 1
    fi
    roundtree_lists "$a" "$t/a" || { echo "cannot list $a"; exit 2; }
    roundtree_lists "$b" "$t/b" || { echo "cannot list $b"; exit 2; }
    for k in stat links acl xattr sparse; do
      if ! cmp -s "$t/a.$k" "$t/b.$k"; then
        case $k in
          stat) roundtree_first "types, modes, owners, times, link counts or sizes" "$t/a.$k" "$t/b.$k" ;;
          links) roundtree_first "hard links" "$t/a.$k" "$t/b.$k" ;;
          acl) roundtree_first "ACLs" "$t/a.$k" "$t/b.$k" ;;
          xattr) roundtree_first "extended attributes" "$t/a.$k" "$t/b.$k" ;;
          sparse) roundtree_first "holes (sparse files)" "$t/a.$k" "$t/b.$k" ;;
        esac
        exit 1
      fi
    done
    if [[ -s $t/a.sparse ]]; then
      while IFS= read -r f; do
        (cd "$a" && "$holemap" "$f") >>"$t/a.holes" || { echo "holes: cannot map $a/$f"; exit 2; }
        (cd "$b" && "$holemap" "$f") >>"$t/b.holes" || { echo "holes: cannot map $b/$f"; exit 2; }
      done <"$t/a.sparse"
      # A restored file that ends in a hole gets its length from one zero byte written
      # last: the block of that byte (4096 bytes here) holds data.
      awk -v bs=4096 '{
        at = index($0, ": size "); k = split(substr($0, at + 7), f, " "); n = f[1] + 0; last = -1
        for (i = 3; i <= k; i += 2) { split(f[i], r, "-"); last = r[2] + 0 }
        if (n > 0 && last < n) {
          start = int((n - 1) / bs) * bs
          if (last >= start) sub(/-[0-9]+$/, "-" n); else $0 = $0 " data " start "-" n
        }
        print
      }' "$t/a.holes" >"$t/a.expected" && mv "$t/a.expected" "$t/a.holes"
      if ! cmp -s "$t/a.holes" "$t/b.holes"; then
        roundtree_first "holes" "$t/a.holes" "$t/b.holes"
        exit 1
      fi
    fi
    exit 0
  )
  rc=$?
  rm -rf "$t"
  return $rc
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  case ${1:-} in
    make) roundtree_make "$2" "${3:-}" ;;
    compare) roundtree_compare "$2" "$3" ;;
    count) roundtree_count "$2" ;;
    *)
      echo "usage: $0 make ROOT [LARGE_BYTES] | compare A B | count ROOT" >&2
      exit 2
      ;;
  esac
fi
