#!/usr/bin/env bash
# After a CTest run: the reason of every test CTest reported as skipped,
# from the "skipped: REASON" lines the test printed.
#   skip_reasons.sh CTEST_OUTPUT LAST_TEST_LOG
set -euo pipefail
output=$1 log=$2
skipped=$(sed -n '/^The following tests did not run:/,/^$/s/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$output")
[ -n "$skipped" ] || exit 0
echo "Why they were skipped:"
while read -r name; do
    # The test's own output in the log runs from "N/M Test: NAME" to "<end of output>".
    awk -v name="$name" '
        $0 ~ "^[0-9]+/[0-9]+ Test: " name "$" { inside = 1; next }
        inside && /^<end of output>/ { exit }
        inside && /^skipped: / && !seen[$0]++ { sub(/^skipped: /, ""); print "    " name ": " $0 }
    ' "$log"
done <<<"$skipped"
