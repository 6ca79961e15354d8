#!/usr/bin/env bash
# Installs the Debian packages the build needs that are missing (as root),
# or says which ones to install. Usage: scripts/deps.sh [extra packages...]
set -euo pipefail
# neovim: the language server's test with a real client; npm: the SARIF
# multitool that checks the CI examples (docs/ci.md), from the npm registry.
want=(build-essential cmake pkg-config libgc-dev googletest libgtest-dev swi-prolog-nox libbdd-dev graphviz
      clang libclang-rt-14-dev libbenchmark-dev gnuplot-nox swi-prolog-x gprolog-doc neovim "$@")
# Debian's npm, unless an npm (with its node) is installed another way.
command -v npm > /dev/null || want+=(npm)
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
multitool=@microsoft/sarif-multitool
if [ ${#missing[@]} -eq 0 ] && command -v sarif-multitool > /dev/null; then exit 0; fi
if [ "$(id -u)" -ne 0 ]; then
  [ ${#missing[@]} -eq 0 ] || echo "missing Debian packages: ${missing[*]} (run: sudo apt-get install ${missing[*]})" >&2
  command -v sarif-multitool > /dev/null || echo "missing the SARIF multitool (run: sudo npm install -g $multitool)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ! command -v sarif-multitool > /dev/null; then
  echo "installing: $multitool (npm)" >&2
  npm install -g --no-fund --no-audit --loglevel=error "$multitool" >/dev/null
fi
