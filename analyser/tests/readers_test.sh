#!/usr/bin/env bash
# Tests of robdd-ground's reader processes, run by CTest.
# Usage: readers_test.sh MODE ANALYSER PROGRAMS_DIR [ARGS...]
#   jobs DIR|swi    -j 1 and -j 8 give byte-identical output, also with the
#                   documented modes read, checked and inferred
#   fault           a reader that dies (also in the middle of a record) or
#                   stalls costs only its file, and so does the child it
#                   forks to load a file's libraries
#   signal SIG      SIGINT/SIGTERM stop the readers and end the run by SIG;
#                   after SIGKILL no reader is left either
#   deep            a term nested 100,000 deep is read (the readers get a deep C stack)
#   order           a reader's records of a file are those of the file read
#                   alone, whatever it read before (SWI's dialect and pldoc
#                   libraries, which declare operators in user)
set -uo pipefail
mode=$1 analyser=$2 dir=$3
shift 3
tmp=$(mktemp -d)
fail() { echo "FAIL: $*"; exit 1; }
# The readers run a copy of the reader under $tmp, so that they can be
# told from every other SWI-Prolog process on the machine.
cp -r "$(dirname "$analyser")/reader" "$tmp/reader" || fail "no reader/ next to the analyser"
export ROBDD_GROUND_NORMALISER=$tmp/reader/normalise.pl
readers_left() { pgrep -f "$tmp/reader/normalise.pl" > /dev/null; }
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2> /dev/null  # the run this test started, if still there
  rm -rf "$tmp"
}
trap cleanup EXIT
# The JSON output without its stats (times).
json_no_stats() { sed -e 's/"stats": {.*$/"stats": {}}/' "$1"; }

case $mode in
jobs)  # jobs DIR | jobs swi
  if [ "$1" = swi ]; then
    home=$(swipl -g "current_prolog_flag(home,H),write(H),halt")
    set -- "$home"/library/[a-l]*.pl
  fi
  for j in 1 8; do
    "$analyser" -j $j --json "$@" > "$tmp/j$j.json" 2> "$tmp/j$j.err"; echo $? > "$tmp/j$j.rc"
    "$analyser" -j $j "$@" > "$tmp/j$j.txt" 2>> "$tmp/j$j.err"
    json_no_stats "$tmp/j$j.json" > "$tmp/j$j.cmp"
    "$analyser" -j $j --json --entry-exports --entry-modes --check-modes --modes "$@" \
      > "$tmp/j$j.mj" 2> "$tmp/j$j.merr"; echo $? >> "$tmp/j$j.merr"
    json_no_stats "$tmp/j$j.mj" > "$tmp/j$j.modes"
  done
  grep -q '"documented": \[\[' "$tmp/j1.modes" || fail "no documented modes read"
  grep -q ': warning: ' "$tmp/j1.merr" || fail "no warnings"
  n=$(grep -c '"name"' "$tmp/j1.json")
  [ "$n" -gt 10 ] || fail "only $n predicates"
  for f in cmp txt err rc modes merr; do
    cmp "$tmp/j1.$f" "$tmp/j8.$f" || { diff "$tmp/j1.$f" "$tmp/j8.$f" | head; fail "-j 1 and -j 8 differ ($f)"; }
  done
  echo "$n predicates, identical with -j 1 and -j 8"
  ;;
order)
  home=$(swipl -g "current_prolog_flag(home,H),write(H),halt")
  files=("$home"/library/dialect/sicstus.pl "$home"/library/dialect/sicstus4.pl
         "$home"/library/dialect/yap.pl "$home"/library/pldoc/doc_process.pl
         "$home"/library/pldoc/doc_wiki.pl)
  swipl "$ROBDD_GROUND_NORMALISER" -- "${files[@]}" > "$tmp/together" 2>&1 || fail "reading them in one process"
  for f in "${files[@]}"; do swipl "$ROBDD_GROUND_NORMALISER" -- "$f" 2>&1 || fail "reading $f"; done > "$tmp/alone"
  grep -q '^C pldoc_process ' "$tmp/alone" || fail "no clauses of doc_process.pl"
  cmp "$tmp/together" "$tmp/alone" > /dev/null ||
    { diff "$tmp/together" "$tmp/alone" | head; fail "a file read after others gives other records than read alone"; }
  echo "${#files[@]} files: the same records in one reader as each alone"
  ;;
fault)  # for each fault: one error line, the file's predicates claim nothing, the rest unchanged
  # The fault strikes the reader itself (control.pl), or the child it forks
  # to load a library for the file (rec.pl, which library(record) expands).
  cd "$dir" || fail "no $dir"
  cp "$dir/../reading/record.pl" "$tmp/rec.pl" || fail "no record.pl"
  printf 'more(X) :- origin_x(X).\n' >> "$tmp/rec.pl"
  for target in control.pl "$tmp/rec.pl"; do
    others=(classic.pl "$target" nrev.pl)
    "$analyser" --json "$target" > "$tmp/own.json" || fail "$target alone"
    grep -o '"name": "[^"]*", "arity": [0-9]*' "$tmp/own.json" | sort -u > "$tmp/own"
    [ -s "$tmp/own" ] || fail "no predicates in $target"
    "$analyser" --json "${others[@]}" > "$tmp/all.json" || fail "plain run"
    grep -v -F -f "$tmp/own" "$tmp/all.json" | json_no_stats /dev/stdin | grep -v -e '"errors"' -e '"file": ' > "$tmp/rest"
    # The limit leaves the other files ample time even on a loaded machine.
    for how in crash partial stall; do
      ROBDD_GROUND_READER_FAULT=$how:$target "$analyser" --json --file-timeout 5 -j 2 \
        "${others[@]}" > "$tmp/$how.json" 2> "$tmp/$how.err"; rc=$?
      [ $rc -eq 1 ] || { cat "$tmp/$how.err"; fail "$how $target: exit status $rc, expected 1"; }
      # One error line, then the closing count.
      [ "$(wc -l < "$tmp/$how.err")" -eq 2 ] || { cat "$tmp/$how.err"; fail "$how $target: expected one error line"; }
      tail -1 "$tmp/$how.err" | grep -q '^robdd-ground: 1 error in 1 file;' || { cat "$tmp/$how.err"; fail "$how $target: no closing count"; }
      grep -q "^robdd-ground: $target:0: .*claim nothing" "$tmp/$how.err" || { cat "$tmp/$how.err"; fail "$how $target: error line"; }
      while read -r pred; do
        grep -F "$pred" "$tmp/$how.json" | grep -q '"formula": "true".*"complete": false' ||
          fail "$how: $pred of $target claims something"
      done < "$tmp/own"
      grep -v -F -f "$tmp/own" "$tmp/$how.json" | json_no_stats /dev/stdin | grep -v -e '"errors"' -e '"file": ' > "$tmp/$how.rest"
      diff "$tmp/rest" "$tmp/$how.rest" || fail "$how $target: the other files' results changed"
      readers_left && fail "$how $target: a reader outlived the run"
    done
  done
  echo "crash, partial record and stall cost only their file, in a reader and in its child"
  ;;
signal)  # signal INT|TERM|KILL: the run ends by the signal, no reader left, no zombie meanwhile
  sig=$1
  cd "$dir" || fail "no $dir"
  set -m  # the background run gets its own process group and SIGINT as usual
  ROBDD_GROUND_READER_FAULT=$'crash:classic.pl\nstall:control.pl' "$analyser" --file-timeout 0 -j 2 \
    classic.pl control.pl > /dev/null 2>&1 &
  pid=$!
  # Seen once is enough: classic.pl's reader may die before control.pl's
  # starts, and a second look in that moment would find none.
  started=
  for _ in $(seq 100); do readers_left && { started=1; break; }; sleep 0.1; done
  [ -n "$started" ] || fail "no reader started"
  # classic.pl's reader dies at once; control.pl's stalls until the signal.
  for _ in 1 2; do
    sleep 1
    kill -0 $pid 2> /dev/null || fail "the run ended before the signal"
    zombies=$(ps -o stat= --ppid $pid | grep -c Z)
    [ "$zombies" -eq 0 ] && break
  done
  [ "$zombies" -eq 0 ] || fail "$zombies unreaped reader(s)"
  kill -$sig $pid
  wait $pid; rc=$?
  pid=
  want=$((128 + $(kill -l "$sig")))
  [ $rc -eq $want ] || fail "exit status $rc after SIG$sig, expected $want"
  # After SIGKILL the kernel ends the readers (they die with their parent).
  for _ in $(seq 50); do readers_left || break; sleep 0.1; done
  readers_left && fail "a reader outlived SIG$sig"
  echo "SIG$sig: readers stopped, status $rc"
  ;;
deep)
  hard=$(ulimit -Hs)
  if [ "$hard" != unlimited ] && [ "$hard" -lt 262144 ]; then echo "skipped: hard stack limit $hard KB"; exit 0; fi
  { printf 'd(X) :- X = '; printf 'f(%.0s' $(seq 100000); printf 'Y'; printf ')%.0s' $(seq 100000)
    printf ', g(Y).\ng(a).\n'; } > "$tmp/deep.pl"
  (ulimit -Ss 8192; "$analyser" "$tmp/deep.pl") > "$tmp/out" 2> "$tmp/err" || { cat "$tmp/err"; fail "exit status"; }
  grep -q '^user:d/1: A1  ground: \[1\]$' "$tmp/out" || { cat "$tmp/out"; fail "d/1 not analysed"; }
  echo "deep term read"
  ;;
*) fail "unknown mode $mode" ;;
esac
