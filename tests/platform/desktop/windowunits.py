#!/usr/bin/python3
# Display units are the X window's pixels whatever GTK's scale (GDK_SCALE): under a window manager a display
# of an odd size opened at CENTER gets an X window of exactly its size, reads the frame's sizes as the
# manager announces them (_NET_FRAME_EXTENTS), has its frame centred on the screen to the pixel, and reads
# the pointer at odd pixels where xdotool put it, in OnMouseMove and MouseX/MouseY alike. A display with a
# menu bar has the bar in its frame (the bar lies between the frame's top and the picture): centred with
# it, at opening and after ChangeDisplaySize. A sizeable display of an even size has no resize step in its
# size hints and is sized to odd sizes exactly. xprop and xwininfo are the oracles.
# windowunits.py QVASM PLAYER WIDTH HEIGHT (the screen's size)
import os
import re
import subprocess
import sys
import time

from playerwindow import DEADLINE, Player, assemble, client_geometry, frame_extents, gtk_complaints, \
    on_file, print_attributes, script_call, stop_with, window_or_exit

qvasm, player = sys.argv[1:3]
SCREEN = (int(sys.argv[3]), int(sys.argv[4]))
# ATTRBORDERLEFT, RIGHT, TOP, BOTTOM (the order of _NET_FRAME_EXTENTS), then ATTRWIDTH, ATTRHEIGHT.
FRAME = print_attributes('frame', (24, 26, 25, 27, 0, 1))
MENU = '    menu 1\n        item "File"\n        submenu\n            item "Open" id "open"\n        end\n    end\n'


def applet(name, declaration, menu=False):
    """Prints the frame and size for the file "query" and at start, the pointer at each mouse move (the
    event's x, y, then MouseX and MouseY); changes the size to 500 x 350 for the file "resize"."""
    body = ('        GETGLOBAL 0 "installeventhandler"\n        NEWTABLE 1 0 1\n        CLOSURE 2 moved\n'
            '        SETTABLE 1 "onmousemove" 2\n        CALL 0 2 1\n' + FRAME)
    body += 'loop:\n' + script_call('checkevents') + script_call('wait', '#2')
    body += on_file('end', '        RETURN 0 1 0\n') + on_file('query', FRAME)
    body += on_file('resize', script_call('changedisplaysize', '#500', '#350') + FRAME)
    body += '        JMP loop\n'
    moved = ('.function moved\n.params 1\n        GETGLOBAL 1 "consoleprint"\n'
             '        LOADCONST 2 "move"\n        GETTABLE 3 0 "x"\n        GETTABLE 4 0 "y"\n'
             '        GETGLOBAL 5 "mousex"\n        CALL 5 1 2\n        GETGLOBAL 6 "mousey"\n'
             '        CALL 6 1 2\n        CALL 1 6 1\n        RETURN 0 1 0\n.end\n')
    return assemble(qvasm, name, declaration, body, MENU if menu else '', moved)


def last_frame(run, count):
    """The numbers of the count-th "frame" line the script printed (waiting for it)."""
    deadline = time.monotonic() + DEADLINE
    while True:
        lines = [line.split()[1:] for line in run.output().splitlines() if line.startswith('frame ')]
        if len(lines) >= count or time.monotonic() > deadline or not run.alive():
            break
        time.sleep(0.1)
    if len(lines) < count:
        stop_with(run, 'the script printed no frame line %d: %r' % (count, run.output()))
    return tuple(int(v) for v in lines[count - 1])


def settled(window, width, height, seconds=30):
    """The manager's frame extents and the X window's geometry once the window is width x height and its
    frame centred on the screen, or as they are when the time is up."""
    deadline = time.monotonic() + seconds
    while True:
        extents, geometry = frame_extents(window), client_geometry(window)
        if extents and geometry[2:] == (width, height) and geometry[:2] == centred(extents, width, height):
            return extents, geometry
        if time.monotonic() > deadline:
            return extents, geometry
        time.sleep(0.2)


def centred(extents, width, height):
    """Where the picture's corner lies when the frame around a width x height window is centred."""
    left, right, top, bottom = extents
    return ((SCREEN[0] - (width + left + right)) // 2 + left, (SCREEN[1] - (height + top + bottom)) // 2 + top)


def start(name, declaration, menu=False):
    """The player on the applet, with no request file left of an earlier run; its window."""
    for request in ('end', 'query', 'resize'):
        if os.path.exists(request):
            os.remove(request)
    run = Player([player, '-quiet', applet(name, declaration, menu)])
    return run, window_or_exit(run, name.capitalize())


failed = []
# An odd size: the X window, the frame and the pointer in the window's own pixels.
run, window = start('odd', 'title "Odd" width 301 height 201 color 0x204060')
extents, geometry = settled(window, 301, 201)
if geometry[2:] != (301, 201):
    failed.append('a 301 x 201 display has a %d x %d window' % geometry[2:])
if geometry[:2] != centred(extents or (0, 0, 0, 0), *geometry[2:]):
    failed.append('the picture is at %s, not %s: the frame %s is not centred' %
                  (geometry[:2], centred(extents or (0, 0, 0, 0), *geometry[2:]), extents))
open('query', 'w').close()
frame = last_frame(run, 2)
if frame != tuple(extents or ()) + (301, 201):
    failed.append('the display reads frame and size %s, the manager announces %s around %s' %
                  (frame, extents, geometry[2:]))
for x, y in ((61, 81), (63, 83), (300, 200)):
    subprocess.run(['xdotool', 'mousemove', '--window', window, '--sync', str(x), str(y)], check=True)
    want = 'move %d %d %d %d' % (x, y, x, y)
    if not run.wait_output(want, 30):
        failed.append('the pointer at %d, %d: printed %r, not %r' %
                      (x, y, [line for line in run.output().splitlines() if line.startswith('move')], want))
open('end', 'w').close()
run.finish(60)
failed += ['GTK complained: %s' % line for line in gtk_complaints(run)]

# A menu bar: the frame around the picture holds it, and is centred with it.
run, window = start('menu', 'title "Menu" width 400 height 300 color 0x204060 menu 1', menu=True)
printed = 1
for width, height in ((400, 300), (500, 350)):
    if width == 500:
        open('resize', 'w').close()
        printed += 1
        last_frame(run, printed)
    # The picture lies below the bar, which is the rest of the GTK window's X window.
    deadline = time.monotonic() + 30
    while True:
        extents, outer = frame_extents(window) or (0, 0, 0, 0), client_geometry(window)
        bar = outer[3] - height
        want = centred((extents[0], extents[1], extents[2] + bar, extents[3]), width, height)
        if (outer[0], outer[1] + bar) == want or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    if (outer[0], outer[1] + bar) != want:
        failed.append('%d x %d with a bar of %d: the picture is at %s, not %s (frame %s)' %
                      (width, height, bar, (outer[0], outer[1] + bar), want, extents))
    open('query', 'w').close()
    printed += 1
    frame = last_frame(run, printed)
    if frame != (extents[0], extents[1], extents[2] + bar, extents[3], width, height):
        failed.append('%d x %d with a bar of %d: the display reads %s, the manager announces %s' %
                      (width, height, bar, frame, extents))
open('end', 'w').close()
run.finish(60)
failed += ['GTK complained: %s' % line for line in gtk_complaints(run)]

# A sizeable display of an even size, plain and auto-scaled: the window takes any size in X pixels, the odd
# ones too (GDK's own step at a doubled scale is two pixels).
for name, flags in (('even', 2), ('evenscaled', 0x42)):
    run, window = start(name, 'title "%s" width 640 height 480 flags %d color 0x204060' %
                        (name.capitalize(), flags))
    settled(window, 640, 480)
    hints = subprocess.run(['xprop', '-id', window, 'WM_NORMAL_HINTS'], capture_output=True, text=True).stdout
    step = re.search(r'resize increment: (\d+) by (\d+)', hints)
    if step and step.groups() != ('1', '1'):
        failed.append('%s: the window keeps a resize step of %s by %s' % ((name,) + step.groups()))
    for width, height in ((641, 481), (643, 479)):
        subprocess.run(['xdotool', 'windowsize', window, str(width), str(height)], check=True)
        deadline = time.monotonic() + 30
        while client_geometry(window)[2:] != (width, height) and time.monotonic() < deadline:
            time.sleep(0.1)
        if client_geometry(window)[2:] != (width, height):
            failed.append('%s: sized to %d x %d, the window is %d x %d' %
                          ((name, width, height) + client_geometry(window)[2:]))
    open('end', 'w').close()
    run.finish(60)
    failed += ['GTK complained: %s' % line for line in gtk_complaints(run)]
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('the window, its frame and the pointer in the X window\'s pixels; a menu bar centred with its frame; '
      'a sizeable window sized to any pixel')
