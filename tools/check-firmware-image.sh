#!/usr/bin/env bash
# Rejects a firmware image that has writable data or needs a symbol from outside itself.
# The modules execute in place from flash before memory exists: constants only.
set -uo pipefail
# Usage: check-firmware-image.sh IMAGE... | --dir DIR (every image in DIR)
status=0
if [ "${1:-}" = "--dir" ]; then
  shopt -s nullglob
  set -- "$2"/*.elf "$2"/*.o
  [ $# -gt 0 ] || { echo "no firmware images found (build the firmware preset first)" >&2; exit 1; }
fi
for img in "$@"; do
  if [ ! -f "$img" ]; then echo "$img: missing" >&2; status=1; continue; fi
  writable=""
  # Section headers: "[Nr] Name Type Address Off Size ..."; sizes are hex.
  while read -r name size; do
    case "$name" in
      .data.rel.ro*) ;;
      .data*|.bss*|.tdata*|.tbss*|.sdata*|.sbss*|COMMON)
        [ $((16#$size)) -gt 0 ] && writable="$writable $name ($((16#$size)) bytes)" ;;
    esac
  done < <(readelf -S --wide "$img" | sed -n 's/^ *\[ *[0-9]*\] *//p' | awk '{print $1, $5}')
  if [ -n "$writable" ]; then
    echo "$img: writable data: $writable" >&2
    nm -S --size-sort "$img" | grep -E ' [bBdDcC] ' | sed 's/^/    /' >&2
    status=1
  fi
  undefined=$(nm -u "$img" | awk '{print $2}')
  if [ -n "$undefined" ]; then
    echo "$img: undefined symbols: $(echo $undefined)" >&2
    status=1
  fi
  [ $status -eq 0 ] && echo "$img: ok ($(size -A "$img" | awk '$1 ~ /^\.text|^\.rodata/ {s+=$2} END {print s}') bytes of code and constants)"
done
exit $status
