#!/usr/bin/env bash
# robdd-ground ($CAMPAIGN_REAL_ANALYSER) with a claim made stronger than
# the truth, as PLANT says:
#   success   app/3 claims all its arguments ground on success
#   call      app/3 claims its first argument ground at every call
#   unreached app/3 claims never called
#   modes     app/3 inferred ++ at its first argument and - at its third
#   closure   sk/2 (maplist/3 with keep/2) claims the success pattern of
#             sc/2 (maplist/3 with conv/2): one closure's pattern for another
#   closure-call  keep/2 claims the call pattern of conv/2 (first argument
#             ground): what one closure is called with, for another
set -o pipefail
"$CAMPAIGN_REAL_ANALYSER" "$@" | case ${PLANT:?} in
  success)   sed '/"name": "app"/s/"models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"models": [[1,2,3]]/' ;;
  call)      sed '/"name": "app"/s/"call_models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"call_models": [[1],[1,2],[1,3],[1,2,3]]/' ;;
  unreached) sed '/"name": "app"/s/"call_models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"call_models": []/' ;;
  modes)     sed '/"name": "app"/s/"modes": \[[^]]*\]/"modes": ["++","?","-"]/' ;;
  closure)   sed '/"name": "sk"/s/"models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"models": [[1,2]]/' ;;
  closure-call) sed '/"name": "keep"/s/"call_models": \[[^]]*\(\]\(,\[[^]]*\]\)*\)\]/"call_models": [[1],[1,2]]/' ;;
  *) echo "analyser.sh: unknown PLANT $PLANT" >&2; exit 2 ;;
esac
