#!/usr/bin/env bash
# Usage: check_install.sh BUILD_DIR SOURCE_DIR WORK_DIR CC
# Installs the build into a fresh prefix, then builds and runs the C host
# once through find_package(robdd) and once through pkg-config.
set -euo pipefail
build=$1 src=$2 work=$3 cc=$4
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/robdd/robdd.h lib/pkgconfig/robdd.pc lib/cmake/robdd/robdd-config.cmake; do
  [ -f "$prefix/$f" ] || { echo "missing installed file $f"; exit 1; }
done
bash "$(dirname "$0")/check_prefix.sh" "$prefix" "$src" "$work" "$cc"
