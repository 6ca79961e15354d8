#!/usr/bin/env bash
# Usage: exported_symbols.sh SHARED_LIB STATIC_LIB EXPECTED_LIST
# The shared build must export exactly the listed names; the static archive
# must define no other global symbol. Internal names never appear. The
# exported data are read-only objects of their documented sizes, and every
# other exported name is a function. AddressSanitizer's ODR indicators
# (__odr_asan.NAME, one per exported object) are the tool's, not ours.
set -euo pipefail
shared=$1 static=$2 expected=$3
want=$(sort -u "$expected")
dynamic=$(nm -D -S --defined-only "$shared" | grep -v -e ' __odr_asan\.')
got=$(echo "$dynamic" | awk '{print $NF}' | grep -v -x -e _init -e _fini -e _end -e _edata -e __bss_start | sort -u)
if [ "$got" != "$want" ]; then
  echo "shared library exports differ from the interface:"
  diff <(echo "$want") <(echo "$got") || true
  exit 1
fi
globals=$(nm --defined-only -g "$static" 2>/dev/null | awk 'NF==3 {print $3}' | grep -v '^__odr_asan\.' | sort -u)
extra=$(comm -13 <(echo "$want") <(echo "$globals"))
if [ -n "$extra" ]; then
  echo "static library defines global symbols outside the interface:"
  echo "$extra"
  exit 1
fi
for internal in ZQ_ROBDD_unique_table ZQ_ROBDD_node_count ZQ_ROBDD_intcompare \
                ZQ_ROBDD_exists_glb ZQ_ROBDD_ite_var_g ZQ_ROBDD_ite_var_h tmp_bitset ZQ_memset; do
  if nm -D -C "$shared" | grep -qw "$internal"; then
    echo "internal name $internal is visible"; exit 1
  fi
done
data_objects="ZQ_ROBDD_first_one_bit:256 ZQ_ROBDD_last_one_bit:256 ZQ_ROBDD_emptyset:16"
for entry in $data_objects; do
  name=${entry%%:*} size=${entry##*:}
  line=$(echo "$dynamic" | awk -v n="$name" '$NF == n')
  if [ "$(echo "$line" | awk '{print $3}')" != R ] || [ $((16#$(echo "$line" | awk '{print $2}'))) != "$size" ]; then
    echo "exported data $name is not a read-only object of $size bytes: $line"; exit 1
  fi
done
for name in $want; do
  case " $data_objects " in *" $name:"*) continue ;; esac
  type=$(echo "$dynamic" | awk -v n="$name" '$NF == n {print $(NF-1)}')
  if [ "$type" != T ]; then
    echo "exported name $name is not a function (type $type)"; exit 1
  fi
done
# The library needs no routine of a host runtime: every ZQ_ name it uses
# is one it defines itself (no ZQ_memset or the like), so it links into any host.
undefined=$(nm -D --undefined-only "$shared" | awk '{print $NF}' | grep '^ZQ_' || true)
if [ -n "$undefined" ]; then
  echo "shared library needs symbols from its host:"; echo "$undefined"; exit 1
fi
needed=$(nm --undefined-only "$static" 2>/dev/null | awk '{print $NF}' | grep '^ZQ_' | sort -u || true)
missing=$(comm -23 <(echo "$needed") <(echo "$globals") | grep . || true)
if [ -n "$missing" ]; then
  echo "static library refers to symbols it does not define:"; echo "$missing"; exit 1
fi
echo "exported symbols: $(echo "$want" | wc -l) names, as listed"
