#!/bin/sh
# node.sh NODE: runs node NODE of a board that lives in DOSBox, one call after another, until the
# board itself ends with its stop status. Each call is one start of DOSBox (board.conf, then the
# node's own lines); when the caller has gone and DOSBox has ended, tarvik runs in the node's
# directory on the Linux side. Every call whose end is not the plain one leaves a line in the log.
#
# One node.sh runs for each node, for example from a service of its own (node.sh 1, node.sh 2
# ...). On a host without a display, DOSBox needs SDL's dummy drivers:
#   SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy node.sh 3
# Stop a node with the board's own stop status, or by ending node.sh (Ctrl-C, kill).
#
# The settings below can be changed here or given in the environment (TARVIK=/opt/bin/tarvik
# node.sh 3).

# The board's DOSBox configuration. Its `mount` lines say where the board's drives are on this
# host; tarvik is given the same drives.
BOARD_CONF=${BOARD_CONF:-$(dirname "$0")/board.conf}
# The BBS directory on drive C (C:\BBS), spelled as on the host.
BBS_DIR=${BBS_DIR:-BBS}
# The tarvik program, by name (found through PATH) or path.
TARVIK=${TARVIK:-tarvik}
# The DOSBox program.
DOSBOX=${DOSBOX:-dosbox}
# The log of unusual ends, shared by all nodes; empty: TARVIK.LOG in the BBS directory, where
# NODE.BAT keeps it on DOS.
NODE_LOG=${NODE_LOG:-}
# The board's ERRORLEVEL that ends the loop, and every one above it (see the board's manual).
STOP_LEVEL=${STOP_LEVEL:-1}

# The node's own settings, from its number: its directory in the BBS directory, the board's
# command line for it (run by name: board.conf's PATH finds it), and the serial port of DOSBox
# that its modem is on, as a value of DOSBox's serial1 (COM1 inside its DOSBox). The default
# gives node 1 the host's ttyS0, node 2 ttyS1 and so on; MODEM in the environment overrides it
# (MODEM='directserial realport:ttyUSB0' node.sh 3).
node_settings() {
	NODE_DIR=NODE$1
	BOARD_COMMAND="BOARD /N$1"
	MODEM=${MODEM:-directserial realport:ttyS$(($1 - 1))}
}

fail() {
	echo "node.sh: $*" >&2
	exit 1
}

case $1 in
'' | *[!0-9]* | 0*)
	echo "usage: node.sh NODE (the node's number, 3 for node 3)" >&2
	exit 2
	;;
esac
node=$1
node_settings "$node"

# Paths are made whole before they are needed in another directory.
here=$(pwd)
whole() {
	case $1 in
	/*) printf '%s\n' "$1" ;;
	*) printf '%s\n' "$here/$1" ;;
	esac
}
[ -r "$BOARD_CONF" ] || fail "cannot read $BOARD_CONF"
BOARD_CONF=$(whole "$BOARD_CONF")
# A program: its whole path, or its name when the PATH finds it.
program() {
	case $1 in
	*/*) [ -x "$1" ] && whole "$1" ;;
	*) command -v "$1" >/dev/null && printf '%s\n' "$1" ;;
	esac
}
found=$(program "$TARVIK") || fail "cannot run $TARVIK (set TARVIK)"
TARVIK=$found
found=$(program "$DOSBOX") || fail "cannot run $DOSBOX (set DOSBOX)"
DOSBOX=$found

# TARVIK_DRIVE_<L> for each `mount L DIR` line of board.conf, DIR quoted or not, so that tarvik
# sees exactly the drives that the board sees; as in DOSBox, a letter's first mount holds.
# TARVIK_DRIVE_C must come from there: without it tarvik has no drive C.
mount='^[[:blank:]]*[Mm][Oo][Uu][Nn][Tt][[:blank:]]\{1,\}\([A-Za-z]\)[[:blank:]]\{1,\}'
mounts=$(tr -d '\r' <"$BOARD_CONF" | sed -n -e "s/$mount\"\([^\"]*\)\".*/\1 \2/p" -e t \
	-e "s/$mount\([^[:blank:]]\{1,\}\).*/\1 \2/p")
unset TARVIK_DRIVE_C
mounted=
while read -r letter dir; do
	[ -n "$letter" ] || continue
	letter=$(printf '%s' "$letter" | tr '[:lower:]' '[:upper:]')
	case $mounted in *$letter*) continue ;; esac
	mounted=$mounted$letter
	case $dir in
	\~ | \~/*) dir=$HOME${dir#\~} ;;
	/*) ;;
	*) fail "$BOARD_CONF mounts $letter: at $dir: give the directory in full" ;;
	esac
	export "TARVIK_DRIVE_$letter=$dir"
done <<EOF
$mounts
EOF
[ -n "${TARVIK_DRIVE_C:-}" ] || fail "$BOARD_CONF mounts no drive C"
TARVIK_PATH=C:\\$(printf '%s\n' "$BBS_DIR" | sed 's,/,\\,g')
export TARVIK_PATH
dos_node="$TARVIK_PATH\\$NODE_DIR"
bbs=$TARVIK_DRIVE_C/$BBS_DIR
node_dir=$bbs/$NODE_DIR
[ -d "$node_dir" ] || fail "no directory $node_dir for node $node"
NODE_LOG=$(whole "${NODE_LOG:-$bbs/TARVIK.LOG}")
# DOSBox writes the marker in capitals.
stop=$node_dir/STOP.$node

work=$(mktemp -d "${TMPDIR:-/tmp}/node$node.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The node's own lines, after board.conf's. DOSBox ends with status 0 whatever the board's
# ERRORLEVEL, so the [autoexec] keeps a stop in a file. CALL serves a board that is itself a
# batch file, which otherwise never comes back to the lines after it. The marker is written only
# after GOTO: DOSBox makes the file of a redirection even in an IF whose test fails.
cat >"$work/node.conf" <<EOF
[serial]
serial1=$MODEM
[autoexec]
c:
cd $dos_node
call $BOARD_COMMAND
if errorlevel $STOP_LEVEL goto stop
exit
:stop
echo stop>$dos_node\\STOP.$node
exit
EOF

# One line in the log: the time, the node and what happened; CR LF, as a DOS board's files end
# their lines.
note() {
	printf '%s node %s: %s\r\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$node" "$1" >>"$NODE_LOG"
}

# tarvik for the call that has ended, in the node's directory. What it says on standard error is
# shown as ever and kept for the log. A missing log's report goes to the console, which is not
# this script's to read, and into Quelnor.Err in the BBS directory (the root of C when tarvik
# found no BBS directory): its lines are logged and the file removed, so each report is logged
# once.
after_call() {
	status=0
	(cd "$node_dir" && exec "$TARVIK") 2>"$work/stderr" || status=$?
	cat "$work/stderr" >&2
	what=
	[ "$status" -eq 0 ] || what="tarvik ended with status $status"
	while IFS= read -r line; do
		case $line in tarvik:*) what=${what:+$what; }$line ;; esac
	done <"$work/stderr"
	for report in "$bbs"/[Qq][Uu][Ee][Ll][Nn][Oo][Rr].[Ee][Rr][Rr] \
		"$TARVIK_DRIVE_C"/[Qq][Uu][Ee][Ll][Nn][Oo][Rr].[Ee][Rr][Rr]; do
		[ -f "$report" ] || continue
		while IFS= read -r line || [ -n "$line" ]; do
			line=$(printf '%s' "$line" | tr -d '\r')
			[ -z "$line" ] || what=${what:+$what; }$line
		done <"$report"
		rm -f "$report"
	done
	[ -z "$what" ] || note "$what"
}

while :; do
	rm -f "$stop"
	status=0
	"$DOSBOX" -conf "$BOARD_CONF" -conf "$work/node.conf" || status=$?
	if [ "$status" -ne 0 ]; then
		note "dosbox ended with status $status; node stopped"
		fail "$DOSBOX ended with status $status"
	fi
	if [ -e "$stop" ]; then
		rm -f "$stop"
		exit 0
	fi
	after_call
done
