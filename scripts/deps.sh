#!/usr/bin/env bash
# Installs the Debian packages the build needs that are missing (as root),
# or says which ones to install. Usage: scripts/deps.sh [extra packages...]
set -euo pipefail
# neovim: the language server's test with a real client (headless);
# python3-jsonschema: the check of the SARIF logs of the CI examples (docs/ci.md).
want=(build-essential cmake pkg-config libgc-dev googletest libgtest-dev swi-prolog-nox libbdd-dev graphviz
      clang libclang-rt-14-dev libbenchmark-dev gnuplot-nox swi-prolog-x swi-prolog-test gprolog-doc neovim
      python3-jsonschema "$@")
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]} (run: sudo apt-get install ${missing[*]})" >&2
  exit 1
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
