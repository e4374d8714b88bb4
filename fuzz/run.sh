#!/bin/sh
# Runs every fuzz target of a fuzz build: first its kept regression inputs, then fuzzing
# for the given seconds from its seed corpus. Fails when any target finds a fault.
#   fuzz/run.sh <build dir> <seconds per target> [parallel jobs]
set -u
build=${1:?build dir}
seconds=${2:?seconds per target}
jobs=${3:-2}
src=$(cd "$(dirname "$0")" && pwd)
bin="$build/fuzz"
logs="$build/fuzz-logs"

# One target (called back through xargs): prints "PASS name ..." or "FAIL name ...".
if [ "${4:-}" = "--one" ]; then
  target=$5
  name=${target%_fuzz}
  log="$logs/$name.log"
  work="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  : >"$log"
  set -- -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts"
  # Inputs longer than libFuzzer's default where length itself is what goes wrong (deep nesting).
  case $name in
    model_file) set -- "$@" -max_len=102400 ;;
  esac
  regressions="$src/regressions/$name"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    if ! "$bin/$target" "$@" "$regressions"/* >>"$log" 2>&1; then
      echo "FAIL $name: a kept regression input fails"
      exit 0
    fi
  fi
  if "$bin/$target" "$@" -max_total_time="$seconds" -print_final_stats=1 "$work" "$src/corpus/$name" >>"$log" 2>&1; then
    echo "PASS $name: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") runs in ${seconds} s"
  else
    echo "FAIL $name: input kept in $artifacts"
  fi
  exit 0
fi

targets=$(cd "$bin" 2>/dev/null && ls -- *_fuzz 2>/dev/null)
if [ -z "$targets" ]; then
  echo "no fuzz targets in $bin" >&2
  exit 1
fi
mkdir -p "$logs"
results="$logs/results.txt"
for t in $targets; do echo "$t"; done | xargs -P "$jobs" -I{} "$0" "$build" "$seconds" "$jobs" --one {} >"$results"

sort "$results"
passed=$(grep -c '^PASS' "$results")
failed=$(grep -c '^FAIL' "$results")
for name in $(sed -n 's/^FAIL \([a-z_]*\):.*/\1/p' "$results"); do
  echo "---- $name ($logs/$name.log)"
  grep -E 'ERROR|SUMMARY|property failed|^after |Test unit written|runtime error|ALARM|leak' "$logs/$name.log" | head -20
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
