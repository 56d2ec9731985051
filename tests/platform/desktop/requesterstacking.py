#!/usr/bin/python3
# Every requester comes up above the display it belongs to, whatever the display's mode: a window over the
# middle of the screen, a full screen of the display's own size, and a smaller full screen over its
# backfill. The requester is the topmost window in the manager's stacking order, and the screen shows it:
# where it lies, the screen is not the display's red or the backfill's black. Run under openbox and under
# fluxbox, which stack full-screen windows and windows kept above in layers of their own.
# requesterstacking.py QVASM PLAYER
import os
import re
import subprocess
import sys
from collections import Counter

from PIL import Image

from playerwindow import (ERROR_REPORT, REQUESTERS, Player, client_geometry, close_request, find_window,
                          player_env, script_call, wait_settled)

qvasm, player = sys.argv[1:3]
manager = os.environ.get('QV_WINDOW_MANAGER', 'openbox')
MODES = [  # name, the display's frame on a 1280x800 screen, whether it goes full screen
    ('windowed', (240, 100, 800, 600), False),
    ('fullscreen', (0, 0, 1280, 800), True),
    ('backfill', (0, 0, 320, 240), True),
]
REQUESTS = REQUESTERS + [ERROR_REPORT]


def stacking():
    """The manager's client windows, bottom to top."""
    out = subprocess.run(['xprop', '-root', '_NET_CLIENT_LIST_STACKING'], capture_output=True,
                         text=True).stdout
    return [int(w, 16) for w in re.findall(r'0x[0-9a-f]+', out)]


def covered_share(window):
    """The share of the window's client area where the screen shows the display's red or the backfill's
    black (a requester shows neither but in a few pixels of its own)."""
    x, y, width, height = client_geometry(window)
    subprocess.run(['import', '-window', 'root', 'screen.png'], check=True)
    screen = Image.open('screen.png').convert('RGB')
    # Only the part on the screen: a large dialog may stand out of a small one.
    area = screen.crop((max(x, 0), max(y, 0), min(x + width, screen.width), min(y + height, screen.height)))
    counts = Counter(area.getdata())
    return (counts[(255, 0, 0)] + counts[(0, 0, 0)]) / max(area.width * area.height, 1)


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
    run = Player([player, '-quiet', name + '.qva'], env=player_env())
    for title, _ in REQUESTS:
        what = '%s, %s' % (mode, title)
        window = find_window(run, title)
        if not window:
            failed.append('%s: no requester came up; the player %s; standard error %r'
                          % (what, 'runs' if run.alive() else 'ended', run.errors()))
            break
        wait_settled(window)
        order = stacking()
        if not order or order[-1] != int(window):
            failed.append('%s: not the topmost window (stacking %s, the requester 0x%x)'
                          % (what, ', '.join('0x%x' % w for w in order), int(window)))
        share = covered_share(window)
        if share > 0.05:
            os.replace('screen.png', 'covered-%s-%s.png' % (name, title.split()[-1].lower()))
            failed.append('%s: the screen shows the display in %d%% of the requester' % (what, share * 100))
        close_request(window)
    run.kill()
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('every requester stands above its display in every mode under %s' % manager)
