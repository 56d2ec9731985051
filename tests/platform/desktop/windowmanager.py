#!/usr/bin/python3
# A display window under a window manager (openbox unless xvfb.sh names another; xfwm4 and metacity
# composite the screen): the border sizes are the frame extents the manager announces, the window snapshot
# is the frame and its content as the screen shows them (also when both are asked at the script's first
# line, before the script let any event in), and a script shrinks its window (fixed or sizeable, at start,
# once framed, after growing) with what it draws afterwards shown. xprop, xwininfo and ImageMagick are the
# oracles.
# windowmanager.py QVASM PLAYER
import os
import subprocess
import sys
import time

from PIL import Image, ImageChops

from playerwindow import DEADLINE, assemble, client_geometry, find_window, frame_extents, gtk_complaints, \
    print_attributes, start_player, stop_with, wait_for_end, wait_for_file, window_pixels

qvasm, player = sys.argv[1:3]
SMALL = (160, 120)


def waitfile(label, name):
    return ('%s:  GETGLOBAL 0 "wait"\n        LOADCONST 1 #1\n        CALL 0 2 1\n'
            '        GETGLOBAL 0 "exists"\n        LOADCONST 1 "%s"\n        CALL 0 2 2\n'
            '        EQ 1 0 #0\n        JMP %s\n' % (label, name, label))


def mark(name):
    return ('        GETGLOBAL 0 "openfile"\n        LOADCONST 1 #9\n        LOADCONST 2 "%s"\n'
            '        LOADCONST 3 #1006\n        CALL 0 4 1\n'
            '        GETGLOBAL 0 "closefile"\n        LOADCONST 1 #9\n        CALL 0 2 1\n' % name)


def size(width, height):
    return ('        GETGLOBAL 0 "changedisplaysize"\n        LOADCONST 1 #%d\n        LOADCONST 2 #%d\n'
            '        CALL 0 3 1\n' % (width, height))


# Red over the whole small display.
PAINT = ('        GETGLOBAL 0 "setfillstyle"\n        LOADCONST 1 #1\n        CALL 0 2 1\n'
         '        GETGLOBAL 0 "box"\n        LOADCONST 1 #0\n        LOADCONST 2 #0\n'
         '        LOADCONST 3 #%d\n        LOADCONST 4 #%d\n        LOADCONST 5 #16711680\n'
         '        CALL 0 6 1\n' % SMALL)
BORDERS = print_attributes('borders', (24, 26, 25, 27))


SNAPSHOT = ('        GETGLOBAL 0 "savesnapshot"\n        LOADCONST 1 "window.png"\n        LOADCONST 2 #0\n'
            '        LOADCONST 3 #1\n        CALL 0 4 1\n')
# A red box drawn into the display.
BOX = ('        GETGLOBAL 0 "setfillstyle"\n        LOADCONST 1 #1\n        CALL 0 2 1\n'
       '        GETGLOBAL 0 "box"\n        LOADCONST 1 #20\n        LOADCONST 2 #20\n'
       '        LOADCONST 3 #100\n        LOADCONST 4 #60\n        LOADCONST 5 #16711680\n'
       '        CALL 0 6 1\n')


def applet(name, flags, early, grow, first):
    """Shrinks at start (early) or once told, after growing first (grow); prints the border sizes and saves
    the window snapshot once the frame is there, or with a box drawn first at the script's first line
    (first), before any event came in; paints the small display red and says so by a file."""
    body = size(*SMALL) + PAINT if early else ''
    if first:
        body += BOX + BORDERS + SNAPSHOT + waitfile('framed', 'framed')
    else:
        body += waitfile('framed', 'framed') + BORDERS + SNAPSHOT
    body += mark('step1') + waitfile('go', 'go')
    if grow:
        body += size(640, 480)
    if not early:
        body += size(*SMALL) + PAINT
    body += mark('step2') + waitfile('end', 'end')
    display = 'title "Framed" x 40 y 60 width 320 height 240 flags %d color 0x204060' % flags
    return assemble(qvasm, name, display, body)


def all_red(window):
    pixels = window_pixels(window)
    return pixels and all(pixels[i:i + 3] == b'\xff\x00\x00' for i in range(0, len(pixels), 3))


CASES = [  # name, display flags, shrink at start, grow first, snapshot at the first line
    ('fixed', 0, False, False, False),
    ('fixed-at-start', 0, True, False, False),
    ('fixed-after-growing', 0, False, True, False),
    ('sizeable', 2, False, False, False),
    ('sizeable-at-start', 2, True, False, False),
    ('first-line', 0, False, False, True),
]
failed = []
for name, flags, early, grow, first in CASES:
    for leftover in ('framed', 'go', 'end', 'step1', 'step2', 'window.png', 'root.png'):
        if os.path.exists(leftover):
            os.remove(leftover)
    run = start_player(player, applet(name, flags, early, grow, first))
    window = find_window(run, 'Framed')
    if not window:
        stop_with(run, '%s: no window "Framed" came up' % name)
    deadline = time.monotonic() + DEADLINE
    while not frame_extents(window) and run.alive() and time.monotonic() < deadline:
        subprocess.run(['xdotool', 'sleep', '0.05'])
    extents = frame_extents(window)
    if not extents or extents == (0, 0, 0, 0):
        stop_with(run, '%s: the window manager framed no window: %r' % (name, extents))
    open('framed', 'w').close()
    wait_for_file(run, 'step1')
    said = run.output().split('borders', 1)[-1].split()[:4]
    if said != [str(v) for v in extents]:
        failed.append('%s: borders %s, the frame has %r' % (name, ' '.join(said), extents))
    # The applet waits for "go": the screen is as it was for the snapshot.
    subprocess.run(['import', '-window', 'root', 'root.png'], check=True)
    x, y, width, height = client_geometry(window)
    left, right, top, bottom = extents
    box = (x - left, y - top, x + width + right, y + height + bottom)
    shot = Image.open('window.png').convert('RGB')
    cut = Image.open('root.png').convert('RGB').crop(box)
    if first:
        # A snapshot on the first line may come before the manager gave the new window the focus, which
        # recolours its title bar: the title bar is left out there, the rest of the frame and the view not.
        blank = Image.new('RGB', (shot.size[0], top))
        shot.paste(blank, (0, 0))
        cut.paste(blank, (0, 0))
    if shot.size != cut.size or ImageChops.difference(shot, cut).getbbox():
        shot.save('window-%s.png' % name)
        failed.append('%s: the window snapshot %s is not the screen at %r' % (name, shot.size, box))
    open('go', 'w').close()
    wait_for_file(run, 'step2')
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not (client_geometry(window)[2:] == SMALL and all_red(window)):
        subprocess.run(['xdotool', 'sleep', '0.1'])
    if client_geometry(window)[2:] != SMALL or not all_red(window):
        subprocess.run(['import', '-window', 'root', 'shrunk-%s.png' % name])
        failed.append('%s: the window is %dx%d, %s' % (name, *client_geometry(window)[2:],
                                                       'red' if all_red(window) else 'not red'))
    open('end', 'w').close()
    wait_for_end(run)
    failed += ['%s: %s' % (name, line) for line in gtk_complaints(run)]
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('borders, snapshots and shrinking under the window manager are right')
