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
ls "$prefix"/lib/librobdd.* >/dev/null
cmake -S "$src" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/host"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/pc-host" "$src/host.c" $(pkg-config --cflags --libs robdd)
LD_LIBRARY_PATH="$prefix/lib" "$work/pc-host"
