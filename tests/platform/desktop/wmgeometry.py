#!/usr/bin/python3
# Sizes and places that the window manager or the user give a sizeable display's window, on a 1024 x 768
# screen: a display too big for the screen (or of its very size) that the manager opens smaller, also when
# auto-scaled to such a size; a window maximised and restored (moved and sized at once); an auto-scaled
# window the user sizes, to odd sizes too; an unscaled one sized twice. Each size the window takes reaches
# the script as a SizeWindow message with the window's size (xwininfo), each new place as a MoveWindow
# message with the frame's place (and none with a place the frame never took); in the handler, and after
# it, the display's attributes read the size and place of the message, also when the size comes a few
# milliseconds after another event woke the script's WaitEvent.
# wmgeometry.py QVASM PLAYER [CASES] (under xvfb.sh -s "-screen 0 1024x768x24" -w MANAGER): CASES, a list
# with commas, takes only the cases of those names.
import ctypes
import os
import subprocess
import sys
import time

from playerwindow import DEADLINE, after_nudge, assemble, client_geometry, find_window, frame_extents, \
    gtk_complaints, on_file, print_attributes, script_call, set_wm_state, start_player, stop_with, \
    wait_for_end

qvasm, player = sys.argv[1:3]
WIDTH, HEIGHT, RAWWIDTH, RAWHEIGHT, XPOS, YPOS, SCALEWIDTH, SCALEHEIGHT = 0, 1, 67, 68, 7, 8, 44, 45


def handler(name, label, fields, attributes):
    """A handler that prints label, the message's fields and the display's attributes."""
    code = '.function %s\n    .params 1\n' % name
    code += '        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "%s"\n' % label
    code += ''.join('        GETTABLE %d 0 "%s"\n' % (r, f) for r, f in enumerate(fields, 3))
    first = 3 + len(fields)
    code += ''.join('        GETGLOBAL %d "getattribute"\n        LOADCONST %d #21\n        LOADCONST %d #1\n'
                    '        LOADCONST %d #%d\n        CALL %d 4 2\n' % (r, r + 1, r + 2, r + 3, a, r)
                    for r, a in enumerate(attributes, first))
    return code + '        CALL 1 %d 1\n        RETURN 0 1 0\n.end\n' % (len(fields) + len(attributes) + 2)


HANDLERS = (handler('onsize', 'size', ('width', 'height'), (WIDTH, HEIGHT, RAWWIDTH, RAWHEIGHT)) +
            handler('onmove', 'move', ('x', 'y'), (XPOS, YPOS)))
SCALED = ('        NEWTABLE 1 0 3\n        SETTABLE 1 "scalemode" #1\n        SETTABLE 1 "scalewidth" #%d\n'
          '        SETTABLE 1 "scaleheight" #%d\n        GETGLOBAL 0 "setdisplayattributes"\n'
          '        MOVE 1 1 0\n        CALL 0 2 1\n')


def applet(name, display, setup):
    """Prints every SizeWindow and MoveWindow; waits for events, and after each prints the sizes and place
    for the file "query" and ends for the file "end" (an interval brings the loop round)."""
    body = ('        NEWTABLE 0 0 2\n        CLOSURE 1 onsize\n        SETTABLE 0 "sizewindow" 1\n'
            '        CLOSURE 1 onmove\n        SETTABLE 0 "movewindow" 1\n'
            '        GETGLOBAL 1 "installeventhandler"\n        MOVE 2 0 0\n        CALL 1 2 1\n'
            '        GETGLOBAL 0 "setinterval"\n        LOADCONST 1 #1\n        CLOSURE 2 ontick\n'
            '        LOADCONST 3 #100\n        CALL 0 4 1\n')
    body += setup + script_call('consoleprint', '"ready"')
    body += 'loop:\n' + script_call('waitevent')
    body += on_file('end', '        RETURN 0 1 0\n')
    body += on_file('query', print_attributes('now', (WIDTH, HEIGHT, RAWWIDTH, RAWHEIGHT, SCALEWIDTH,
                                                      SCALEHEIGHT, XPOS, YPOS)))
    body += '        JMP loop\n'
    tick = '.function ontick\n    .params 1\n        RETURN 0 1 0\n.end\n'
    return assemble(qvasm, name, 'title "Geometry" %s color 0x204060' % display, body, functions=HANDLERS + tick)


def lines(run, label):
    return [[int(v) for v in line.split()[1:]] for line in run.output().splitlines()
            if line.startswith(label + ' ')]


def frame(window):
    """The window's frame: its top-left corner on the screen, and the inner size."""
    x, y, width, height = client_geometry(window)
    left, _, top, _ = frame_extents(window) or (0, 0, 0, 0)
    return x - left, y - top, width, height


def settled(window):
    """The frame once it has stood still for half a second (a manager's maximise or resize comes in
    steps)."""
    last, since = None, time.monotonic()
    deadline = since + 30
    while time.monotonic() < deadline:
        now = frame(window)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= 0.5:
            break
        subprocess.run(['xdotool', 'sleep', '0.1'])
    return last


def wait_until(test, seconds=20):
    deadline = time.monotonic() + seconds
    while not test() and time.monotonic() < deadline:
        subprocess.run(['xdotool', 'sleep', '0.05'])
    return test()


def maximise(on):
    return lambda window: set_wm_state(window, on, b'_NET_WM_STATE_MAXIMIZED_VERT',
                                       b'_NET_WM_STATE_MAXIMIZED_HORZ')


def size(width, height):
    return lambda window: subprocess.run(['xdotool', 'windowsize', window, str(width), str(height)],
                                         check=True)


def nudged_size(width, height, gap):
    """The window sized as the user's tools do (a request the manager carries out), gap seconds after a
    message woke the player's wait: the size comes a few milliseconds after a full pass of its pump."""
    def act(x, display, window):
        x.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
        x.XResizeWindow(display, int(window), width, height)
    return lambda window: after_nudge(window, gap, lambda x, display: act(x, display, window))


def query(run):
    # The last query's file goes once its answer is out: one made before would go with it unanswered.
    wait_until(lambda: not os.path.exists('query'))
    count = run.output().count('now')
    open('query', 'w').close()
    wait_until(lambda: run.output().count('now') > count or not run.alive(), DEADLINE)
    return lines(run, 'now')[-1] if lines(run, 'now') else None


# The steps: what happens, and how (an act on the window, or the size the program asked for).
CASES = [  # name, display, setup, scaled, steps
    ('too big', 'width 1200 height 900 flags 2', '', False, [('opened', (1200, 900))]),
    ('screen sized', 'width 1024 height 768 flags 2', '', False, [('opened', (1024, 768))]),
    ('scaled too big', 'width 640 height 480 flags 2', SCALED % (1200, 900), True,
     [('scaled', (1200, 900))]),
    ('maximised', 'x 200 y 150 width 320 height 240 flags 2', '', False,
     [('maximised', maximise(True)), ('restored', maximise(False))]),
    ('scaled, sized by the user', 'x 100 y 100 width 640 height 480 flags 2', SCALED % (640, 480), True,
     [('sized to 800x525', size(800, 525)), ('sized to 3x700', size(3, 700)), ('sized to 1x1', size(1, 1)),
      ('maximised', maximise(True)), ('restored', maximise(False))]),
    ('sized in turn', 'x 100 y 100 width 640 height 480 flags 2', '', False,
     [('sized to %dx%d %d ms after a message' % (w, h, gap), nudged_size(w, h, gap / 1000))
      for w, h, gap in ((800, 525, 2), (700, 450, 4), (720, 500, 6), (660, 420, 8))]),
]
if len(sys.argv) > 3:
    CASES = [case for case in CASES if case[0] in sys.argv[3].split(',')]
failed = []
for name, display, setup, scaled, steps in CASES:
    for leftover in ('query', 'end'):
        if os.path.exists(leftover):
            os.remove(leftover)
    run = start_player(player, applet(name.replace(' ', '').replace(',', ''), display, setup))
    window = run.wait_output('ready') and find_window(run, 'Geometry')
    if not window:
        stop_with(run, '%s: no window "Geometry" came up' % name)
    wait_until(lambda: frame_extents(window))
    before = settled(window)
    for what, act in steps:
        user = callable(act)
        moves = len(lines(run, 'move'))
        if user:
            act(window)
            # The manager's answer: a new frame (a size it refuses still settles).
            wait_until(lambda: frame(window) != before, 5)
        x, y, width, height = now = settled(window)
        where = '%s, %s' % (name, what)
        # A size the program did not ask for comes with a message that says it; the attributes read in its
        # handler say the same.
        told = (width, height) != (before[2:] if user else act)
        last = lambda label: lines(run, label)[-1][:2] if lines(run, label) else None
        if told and not wait_until(lambda: last('size') == [width, height]):
            failed.append('%s: no SizeWindow says the window\'s %dx%d: %r' % (where, width, height,
                                                                            lines(run, 'size')[-3:]))
        if user and now[:2] != before[:2] and not wait_until(lambda: last('move') == [x, y]):
            failed.append('%s: no MoveWindow says the frame\'s %d,%d: %r' % (where, x, y,
                                                                           lines(run, 'move')[-3:]))
        # The picture's size (an auto-scaled one keeps its own), the window's and the scale size; the place.
        # A manager may keep the window where it is against the program's request and say nothing more
        # (icewm keeps a window too big for its work area at its top): the place reaches the script once
        # the request is given up, with a MoveWindow.
        expected = ([640, 480] if scaled else [width, height]) + [width, height] * 2 + [x, y]
        if query(run) != expected:
            if not wait_until(lambda: query(run) == expected, 10):
                failed.append('%s: the window is %dx%d at %d,%d, the script reads %r' % (where, width, height,
                                                                                      x, y, query(run)))
            elif last('move') != [x, y]:
                failed.append('%s: no MoveWindow says the frame\'s %d,%d: %r' % (where, x, y,
                                                                               lines(run, 'move')[-3:]))
        # No MoveWindow on the way names a place the frame never had (the new place read with the old frame).
        places = [values[:2] for values in lines(run, 'move')[moves:]]
        if any(place != [x, y] for place in places):
            failed.append('%s: the frame went to %d,%d, MoveWindow said %r' % (where, x, y, places))
        before = now
    for values in lines(run, 'size'):
        if values[:2] != values[4:6] or not scaled and values[:2] != values[2:4]:
            failed.append('%s: in a SizeWindow handler the display reads another size: %r' % (name, values))
    for values in lines(run, 'move'):
        if values[:2] != values[2:4]:
            failed.append('%s: in a MoveWindow handler the display reads another place: %r' % (name, values))
    open('end', 'w').close()
    wait_for_end(run)
    failed += ['%s: %s' % (name, line) for line in gtk_complaints(run)]
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('the script reads the sizes and places the manager and the user give its window, with their messages')
