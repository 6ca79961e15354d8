#!/usr/bin/env bash
# The CI examples of docs/ci.md: the workflow files under docs/ci/ are in
# the page word for word, and (with "run") their commands run on a copy of
# tests/lsp/project, with this robdd-ground and the SARIF multitool that
# scripts/deps.sh installs from npm: the SARIF log must validate, and the
# validation must fail on a broken log.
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
command -v sarif-multitool > /dev/null ||
  fail "sarif-multitool not found: run scripts/deps.sh as root (npm install -g @microsoft/sarif-multitool)"
command -v node > /dev/null || fail "node not found: run scripts/deps.sh as root"
mkdir -p "$tmp/bin"
ln -s "$(cd "$(dirname "$analyser")" && pwd)/$(basename "$analyser")" "$tmp/bin/robdd-ground"
# npx of the multitool is the one installed: no download while testing.
cat > "$tmp/bin/npx" <<'SH'
#!/usr/bin/env bash
[ "$1" = --yes ] && shift
[ "$1" = @microsoft/sarif-multitool ] || { echo "npx: only the SARIF multitool here" >&2; exit 1; }
shift
exec sarif-multitool "$@"
SH
chmod +x "$tmp/bin/npx"
export PATH="$tmp/bin:$PATH" XDG_CACHE_HOME=$tmp/cache
for kind in github gitlab; do
  file=$docs/ci/$([ $kind = github ] && echo github-workflow.yml || echo gitlab-ci.yml)
  rm -rf "$tmp/repo"
  cp -r "$project" "$tmp/repo"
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
# The validation step fails on a log that breaks the format.
rm -rf "$tmp/repo" && mkdir "$tmp/repo"
echo '{"version": "2.1.0", "runs": [{"tool": {}}]}' > "$tmp/repo/robdd-ground.sarif"
commands github "$docs/ci/github-workflow.yml" validate > "$tmp/validate.sh"
if (cd "$tmp/repo" && bash -e "$tmp/validate.sh") > "$tmp/validate.out" 2>&1; then
  fail "the validation step passed a broken SARIF log"
fi
echo "1 passed, 0 failed"
