#!/usr/bin/python3
# The user drags the grip of a sizeable display's frame (the window manager's) in many small steps, one
# way and back: every SizeWindow handler reads the display at the size its message tells (ATTRWIDTH,
# ATTRHEIGHT, ATTRRAWWIDTH, ATTRRAWHEIGHT), however the window's sizes and the handlers interleave, and the
# last message tells the size the window ends at (xwininfo).
# gripdrag.py QVASM PLAYER (under xvfb.sh -w MANAGER)
import os
import subprocess
import sys

from playerwindow import assemble, client_geometry, frame_extents, on_file, script_call, start_player, \
    stop_with, wait_for, wait_for_end, window_or_exit

qvasm, player = sys.argv[1:3]
ATTRIBUTES = (0, 1, 67, 68)  # ATTRWIDTH, ATTRHEIGHT, ATTRRAWWIDTH, ATTRRAWHEIGHT

# The handler draws at the new size, as a program does that lays its picture out anew, waits a moment (the
# window's events are pumped meanwhile, as in any long handler), and then reads the display.
handler = ('.function onsize\n    .params 1\n        GETGLOBAL 1 "box"\n' +
           ''.join('        LOADCONST %d #%d\n' % (r, v) for r, v in enumerate((0, 0, 40, 40, 0xff0000), 2)) +
           '        CALL 1 6 1\n        GETGLOBAL 1 "wait"\n        LOADCONST 2 #1\n        CALL 1 2 1\n' +
           '        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "size"\n'
           '        GETTABLE 3 0 "width"\n        GETTABLE 4 0 "height"\n' +
           ''.join('        GETGLOBAL %d "getattribute"\n        LOADCONST %d #21\n        LOADCONST %d #1\n'
                   '        LOADCONST %d #%d\n        CALL %d 4 2\n' % (r, r + 1, r + 2, r + 3, a, r)
                   for r, a in enumerate(ATTRIBUTES, 5)) +
           '        CALL 1 %d 1\n        RETURN 0 1 0\n.end\n' % (len(ATTRIBUTES) + 4))
# A box in the picture's corner, so that each new size has something to draw.
body = ('        NEWTABLE 0 0 1\n        CLOSURE 1 onsize\n        SETTABLE 0 "sizewindow" 1\n'
        '        GETGLOBAL 1 "installeventhandler"\n        MOVE 2 0 0\n        CALL 1 2 1\n' +
        script_call('setfillstyle', '#1') + script_call('box', '#0', '#0', '#40', '#40', '#16711680') +
        script_call('consoleprint', '"ready"') + 'loop:\n' + script_call('waitevent') +
        on_file('end', '        RETURN 0 1 0\n') + '        JMP loop\n')
# An interval brings the loop round to look for the file.
body = (body.replace('loop:\n', '        GETGLOBAL 0 "setinterval"\n        LOADCONST 1 #1\n'
                     '        CLOSURE 2 ontick\n        LOADCONST 3 #100\n        CALL 0 4 1\nloop:\n', 1))
tick = '.function ontick\n    .params 1\n        RETURN 0 1 0\n.end\n'
applet = assemble(qvasm, 'gripdrag', 'title "Grip" x 100 y 100 width 400 height 300 flags 2 color 0x204060',
                  body, functions=handler + tick)

if os.path.exists('end'):
    os.remove('end')
run = start_player(player, applet)
if not run.wait_output('ready'):
    stop_with(run, 'the applet did not start: %r' % run.output())
window = window_or_exit(run, 'Grip')
if not wait_for(lambda: frame_extents(window)):
    stop_with(run, 'the manager did not frame the window')
x, y, width, height = client_geometry(window)
_, right, _, bottom = frame_extents(window)
# The frame's bottom right corner: the grip.
gx, gy = x + width + right - 2, y + height + bottom - 2
tool = lambda *args: subprocess.run(['xdotool'] + [str(a) for a in args], check=True)
tool('mousemove', '--sync', gx, gy)
tool('mousedown', 1)
for step in list(range(1, 161)) + list(range(159, 39, -1)):
    tool('mousemove', gx + step, gy + step // 2)
tool('mouseup', 1)
last = None
size = client_geometry(window)[2:]
while size != last:
    last = size
    tool('sleep', 0.5)
    size = client_geometry(window)[2:]
told = lambda: [[int(v) for v in line.split()[1:]] for line in run.output().splitlines()
                if line.startswith('size ')]
wait_for(lambda: told() and told()[-1][:2] == list(size))
open('end', 'w').close()
wait_for_end(run)
failed = ['a SizeWindow handler for %dx%d read ATTRWIDTH, ATTRHEIGHT %d %d and the raw size %d %d' % tuple(t)
          for t in told() if t[2:4] != t[:2] or t[4:6] != t[:2]]
if len(told()) < 20:
    failed.append('the drag was told in only %d SizeWindow messages: %r' % (len(told()), told()))
elif told()[-1][:2] != list(size):
    failed.append('the window ended at %dx%d, the last SizeWindow said %dx%d'
                  % (size + tuple(told()[-1][:2])))
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('each of %d SizeWindow handlers of a grip drag read the size its message told' % len(told()))
