# Sourced by the install and build scripts: runs a step with its whole output
# appended to build/build.log and a short account of its progress on screen.
# shellcheck shell=bash
: "${TESSAVO_LOG:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/build.log}"
export TESSAVO_LOG
mkdir -p "$(dirname "$TESSAVO_LOG")"

# step TITLE FILTER COMMAND...: FILTER is an awk program reading the output.
step() {
  local title=$1 filter=$2
  shift 2
  echo "== $title"
  echo "== $title" >>"$TESSAVO_LOG"
  if ! "$@" 2>&1 | tee -a "$TESSAVO_LOG" | awk "$filter"; then
    echo "!! $title failed; the last lines of $TESSAVO_LOG:" >&2
    tail -n 40 "$TESSAVO_LOG" >&2
    return 1
  fi
}

# Package installation: one line per 25 packages fetched, unpacked or set up.
# shellcheck disable=SC2034
apt_progress='
  function tick(what, n) { if (n % 25 == 0) { print "   " what " " n " packages"; fflush() } }
  /^Get:/          { tick("fetched", ++got) }
  /^Unpacking /    { tick("unpacked", ++unpacked) }
  /^Setting up /   { tick("set up", ++set) }
  END              { print "   " got + 0 " fetched, " unpacked + 0 " unpacked, " set + 0 " set up"; fflush() }'

# A build: its percentage at every tenth, and the first compiler errors.
# shellcheck disable=SC2034
build_progress='
  match($0, /^\[ *[0-9]+%\]/) {
    pct = substr($0, 2, RLENGTH - 3) + 0
    if (pct >= shown + 10 || (pct == 100 && shown < 100)) { shown = pct - pct % 10; print "   " pct "% built"; fflush() }
  }
  /error:|Error [0-9]+/ && errors++ < 20 { print "   " $0; fflush() }'

# Output that only matters when it fails: nothing on screen (the program
# must read every line, or mawk ends early and the step dies of SIGPIPE).
# shellcheck disable=SC2034
quiet_progress='{ lines++ }'
