#!/bin/sh
# windowshotstest.sh WINDOWSHOTS QVASM PLAYER FIXTURES WORK, under xvfb.sh -w: windowshots answers the
# player's requesters and only them. A requester that was on the screen before windowshots first looked at
# it (a busy machine leaves it behind the program) is answered too, and a display's window over its
# backfill is no requester.
set -u
windowshots=$1 qvasm=$2 player=$3 fixtures=$4 work=$5
export QV_PLATFORM=gtk NO_AT_BRIDGE=1
failed=0
rm -rf "$work"
mkdir -p "$work/error" "$work/backfill"
for applet in error backfill; do
  desc=$fixtures/$applet.desc
  if [ ! -e "$desc" ]; then
    desc=$work/$applet.desc
    echo "version 8 0" >"$desc"
  fi
  "$qvasm" -a "$desc" -o "$work/$applet.qva" "$fixtures/$applet.qvs" || exit 1
done

# windowshots stopped from the moment it starts the player until the requester is on the screen.
# shellcheck disable=SC2016
timeout -k 5 60 "$windowshots" "$work/error" sh -c \
  'kill -STOP $PPID; (xdotool search --sync --onlyvisible --pid $$ >/dev/null; kill -CONT $PPID) &
   exec "$@"' sh "$player" "$work/error.qva" >"$work/error/stdout.txt"
status=$?
last=$(tail -n 1 "$work/error/dialogs.txt" 2>/dev/null)
if [ "$status" != 1 ] || [ "$last" != "QuarvellePlayer: Return" ]; then
  echo "a requester shown before windowshots looked: status $status (expected 1), last answer '$last'"
  failed=1
fi

timeout -k 5 60 "$windowshots" "$work/backfill" "$player" "$work/backfill.qva" -WINDOW \
  >"$work/backfill/stdout.txt"
status=$?
if [ "$status" != 0 ] || [ -e "$work/backfill/dialogs.txt" ]; then
  echo "a display above its backfill: status $status (expected 0), answered as a requester:"
  cat "$work/backfill/dialogs.txt" 2>/dev/null
  failed=1
fi
exit $failed
