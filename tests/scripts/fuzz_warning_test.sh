#!/usr/bin/env bash
# The warning look-up of scripts/fuzz on hand-made logs: a warning line of every form the
# sanitizers and libFuzzer write is found (the first of a log, cut to 160 characters);
# libFuzzer's ordinary lines and a "WARNING:" inside another line are not.  The failure
# look-up names what stopped a run, a time-out with its seconds.
#   fuzz_warning_test.sh FUZZ_SCRIPT
set -u
source "$1" || { echo "FAIL: $1 did not load"; exit 1; }
declare -F log_warning >/dev/null || { echo "FAIL: no log_warning in $1"; exit 1; }
declare -F log_failure_kind >/dev/null || { echo "FAIL: no log_failure_kind in $1"; exit 1; }
T=$(mktemp -d) || exit 1
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

ordinary=(
  'INFO: Running with entropic power schedule (0xFF, 100).'
  'INFO: Seed: 4242'
  '#2	INITED cov: 120 ft: 130 corp: 3/90b exec/s: 0 rss: 31Mb'
  '#1024	pulse  cov: 120 ft: 130 corp: 3/90b lim: 4 exec/s: 512 rss: 32Mb'
  'stat::number_of_executed_units: 4096'
  'the harness printed WARNING: as a word of its own text'
  'Done 4096 runs in 2 second(s)'
)
warnings=(
  '==4242==WARNING: AddressSanitizer failed to allocate 0x1000 bytes'
  "==4242==AddressSanitizer: WARNING: unexpected format specifier in printf interceptor: %'d (reported once per process)"
  '==4242==LeakSanitizer: WARNING: LeakSanitizer does not work under ptrace'
  '==4242==UndefinedBehaviorSanitizer: WARNING: symbolizer not found'
  '==4242==MemorySanitizer: WARNING: unexpected format specifier'
  'WARNING: MemorySanitizer: use-of-uninitialized-value'
  'WARNING: ThreadSanitizer: data race (pid=4242)'
  'WARNING: Failed to find function "__sanitizer_acquire_crash_state".'
  'fuzz/x_fuzz.cpp:12:5: runtime error: signed integer overflow: 2147483647 + 1 cannot be represented in type int'
)

clean=$T/clean.log
printf '%s\n' "${ordinary[@]}" >"$clean"
out=$(log_warning "$clean") || fail "clean log: status $?"
[[ -z $out ]] || fail "clean log gave a warning: $out"
out=$(log_warning "$T/none.log") || fail "missing log: status $?"
[[ -z $out ]] || fail "missing log gave a warning: $out"

i=0
for line in "${warnings[@]}"; do
  log=$T/w$i.log
  { printf '%s\n' "${ordinary[@]:0:4}"; printf '%s\n' "$line"; printf '%s\n' "${ordinary[@]:4}"; } >"$log"
  out=$(log_warning "$log") || fail "'$line': status $?"
  [[ $out == "$line" ]] || fail "'$line' not found (got '$out')"
  i=$((i + 1))
done

# The first of several, cut to 160 characters.
long="==4242==AddressSanitizer: WARNING: $(printf 'x%.0s' {1..300})"
printf '%s\n' "${ordinary[0]}" "$long" "${warnings[0]}" >"$T/two.log"
out=$(log_warning "$T/two.log")
[[ $out == "${long:0:160}" ]] || fail "first warning not given cut to 160: '$out'"
failures=(
  '==4242== ERROR: libFuzzer: timeout after 25 seconds|ERROR: libFuzzer: timeout after 25 seconds'
  '==4242==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011 at pc 0x55|ERROR: AddressSanitizer: heap-buffer-overflow on address'
  '==4242==ERROR: LeakSanitizer: detected memory leaks|ERROR: LeakSanitizer: detected memory leaks'
  '==4242== ERROR: libFuzzer: out-of-memory (malloc(2147483648))|ERROR: libFuzzer: out-of-memory'
  '==4242== ERROR: libFuzzer: deadly signal|ERROR: libFuzzer: deadly signal'
  'fuzz/x_fuzz.cpp:12:5: runtime error: division by zero|runtime error: division by zero'
)
for row in "${failures[@]}"; do
  line=${row%%|*} want=${row#*|}
  { printf '%s\n' "${ordinary[@]:0:4}"; printf '%s\n' "$line"; } >"$T/f.log"
  out=$(log_failure_kind "$T/f.log")
  [[ $out == "$want" ]] || fail "failure of '$line': got '$out', want '$want'"
done
out=$(log_failure_kind "$clean")
[[ -z $out ]] || fail "clean log gave a failure: $out"
echo "fuzz warning check: all cases passed"
