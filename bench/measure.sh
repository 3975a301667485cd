# Shared by the side-by-side benchmarks; source it after setting `work` (a scratch folder).
# measure RUNS cmd...: best time and peak memory of the whole process over RUNS runs, plus, when
# the command prints a line "work SECONDS KIB" on standard error, the best of those figures.
# Prints "seconds peak-kB work-seconds work-kB".
measure() {
  local runs=$1; shift
  local best="" mem=0 wbest="" wmem=0 t m w
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    read -r t m < "$work/time"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    [ "$m" -gt "$mem" ] && mem=$m
    if w=$(grep '^work ' "$work/err"); then
      read -r _ wt wm <<<"$w"
      if [ -z "$wbest" ] || awk -v a="$wt" -v b="$wbest" 'BEGIN { exit !(a < b) }'; then wbest=$wt; fi
      [ "$wm" -gt "$wmem" ] && wmem=$wm
    fi
  done
  echo "$best $mem ${wbest:-0} $wmem"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# measure_pair RUNS ours-cmd... -- peer-cmd...: sets to mo wt wm (ours) and tp mp (peer).
measure_pair() {
  local runs=$1; shift
  local ours=() peer=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done; shift
  peer=("$@")
  read -r to mo wt wm < <(measure "$runs" "${ours[@]}")
  read -r tp mp _ _ < <(measure "$runs" "${peer[@]}")
}
