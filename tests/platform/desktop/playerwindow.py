# Starts the player on an applet with the desktop back end and finds its window by its title, for the
# desktop tests that drive a whole player run.
import os
import subprocess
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
