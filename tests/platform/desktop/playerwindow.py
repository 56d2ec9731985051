# Starts the player on an applet with the desktop back end and finds its window by its title, for the
# desktop tests that drive a whole player run.
import os
import subprocess
import sys
import time


def start_player(player, applet):
    """The player, left to choose its back end with an X display at hand, its standard output piped."""
    env = {k: v for k, v in os.environ.items() if k not in ('QV_PLATFORM', 'QV_INPUT_SCRIPT')}
    return subprocess.Popen([player, '-quiet', applet], env=env, stdout=subprocess.PIPE, text=True)


def find_window(run, title, seconds=60):
    """The X id of the window titled title, or '' when none came up before run ended or time ran out."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and run.poll() is None:
        window = subprocess.run(['xdotool', 'search', '--name', '^%s$' % title], capture_output=True,
                                text=True).stdout.split('\n')[0]
        if window:
            return window
        time.sleep(0.05)
    return ''


def window_or_exit(run, title):
    """The X id of the player's window titled title; else the test ends, saying whether the player was
    still running and what it printed."""
    window = find_window(run, title)
    if window:
        return window
    alive = run.poll() is None
    run.kill()
    out, _ = run.communicate(timeout=10)
    print('no window "%s" came up; the player %s, and printed: %r'
          % (title, 'was still running' if alive else 'ended with status %s' % run.returncode, out))
    sys.exit(1)
