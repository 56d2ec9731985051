#!/usr/bin/python3
# Screen grabs on a desktop under a window manager (openbox) show what the applet drew just before them,
# with no VWait or Wait between: the first window snapshot of a freshly opened display shows its fill, a
# window snapshot after each full-display box shows that box, and a desktop snapshot and a GrabDesktop
# brush show the window holding the last box and nowhere the one before it.
# snapshotdrawn.py QVASM PLAYER
import os
import subprocess
import sys

from PIL import Image

from playerwindow import Player, gtk_complaints, stop_with, wait_for_end

qvasm, player = sys.argv[1:3]
WIDTH, HEIGHT, FILL = 320, 200, 0x204060
RED, GREEN, BLUE, YELLOW = 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00


def call(function, *args):
    code = '        GETGLOBAL 0 "%s"\n' % function
    for i, a in enumerate(args):
        code += '        LOADCONST %d %s\n' % (i + 1, '"%s"' % a if isinstance(a, str) else '#%d' % a)
    return code + '        CALL 0 %d 1\n' % (len(args) + 1)


def box(colour):
    return call('box', 0, 0, WIDTH, HEIGHT, colour)


body = (call('savesnapshot', 'fresh.png', 0, 1) + call('setfillstyle', 1) +
        box(RED) + call('savesnapshot', 'red.png', 0, 1) +
        box(GREEN) + call('savesnapshot', 'green.png', 0, 1) +
        box(BLUE) + call('savesnapshot', 'blue.png', 2, 1) +
        box(YELLOW) + call('grabdesktop', 1) + call('savebrush', 1, 'yellow.png', 0, 1))
for leftover in ('fresh.png', 'red.png', 'green.png', 'blue.png', 'yellow.png'):
    if os.path.exists(leftover):
        os.remove(leftover)
with open('snapshotdrawn.desc', 'w') as f:
    f.write('version 8 0\nobjects\n    display 1 title "Drawn" x 40 y 30 width %d height %d color 0x%06X\n'
            '    end\nend\n' % (WIDTH, HEIGHT, FILL))
with open('snapshotdrawn.qvs', 'w') as f:
    f.write('.source "@snapshotdrawn.qvs"\n.line 1\n%s        RETURN 0 1 0\n' % body)
subprocess.run([qvasm, '-a', 'snapshotdrawn.desc', '-o', 'snapshotdrawn.qva', 'snapshotdrawn.qvs'],
               check=True)

run = Player([player, '-quiet', 'snapshotdrawn.qva'])
wait_for_end(run)
complaints = gtk_complaints(run)
if complaints:
    stop_with(run, '\n'.join(complaints))


def rgb(colour):
    return (colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF)


failures = []
for name, colour in (('fresh', FILL), ('red', RED), ('green', GREEN)):
    shot = Image.open(name + '.png').convert('RGB')
    centre = shot.getpixel((shot.width // 2, shot.height // 2))
    if centre != rgb(colour):
        failures.append('window snapshot %s: centre %s, drawn %s' % (name, centre, rgb(colour)))
for name, colour, before in (('blue', BLUE, GREEN), ('yellow', YELLOW, BLUE)):
    counts = {c: n for n, c in Image.open(name + '.png').convert('RGB').getcolors(1 << 24)}
    if counts.get(rgb(colour), 0) < WIDTH * HEIGHT or counts.get(rgb(before), 0):
        failures.append('desktop picture %s: %d pixels of the box drawn, %d of the one before it'
                        % (name, counts.get(rgb(colour), 0), counts.get(rgb(before), 0)))
if failures:
    print('\n'.join(failures))
    sys.exit(1)
