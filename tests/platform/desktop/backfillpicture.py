#!/usr/bin/python3
# The backfill of a full-screen display on the screen, for each type (a colour, a gradient, a texture, a
# picture placed on a colour, a picture scaled to the screen): the screen, as ImageMagick reads it from the
# X server, is pixel for pixel the backfill's picture with the display's over it in the middle, both as the
# script saves them (SaveSnapshot SNAPDISPLAY of the backfill display, which a replaced CreateDisplay
# hands the script, and of the display: the pictures the headless back end shows). Closing the window
# through the manager closes the display and ends the applet.
# backfillpicture.py QVASM PLAYER
import glob
import os
import subprocess
import sys

import numpy as np
from PIL import Image

from playerwindow import (Player, assemble, close_request, find_window, gtk_complaints, player_env,
                          script_call, stop_with, wait_settled)

qvasm, player = sys.argv[1:3]
# The files that let the applet go on, left by an earlier run in this folder, would let it race ahead.
for stale in glob.glob('next*'):
    os.remove(stale)
SIZE = (320, 240)
# The texture and picture: rows and columns of colours that show any misplaced or scaled pixel.
tile = np.zeros((23, 37, 3), np.uint8)
tile[..., 0] = np.arange(37)[None, :] * 7
tile[..., 1] = np.arange(23)[:, None] * 11
tile[::3, ::2, 2] = 255
Image.fromarray(tile).save('tile.png')
BACKFILLS = [  # name, the backfill table's fields
    ('color', [('type', '"color"'), ('color', '#%d' % 0x336699)]),
    ('gradient', [('type', '"gradient"'), ('startcolor', '#%d' % 0xFF0000), ('endcolor', '#%d' % 0x0000FF)]),
    ('texture', [('type', '"texture"'), ('brushfile', '"tile.png"')]),
    ('picture', [('type', '"picture"'), ('brushfile', '"tile.png"'), ('color', '#%d' % 0x808000),
                 ('x', '#10'), ('y', '#20')]),
    ('scaledpicture', [('type', '"picture"'), ('brushfile', '"tile.png"'), ('scalepicture', '#1')]),
]


def wait_file(name):
    """Assembler lines that wait until the file name exists."""
    return ('%s:\n        GETGLOBAL 0 "exists"\n        LOADCONST 1 "%s"\n        CALL 0 2 2\n'
            '        EQ 0 0 #0\n        JMP got%s\n' % (name, name, name) + script_call('wait', '#1') +
            '        JMP %s\ngot%s:\n' % (name, name))


# CreateDisplay is replaced by a function that keeps the id it made: the backfill display's.
body = ('        GETGLOBAL 0 "createdisplay"\n        SETGLOBAL 0 "madedisplay"\n'
        '        CLOSURE 0 create\n        SETGLOBAL 0 "createdisplay"\n' +
        script_call('setfillstyle', '#1') + script_call('box', '#0', '#0', '#100', '#60', '#%d' % 0xFFFF00))
for name, fields in BACKFILLS:
    body += ('        GETGLOBAL 0 "changedisplaymode"\n        LOADCONST 1 #2\n        LOADCONST 2 #%d\n'
             '        LOADCONST 3 #%d\n        NEWTABLE 4 0 1\n        NEWTABLE 5 0 %d\n'
             % (SIZE + (len(fields) + 1,)) +
             ''.join('        LOADCONST 6 %s\n        SETTABLE 5 "%s" 6\n' % (v, k)
                     for k, v in fields + [('hidetitlebar', '#1')]) +
             '        SETTABLE 4 "backfill" 5\n        CALL 0 5 1\n' +
             script_call('savesnapshot', '"%s-display.png"' % name, '#1') +
             '        GETGLOBAL 0 "selectdisplay"\n        GETGLOBAL 1 "backfilldisplay"\n'
             '        CALL 0 2 1\n' +
             script_call('savesnapshot', '"%s-backfill.png"' % name, '#1') +
             script_call('selectdisplay', '#1') + script_call('consoleprint', '"shown %s"' % name) +
             wait_file('next' + name) + script_call('changedisplaymode', '#1'))
body += 'loop:\n' + script_call('waitevent') + '        JMP loop\n'
create = ('.function create\n    .params 2\n        GETGLOBAL 2 "madedisplay"\n        MOVE 3 0 0\n'
          '        MOVE 4 1 0\n        CALL 2 3 2\n        SETGLOBAL 2 "backfilldisplay"\n'
          '        RETURN 2 2 0\n.end\n')
applet = assemble(qvasm, 'backfill', 'title "Backfilled" width %d height %d color 0x204060' % SIZE, body,
                  functions=create)
run = Player([player, '-quiet', applet], env=player_env())
failed = []
for name, _ in BACKFILLS:
    if not run.wait_output('shown %s' % name):
        stop_with(run, '%s: the applet did not go full screen; it printed %r' % (name, run.output()))
    window = find_window(run, 'Backfilled')
    wait_settled(window)
    subprocess.run(['import', '-window', 'root', '%s-screen.png' % name], check=True)
    got = np.asarray(Image.open('%s-screen.png' % name).convert('RGB'))
    expected = np.asarray(Image.open('%s-backfill.png' % name).convert('RGB')).copy()
    display = np.asarray(Image.open('%s-display.png' % name).convert('RGB'))
    x, y = (expected.shape[1] - SIZE[0]) // 2, (expected.shape[0] - SIZE[1]) // 2
    expected[y:y + SIZE[1], x:x + SIZE[0]] = display
    if got.shape != expected.shape:
        failed.append('%s: the screen is %dx%d, the backfill %dx%d' % (name, got.shape[1], got.shape[0],
                                                                       expected.shape[1], expected.shape[0]))
    elif (wrong := np.argwhere((got != expected).any(axis=2))).size:
        row, column = wrong[0]
        Image.fromarray(expected).save('%s-expected.png' % name)
        failed.append('%s: %d pixels differ; first at %d,%d: %r instead of %r' %
                      (name, len(wrong), column, row, tuple(got[row, column]), tuple(expected[row, column])))
    if name != BACKFILLS[-1][0]:
        open('next' + name, 'w').close()
# The manager's close of the full-screen window is the display's.
close_request(window)
_, ended = run.finish(60)
if not ended:
    failed.append('closing the full-screen window did not close the display')
elif run.run.returncode != 0:
    failed.append('closing the full-screen window ended the player with status %d' % run.run.returncode)
failed += ['GTK complained: %s' % line for line in gtk_complaints(run)]
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('every type of backfill shows on the screen as its picture, around the display')
