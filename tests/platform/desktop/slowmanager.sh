#!/usr/bin/env bash
# slowmanager.sh MANAGER COMMAND...: runs COMMAND under the window manager MANAGER (on the X server of
# xvfb.sh, started without one) whose every write to the server takes 15 ms longer: a manager that carries
# out one change in several steps (a window moved in its frame, then the new frame announced) shows the
# program each step apart, however quickly the program reads the window's state. COMMAND finds the
# manager's name in $QV_WINDOW_MANAGER.
set -u
manager=$1
shift
options=()
[ "$manager" = openbox ] && options=(--sm-disable)
strace -f -qq -o /dev/null -e trace=write,writev,sendmsg -e inject=write,writev,sendmsg:delay_exit=15000 \
  "$manager" "${options[@]}" </dev/null >/dev/null 2>&1 &
wm=$!
for _ in $(seq 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
# The manager announces itself long before, slowed, it frames the windows that come: it is ready once it
# has framed a probe window (one mapped too early is lost, so a new one every 2 s).
for _ in $(seq 30); do
  xmessage -name qvprobe -title qvprobe probe </dev/null >/dev/null 2>&1 &
  probe=$!
  framed=""
  for _ in $(seq 20); do
    id=$(xdotool search --onlyvisible --name '^qvprobe$' 2>/dev/null | head -1)
    [ -n "$id" ] && xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -q = && framed=1 && break
    sleep 0.1
  done
  kill "$probe" 2>/dev/null
  wait "$probe" 2>/dev/null
  [ -n "$framed" ] && break
done
export QV_WINDOW_MANAGER=$manager
# The manager ends with the X server, after COMMAND (strace, told to end, would wait for it).
exec "$@"
