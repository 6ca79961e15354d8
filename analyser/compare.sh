#!/usr/bin/env bash
# Output of two builds of robdd-ground compared, byte for byte: standard
# output (JSON without its stats), standard error and exit status, on
# SWI-Prolog's library, the bundled programs and fixtures, for the options
# that read differently (--modes, --fd-ops, --no-follow) and those that
# analyse differently, on both backends, with one reader and one per core.
#
# Usage: analyser/compare.sh run ANALYSER OUTDIR [CORPUS...]
#        analyser/compare.sh diff OUTDIR1 OUTDIR2
#        analyser/compare.sh OLD_ANALYSER NEW_ANALYSER [CORPUS...]
#   run:  writes one file per run into OUTDIR/cold and OUTDIR/warm: each
#         run reads with an empty cache of read files of its own, then
#         again with that cache filled. The corpora: programs (the
#         bundled programs and fixtures), top (library/*.pl and boot/*.pl
#         of SWI-Prolog), tree (its whole library/ and boot/ trees); all
#         three by default.
#   diff: the runs that differ, and exit status 1 if any does.
#   The third form runs both and compares them (in a temporary directory).
#   COMPARE_EXCLUDE: names of files (space-separated, e.g. "marks.pl") that
#   the programs corpus leaves out, for a build that is known to differ on
#   them.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
home=$(swipl -g "current_prolog_flag(home,H),write(H),halt")
cores=$(nproc)

run_all() {  # run_all ANALYSER OUTDIR [CORPUS...]
  local analyser out=$2
  analyser=$(realpath "$1")
  shift 2
  mkdir -p "$out/cold" "$out/warm"
  local cache
  cache=$(mktemp -d)
  local corpora=("$@")
  [ ${#corpora[@]} -gt 0 ] || corpora=(programs top tree)
  local c o b j name files
  for c in "${corpora[@]}"; do
    case $c in
    programs) files=("$here"/tests/programs/*.pl "$here"/programs/*.pl "$here"/tests/clauses/*.pl
                     "$here"/tests/reading/*.pl)
              local keep=() x f
              for f in "${files[@]}"; do
                for x in ${COMPARE_EXCLUDE:-}; do [ "$(basename "$f")" = "$x" ] && continue 2; done
                keep+=("$f")
              done
              files=("${keep[@]}") ;;
    top) files=("$home"/library/*.pl "$home"/boot/*.pl) ;;
    tree) files=("$home/library" "$home/boot") ;;
    esac
    local opts=("" "--json" "--json --entry-exports" "--json --entry-exports --entry-modes --check-modes --modes"
                "--check-modes --modes" "--no-follow" "--json --closed")
    [ "$c" = programs ] && opts+=("--fd-ops")
    for o in "${opts[@]}"; do
      local backends=(robdd)
      case $o in ""|--json|*--modes) backends+=(buddy) ;; esac
      for b in "${backends[@]}"; do
        for j in 1 "$cores"; do
          name="$c.${o// /_}.$b.j$j"
          name=${name//--/}
          for pass in cold warm; do
            # shellcheck disable=SC2086
            XDG_CACHE_HOME=$cache "$analyser" --backend "$b" -j "$j" $o "${files[@]}" \
              > "$out/$pass/$name.out" 2> "$out/$pass/$name.err"
            echo $? >> "$out/$pass/$name.err"
            sed -i -e 's/"stats": {.*$/"stats": {}}/' "$out/$pass/$name.out"
          done
        done
      done
    done
  done
  # The modes fixtures as their tests run them: from their directory.
  [[ " ${corpora[*]} " == *" programs "* ]] && (cd "$here/tests/programs" && for pass in cold warm; do
     XDG_CACHE_HOME=$cache "$analyser" --check-modes --modes modes.pl modes_user.pl \
       > "$out/$pass/modes-fixture.out" 2> "$out/$pass/modes-fixture.err"
     echo $? >> "$out/$pass/modes-fixture.err"
   done)
  rm -rf "$cache"
}

diff_all() {  # diff_all DIR1 DIR2
  local a=$1 b=$2 bad=0 n=0 f rel
  while IFS= read -r f; do
    rel=${f#"$a"/}
    n=$((n + 1))
    if [ ! -e "$b/$rel" ]; then echo "only in $a: $rel"; bad=1; continue; fi
    cmp -s "$f" "$b/$rel" || { echo "differs: $rel"; diff "$f" "$b/$rel" | head -5 | cut -c1-200; bad=1; }
  done < <(find "$a" -type f | sort)
  echo "$n outputs compared: $([ $bad = 0 ] && echo identical || echo DIFFERENT)"
  return $bad
}

case ${1:-} in
run) shift; run_all "$@" ;;
diff) diff_all "$2" "$3" ;;
"") sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
*)
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  old=$1 new=$2
  shift 2
  run_all "$old" "$tmp/old" "$@"
  run_all "$new" "$tmp/new" "$@"
  diff_all "$tmp/old" "$tmp/new"
  ;;
esac
