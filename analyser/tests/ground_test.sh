#!/usr/bin/env bash
# Script tests of robdd-ground, run by CTest.
# Usage: ground_test.sh MODE ANALYSER CHECKER PROGRAMS_DIR [ARGS...]
set -uo pipefail
mode=$1 analyser=$2 checker=$3 dir=$4
shift 4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
swipl_home() { swipl -g "current_prolog_flag(home,H),write(H),halt"; }

case $mode in
expect)  # expect BACKEND EXPECTFILE [analyser args...]
  backend=$1 expect=$2
  shift 2
  (cd "$dir" && "$analyser" --backend "$backend" "$@") > "$tmp/out" || fail "analyser exit status $?"
  "$checker" "$tmp/out" "$dir/$expect"
  ;;
soundness)  # soundness MAXARITY FILE... (files analysed and loaded)
  max=$1
  shift
  (cd "$dir" && "$analyser" --json "$@") > "$tmp/s.json" || fail "analyser exit status $?"
  (cd "$dir" && swipl "$dir/../soundness.pl" -- "$tmp/s.json" "$max" "$@")
  ;;
soundness-lib)  # library files checked through SWI's own loaded copies
  max=$1
  shift
  lib="$(swipl_home)/library"
  files=()
  for f in "$@"; do files+=("$lib/$f"); done
  "$analyser" --json "${files[@]}" > "$tmp/s.json" || fail "analyser exit status $?"
  swipl "$dir/../soundness.pl" -- "$tmp/s.json" "$max"
  ;;
calls|calls-lib)  # calls MAXARITY ENTRY... -- FILE...: call patterns hold at every call
  # An ENTRY is a pattern for --entry, or exports(M) (--entry-exports); the
  # files are analysed and loaded (calls-lib: files of SWI's library).
  max=$1
  shift
  entries=() opts=()
  while [ "$1" != "--" ]; do
    entries+=("$1")
    case $1 in exports\(*) opts+=(--entry-exports) ;; *) opts+=(--entry "$1") ;; esac
    shift
  done
  shift
  files=("$@")
  if [ "$mode" = calls-lib ]; then
    lib="$(swipl_home)/library"
    files=()
    for f in "$@"; do files+=("$lib/$f"); done
  fi
  # With --modes: the inferred modes are checked too (call patterns are the same).
  (cd "$dir" && "$analyser" --json --modes "${opts[@]}" "${files[@]}") > "$tmp/c.json" || fail "analyser exit status $?"
  (cd "$dir" && swipl "$dir/../soundness.pl" -- --calls "$tmp/c.json" "$max" "${entries[@]}" -- "${files[@]}")
  ;;
calls-seeded)  # the call-pattern check must catch a call pattern (or mode) stronger than the truth
  (cd "$dir" && "$analyser" --json --modes --entry 'top(g,_)' calls.pl) > "$tmp/c.json" || fail "analyser failed"
  # claim use/2 is always called with A1 ground, and rep/2 with A1 ground
  sed -e '/"name": "use"/s/"call_models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"call_models": [[1],[1,2]]/' \
      -e '/"name": "rep"/s/"call_models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"call_models": [[1,2]]/' \
      "$tmp/c.json" > "$tmp/bad.json"
  cmp -s "$tmp/c.json" "$tmp/bad.json" && fail "seeding did not change the call patterns"
  if (cd "$dir" && swipl "$dir/../soundness.pl" -- --calls "$tmp/bad.json" 3 'top(g,_)' -- calls.pl) > "$tmp/log"; then
    cat "$tmp/log"; fail "seeded wrong call patterns were not caught"
  fi
  grep -q 'VIOLATION (call): user:use/2' "$tmp/log" || { cat "$tmp/log"; fail "use/2 seed not caught"; }
  grep -q 'VIOLATION (call): user:rep/2' "$tmp/log" || { cat "$tmp/log"; fail "rep/2 seed not caught"; }
  # an unreached claim: top/2 entered with nothing known, but claimed never called
  sed -e '/"name": "ev"/s/"call_models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"call_models": []/' \
      "$tmp/c.json" > "$tmp/bad2.json"
  if (cd "$dir" && swipl "$dir/../soundness.pl" -- --calls "$tmp/bad2.json" 3 'top(g,_)' -- calls.pl) > "$tmp/log2"; then
    cat "$tmp/log2"; fail "a reached predicate claimed unreached was not caught"
  fi
  grep -q 'VIOLATION (call): user:ev/1' "$tmp/log2" || { cat "$tmp/log2"; fail "ev/1 seed not caught"; }
  # inferred modes stronger than the truth: use/2 called with both ground
  # (it is not), other/2 leaving its second argument ground (it does not)
  sed -e '/"name": "use"/s/"modes": \[[^]]*\]/"modes": ["++","++"]/' \
      -e '/"name": "other"/s/"modes": \[[^]]*\]/"modes": ["++","-"]/' \
      "$tmp/c.json" > "$tmp/bad3.json"
  cmp -s "$tmp/c.json" "$tmp/bad3.json" && fail "seeding did not change the modes"
  if (cd "$dir" && swipl "$dir/../soundness.pl" -- --calls "$tmp/bad3.json" 3 'top(g,_)' -- calls.pl) > "$tmp/log3"; then
    cat "$tmp/log3"; fail "seeded wrong modes were not caught"
  fi
  grep -q 'VIOLATION (mode call): user:use/2' "$tmp/log3" || { cat "$tmp/log3"; fail "use/2 mode seed not caught"; }
  grep -q 'VIOLATION (mode exit): user:other/2' "$tmp/log3" || { cat "$tmp/log3"; fail "other/2 mode seed not caught"; }
  echo "seeded call-pattern and mode faults caught"
  ;;
formats)  # formats SEED COUNT: what the reader takes as ground after format/2,3 and
  # with_output_to/2 (printed arguments, text sinks) holds in SWI-Prolog, on random programs
  swipl "$dir/../format_programs.pl" -- "$1" "$2" > "$tmp/f.pl" || fail "generator failed"
  "$analyser" --json "$tmp/f.pl" > "$tmp/f.json" || fail "analyser exit status $?"
  grep -q '"formula": "A1 ∧ A2"' "$tmp/f.json" || fail "no ground claim from a format call"
  swipl "$dir/../soundness.pl" -- "$tmp/f.json" 3 "$tmp/f.pl" || fail "format claims do not hold"
  # the check must catch a reader that takes ~w's argument as ground
  # (the table of format directives, seeded in a copy of the reader)
  cp -r "$(dirname "$analyser")/reader" "$tmp/seeded"
  sed -e 's/format_directives(ground, `acdDefgIrRs`)/format_directives(ground, `acdDefgIrRsw`)/' \
      -e 's/format_directives(open, `ikpqw@`)/format_directives(open, `ikpq@`)/' \
      "$(dirname "$analyser")/reader/clauses.pl" > "$tmp/seeded/clauses.pl"
  cmp -s "$(dirname "$analyser")/reader/clauses.pl" "$tmp/seeded/clauses.pl" && fail "seeding did not change the reader"
  # Both normalisers take the table from there: the C++ one, and the
  # Prolog one (ROBDD_GROUND_PROLOG_CLAUSES).
  for prolog in no yes; do
    (if [ $prolog = yes ]; then export ROBDD_GROUND_PROLOG_CLAUSES=1; else unset ROBDD_GROUND_PROLOG_CLAUSES; fi
     ROBDD_GROUND_NORMALISER="$tmp/seeded/normalise.pl" "$analyser" --no-cache --json "$tmp/f.pl") \
      > "$tmp/bad.json" || fail "seeded analyser exit status $?"
    if swipl "$dir/../soundness.pl" -- "$tmp/bad.json" 3 "$tmp/f.pl" > "$tmp/log"; then
      tail -3 "$tmp/log"; fail "a seeded ~w claim was not caught (Prolog normaliser: $prolog)"
    fi
    grep -q 'VIOLATION (success)' "$tmp/log" || fail "no violation from the seeded ~w claim (Prolog normaliser: $prolog)"
  done
  echo "seeded format fault caught"
  ;;
ci)  # --sarif, suppression comments, --baseline and the exit status
  cp "$dir/faults.pl" "$tmp/faults.pl"
  cd "$tmp" || fail "no $tmp"
  # The SARIF log against the schema's fields that code scanning reads,
  # and against the warnings the run prints.
  "$analyser" --sarif faults.pl > sarif.json 2> err; rc=$?
  [ $rc -eq 5 ] || fail "--sarif: exit status $rc, expected 5"
  swipl "$dir/../sarif_check.pl" -- sarif.json err || fail "SARIF log"
  grep -q '"ruleId": "instantiation-error"' sarif.json || fail "no instantiation-error result"
  # A wrong level is caught.
  sed 's/"level": "warning", "message"/"level": "warn", "message"/' sarif.json > bad.json
  swipl "$dir/../sarif_check.pl" -- bad.json err > log 2>&1 && fail "a bad level was not caught"
  grep -q 'FAULT: bad level' log || { cat log; fail "no fault for the bad level"; }
  "$analyser" --sarif --check-modes=all --baseline b0.txt faults.pl > sarif0.json 2> err0
  swipl "$dir/../sarif_check.pl" -- sarif0.json err0 > /dev/null || fail "SARIF log with notes and a baseline"
  rm -f b0.txt
  # A suppression comment on the line above a call.
  awk 'NR == 14 { print "    % robdd-ground: ignore instantiation-error" } { print }' "$dir/faults.pl" > faults.pl
  "$analyser" --check-modes faults.pl > /dev/null 2> err; rc=$?
  [ $rc -eq 5 ] || fail "one suppressed: exit status $rc, expected 5"
  [ "$(grep -c ': warning: ' err)" -eq 4 ] || { cat err; fail "one suppressed: expected 4 warnings"; }
  grep -q 'faults:label/2 calls atom_length/2' err && fail "the suppressed warning is shown"
  "$analyser" --sarif faults.pl > sarif.json 2> err
  grep -q '"suppressions": \[{"kind": "inSource"}\]' sarif.json || fail "no suppression in the SARIF log"
  swipl "$dir/../sarif_check.pl" -- sarif.json err > /dev/null || fail "SARIF log with a suppression"
  # A comment of percent signs alone, above, suppresses nothing.
  awk 'NR == 14 { print "%%" } { print }' "$dir/faults.pl" > faults.pl
  "$analyser" --check-modes faults.pl > /dev/null 2> err; rc=$?
  [ $rc -eq 5 ] && [ "$(grep -c ': warning: ' err)" -eq 5 ] || { cat err; fail "a comment line of %% alone: exit status $rc"; }
  # Another rule's name suppresses nothing; every warning suppressed: status 0.
  awk 'NR == 14 { print "    % robdd-ground: ignore undefined-predicate" } { print }' "$dir/faults.pl" > faults.pl
  "$analyser" --check-modes faults.pl > /dev/null 2> err
  [ "$(grep -c ': warning: ' err)" -eq 5 ] || { cat err; fail "a suppression of another rule took effect"; }
  awk '/^    (atom_length|S1 is|Area is|atomic_list_concat|N1 is)/ { print "    % robdd-ground: ignore" } { print }' \
    "$dir/faults.pl" > faults.pl
  "$analyser" --check-modes faults.pl > /dev/null 2> err; rc=$?
  [ $rc -eq 0 ] && [ ! -s err ] || { cat err; fail "every warning suppressed: exit status $rc"; }
  # A baseline: written when missing (status 0), then only new warnings
  # count, also when lines move.
  cp "$dir/faults.pl" faults.pl
  "$analyser" --check-modes --baseline base.txt faults.pl > /dev/null 2> err; rc=$?
  [ $rc -eq 0 ] || { cat err; fail "baseline written: exit status $rc, expected 0"; }
  grep -q 'base.txt written with 5 diagnostics' err || { cat err; fail "no line for the baseline written"; }
  [ "$(grep -vc '^#' base.txt)" -eq 5 ] || { cat base.txt; fail "baseline: expected 5 lines"; }
  "$analyser" --check-modes --baseline base.txt faults.pl > /dev/null 2> err; rc=$?
  [ $rc -eq 0 ] && [ ! -s err ] || { cat err; fail "nothing new against the baseline: exit status $rc"; }
  { sed -n '1,6p' "$dir/faults.pl"; printf '\nnew_fault(L) :- atom_length(_, L).\n'; sed -n '7,$p' "$dir/faults.pl"; } > faults.pl
  "$analyser" --check-modes --baseline base.txt faults.pl > /dev/null 2> err; rc=$?
  [ $rc -eq 5 ] || { cat err; fail "a new warning against the baseline: exit status $rc, expected 5"; }
  [ "$(wc -l < err)" -eq 1 ] && grep -q '^faults.pl:8: warning: faults:new_fault/1 calls atom_length/2' err ||
    { cat err; fail "the new warning alone is not what is shown"; }
  "$analyser" --json --check-modes --baseline base.txt faults.pl > j.json 2> /dev/null
  [ "$(grep -o '"baselined": true' j.json | wc -l)" -eq 5 ] || fail "JSON: expected 5 baselined"
  "$analyser" --check-modes --baseline /nonexistent/dir/b.txt faults.pl > /dev/null 2> err; rc=$?
  [ $rc -eq 4 ] && [ "$(wc -l < err)" -eq 1 ] || { cat err; fail "an unwritable baseline: exit status $rc"; }
  "$analyser" --sarif --json faults.pl > /dev/null 2>&1; rc=$?
  [ $rc -eq 2 ] || fail "--sarif --json: exit status $rc, expected 2"
  echo "SARIF, suppressions, baseline and exit status as expected"
  ;;
undefined)  # undefined LOADFILE FILE...: every warning of a call of a predicate defined
  # nowhere is one that SWI-Prolog's list_undefined/0 reports, at its line;
  # a warning moved to another line is caught
  load=$1
  shift
  (cd "$dir" && "$analyser" --json --check-modes "$@") > "$tmp/u.json" 2> /dev/null
  [ $? -le 5 ] || fail "analyser failed"
  (cd "$dir" && swipl "$dir/../undefined_check.pl" -- "$tmp/u.json" "$load") 2> /dev/null || fail "not as list_undefined/0 reports"
  sed 's/"line": 11,/"line": 12,/' "$tmp/u.json" > "$tmp/moved.json"
  (cd "$dir" && swipl "$dir/../undefined_check.pl" -- "$tmp/moved.json" "$load") > "$tmp/log" 2> /dev/null &&
    fail "a warning moved to another line was not caught"
  grep -q '^MISMATCH: undefined.pl:12: und:fooo/1 ' "$tmp/log" || { cat "$tmp/log"; fail "no mismatch for the moved warning"; }
  ;;
typed)  # the types the reader takes as ground are so in library(error), on typed.pl and SWI's library
  home=$(swipl_home)
  reader="$(dirname "$analyser")/reader/normalise.pl"
  (cd "$dir" && swipl "$reader" -- --modes typed.pl) > "$tmp/records" 2> /dev/null || fail "reader failed on typed.pl"
  swipl "$reader" -- --modes "$home"/library/*.pl "$home"/boot/*.pl >> "$tmp/records" 2> /dev/null
  grep -q '^P typed greet 2 [0-9]* %2B Name atom g ' "$tmp/records" || fail "no typed P record of greet/2"
  swipl "$dir/../typed_modes.pl" -- "$tmp/records" || fail "types taken as ground differ from library(error)"
  # the check must catch a type of non-ground terms taken as ground, and the reverse
  sed -e 's/ list _/ list g/' "$tmp/records" > "$tmp/bad1"
  swipl "$dir/../typed_modes.pl" -- "$tmp/bad1" > "$tmp/log1" && { cat "$tmp/log1"; fail "list taken as ground not caught"; }
  grep -q 'FAILURE: list is taken as ground' "$tmp/log1" || { cat "$tmp/log1"; fail "list seed not caught"; }
  sed -e 's/ nonneg g/ nonneg _/' "$tmp/records" > "$tmp/bad2"
  swipl "$dir/../typed_modes.pl" -- "$tmp/bad2" > "$tmp/log2" && { cat "$tmp/log2"; fail "nonneg not taken as ground not caught"; }
  grep -q 'FAILURE: nonneg is not taken as ground' "$tmp/log2" || { cat "$tmp/log2"; fail "nonneg seed not caught"; }
  echo "seeded type faults caught"
  ;;
conditions)  # conditions of :- if that call the file's own predicates read as SWI-Prolog
  # loads them (the clauses of own.pl and of SWI's plunit.pl), by both normalisers; those it
  # must not run cost the file, and run nothing
  reader="$(dirname "$analyser")/reader/normalise.pl"
  c="$dir/../conditions" plunit="$(swipl_home)/library/plunit.pl"
  for pl in "" 1; do
    env ${pl:+ROBDD_GROUND_PROLOG_CLAUSES=1} swipl "$reader" -- "$c/own.pl" "$plunit" > "$tmp/records" 2> /dev/null \
      || fail "reader failed"
    swipl "$dir/../conditions.pl" -- "$tmp/records" "$c/own.pl" "$plunit" || fail "clauses differ (${pl:+Prolog normaliser})"
    for f in later dynamic directive unsafe many; do
      (cd "$tmp" && env ${pl:+ROBDD_GROUND_PROLOG_CLAUSES=1} swipl "$reader" -- "$c/$f.pl") > "$tmp/r.$f" 2> /dev/null \
        || fail "reader failed on $f.pl"
      grep -q '^IF ' "$tmp/r.$f" || { cat "$tmp/r.$f"; fail "$f.pl: a condition that must not run was run"; }
    done
    [ ! -e "$tmp/cond_unsafe_ran" ] || fail "unsafe.pl: the condition's predicate was run"
  done
  "$analyser" --json "$c/own.pl" > "$tmp/out" 2> "$tmp/err" || { cat "$tmp/err"; fail "analyser exit status"; }
  grep -q '"complete": false' "$tmp/out" && { cat "$tmp/out"; fail "own.pl: a predicate claims nothing"; }
  grep -q '"module": "cond_own", "name": "p", "arity": 1, "formula": "A1"' "$tmp/out" || { cat "$tmp/out"; fail "own.pl: p/1"; }
  echo "conditions read as SWI-Prolog loads them"
  ;;
lines)  # the lines the reader gives calls are theirs, on SWI's library/*.pl and boot/*.pl
  home=$(swipl_home)
  swipl "$(dirname "$analyser")/reader/normalise.pl" -- --modes "$home"/library/*.pl "$home"/boot/*.pl \
    > "$tmp/records" 2> /dev/null
  swipl "$dir/../source_lines.pl" -- "$tmp/records"
  ;;
positions)  # the lines and columns the reader gives clauses and calls are SWI-Prolog's term
  # positions, on SWI's library and boot files, the bundled programs and the reading fixtures
  # (quasi-quotations, dicts)
  home=$(swipl_home)
  reader="$(dirname "$analyser")/reader/normalise.pl"
  swipl "$reader" -- --modes "$home"/library/*.pl "$home"/boot/*.pl "$dir"/*.pl "$dir"/../reading/*.pl \
    > "$tmp/records" 2> /dev/null
  swipl "$dir/../source_positions.pl" -- "$tmp/records" 2> /dev/null || fail "positions differ"
  # the check must catch a column moved by one
  awk '$1 == "L" && NF > 5 && !done { $6 = $6 + 1; done = 1 } { print }' "$tmp/records" > "$tmp/bad"
  swipl "$dir/../source_positions.pl" -- "$tmp/bad" > "$tmp/log" 2> /dev/null && { cat "$tmp/log"; fail "a moved column not caught"; }
  grep -q 'is not there' "$tmp/log" || { tail -3 "$tmp/log"; fail "no wrong position reported"; }
  ;;
pldoc)  # pldoc LIBRARY...: the mode lines read are those PlDoc reads, on SWI's library files
  lib="$(swipl_home)/library"
  files=() sources=()
  for l in "$@"; do files+=("$lib/$l.pl"); sources+=("library($l)"); done
  "$analyser" --json --entry-exports --modes --no-follow "${files[@]}" > "$tmp/m.json" || fail "analyser exit status $?"
  swipl "$dir/../pldoc_modes.pl" -- "$tmp/m.json" "${sources[@]}"
  ;;
bound)  # past the bound on clones, calls keep their general callee (sound, less precise)
  perl -e 'for $i (1..3000) { print "c$i(a).\np$i(L) :- maplist(c$i, L).\n" }' > "$tmp/many.pl"
  "$analyser" --stats "$tmp/many.pl" > "$tmp/out" 2> "$tmp/err" || fail "analyser exit status $?"
  grep -q '^user:p1/1: A1  ground: \[1\]$' "$tmp/out" || fail "the first closure lost its pattern"
  grep -q '^user:p3000/1: true  ground: \[\]$' "$tmp/out" || fail "p3000/1 past the bound: $(grep p3000/ "$tmp/out")"
  grep -Eq '^closures: .* [1-9][0-9]* clones past the bound of 5000' "$tmp/err" || fail "no clone past the bound: $(grep closures "$tmp/err")"
  echo "past the bound: $(grep -o '[0-9]* clones past the bound' "$tmp/err")"
  ;;
seeded)  # the soundness check must catch a wrong summary
  (cd "$dir" && "$analyser" --json classic.pl) > "$tmp/s.json" || fail "analyser failed"
  # claim A1 -> A2 for copy_term (b4/2) and A1 for mem/2
  sed -e '/"name": "b4"/s/"models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"models": [[],[2],[1,2]]/' \
      -e '/"name": "mem"/s/"models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"models": [[1],[1,2]]/' \
      "$tmp/s.json" > "$tmp/bad.json"
  cmp -s "$tmp/s.json" "$tmp/bad.json" && fail "seeding did not change the summaries"
  if (cd "$dir" && swipl "$dir/../soundness.pl" -- "$tmp/bad.json" 3 classic.pl) > "$tmp/log"; then
    cat "$tmp/log"; fail "seeded wrong summaries were not caught"
  fi
  grep -q 'VIOLATION (instance): user:b4/2' "$tmp/log" || fail "copy_term seed not caught"
  grep -q 'VIOLATION (success): user:mem/2' "$tmp/log" || fail "mem seed not caught"
  echo "seeded faults caught"
  ;;
cross)  # cross [all | budget N]: both backends give identical summaries on SWI's library
  home=$(swipl_home)
  extra=()
  if [ "${1:-}" = all ]; then
    set -- "$home/library" "$home/boot"
  elif [ "${1:-}" = budget ]; then  # a small budget: the same widenings on both
    extra=(--budget "$2")
    set -- "$home"/library/*.pl "$home"/boot/*.pl
  else
    set -- "$home"/library/*.pl "$home"/boot/*.pl
  fi
  "$analyser" --backend robdd --no-follow --stats "${extra[@]}" "$@" > "$tmp/robdd" 2> "$tmp/robdd.err"
  [ $? -le 1 ] || { cat "$tmp/robdd.err"; fail "robdd backend crashed"; }
  "$analyser" --backend buddy --no-follow --stats "${extra[@]}" "$@" > "$tmp/buddy" 2> "$tmp/buddy.err"
  [ $? -le 1 ] || { cat "$tmp/buddy.err"; fail "buddy backend crashed"; }
  if [ ${#extra[@]} -gt 0 ]; then
    w1=$(grep -oE 'widenings [0-9]+ \(budget [0-9]+\)' "$tmp/robdd.err")
    w2=$(grep -oE 'widenings [0-9]+ \(budget [0-9]+\)' "$tmp/buddy.err")
    echo "robdd: $w1; buddy: $w2"
    [ "$w1" = "$w2" ] || fail "the backends widened differently"
    grep -qE '\(budget [1-9][0-9]*\)' <<<"$w1" || fail "no widening within the budget"
  fi
  grep -E '^(files|time)' "$tmp/robdd.err" "$tmp/buddy.err"
  n=$(wc -l < "$tmp/robdd")
  [ "$n" -gt 1000 ] || fail "only $n predicates"
  diff "$tmp/robdd" "$tmp/buddy" > "$tmp/diff" || { head -20 "$tmp/diff"; fail "backends differ"; }
  "$checker" "$tmp/robdd" /dev/null > "$tmp/chk" ; grep -q ' 0 failures' "$tmp/chk" || { cat "$tmp/chk" | head; fail "output does not parse back"; }
  echo "$n predicates, identical summaries"
  # The call patterns with every export as an entry.
  for b in robdd buddy; do
    "$analyser" --backend $b --no-follow --stats --entry-exports "${extra[@]}" "$@" > "$tmp/$b.calls" 2> "$tmp/$b.calls.err"
    [ $? -le 1 ] || { cat "$tmp/$b.calls.err"; fail "$b backend crashed with --entry-exports"; }
  done
  grep -E '^call patterns' "$tmp/robdd.calls.err" "$tmp/buddy.calls.err"
  diff "$tmp/robdd.calls" "$tmp/buddy.calls" > "$tmp/diff" || { head -20 "$tmp/diff"; fail "backends differ in call patterns"; }
  # Without the call part, the lines are those of the run without entries.
  sed 's/  call: .*//' "$tmp/robdd.calls" | diff - "$tmp/robdd" > /dev/null || fail "entries changed the success patterns"
  "$checker" "$tmp/robdd.calls" /dev/null > "$tmp/chk" ; grep -q ' 0 failures' "$tmp/chk" || { cat "$tmp/chk" | head; fail "call patterns do not parse back"; }
  r=$(grep -c -v '  call: false  ' "$tmp/robdd.calls")
  echo "$n predicates, $r reached, identical call patterns"
  # Reading the mode lines and source lines (library(pldoc/doc_modes)
  # loaded in the readers) changes nothing else; the inferred modes are
  # the same on both backends.
  for b in robdd buddy; do
    "$analyser" --backend $b --no-follow --entry-exports --modes "${extra[@]}" "$@" > "$tmp/$b.modes" 2> /dev/null
    [ $? -le 1 ] || fail "$b backend failed with --modes"
  done
  diff "$tmp/robdd.modes" "$tmp/buddy.modes" > "$tmp/diff" || { head -20 "$tmp/diff"; fail "backends differ in inferred modes"; }
  grep -v '^%! ' "$tmp/robdd.modes" | diff - "$tmp/robdd.calls" > /dev/null || fail "--modes changed the analysis"
  # The same with the imported library files read (for their mode lines only).
  "$analyser" --entry-exports "${extra[@]}" "$@" > "$tmp/follow.plain" 2> /dev/null
  "$analyser" --entry-exports --modes "${extra[@]}" "$@" > "$tmp/follow.modes" 2> /dev/null
  grep -v '^%! ' "$tmp/follow.modes" | diff - "$tmp/follow.plain" > /dev/null || fail "--modes changed the analysis of the libraries read"
  echo "$(grep -c '^%! ' "$tmp/robdd.modes") inferred mode lines, the same on both backends"
  ;;
modes)  # modes BACKEND EXPECTFILE [analyser args...]: exit status, warnings, inferred modes
  # The expect file: "status N", then every line of standard error and the
  # lines of standard output that start with %!, in order ('#' comments).
  backend=$1 expect=$2
  shift 2
  (cd "$dir" && "$analyser" --backend "$backend" "$@") > "$tmp/out" 2> "$tmp/err"
  rc=$?
  { echo "status $rc"; cat "$tmp/err"; grep '^%!' "$tmp/out"; } > "$tmp/got"
  grep -v '^#' "$dir/$expect" > "$tmp/want"
  diff "$tmp/want" "$tmp/got" || fail "warnings or modes differ from $expect"
  echo "$(grep -c ': warning: ' "$tmp/got") warnings, $(grep -c '^%!' "$tmp/got") mode lines as expected"
  ;;
shapes)  # shapes FAMILY SIZE [exact] SMALL...: generated programs of one family
  # The large member: both backends finish with the same summaries. The
  # small ones: the summaries hold when run in SWI-Prolog, at the default
  # budget and at a tiny one that widens; with exact, a family whose
  # every state and operand is a conjunction of variables (no widening
  # can weaken one), the tiny budget instead leaves every summary as it is.
  gen="$dir/../gen_shapes" family=$1 size=$2 exact=no
  shift 2
  if [ "${1:-}" = exact ]; then exact=yes; shift; fi
  perl "$gen" "$family" "$size" > "$tmp/big.pl" || fail "generator failed"
  for b in robdd buddy; do
    "$analyser" --backend $b --json "$tmp/big.pl" > "$tmp/big-$b.json" 2> "$tmp/big-$b.err" || { cat "$tmp/big-$b.err"; fail "$b: exit status $?"; }
    grep -v '"stats"' "$tmp/big-$b.json" > "$tmp/big-$b.sum"
  done
  diff "$tmp/big-robdd.sum" "$tmp/big-buddy.sum" > /dev/null || fail "backends differ on $family $size"
  grep -q '"name": "'"$family"'_top"' "$tmp/big-robdd.sum" || fail "no summary of ${family}_top"
  widened=0
  for n in "$@"; do
    perl "$gen" "$family" "$n" > "$tmp/small.pl"
    for budget in 1000000 10; do
      "$analyser" --json --budget $budget "$tmp/small.pl" > "$tmp/s.json" || fail "$family $n: exit status $?"
      grep -q '"widened": true' "$tmp/s.json" && widened=$((widened + 1))
      grep -v '"stats"' "$tmp/s.json" > "$tmp/s-$budget.sum"
      swipl "$dir/../soundness.pl" -- "$tmp/s.json" 2 "$tmp/small.pl" || fail "$family $n, budget $budget: unsound"
    done
    if [ $exact = yes ]; then
      diff "$tmp/s-1000000.sum" "$tmp/s-10.sum" > /dev/null || fail "$family $n: the tiny budget changed a summary"
    fi
  done
  if [ $exact = yes ]; then
    [ $widened -eq 0 ] || fail "a small member of $family was widened"
    echo "$family $size: same on both backends; small members $*: sound, and exact at the tiny budget"
  else
    [ $widened -gt 0 ] || fail "no small member of $family was widened"
    echo "$family $size: same on both backends; small members $*: sound ($widened widened runs)"
  fi
  ;;
gc)  # gc FILE...: a collection after every goal changes nothing
  (cd "$dir" && "$analyser" "$@") > "$tmp/plain" || fail "analyser failed"
  (cd "$dir" && ROBDD_GROUND_GC_EVERY=1 "$analyser" --stats "$@") > "$tmp/gc" 2> "$tmp/gc.err" || fail "analyser under collections failed"
  grep -E 'forced collections [1-9]' "$tmp/gc.err" > /dev/null || { cat "$tmp/gc.err"; fail "no forced collections"; }
  diff "$tmp/plain" "$tmp/gc" || fail "results differ under forced collections"
  grep -o 'forced collections [0-9]*' "$tmp/gc.err"
  ;;
bad)  # bad CASE
  case $1 in
  missing)
    "$analyser" "$dir/classic.pl" "$dir/no-such-file.pl" > "$tmp/out" 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || fail "exit status $rc, expected 1"
    grep -q 'no-such-file.pl:0: cannot open file' "$tmp/err" || { cat "$tmp/err"; fail "no error line"; }
    grep -q '^user:app/3: ' "$tmp/out" || fail "the other file was not analysed"
    ;;
  kinds)  # what is no file to read, each with its own message, without waiting on a FIFO
    mkfifo "$tmp/fifo.pl" "$tmp/fifo2.pl" || fail "mkfifo"
    ln -s loop2.pl "$tmp/loop1.pl"; ln -s loop1.pl "$tmp/loop2.pl"; ln -s nowhere.pl "$tmp/dangling.pl"
    printf ':- include(fifo2).\n:- use_module(fifo2).\np.\n' > "$tmp/inc.pl"
    timeout 60 "$analyser" "$tmp/fifo.pl" "$tmp/loop1.pl" /dev/null "$tmp/dangling.pl" "$tmp/inc.pl" \
      "$dir/classic.pl" > "$tmp/out" 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || { cat "$tmp/err"; fail "exit status $rc, expected 1"; }
    for want in "fifo.pl:0: cannot open file: it is a named pipe (FIFO), not a file$" \
                "loop1.pl:0: cannot open file: too many levels of symbolic links$" \
                "/dev/null:0: cannot open file: it is a device, not a file$" \
                "dangling.pl:0: cannot open file: no such file$" \
                "fifo2.pl:0: cannot open file: it is a named pipe (FIFO), not a file (in a library file that was not given)$"; do
      grep -q "$want" "$tmp/err" || { cat "$tmp/err"; fail "no line $want"; }
    done
    grep -q '^user:p/0: true ' "$tmp/out" && grep -q '^user:app/3: ' "$tmp/out" || { cat "$tmp/out"; fail "the other files were not analysed"; }
    ;;
  syntax)
    printf 'p(a).\nq(X :- .\nr(X) :- X = b.\n' > "$tmp/syn.pl"
    "$analyser" "$tmp/syn.pl" > "$tmp/out" 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || fail "exit status $rc, expected 1"
    [ "$(wc -l < "$tmp/err")" -eq 2 ] || { cat "$tmp/err"; fail "expected one error line and the count"; }
    head -1 "$tmp/err" | grep -q 'syn.pl:2: syntax error' || { cat "$tmp/err"; fail "no error line"; }
    tail -1 "$tmp/err" | grep -q '^robdd-ground: 1 error in 1 file;' || { cat "$tmp/err"; fail "no closing count"; }
    grep -q '^user:p/1: A1 ' "$tmp/out" && grep -q '^user:r/1: A1 ' "$tmp/out" || { cat "$tmp/out"; fail "other clauses lost"; }
    ;;
  lostclause)  # a predicate that lost a clause claims nothing and is incomplete
    printf 'p(a).\np(X) :- X = f(.\n' > "$tmp/lost.pl"
    "$analyser" --json "$tmp/lost.pl" > "$tmp/out" 2> /dev/null; rc=$?
    [ $rc -eq 1 ] || fail "exit status $rc"
    grep -q '"name": "p", "arity": 1, "formula": "true".*"complete": false' "$tmp/out" || { cat "$tmp/out"; fail "p/1 not true and incomplete"; }
    ;;
  notprolog)
    head -c 4000 "$analyser" > "$tmp/binary.pl"
    printf 'This is not Prolog, just prose (with "quotes" and 0\x27c.\n' > "$tmp/prose.pl"
    timeout 60 "$analyser" "$tmp/binary.pl" "$tmp/prose.pl" "$dir/classic.pl" > "$tmp/out" 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || fail "exit status $rc, expected 1"
    grep -q 'prose.pl:1:' "$tmp/err" || { cat "$tmp/err"; fail "no error for prose"; }
    grep -q '^user:app/3: ' "$tmp/out" || fail "the other file was not analysed"
    ;;
  badbytes)  # bytes that are no UTF-8 text: once made the reader loop on the same error
    printf '\374' > "$tmp/lone.pl"
    printf 'p(a).\nq(\374\377) :- \047x\n' > "$tmp/tail.pl"
    timeout 60 "$analyser" "$tmp/lone.pl" "$tmp/tail.pl" "$dir/classic.pl" > "$tmp/out" 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || fail "exit status $rc, expected 1"
    [ "$(grep -c 'lone.pl:' "$tmp/err")" -eq 1 ] || { cat "$tmp/err"; fail "expected one error for lone.pl"; }
    grep -q '^user:p/1: ' "$tmp/out" && grep -q '^user:app/3: (A1 ∧ A2) ↔ A3 ' "$tmp/out" || { cat "$tmp/out"; fail "other clauses or files lost"; }
    ;;
  unsafecond)  # the reader runs no goal of the file that could act on the machine
    printf ':- if(shell(\047touch %s\047)).\np(a).\n:- endif.\nq(b).\n' "$tmp/ran" > "$tmp/evil.pl"
    printf ':- if(current_prolog_flag(bounded, false)).\nr(a).\n:- else.\nr(_).\n:- endif.\n' > "$tmp/flag.pl"
    "$analyser" --json "$tmp/evil.pl" > "$tmp/out" 2> "$tmp/err"
    [ ! -e "$tmp/ran" ] || fail "a condition of the file was run"
    grep -q '"name": "q", "arity": 1, "formula": "true".*"complete": false' "$tmp/out" || { cat "$tmp/out"; fail "file with a skipped condition not incomplete"; }
    "$analyser" "$tmp/flag.pl" > "$tmp/out" 2> "$tmp/err" || fail "safe condition: exit status"
    grep -q '^user:r/1: A1 ' "$tmp/out" || { cat "$tmp/out"; fail "safe condition not evaluated"; }
    ;;
  deepnest)  # control nested past what the driver walks: that predicate claims nothing, no crash
    { printf 'p(X) :- '; for i in $(seq 2500); do printf '(X = a -> '; done; printf 'true'
      for i in $(seq 2500); do printf ' ; true)'; done; printf '.\nq(X) :- X = b.\n'; } > "$tmp/deep.pl"
    "$analyser" --json "$tmp/deep.pl" > "$tmp/out" 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || fail "exit status $rc, expected 1"
    grep -q 'deep.pl:.*p/1 nests control constructs more than' "$tmp/err" || { cat "$tmp/err"; fail "no error line"; }
    grep -q '"name": "p", "arity": 1, "formula": "true".*"complete": false' "$tmp/out" || { cat "$tmp/out"; fail "p/1 not true and incomplete"; }
    grep -q '"name": "q", "arity": 1, "formula": "A1"' "$tmp/out" || { cat "$tmp/out"; fail "q/1 lost"; }
    ;;
  cmdline)
    for args in "--backend nope x.pl" "--bogus x.pl" "" "--dot" "--widen -3 x.pl" "-j 0 x.pl" "-jx x.pl" \
                "--file-timeout -1 x.pl" "--file-timeout soon x.pl" "--budget -1 x.pl" \
                "--budget 12x x.pl" "--budget x.pl" "--budget 99999999999999999999 x.pl" \
                "--entry foo(x) x.pl" "--entry foo(g x.pl" "--entry foo/x x.pl" "--entry"; do
      "$analyser" $args > /dev/null 2> "$tmp/err"; rc=$?
      [ $rc -eq 2 ] || fail "'$args': exit status $rc, expected 2"
      [ "$(wc -l < "$tmp/err")" -eq 1 ] || fail "'$args': expected one line"
    done
    "$analyser" --help | grep -q backend || fail "--help"
    "$analyser" --version | grep -q robdd-ground || fail "--version"
    ;;
  entry)  # entries that name nothing are command-line errors
    for args in "--entry nosuch(g)" "--entry app/4" "--entry lists:app(g,g,_)" "--entry-exports"; do
      (cd "$dir" && "$analyser" $args classic.pl) > "$tmp/out" 2> "$tmp/err"; rc=$?
      [ $rc -eq 2 ] || fail "'$args': exit status $rc, expected 2"
      [ "$(wc -l < "$tmp/err")" -eq 1 ] || { cat "$tmp/err"; fail "'$args': expected one line"; }
      [ -s "$tmp/out" ] && fail "'$args': output written"
    done
    # An entry whose only clause is lost to a syntax error: the error is
    # shown, before the line that names the entry, which says it may be why.
    printf 'p(X) :- X = .\nq(a).\n' > "$tmp/lost.pl"
    "$analyser" --entry 'p/1' "$tmp/lost.pl" > "$tmp/out" 2> "$tmp/err"; rc=$?
    [ $rc -eq 2 ] || fail "entry lost to a syntax error: exit status $rc, expected 2"
    [ "$(wc -l < "$tmp/err")" -eq 2 ] && grep -q "^robdd-ground: .*lost.pl:1: syntax error" "$tmp/err" &&
      tail -1 "$tmp/err" | grep -q -- '--entry p/1: no such predicate in the program; the files have read errors, above, that may be why' ||
      { cat "$tmp/err"; fail "the syntax error that lost the entry is not shown"; }
    (cd "$dir" && "$analyser" --entry "user:'app'(g, _, _)" classic.pl) > "$tmp/out" || fail "quoted pattern refused"
    grep -q '^user:app/3: .*  call: A1  called ground: \[1\]$' "$tmp/out" || { cat "$tmp/out"; fail "quoted pattern"; }
    ;;
  modes)  # the mode options: entries combined, exit statuses, JSON
    for args in "--entry-modes classic.pl" "--modes classic.pl" "--modes --entry-modes control.pl"; do
      (cd "$dir" && "$analyser" $args) > "$tmp/out" 2> "$tmp/err"; rc=$?
      [ $rc -eq 2 ] || fail "'$args': exit status $rc, expected 2"
      [ "$(wc -l < "$tmp/err")" -eq 1 ] || { cat "$tmp/err"; fail "'$args': expected one line"; }
    done
    # --check-modes alone on files without mode lines takes the exports, or
    # none: what raises whatever the call is checked.
    (cd "$dir" && "$analyser" --check-modes classic.pl) > /dev/null 2> "$tmp/err"; rc=$?
    [ $rc -eq 0 ] && [ ! -s "$tmp/err" ] || { cat "$tmp/err"; fail "--check-modes without mode lines: exit status $rc"; }
    # --entry adds to the mode lines' entries: untold/1 is checked then.
    (cd "$dir" && "$analyser" --check-modes --entry-modes --entry 'untold(_)' modes.pl) > "$tmp/out" 2> "$tmp/err"; rc=$?
    [ $rc -eq 5 ] || fail "--entry with --entry-modes: exit status $rc, expected 5"
    grep -q '^modes.pl:[0-9]*: warning: shop:untold/1 calls shop:price/2 with argument 1 ' "$tmp/err" || { cat "$tmp/err"; fail "untold/1 not checked"; }
    # --entry-exports alone: the exports with nothing known, no mode line an entry.
    (cd "$dir" && "$analyser" --check-modes --entry-exports modes.pl) > "$tmp/out" 2> "$tmp/err"
    grep -q '^shop:greet/3: .*  call: true ' "$tmp/out" || { cat "$tmp/out"; fail "--entry-exports took the mode lines"; }
    # Read errors take exit status 1 before warnings.
    { cat "$dir/modes_user.pl"; printf 'broken(:- .\n'; } > "$tmp/broken.pl"
    "$analyser" --check-modes=all "$tmp/broken.pl" > /dev/null 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || { cat "$tmp/err"; fail "notes and a read error: exit status $rc, expected 1"; }
    grep -q 'broken.pl:[0-9]*: note: ' "$tmp/err" || { cat "$tmp/err"; fail "no notes beside the error"; }
    # Without =all the notes are not shown, and give no exit status of
    # their own.
    (cd "$dir" && "$analyser" --check-modes modes_user.pl) > /dev/null 2> "$tmp/err"; rc=$?
    [ $rc -eq 0 ] || { cat "$tmp/err"; fail "notes only: exit status $rc, expected 0"; }
    [ ! -s "$tmp/err" ] || { cat "$tmp/err"; fail "notes shown without --check-modes=all"; }
    (cd "$dir" && "$analyser" --check-modes=all modes_user.pl) > /dev/null 2> "$tmp/err"; rc=$?
    [ $rc -eq 0 ] || { cat "$tmp/err"; fail "--check-modes=all, notes only: exit status $rc, expected 0"; }
    [ "$(grep -c ': note: ' "$tmp/err")" -eq 2 ] || { cat "$tmp/err"; fail "--check-modes=all: expected 2 notes"; }
    "$analyser" --check-modes=some "$dir/modes.pl" > /dev/null 2>&1; rc=$?
    [ $rc -eq 2 ] || fail "--check-modes=some: exit status $rc, expected 2"
    # The calls keep their lines in a file whose terms go through the term
    # expansions of an imported library (library(record)).
    (cd "$dir" && "$analyser" --check-modes=all modes_expanded.pl) > /dev/null 2> "$tmp/err"
    printf '%s\n' "modes_expanded.pl:14: note: area:area/2 calls >/2 with argument 1 possibly not ground (instantiation error)" \
                  "modes_expanded.pl:18: note: area:area/2 calls is/2 with argument 2 possibly not ground (instantiation error)" |
      diff - "$tmp/err" || fail "lines of calls in expanded terms"
    # JSON: documented and inferred modes, warnings with their fields.
    (cd "$dir" && "$analyser" --json --check-modes=all --modes modes.pl) > "$tmp/j" 2> /dev/null
    swipl -g "use_module(library(http/json)), open('$tmp/j', read, S), json_read_dict(S, D), \
      get_dict(predicates, D, Ps), member(T, Ps), get_dict(name, T, \"tag\"), \
      get_dict(documented, T, [[\"++\",\"-\"],[\"-\",\"++\"]]), get_dict(modes, T, [\"-\",\"-\"]), \
      member(G, Ps), get_dict(name, G, \"greet\"), get_dict(documented, G, [[\"++\",\"?\",\"?\"]]), \
      member(U, Ps), get_dict(name, U, \"untold\"), get_dict(modes, U, null), \
      member(I, Ps), get_dict(name, I, \"in\"), get_dict(documented, I, []), \
      get_dict(warnings, D, Ws), length(Ws, 8), member(W, Ws), get_dict(line, W, 36), \
      get_dict(file, W, \"modes.pl\"), get_dict(caller, W, \"shop:report/1\"), \
      get_dict(callee, W, \"shop:bill/2\"), get_dict(argument, W, 1), get_dict(message, W, M), \
      get_dict(severity, W, \"note\"), get_dict(rule, W, \"maybe-documented-mode\"), \
      sub_string(M, _, _, 0, \"(documented ++Items)\"), \
      member(W2, Ws), get_dict(line, W2, 40), get_dict(severity, W2, \"warning\"), \
      get_dict(rule, W2, \"instantiation-error\"), halt" -t 'halt(1)' || fail "JSON mode fields missing or wrong"
    # Without =all, JSON lists the warnings only.
    (cd "$dir" && "$analyser" --json --check-modes modes.pl) > "$tmp/j" 2> /dev/null
    swipl -g "use_module(library(http/json)), open('$tmp/j', read, S), json_read_dict(S, D), \
      get_dict(warnings, D, Ws), length(Ws, 5), forall(member(W, Ws), get_dict(severity, W, \"warning\")), \
      halt" -t 'halt(1)' || fail "JSON without =all: not the warnings alone"
    ;;
  noswipl)
    ROBDD_GROUND_SWIPL=/nonexistent/swipl "$analyser" "$dir/classic.pl" > /dev/null 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || fail "exit status $rc"
    grep -q 'apt-get install swi-prolog-nox' "$tmp/err" || { cat "$tmp/err"; fail "no install hint"; }
    ;;
  directory)
    "$analyser" "$dir" > "$tmp/out" 2> "$tmp/err"; rc=$?
    [ $rc -eq 0 ] || { cat "$tmp/err"; fail "exit status $rc"; }
    grep -q '^modh:rev_/3: ' "$tmp/out" && grep -q '^user:big/2: ' "$tmp/out" || fail "files of the directory missing"
    ;;
  dot)
    (cd "$dir" && "$analyser" --dot app/3 classic.pl) > "$tmp/dot" || fail "exit status"
    grep -q '^digraph' "$tmp/dot" && grep -q 'label="A3"' "$tmp/dot" || fail "not a diagram"
    if command -v dot > /dev/null; then dot -Tsvg "$tmp/dot" > /dev/null || fail "graphviz rejects it"; fi
    (cd "$dir" && "$analyser" --dot nope/9 classic.pl) > /dev/null 2>&1 && fail "unknown predicate accepted"
    ;;
  json)
    (cd "$dir" && "$analyser" --json classic.pl nosuch.pl) > "$tmp/j" 2> /dev/null
    swipl -g "use_module(library(http/json)), open('$tmp/j', read, S), json_read_dict(S, D), get_dict(predicates, D, Ps), length(Ps, N), N > 10, get_dict(errors, D, [E]), get_dict(file, E, F), sub_string(F, _, _, _, \"nosuch\"), get_dict(stats, D, _), halt" -t 'halt(1)' || fail "JSON does not parse or lacks fields"
    (cd "$dir" && "$analyser" --json --entry 'nrev(g,_)' classic.pl) > "$tmp/j" 2> /dev/null
    swipl -g "use_module(library(http/json)), open('$tmp/j', read, S), json_read_dict(S, D), get_dict(predicates, D, Ps), forall(member(P, Ps), (get_dict(call, P, C), string(C), get_dict(call_ground, P, CG), is_list(CG), get_dict(call_models, P, CM), is_list(CM), get_dict(reached, P, R), memberchk(R, [true, false]))), member(A, Ps), get_dict(name, A, \"app\"), get_dict(call_models, A, [[1,2],[1,2,3]]), get_dict(call_ground, A, [1,2]), get_dict(reached, A, true), member(M, Ps), get_dict(name, M, \"mem\"), get_dict(reached, M, false), get_dict(call_models, M, []), halt" -t 'halt(1)' || fail "JSON call fields missing or wrong"
    ;;
  *) fail "unknown case $1" ;;
  esac
  echo "ok"
  ;;
reading)  # reading CASE: SWI-Prolog's libraries read as SWI-Prolog reads them
  r="$dir/../reading"  # not under programs/: the directory case reads all of that
  cd "$r" || fail "no $r"
  # clean ARGS...: exit 0, nothing on stderr
  clean() { "$analyser" "$@" > "$tmp/out" 2> "$tmp/err" || { cat "$tmp/err"; fail "$*: exit status $?"; }
            [ -s "$tmp/err" ] && { cat "$tmp/err"; fail "$*: messages on stderr"; }; true; }
  has() { grep -q "$1" "$tmp/out" || { cat "$tmp/out"; fail "no line $1"; }; }
  case $1 in
  script)  # the reader loads without an error: its own hook would hide one, and the clause
    # (once a whole table of directives) would silently be missing
    script="$(dirname "$analyser")/reader/normalise.pl"
    swipl -g "asserta((user:message_hook(T, K, _) :- memberchk(K, [error, warning]), T \\= singletons(_, _), print_message_lines(user_error, '', []), format(user_error, 'reader script: ~q~n', [T]), halt(3))), consult('$script')" -t halt 2> "$tmp/err" || { cat "$tmp/err"; fail "normalise.pl does not load cleanly"; }
    ;;
  zero)  # :- table of arity 0 and compounds of no arguments, as SWI-Prolog loads them
    clean zero.pl; has '^user:go/1: A1 '; has '^user:stop/0: '; has '^user:ready/0: '
    has '^user:halt_all/0: '
    "$analyser" --json zero.pl > "$tmp/z.json" || fail "analyser exit status $?"
    grep -q '"complete": false' "$tmp/z.json" && { cat "$tmp/z.json"; fail "a predicate claims nothing"; }
    swipl "$dir/../soundness.pl" -- "$tmp/z.json" 3 zero.pl || fail "claims do not hold"
    ;;
  headers)  # module headers past encoding, comments and conditions; exported operators
    clean clpfd.pl; has '^user:succ_fd/2: '
    clean encuse.pl encmod.pl; has '^user:arrow_b/1: A1 ' ; has '^encmod:===>/2: A1 ↔ A2 '
    ;;
  expansions)  # quasi-quotations and term expansions of installed libraries
    clean qq.pl; has '^user:para/2: A1 ↔ A2 '
    clean record.pl; has '^user:point_x/2: A1 → A2 '; has '^user:make_point/2: '; has '^user:origin_x/1: '
    # A clause that needs the file's own expansion still claims nothing.
    printf 'term_expansion(a, b(1)).\nb(X) :- X = 2.\n' > "$tmp/own.pl"
    "$analyser" --json "$tmp/own.pl" > "$tmp/out" 2> /dev/null
    grep -q '"name": "b", "arity": 1, "formula": "true"' "$tmp/out" || { cat "$tmp/out"; fail "own expansion claimed"; }
    # A term_expansion of a plunit unit in a file under the system's home
    # (SWI-Prolog's own tests) lives in the unit's module: its clauses
    # (p6/2 from case/2) were lost.
    unit="$(swipl_home)/test/Tests/core/test_body_index.pl"
    if [ -f "$unit" ]; then
      clean "$unit"; has '^test_body_index:p6/2: A1 ∧ A2 '; has '^test_body_index:p1/1: A1 '
      # The expansion hooks in user and system of the libraries it imports
      # are the system's: no cause to keep quiet about test/1, which
      # test_litmap/2 calls and no file defines.
      litmap="$(swipl_home)/test/packages/semweb/test_litmap.pl"
      n=$("$analyser" --check-modes "$litmap" 2>&1 > /dev/null | grep -c ' calls test:test/1, which is defined nowhere')
      [ "$n" -eq 2 ] || fail "test_litmap.pl: $n warnings of test/1, expected 2"
    else
      echo "swi-prolog-test not installed: a unit's own expansion is not checked"
    fi
    ;;
  xpce)  # classes through XPCE's expansion; without XPCE one line for the run
    if swipl -g "absolute_file_name(library(pce),_,[file_type(prolog),access(read),file_errors(fail)])" -t halt 2> /dev/null; then
      # The methods join pce_principal's multifile predicates: they claim
      # nothing unless the program is closed.
      clean pceclass.pl pceclass2.pl
      has '^pce_principal:send_implementation/3: true '; has '^pce_principal:get_implementation/4: true '
      has '^pceclass:make_box/1: '; has '^pceclass2:make_box/1: '
      clean --closed pceclass.pl pceclass2.pl
      has '^pce_principal:send_implementation/3: A1 '; has '^pce_principal:get_implementation/4: A1 ∧ A2 ∧ A4 '
      # What a reader loaded for an earlier file (much of XPCE) changes nothing.
      "$analyser" -j 1 --json pceclass.pl > "$tmp/alone.json" || fail "alone"
      "$analyser" -j 1 --json guitracer.pl pceclass.pl > "$tmp/after.json" || fail "after gui_tracer"
      grep -v '"t", "arity": 0' "$tmp/after.json" | sed 's/"stats": {.*$//' > "$tmp/a2"
      sed 's/"stats": {.*$//' "$tmp/alone.json" | diff - "$tmp/a2" || fail "records depend on the file read before"
    else
      echo "XPCE not installed: its classes are not checked"
    fi
    # As without swi-prolog-x: one line for the run, not one per method.
    printf '#!/bin/sh\nexec swipl --pce=false "$@"\n' > "$tmp/swipl-nopce"
    chmod +x "$tmp/swipl-nopce"
    ROBDD_GROUND_SWIPL="$tmp/swipl-nopce" "$analyser" --json pceclass.pl pceclass2.pl > "$tmp/out" 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || fail "without XPCE: exit status $rc"
    [ "$(wc -l < "$tmp/err")" -eq 2 ] || { cat "$tmp/err"; fail "without XPCE: expected two lines"; }
    head -1 "$tmp/err" | grep -q 'library(pce) is not installed .*swi-prolog-x.* (2 files)$' || { cat "$tmp/err"; fail "no XPCE line"; }
    grep -q '"name": "make_box", "arity": 1, "formula": "true".*"complete": false' "$tmp/out" || fail "without XPCE a predicate claims something"
    grep -q '"run_errors": \[$' "$tmp/out" && grep -q '{"message": "library(pce) is not installed .*", "files": 2}' "$tmp/out" || { cat "$tmp/out"; fail "without XPCE: run_errors in JSON"; }
    ;;
  fdops)  # GNU Prolog's finite-domain operators
    clean --fd-ops gnufd.pl
    for p in reified xor partial implies; do has "^user:$p/2: "; done
    gp=$(dpkg -L gprolog-doc 2> /dev/null | grep '/ExamplesFD$' | head -1)
    if [ -n "$gp" ]; then
      clean --fd-ops "$gp"
      echo "$(wc -l < "$tmp/out") predicates of GNU Prolog's ExamplesFD read"
    fi
    ;;
  messages)  # messages name the missing file and the line; many errors are counted
    printf 'p.\n:- include(nosuch_inc).\n:- use_module(library(nosuch_lib)).\nq.\n' > "$tmp/miss.pl"
    "$analyser" "$tmp/miss.pl" > /dev/null 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || fail "missing: exit status $rc"
    grep -q 'miss.pl:2: cannot find the included file nosuch_inc$' "$tmp/err" || { cat "$tmp/err"; fail "include line"; }
    grep -q 'miss.pl:3: cannot find the imported file library(nosuch_lib)$' "$tmp/err" || { cat "$tmp/err"; fail "import line"; }
    tail -1 "$tmp/err" | grep -q '^robdd-ground: 2 errors in 1 file;' || { cat "$tmp/err"; fail "closing count"; }
    for i in $(seq 12); do printf 'p%d(X :- .\n' "$i"; done > "$tmp/many.pl"
    printf 'ok.\n' > "$tmp/fine.pl"
    "$analyser" "$tmp/many.pl" "$tmp/fine.pl" > "$tmp/out" 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || fail "many: exit status $rc"
    [ "$(grep -c 'many.pl:[0-9]*: syntax error' "$tmp/err")" -eq 5 ] || { cat "$tmp/err"; fail "not the first five errors"; }
    grep -q 'many.pl: 7 more errors not shown$' "$tmp/err" || { cat "$tmp/err"; fail "rest not counted"; }
    tail -1 "$tmp/err" | grep -q '^robdd-ground: 12 errors in 1 file;' || { cat "$tmp/err"; fail "closing count"; }
    has '^user:ok/0: '
    # An error in an imported local file that was not given is marked.
    printf ':- module(badlib, [f/1]).\nf(X :- .\n' > "$tmp/badlib.pl"
    printf ':- use_module(badlib).\ng(X) :- f(X).\n' > "$tmp/uses.pl"
    "$analyser" "$tmp/uses.pl" > /dev/null 2> "$tmp/err"
    grep -q 'badlib.pl:2: syntax error.*(in a library file that was not given)$' "$tmp/err" || { cat "$tmp/err"; fail "library error not marked"; }
    grep -q '1 of them library files that were not given' "$tmp/err" || { cat "$tmp/err"; fail "summary"; }
    ;;
  files)  # empty directories are named; .pro and .P only when named
    mkdir -p "$tmp/empty" "$tmp/other"
    printf 'a.\n' > "$tmp/other/a.pro"; printf 'b.\n' > "$tmp/other/b.P"; printf 'c.\n' > "$tmp/other/c.prolog"
    "$analyser" "$tmp/empty" > /dev/null 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || fail "empty directory: exit status $rc"
    grep -q "^robdd-ground: $tmp/empty: no .pl or .prolog file under this directory$" "$tmp/err" || { cat "$tmp/err"; fail "empty directory not named"; }
    "$analyser" "$tmp/other" "$tmp/empty" > "$tmp/out" 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || fail "with an empty directory: exit status $rc"
    has '^user:c/0: '; grep -q '^user:a/0' "$tmp/out" && fail ".pro read under a directory"
    grep -q '^robdd-ground: 2 .pro and .P files under the directories given are not read' "$tmp/err" || { cat "$tmp/err"; fail "skipped files not counted"; }
    clean "$tmp/other/a.pro" "$tmp/other/b.P"; has '^user:a/0: '; has '^user:b/0: '
    # A reader script that is none is named before anything runs.
    ROBDD_GROUND_NORMALISER="$tmp/other/c.prolog" timeout 30 "$analyser" "$tmp/other/c.prolog" > /dev/null 2> "$tmp/err"; rc=$?
    [ $rc -eq 1 ] || fail "wrong normaliser: exit status $rc"
    grep -q 'ROBDD_GROUND_NORMALISER names .*c.prolog, which is not' "$tmp/err" || { cat "$tmp/err"; fail "wrong normaliser"; }
    ;;
  full)  # a failed write of the output is an error
    [ -w /dev/full ] || { echo "no /dev/full: skipped"; exit 0; }
    for args in "record.pl" "--json record.pl" "--dot point_x/2 record.pl" "--help" "--version"; do
      "$analyser" $args > /dev/full 2> "$tmp/err"; rc=$?
      [ $rc -eq 4 ] || fail "'$args' > /dev/full: exit status $rc, expected 4"
      [ "$(wc -l < "$tmp/err")" -eq 1 ] && grep -q 'cannot write the output' "$tmp/err" || { cat "$tmp/err"; fail "'$args': message"; }
    done
    ;;
  *) fail "unknown case $1" ;;
  esac
  echo "ok"
  ;;
*) fail "unknown mode $mode" ;;
esac
