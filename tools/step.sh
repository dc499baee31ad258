#!/usr/bin/env bash
# One step of the set-up, in one line: runs COMMAND with its output in LOG (made anew) and prints
# WHAT and "done", or on failure the log's path and its last lines, ending with its status.
# Usage: tools/step.sh WHAT LOG COMMAND...
set -uo pipefail
what=${1:?usage: $0 WHAT LOG COMMAND...}
log=${2:?usage: $0 WHAT LOG COMMAND...}
shift 2
mkdir -p "$(dirname "$log")"
printf '%s ... ' "$what"
"$@" > "$log" 2>&1
status=$?
if [ $status = 0 ]; then
  echo done
else
  echo "failed ($status); the last lines of $log:"
  tail -n 30 "$log" | sed 's/^/  /'
fi
exit $status
