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


def stop_with(run, text):
    """Ends the test with text, killing the player if it still runs."""
    if run.poll() is None:
        run.kill()
    print(text)
    sys.exit(1)


def wait_for_file(run, name, seconds=60):
    """Waits until the player has made the file name; else the test ends."""
    deadline = time.monotonic() + seconds
    while not os.path.exists(name) and run.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    if not os.path.exists(name):
        stop_with(run, 'the player made no %s' % name)


def wait_for_end(run, seconds=30):
    """Waits for the player to end with status 0; else the test ends."""
    try:
        out, _ = run.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        stop_with(run, 'the player did not end')
    if run.returncode:
        stop_with(run, 'status %d, output %r' % (run.returncode, out))
