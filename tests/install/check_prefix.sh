#!/usr/bin/env bash
# Usage: check_prefix.sh PREFIX SOURCE_DIR WORK_DIR CC
# Checks an installed library under PREFIX (from `cmake --install` or an
# unpacked package): its files are there, and the C host builds and runs
# once through find_package(robdd) and once through pkg-config, whose
# paths must resolve inside PREFIX.
set -euo pipefail
prefix=$1 src=$2 work=$3 cc=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$prefix/include/robdd/robdd.h" ] || fail "missing installed header include/robdd/robdd.h"
pc=$(find "$prefix" -path '*/pkgconfig/robdd.pc' | head -n 1)
config=$(find "$prefix" -path '*/cmake/robdd/robdd-config.cmake' | head -n 1)
[ -n "$pc" ] || fail "missing installed robdd.pc"
[ -n "$config" ] || fail "missing installed robdd-config.cmake"
libdir=$(dirname "$(dirname "$pc")")
ls "$libdir"/librobdd.* >/dev/null 2>&1 || fail "no librobdd in $libdir"

mkdir -p "$work"
cmake -S "$src" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake-host/host"

export PKG_CONFIG_PATH="$(dirname "$pc")${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
for v in libdir includedir; do
  d=$(cd "$(pkg-config --variable=$v robdd)" && pwd -P) || fail "robdd.pc: $v does not exist"
  case $d/ in "$(cd "$prefix" && pwd -P)"/*) ;; *) fail "robdd.pc: $v $d is outside $prefix" ;; esac
done
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/pc-host" "$src/host.c" $(pkg-config --cflags --libs robdd)
LD_LIBRARY_PATH="$libdir" "$work/pc-host"
