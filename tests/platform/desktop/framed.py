#!/usr/bin/python3
# Window positions that depend on the frame, which a window learns only once the window manager framed it:
# a display opened at CENTER has its frame centred on the screen; a display that opens without a frame and
# is then given one keeps its picture where it was (its x and y move up and left by the border sizes). The
# picture's corner is read with xwininfo, the frame with xprop.
# framed.py QVASM PLAYER (on a 1280 x 800 screen)
import sys
import time

from playerwindow import Player, assemble, client_geometry, close_request, find_window, frame_extents, \
    player_env, print_attributes, script_call

qvasm, player = sys.argv[1:3]
SCREEN = (1280, 800)


def settled(window, want, seconds=30):
    """The window's picture corner once it equals want, or what it is when the time is up."""
    deadline = time.monotonic() + seconds
    while True:
        corner = client_geometry(window)[:2]
        if corner == want or time.monotonic() > deadline:
            return corner
        time.sleep(0.2)


failed = []
# Centred: the frame's corner is half the room the frame leaves on the screen.
centred = assemble(qvasm, 'centred', 'title "Centred" width 300 height 200 color 0x204060',
                   script_call('consoleprint', '"ready"') + '.line 2\nagain:  GETGLOBAL 0 "waitevent"\n'
                   '        CALL 0 1 1\n        JMP again\n')
run = Player([player, '-quiet', centred], env=player_env())
window = find_window(run, 'Centred')
extents = None
deadline = time.monotonic() + 30
while window and not extents and time.monotonic() < deadline:
    extents = frame_extents(window)
    time.sleep(0.1)
if not window or not extents or not run.wait_output('ready'):
    failed.append('centred: no framed window; output %r' % run.output())
else:
    left, right, top, bottom = extents
    want = ((SCREEN[0] - (300 + left + right)) // 2 + left, (SCREEN[1] - (200 + top + bottom)) // 2 + top)
    corner = settled(window, want)
    if corner != want:
        failed.append('centred: the picture is at %s, not %s (frame %s)' % (corner, want, extents))
if window:
    close_request(window)
run.finish(120)

POSITION = print_attributes('position', (1, 2))  # ATTRXPOS, ATTRYPOS
WAITLINE = script_call('consoleprint', '"ready"') + '.line 2\n' + script_call('wait', '#100')
body = (WAITLINE + '        GETGLOBAL 0 "setdisplayattributes"\n        NEWTABLE 1 0 1\n'
        '        SETTABLE 1 "borderless" #0\n        CALL 0 2 1\n' + POSITION +
        '.line 3\nagain:  GETGLOBAL 0 "waitevent"\n        CALL 0 1 1\n        JMP again\n')
applet = assemble(qvasm, 'bare', 'title "Framed" x 300 y 200 width 200 height 100 color 0x204060 flags 1', body)
run = Player([player, '-quiet', applet], env=player_env())
window = find_window(run, 'Framed')
if not window or not run.wait_output('ready'):
    out, _ = run.kill()
    print('\n'.join(failed + ['bare: no window came up; output %r' % out]))
    sys.exit(1)
before = client_geometry(window)[:2]
# Two seconds later the script gives the window its frame; the window moves once the frame is known.
if not run.wait_output('position'):
    failed.append('the frame was not set: output %r' % run.output())
window = find_window(run, 'Framed')
after = settled(window, before) if window else None
close_request(window)
out, ended = run.finish(120)
if before != (300, 200):
    failed.append('without a frame the picture is at %s, not 300,200' % (before,))
if after != before:
    failed.append('with its frame the picture moved from %s to %s; output %r' % (before, after, out))
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('a centred window centres its frame, and a display given a frame keeps its picture in place')
