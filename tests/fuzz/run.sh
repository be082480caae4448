#!/usr/bin/env bash
# Runs every fuzz target of a `fuzz` build for a while, a few at a time, on a
# scratch copy of its seeds, and prints one summary line per target. Exits
# non-zero when a target finds a crash, a sanitizer report or a broken
# property; the input that did it is kept under the output folder.
#
#   tests/fuzz/run.sh [-t SECONDS] [-T NAME=SECONDS]... [-j JOBS] [-o OUTDIR] [TARGET...]
#
# -t is every target's time, -T one target's own; the longest start first, so
# with fewer jobs than targets the short ones fill the slots the long ones
# leave.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=15 jobs=4 out=""
declare -A own=()
while getopts "t:T:j:o:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    T)
      [[ $OPTARG =~ ^([a-z0-9_]+)=([0-9]+)$ ]] || { echo "-T wants NAME=SECONDS: $OPTARG" >&2; exit 2; }
      own[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
      ;;
    j) jobs=$OPTARG ;;
    o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=$root/build-fuzz/tests/fuzz
[[ -n $out ]] || out=$(mktemp -d /tmp/zarnix-fuzz.XXXXXX)
mkdir -p "$out"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in "$root"/tests/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    targets+=("$n")
  done
fi
for name in "${!own[@]}"; do
  [[ -f $root/tests/fuzz/${name}_fuzz.cpp ]] || { echo "-T names no fuzz target: $name" >&2; exit 2; }
done
time_of() { echo "${own[$1]:-$seconds}"; }
# Longest first, the rest in their order.
mapfile -t targets < <(for i in "${!targets[@]}"; do
  printf '%s %s %s\n' "$(time_of "${targets[$i]}")" "$i" "${targets[$i]}"
done | sort -k1,1nr -k2,2n | cut -d' ' -f3)

run_one() {
  local name=$1 bin=$build/fuzz_$1
  local work=$out/$name
  mkdir -p "$work/corpus" "$work/findings"
  if [[ ! -x $bin ]]; then
    echo "missing $bin: build the fuzz preset first" >"$work/log"
    echo 1 >"$work/status"
    return
  fi
  # New inputs go to the scratch corpus; the checked-in seeds are only read.
  (cd "$work" && "$bin" -max_total_time="$(time_of "$name")" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" "$root/tests/fuzz/corpus/$name") \
    >"$work/log" 2>&1
  echo $? >"$work/status"
}

running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  if ((++running >= jobs)); then
    wait -n
    ((running--))
  fi
done
wait

status=0
for name in "${targets[@]}"; do
  work=$out/$name
  log=$work/log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  line=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")
  findings=$(find "$work/findings" -type f | wc -l)
  result=ok
  if [[ $(cat "$work/status") != 0 || $findings != 0 ]]; then
    result="FAILED (see $log)"
    status=1
  fi
  printf 'fuzz %-12s %6ss  execs %-10s cov %-6s ft %-6s findings %s  %s\n' \
    "$name" "$(time_of "$name")" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$findings" "$result"
done
exit $status
