#!/usr/bin/env bash
# Neovim's built-in LSP client (headless) against robdd-ground --lsp on a
# copy of tests/lsp/project: see nvim_test.lua. Afterwards no process the
# server started (its analyses, their SWI-Prolog readers) may remain: each
# carries this run's mark in its environment. Without nvim the test is
# skipped (status 77) with a message, except under CI=true, where
# scripts/deps.sh has installed it and its absence is a failure.
# Usage: nvim_test.sh ROBDD_GROUND
set -uo pipefail
exe=$1 here=$(cd "$(dirname "$0")" && pwd)
if ! command -v nvim > /dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: nvim not found, and CI installs it (scripts/deps.sh)"
    echo "0 passed, 1 failed"
    exit 1
  fi
  echo "SKIPPED: nvim not found (apt-get install neovim, or run scripts/deps.sh as root)"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r "$here/project" "$tmp/project"
mark="robdd-lsp-test-$$-$RANDOM"
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state \
       XDG_CACHE_HOME=$tmp/cache ROBDD_GROUND=$exe LSP_PROJECT=$tmp/project
# A deadline against a hang (each wait inside has its own, shorter one).
ROBDD_LSP_TEST_MARK=$mark timeout -k 10 240 nvim --headless -u NONE -i NONE -n -c "luafile $here/nvim_test.lua" < /dev/null
status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "FAIL: Neovim had not finished after 240 s (stopped)"
fi
# Processes that still carry the mark (a grace of 10 s for them to end).
left() { grep -l -s -a "ROBDD_LSP_TEST_MARK=$mark" /proc/[0-9]*/environ 2> /dev/null; }
for _ in $(seq 100); do [ -z "$(left)" ] && break; sleep 0.1; done
if [ -n "$(left)" ]; then
  echo "FAIL: processes the server started outlived it:"
  for f in $(left); do p=${f#/proc/}; p=${p%/environ}; tr '\0' ' ' < "/proc/$p/cmdline" 2> /dev/null; echo; done
  status=1
fi
[ "$status" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$status"
