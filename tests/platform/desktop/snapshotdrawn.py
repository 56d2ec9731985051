#!/usr/bin/python3
# Screen grabs on a desktop under a window manager show what the applet drew just before them, with no
# VWait or Wait between, also where a compositing manager (xfwm4, metacity) puts a window's drawing on the
# screen only when it next paints: the first window snapshot of a freshly opened display shows its fill, a
# window snapshot after each full-display box shows that box, and a desktop snapshot and a GrabDesktop
# brush show the window holding the last box and nowhere the one before it. Then, the screen settled by a
# Wait with a small box shown, a second small box and both grabs on one line show both boxes.
# With "silent", without a window manager, under a compositor that paints nothing, once as it is and once
# announcing that it tells when it has painted a window's frame (and never telling): the grabs end all the
# same.
# snapshotdrawn.py QVASM PLAYER [silent]
import ctypes
import os
import subprocess
import sys

from PIL import Image

from playerwindow import Player, announce_manager, check_pictures, colour_counts, wait_for_end, \
    x_connection

qvasm, player = sys.argv[1:3]
silent = sys.argv[3:] == ['silent']
WIDTH, HEIGHT, FILL = 320, 200, 0x204060
RED, GREEN, BLUE, YELLOW = 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00
# The small boxes: shown before the Wait, and drawn just before the grabs.
SHOWN, LATE = (20, 20, 100, 60), (150, 100, 100, 60)


def call(function, *args):
    code = '        GETGLOBAL 0 "%s"\n' % function
    for i, a in enumerate(args):
        code += '        LOADCONST %d %s\n' % (i + 1, '"%s"' % a if isinstance(a, str) else '#%d' % a)
    return code + '        CALL 0 %d 1\n' % (len(args) + 1)


def box(colour):
    return call('box', 0, 0, WIDTH, HEIGHT, colour)


def rgb(colour):
    return (colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF)


class SilentCompositor:
    """Takes the screen's compositing manager selection and redirects every window off the screen, and
    then never paints: nothing drawn reaches the screen. With framesync it also announces a window manager
    that tells when it has painted a window's frame (_NET_WM_FRAME_DRAWN); the announcement goes with the
    connection."""

    def __init__(self, framesync):
        self.x, self.display = x_connection()
        x, display = self.x, self.display
        if framesync:
            announce_manager(x, display, [b'_NET_WM_FRAME_DRAWN'])
        owner = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0)
        x.XSetSelectionOwner(display, x.XInternAtom(display, b'_NET_WM_CM_S0', 0), owner, 0)
        composite = ctypes.CDLL('libXcomposite.so.1')
        composite.XCompositeRedirectSubwindows.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        composite.XCompositeRedirectSubwindows(display, x.XDefaultRootWindow(display), 1)  # manual
        x.XSync(display, 0)

    def stop(self):
        self.x.XCloseDisplay(self.display)


def run_applet(body, shots, compositor=None):
    """Runs an applet with the display and body, under compositor when one is given (None: the manager
    xvfb.sh started, if any), and ends the test unless it ended well and saved every picture of shots."""
    for shot in shots:
        if os.path.exists(shot + '.png'):
            os.remove(shot + '.png')
    with open('snapshotdrawn.desc', 'w') as f:
        f.write('version 8 0\nobjects\n    display 1 title "Drawn" x 40 y 30 width %d height %d '
                'color 0x%06X\n    end\nend\n' % (WIDTH, HEIGHT, FILL))
    with open('snapshotdrawn.qvs', 'w') as f:
        f.write('.source "@snapshotdrawn.qvs"\n.line 1\n%s        RETURN 0 1 0\n' % body)
    subprocess.run([qvasm, '-a', 'snapshotdrawn.desc', '-o', 'snapshotdrawn.qva', 'snapshotdrawn.qvs'],
                   check=True)
    try:
        run = Player([player, '-quiet', 'snapshotdrawn.qva'])
        wait_for_end(run)
    finally:
        if compositor:
            compositor.stop()
    check_pictures(run, shots)


if silent:
    for framesync in (False, True):
        run_applet(call('savesnapshot', 'fresh.png', 0, 1) + call('savesnapshot', 'desktop.png', 2, 1),
                   ('fresh', 'desktop'), SilentCompositor(framesync))
    sys.exit(0)

run_applet(call('savesnapshot', 'fresh.png', 0, 1) + call('setfillstyle', 1) +
           box(RED) + call('savesnapshot', 'red.png', 0, 1) +
           box(GREEN) + call('savesnapshot', 'green.png', 0, 1) +
           box(BLUE) + call('savesnapshot', 'blue.png', 2, 1) +
           box(YELLOW) + call('grabdesktop', 1) + call('savebrush', 1, 'yellow.png', 0, 1) +
           call('box', *SHOWN, RED) + call('wait', 30) +
           call('box', *LATE, GREEN) + call('savesnapshot', 'late.png', 0, 1) + call('grabdesktop', 2) +
           call('savebrush', 2, 'latedesktop.png', 0, 1),
           ('fresh', 'red', 'green', 'blue', 'yellow', 'late', 'latedesktop'))
failures = []
for name, colour in (('fresh', FILL), ('red', RED), ('green', GREEN)):
    shot = Image.open(name + '.png').convert('RGB')
    centre = shot.getpixel((shot.width // 2, shot.height // 2))
    if centre != rgb(colour):
        failures.append('window snapshot %s: centre %s, drawn %s' % (name, centre, rgb(colour)))
for name, colour, before in (('blue', BLUE, GREEN), ('yellow', YELLOW, BLUE)):
    counts = colour_counts(name + '.png')
    if counts.get(rgb(colour), 0) < WIDTH * HEIGHT or counts.get(rgb(before), 0):
        failures.append('desktop picture %s: %d pixels of the box drawn, %d of the one before it'
                        % (name, counts.get(rgb(colour), 0), counts.get(rgb(before), 0)))
for name in ('late', 'latedesktop'):
    counts = colour_counts(name + '.png')
    for area, colour in ((SHOWN, RED), (LATE, GREEN)):
        if counts.get(rgb(colour), 0) != area[2] * area[3]:
            failures.append('%s: %d pixels of the box %s, drawn %d'
                            % (name, counts.get(rgb(colour), 0), area, area[2] * area[3]))
if failures:
    print('\n'.join(failures))
    sys.exit(1)
