#!/usr/bin/env bash
# The campaign's checker passes the planted program with the real analyser
# and catches each claim made stronger. Usage: check.sh ANALYSER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
real=$1
run=$here/../run-campaign
"$run" --analyser "$real" --replay "$here" > /dev/null || { echo "FAIL: the real analyser's claims do not hold"; exit 1; }
for plant in success call unreached modes free keeps freecut programfree needs never; do
  if out=$(PLANT=$plant CAMPAIGN_REAL_ANALYSER=$real "$run" --analyser "$here/analyser.sh" --replay "$here"); then
    echo "FAIL: planted $plant claim not caught"; exit 1
  fi
  case $plant in
    success)   want='success user:app/3: not a model' ;;
    call)      want='call user:app/3: not a model' ;;
    unreached) want='call user:app/3: claimed never called' ;;
    modes)     want='mode at call user:app/3:' ;;
    free)      want='freeness user:app/3: .* claimed unbound at every call at \[1\]' ;;
    keeps)     want='freeness user:app/3: .* claimed kept unbound at \[3\]' ;;
    freecut)   want='freeness user:app/3: .* called, but claimed that every call follows one that raises' ;;
    programfree) want='freeness user:app/3: .* claimed unbound at every call of the program at \[1\]' ;;
    needs)     want='freeness user:app/3: .* claimed + (needed bound) at \[2\]' ;;
    never)     want='freeness user:app/3: .* its determinism is claimed failure' ;;
  esac
  grep -q "^robdd $want" <<< "$out" && grep -q "^buddy $want" <<< "$out" ||
    { echo "$out"; echo "FAIL: planted $plant claim: no '$want' record on both backends"; exit 1; }
  if [ $plant = modes ]; then
    grep -q "^robdd mode at success user:app/3:" <<< "$out" ||
      { echo "$out"; echo "FAIL: planted app/3 mode at success not caught"; exit 1; }
  fi
done
# Faults of the analysis itself, each on a program of its own.
for plant in encapsulation closure asserted closure-call; do
  case_dir=$here/$plant
  "$run" --analyser "$real" --replay "$case_dir" > /dev/null ||
    { echo "FAIL: the real analyser's claims do not hold on $plant"; exit 1; }
  if out=$(PLANT=$plant CAMPAIGN_REAL_ANALYSER=$real "$run" --analyser "$here/analyser.sh" --replay "$case_dir"); then
    echo "FAIL: planted $plant claim not caught"; exit 1
  fi
  case $plant in
    encapsulation) want='call m:q/1: claimed never called' ;;
    closure)       want='success user:firsts/2: not a model' ;;
    asserted)      want='success user:fact/1: not a model' ;;
    closure-call)  want='call user:keep/2: not a model' ;;
  esac
  grep -q "^robdd $want" <<< "$out" && grep -q "^buddy $want" <<< "$out" ||
    { echo "$out"; echo "FAIL: planted $plant claim: no '$want' record on both backends"; exit 1; }
done
echo "planted claims caught: success call unreached modes free keeps freecut programfree needs never encapsulation closure asserted closure-call"
