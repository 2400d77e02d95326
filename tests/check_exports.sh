#!/bin/bash
# check_exports.sh <executable>...
#
# The 7-Zip format library exports generic names (GetLastError, SysAllocString,
# VariantClear, ...) and is not bound to itself: a name that an executable exports would
# be called by the library in place of its own. So an executable exports nothing of its
# own: only the linker's markers, the C library's objects copied into it (versioned), the
# standard library's template instances (vague linkage, identical everywhere) and a
# sanitizer runtime's hooks may appear in its dynamic symbol table.
set -euo pipefail

status=0
for executable in "$@"; do
    own=$(nm -D --defined-only "$executable" | awk '$3 !~ /@/ {print $3}' |
        grep -v -E '^_Z(N|NK|TI|TV|TS)?St|^(__bss_start|_edata|_end|_IO_stdin_used)$' |
        grep -v -E '^__(asan|lsan|ubsan|sanitizer)_' || true)
    if [ -n "$own" ]; then
        echo "$executable exports names of its own:"
        echo "$own"
        status=1
    fi
done
exit $status
