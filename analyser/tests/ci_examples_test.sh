#!/usr/bin/env bash
# The CI examples of docs/ci.md: the workflow files under docs/ci/ are in
# the page word for word, and (with "run") their commands run on a copy of
# tests/lsp/project with this robdd-ground and the log check of docs/ci/
# (check-sarif.py with python3-jsonschema, which scripts/deps.sh installs):
# the SARIF log must pass it, and each of a table of broken logs (faults
# made in the real one) must fail it, with a line saying what is wrong.
# Usage: ci_examples_test.sh ANALYSER DOCS_DIR PROJECT [run]
set -uo pipefail
analyser=$1 docs=$2 project=$3 what=${4:-docs}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; echo "0 passed, 1 failed"; exit 1; }
commands() { swipl "$here/ci_examples.pl" -- "$@" || fail "cannot read the commands of $2"; }

if [ "$what" = docs ]; then
  for f in github-workflow.yml gitlab-ci.yml; do
    # The page holds the file word for word (in a fenced block).
    perl -0 -e 'my ($page, $file) = map { local $/; open my $h, "<", $_ or die; <$h> } @ARGV;
                exit(index($page, $file) >= 0 ? 0 : 1)' "$docs/ci.md" "$docs/ci/$f" ||
      fail "docs/ci.md does not hold docs/ci/$f as it is"
  done
  [ -n "$(commands github "$docs/ci/github-workflow.yml")" ] || fail "no commands in the GitHub workflow"
  [ -n "$(commands gitlab "$docs/ci/gitlab-ci.yml")" ] || fail "no commands in the GitLab job"
  echo "1 passed, 0 failed"
  exit 0
fi

if ! "$analyser" --help | grep -q -- '--sarif'; then
  echo "SKIPPED: this robdd-ground has no --sarif yet; the CI examples run once it has"
  exit 77
fi
python3 -c 'import jsonschema' 2> /dev/null ||
  fail "python3 has no jsonschema: run scripts/deps.sh as root (apt-get install python3-jsonschema)"
mkdir -p "$tmp/bin"
ln -s "$(cd "$(dirname "$analyser")" && pwd)/$(basename "$analyser")" "$tmp/bin/robdd-ground"
export PATH="$tmp/bin:$PATH" XDG_CACHE_HOME=$tmp/cache
# The example's repository: the project, and the log check under ci/ as the
# page says to keep it.
repo() {
  rm -rf "$tmp/repo"
  cp -r "$project" "$tmp/repo"
  mkdir -p "$tmp/repo/ci"
  cp "$docs/ci/check-sarif.py" "$docs/ci/sarif-schema.json" "$tmp/repo/ci/"
}
for kind in github gitlab; do
  file=$docs/ci/$([ $kind = github ] && echo github-workflow.yml || echo gitlab-ci.yml)
  repo
  commands $kind "$file" > "$tmp/$kind.sh"
  if [ $kind = gitlab ]; then
    # The job fails on findings by design (its last line); the project has
    # one, so the commands before it are what must pass.
    [ "$(tail -1 "$tmp/$kind.sh")" = 'test "$status" -eq 0' ] || fail "the GitLab job does not end on the status"
    sed -i '$d' "$tmp/$kind.sh"
  fi
  if ! (cd "$tmp/repo" && bash -e "$tmp/$kind.sh") > "$tmp/$kind.out" 2>&1; then
    cat "$tmp/$kind.out"
    fail "the commands of the $kind example failed"
  fi
  [ -s "$tmp/repo/robdd-ground.sarif" ] || fail "$kind: no SARIF log written"
done
cp "$tmp/repo/robdd-ground.sarif" "$tmp/good.sarif"
# The validation step fails on each broken log, saying where; the good log
# must have a result with a rule index and a location for the faults.
commands github "$docs/ci/github-workflow.yml" validate > "$tmp/validate.sh"
mkdir "$tmp/broken"
python3 - "$tmp/good.sarif" "$tmp/broken" <<'PY' || fail "cannot make the broken logs"
import copy, json, sys
good = json.load(open(sys.argv[1]))
run = good["runs"][0]
res = [r for r in run.get("results", []) if "ruleIndex" in r and r.get("locations")]
assert res and len(run["tool"]["driver"]["rules"]) > 1, "the log has no result to break"
def case(name, change):
    log = copy.deepcopy(good)
    r = log["runs"][0]
    change(log, r, [x for x in r["results"] if "ruleIndex" in x and x.get("locations")][0])
    with open("%s/%s.sarif" % (sys.argv[2], name), "w") as f:
        json.dump(log, f)
def loc(x): return x["locations"][0]["physicalLocation"]
case("no-version", lambda log, r, x: log.pop("version"))
case("old-version", lambda log, r, x: log.update(version="2.0.0"))
case("no-runs", lambda log, r, x: log.update(runs=[]))
case("no-driver-name", lambda log, r, x: r["tool"]["driver"].pop("name"))
case("unknown-property", lambda log, r, x: x.update(rule=x["ruleId"]))
case("no-message-text", lambda log, r, x: x.update(message={}))
case("bad-level", lambda log, r, x: x.update(level="warn"))
case("line-0", lambda log, r, x: loc(x).update(region={"startLine": 0}))
case("end-before-start", lambda log, r, x: loc(x).update(region={"startLine": 5, "endLine": 4}))
case("rule-index-other-rule", lambda log, r, x: x.update(ruleIndex=(x["ruleIndex"] + 1) % len(r["tool"]["driver"]["rules"])))
case("rule-index-past-rules", lambda log, r, x: x.update(ruleIndex=len(r["tool"]["driver"]["rules"])))
case("rule-twice", lambda log, r, x: r["tool"]["driver"]["rules"].append(copy.deepcopy(r["tool"]["driver"]["rules"][0])))
case("unknown-base", lambda log, r, x: loc(x)["artifactLocation"].update(uriBaseId="ELSEWHERE"))
case("base-without-slash", lambda log, r, x: r.update(originalUriBaseIds={"%SRCROOT%": {"uri": "file:///src"}}))
case("base-relative", lambda log, r, x: r.update(originalUriBaseIds={"%SRCROOT%": {"uri": "src/"}}))
case("uri-with-space", lambda log, r, x: loc(x)["artifactLocation"].update(uri="my file.pl"))
PY
printf '{"version": "2.1.0", "runs": [' > "$tmp/broken/not-json.sarif"
n=0
for b in "$tmp"/broken/*.sarif; do
  repo
  cp "$b" "$tmp/repo/robdd-ground.sarif"
  name=$(basename "$b" .sarif)
  if (cd "$tmp/repo" && bash -e "$tmp/validate.sh") > "$tmp/validate.out" 2>&1; then
    fail "the validation step passed the broken log $name"
  fi
  grep -q '^robdd-ground.sarif: ' "$tmp/validate.out" || { cat "$tmp/validate.out"; fail "no line names the fault of $name"; }
  n=$((n + 1))
done
[ "$n" -eq 17 ] || fail "$n broken logs, not 17"
echo "1 passed, 0 failed"
