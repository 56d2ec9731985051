#!/usr/bin/python3
# Every requester comes up above the display it belongs to, whatever the display's mode: a window over the
# middle of the screen, a full screen of the display's own size, and a smaller full screen over its
# backfill (one window with it). The requester is the topmost window in the manager's stacking order, and
# the screen shows it: where it lies, the screen is not the display's red or the backfill's black; around
# it the display's red shows, and around a smaller full screen the backfill's black, also with another
# program's large window open from before the applet started. Run under openbox, under fluxbox and under
# metacity, which stack full-screen windows and windows kept above in layers of their own.
# requesterstacking.py QVASM PLAYER [MODES [REQUESTERS]]: MODES and REQUESTERS, lists with commas, take
# only those modes and the requesters whose title ends in those words (all of them when not given).
import os
import subprocess
import sys
import time

from playerwindow import (ERROR_REPORT, REQUESTERS, Player, client_geometry, close_request, colour_share,
                          find_window, frame_extents, not_topmost, player_env, screen_image, script_call,
                          topmost, wait_for, wait_settled)

qvasm, player = sys.argv[1:3]
manager = os.environ.get('QV_WINDOW_MANAGER', 'openbox')
MODES = [  # name, the display's frame on a 1280x800 screen, whether it goes full screen
    ('windowed', (240, 100, 800, 600), False),
    ('fullscreen', (0, 0, 1280, 800), True),
    ('backfill', (0, 0, 320, 240), True),
]
REQUESTS = REQUESTERS + [ERROR_REPORT]
if len(sys.argv) > 3:
    MODES = [m for m in MODES if m[0] in sys.argv[3].split(',')]
if len(sys.argv) > 4:
    REQUESTS = [r for r in REQUESTS if r[0].split()[-1].lower() in sys.argv[4].split(',')]
RED, BLACK = 0xFF0000, 0x000000
# Around a requester's frame: the shadow a compositing manager draws.
SHADOW = 40


def display_rect(size):
    """Where the display lies on the screen, or None when its window is not shown: a display of that size
    over its backfill in the middle of the window, which covers the screen."""
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Behind$'], capture_output=True,
                           text=True).stdout.split()
    if not found:
        return None
    x, y, width, height = client_geometry(topmost(found))
    return ((width - size[0]) // 2, (height - size[1]) // 2) + size if size else (x, y, width, height)


def what_shows(window, backfilled, program, size):
    """What is wrong with the screen around the requester, or '' when it shows the requester, the display
    around it and the backfill around a smaller full screen (the program's own error report comes once
    the display has closed). The share of the requester's client area where the screen shows the display's
    red or the backfill's black (a requester shows neither but in a few pixels of its own) must be small."""
    x, y, width, height = client_geometry(window)
    left, right, top, bottom = frame_extents(window) or (0, 0, 0, 0)
    frame = (x - left - SHADOW, y - top - SHADOW, width + left + right + 2 * SHADOW,
             height + top + bottom + 2 * SHADOW)
    display = display_rect(size if backfilled else None)
    screen = screen_image()
    wrong = []
    covered = colour_share(screen, (x, y, width, height), [RED, BLACK])
    if covered is None:
        wrong.append('the requester is off the screen')
    elif covered > 0.05:
        wrong.append('the screen shows the display in %d%% of the requester' % (covered * 100))
    if program:
        return '; '.join(wrong)
    if not display:
        return '; '.join(wrong + ['the display is not shown'])
    shown = colour_share(screen, display, [RED], [frame])
    if shown is not None and shown < 0.95:
        wrong.append('the display shows in %d%% of its place around the requester' % (shown * 100))
    everything = (0, 0, screen.shape[1], screen.shape[0])
    around = colour_share(screen, everything, [BLACK], [display, frame]) if backfilled else None
    if around is not None and around < 0.95:
        wrong.append('the backfill shows in %d%% of the screen around the display' % (around * 100))
    return '; '.join(wrong)


failed = []
for mode, (x, y, width, height), full in MODES:
    name = '%s-%s' % (manager, mode)
    with open(name + '.desc', 'w') as f:
        f.write('version 8 0\nobjects\n    display 1 title "Behind" x %d y %d width %d height %d '
                'color 0xFF0000\n    end\nend\n' % (x, y, width, height))
    with open(name + '.qvs', 'w') as f:
        f.write('.source "@%s.qvs"\n.line 1\n%s'
                % (name, script_call('changedisplaymode', '#2') if full else ''))
        for line, (_, request) in enumerate(REQUESTS):
            f.write('.line %d\n%s' % (line + 2, request))
        f.write('        RETURN 0 1 0\n')
    subprocess.run([qvasm, '-a', name + '.desc', '-o', name + '.qva', name + '.qvs'], check=True)
    other = subprocess.Popen(['xmessage', '-title', 'OtherWin', '-geometry', '1180x700+20+20', 'Other']) \
        if full else None
    if other and not wait_for(lambda: subprocess.run(['xdotool', 'search', '--onlyvisible', '--name',
                                                      '^OtherWin$'], capture_output=True).stdout, 60):
        failed.append('%s: the other program\'s window did not come up' % mode)
    # The pointer, where the server left it in the middle of the screen, would rest over a requester and
    # call up a tooltip of its own (a file requester's list of recent files) that hides its picture.
    subprocess.run(['xdotool', 'mousemove', '0', '0'], check=True)
    run = Player([player, '-quiet', name + '.qva'], env=player_env())
    for title, _ in REQUESTS:
        what = '%s, %s' % (mode, title)
        window = find_window(run, title)
        if not window:
            failed.append('%s: no requester came up; the player %s; standard error %r'
                          % (what, 'runs' if run.alive() else 'ended', run.errors()))
            break
        wait_settled(window)
        if wrong := not_topmost(window):
            failed.append('%s: %s' % (what, wrong))
        # A compositing manager shows a window's new picture a frame later.
        deadline = time.monotonic() + 10
        shows = lambda: what_shows(window, mode == 'backfill', title == ERROR_REPORT[0], (width, height))
        while (wrong := shows()) and time.monotonic() < deadline:
            subprocess.run(['xdotool', 'sleep', '0.1'])
        if wrong:
            os.replace('screen.png', 'covered-%s-%s.png' % (name, title.split()[-1].lower()))
            failed.append('%s: %s' % (what, wrong))
        close_request(window)
    run.kill()
    if other:
        other.kill()
        other.wait()
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('every requester stands above its display in every mode under %s' % manager)
