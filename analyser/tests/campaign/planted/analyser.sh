#!/usr/bin/env bash
# robdd-ground ($CAMPAIGN_REAL_ANALYSER) with a claim made stronger than
# the truth, as PLANT says:
#   success   app/3 claims all its arguments ground on success
#   call      app/3 claims its first argument ground at every call
#   unreached app/3 claims never called
#   modes     app/3 inferred ++ at its first argument and - at its third
#   free      app/3 claims its first argument unbound at every call
#   keeps     app/3 claims that a success keeps its third argument unbound
#   freecut   app/3 claims that every call of it follows a call that raises
#   needs     app/3 inferred + (needed bound for a success) at its second argument
#   programfree app/3 claims its first argument unbound at every call of the program's own
#   never     app/3 claims that no call of it succeeds (is failure)
# and, on the programs of the subdirectories of the same names,
#   encapsulation  the exported q/1, which a goal from outside names,
#                  claims never called (as if taken for a private one)
#   closure        firsts/2 claims the success pattern of both/2 (the
#                  pattern of one closure of maplist/3 used for another)
#   asserted       fact/1 claims its argument ground on success (the clause
#                  asserted with an unbound argument ignored)
#   closure-call   keep/2 claims the call pattern of conv/2, its first
#                  argument ground (what one closure of maplist/3 is called
#                  with, for another)
set -o pipefail
"$CAMPAIGN_REAL_ANALYSER" "$@" | case ${PLANT:?} in
  success)   sed '/"name": "app"/s/"models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"models": [[1,2,3]]/' ;;
  call)      sed '/"name": "app"/s/"call_models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"call_models": [[1],[1,2],[1,3],[1,2,3]]/' ;;
  unreached) sed '/"name": "app"/s/"call_models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"call_models": []/' ;;
  modes)     sed '/"name": "app"/s/"modes": \[[^]]*\]/"modes": ["++","?","-"]/' ;;
  free)      sed '/"name": "app"/s/"call_free": \[[^]]*\]/"call_free": [1]/' ;;
  keeps)     sed '/"name": "app"/s/"keeps_free": \[[^]]*\]/"keeps_free": [3]/' ;;
  freecut)   sed '/"name": "app"/s/"free_reached": true/"free_reached": false/' ;;
  programfree) sed '/"name": "app"/s/"program_call_free": \[[^]]*\]/"program_call_free": [1]/' ;;
  needs)     sed '/"name": "app"/s/"modes": \[[^]]*\]/"modes": ["?","+","?"]/' ;;
  never)     sed '/"name": "app"/s/"modes": \[[^]]*\]/&, "determinism": "failure"/' ;;
  encapsulation) sed '/"name": "q"/s/"call_models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"call_models": []/' ;;
  closure)   sed '/"name": "firsts"/s/"models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"models": [[1,2]]/' ;;
  asserted)  sed '/"name": "fact"/s/"models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"models": [[1]]/' ;;
  closure-call) sed '/"name": "keep"/s/"call_models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"call_models": [[1],[1,2]]/' ;;
  *) echo "analyser.sh: unknown PLANT $PLANT" >&2; exit 2 ;;
esac
