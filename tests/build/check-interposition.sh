#!/bin/sh
# Usage: check-interposition.sh LIBRARY. Fails when LIBRARY exports a symbol that
# glibc, libm, libpthread or libstdc++ define.
set -eu
lib=$1
ours=$(mktemp)
theirs=$(mktemp)
trap 'rm -f "$ours" "$theirs"' EXIT
nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u >"$ours"
for sys in libc.so.6 libm.so.6 libpthread.so.0 libstdc++.so.6; do
  path=$(/sbin/ldconfig -p | awk -v n="$sys" '$1 == n && /x86-64/ {print $NF; exit}')
  [ -n "$path" ] && nm -D --defined-only "$path" | awk '{print $3}' | sed 's/@.*//'
done | sort -u >"$theirs"
clash=$(comm -12 "$ours" "$theirs" | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' || true)
if [ -n "$clash" ]; then
  echo "libvantrel exports names the system libraries define:"
  echo "$clash"
  exit 1
fi
echo "no interposed symbols ($(wc -l <"$ours") exported)"
