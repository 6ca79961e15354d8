#!/usr/bin/env bash
# Usage: exported_symbols.sh SHARED_LIB STATIC_LIB EXPECTED_LIST
# The shared build must export exactly the listed names; the static archive
# must define no other global symbol. Internal names never appear.
set -euo pipefail
shared=$1 static=$2 expected=$3
want=$(sort -u "$expected")
got=$(nm -D --defined-only "$shared" | awk '{print $3}' | grep -v -x -e _init -e _fini -e _end -e _edata -e __bss_start | sort -u)
if [ "$got" != "$want" ]; then
  echo "shared library exports differ from the interface:"
  diff <(echo "$want") <(echo "$got") || true
  exit 1
fi
globals=$(nm --defined-only -g "$static" 2>/dev/null | awk 'NF==3 {print $3}' | sort -u)
extra=$(comm -13 <(echo "$want") <(echo "$globals"))
if [ -n "$extra" ]; then
  echo "static library defines global symbols outside the interface:"
  echo "$extra"
  exit 1
fi
for internal in ZQ_ROBDD_unique_table ZQ_ROBDD_node_count ZQ_ROBDD_intcompare \
                ZQ_ROBDD_exists_glb ZQ_ROBDD_ite_var_g ZQ_ROBDD_ite_var_h tmp_bitset ZQ_memset; do
  if nm -D "$shared" | grep -qw "$internal"; then
    echo "internal name $internal is visible"; exit 1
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
