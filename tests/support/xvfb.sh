#!/usr/bin/env bash
# xvfb.sh [-s "SERVER ARGS"] [-w [openbox|fluxbox|icewm|metacity|xfwm4|mutter|kwin]] COMMAND...: runs COMMAND
# under a virtual X server of its own; with -w, under a window manager (openbox unless named) that frames,
# places and sizes the windows as a desktop's does (icewm with its taskbar along the screen's bottom).
# metacity, xfwm4, mutter and kwin composite the screen (xfwm4 with its compositor turned on), so what a
# program draws reaches the screen a frame later; mutter and kwin animate a window as they map it. COMMAND
# finds the manager's name in $QV_WINDOW_MANAGER.
# The server picks a free display number itself and reports it (-displayfd): desktop tests started at the
# same moment never pick the same number, as they can when each guesses a free one from the lock files
# (the loser's programs then meet a server whose cookie they lack, and GTK gives up).
set -u
serverargs="-screen 0 1920x1080x24"
if [ "${1:-}" = "-s" ]; then
  serverargs=$2
  shift 2
fi
manager=""
if [ "${1:-}" = "-w" ]; then
  manager=openbox
  shift
  case "${1:-}" in
    openbox | fluxbox | icewm | metacity | xfwm4 | mutter | kwin)
      manager=$1
      shift
      ;;
  esac
fi
dir=$(mktemp -d)
server=""
wm=""
# Whatever ends this script (a signal too) ends the server and the manager: left behind, they would keep
# the test's output open and its runner waiting.
trap '[ -n "$wm" ] && kill "$wm" 2>/dev/null; [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
export XAUTHORITY="$dir/auth"
# GTK's list of recent files (the file requester's first view) of a data folder of its own: one the user or
# other runs filled would change what a requester shows.
export XDG_DATA_HOME="$dir/data"
mkdir "$XDG_DATA_HOME"
# Text cursors that stand still, as a desktop may set them: a blinking one keeps a requester's picture
# changing until GTK's blink timeout (10 s), which a test waiting for the picture to settle waits out.
mkdir -p "$dir/xdg/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink = false\n' >"$dir/xdg/gtk-3.0/settings.ini"
export XDG_CONFIG_DIRS="$dir/xdg:${XDG_CONFIG_DIRS:-/etc/xdg}"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server takes every cookie of its file whatever display the entry names.
xauth -q -f "$XAUTHORITY" add :0 . "$cookie" 2>/dev/null
mkfifo "$dir/displayfd"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp -auth "$XAUTHORITY" $serverargs 3>"$dir/displayfd" >/dev/null 2>"$dir/server.log" &
server=$!
number=""
read -r number <"$dir/displayfd" || true
if [ -z "$number" ]; then
  echo "xvfb.sh: the X server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
export DISPLAY=":$number"
if [ -n "$manager" ]; then
  export QV_WINDOW_MANAGER=$manager
  mkdir "$dir/home"
  start_manager() {
    # Settings that a manager writes on its first start go to a home of its own.
    case "$manager" in
      fluxbox)
        # No wallpaper: the style's picture needs a setter that fails here and says so in a window of its own.
        mkdir -p "$dir/home/.fluxbox"
        echo 'background: none' >"$dir/home/.fluxbox/overlay"
        HOME="$dir/home" fluxbox >"$dir/$manager.log" 2>&1 &
        ;;
      icewm) HOME="$dir/home" icewm >"$dir/$manager.log" 2>&1 & ;;
      metacity) HOME="$dir/home" metacity --replace >"$dir/$manager.log" 2>&1 & ;;
      xfwm4) HOME="$dir/home" xfwm4 --replace --compositor=on --sm-client-disable >"$dir/$manager.log" 2>&1 & ;;
      mutter)
        # No session bus: one it started for itself would outlive the test.
        HOME="$dir/home" DBUS_SESSION_BUS_ADDRESS=disabled: mutter --x11 --replace --sm-disable \
          >"$dir/$manager.log" 2>&1 &
        ;;
      kwin) HOME="$dir/home" XDG_RUNTIME_DIR="$dir" kwin_x11 --replace >"$dir/$manager.log" 2>&1 & ;;
      *) openbox --sm-disable >"$dir/$manager.log" 2>&1 & ;;
    esac
    wm=$!
  }
  start_manager
  # The manager is ready once it has announced itself on the root window. On a loaded machine its first
  # connection can be turned away: it is started again, a few times.
  tries=1
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    if ! kill -0 "$wm" 2>/dev/null; then
      if [ "$tries" -lt 5 ]; then
        tries=$((tries + 1))
        sleep 0.5
        start_manager
        continue
      fi
      echo "xvfb.sh: the window manager did not start:" >&2
      cat "$dir/$manager.log" >&2
      kill "$server" 2>/dev/null
      exit 1
    fi
    sleep 0.1
  done
fi
"$@"
status=$?
[ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
