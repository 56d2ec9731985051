#!/usr/bin/python3
# Alt+Return while the script waits in WaitEvent switches the display to full screen and back at once,
# under a window manager: the window asks the manager for full screen (_NET_WM_STATE_FULLSCREEN) and covers
# the screen (a display of the screen's size), and the modeswitch handler is told the mode now in force (2,
# then 1). Once as a user types it, and once with the keys coming a few milliseconds after another message
# woke the wait, the case that lost the switch until the next input. A smaller display goes full screen in
# the middle of the screen over its backfill, both one window in the full-screen state: the screen shows
# the display, and the backfill's black only around it. Neither waits for a frame that a full screen never
# gets (the debug log says so), nor does a display declared full screen (the option -FULLSCREEN).
# fullscreen.py QVASM PLAYER
import ctypes
import os
import re
import subprocess
import sys

from playerwindow import (Player, after_nudge, colour_share, find_window, focus, player_env, screen_image,
                          wait_for)

qvasm, player = sys.argv[1:3]


def screen_size():
    out = subprocess.run(['xdpyinfo'], capture_output=True, text=True).stdout
    return tuple(int(v) for v in re.search(r'dimensions:\s+(\d+)x(\d+)', out).groups())


# The display has the screen's size: its full screen is the whole monitor; or a smaller one.
screen = screen_size()
SMALLER = (320, 240)
COLOUR = 0x204060
for name, size in (('fullscreen', screen), ('smaller', SMALLER)):
    with open(name + '.desc', 'w') as f:
        f.write('version 8 0\nobjects\n    display 1 title "Toggle" x 100 y 100 width %d height %d '
                'color 0x%06X\n    end\nend\n' % (size + (COLOUR,)))
    with open(name + '.qvs', 'w') as f:
        f.write('.source "@%s.qvs"\n.line 1\n' % name +
                '        NEWTABLE 0 0 1\n        CLOSURE 1 onswitch\n        SETTABLE 0 "modeswitch" 1\n'
                '        GETGLOBAL 1 "installeventhandler"\n        MOVE 2 0 0\n        CALL 1 2 1\n'
                '        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "waiting"\n        CALL 0 2 1\n'
                'again:  GETGLOBAL 0 "waitevent"\n        CALL 0 1 1\n        JMP again\n'
                '        RETURN 0 1 0\n\n'
                '.function onswitch\n    .params 1\n    .linedefined 10\n.line 11\n'
                '        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "mode"\n'
                '        GETTABLE 3 0 "mode"\n        CALL 1 3 1\n        RETURN 0 1 0\n.end\n')
    subprocess.run([qvasm, '-a', name + '.desc', '-o', name + '.qva', name + '.qvs'], check=True)


def toggle_after_nudge(window, gap):
    """Alt+Return pressed and released through the XTEST extension (as a keyboard would), gap seconds
    after a message."""
    def keys(x, display):
        xtest = ctypes.CDLL('libXtst.so.6')
        xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        alt, ret = x.XKeysymToKeycode(display, 0xffe9), x.XKeysymToKeycode(display, 0xff0d)
        for code, down in ((alt, 1), (ret, 1), (ret, 0), (alt, 0)):
            xtest.XTestFakeKeyEvent(display, code, down, 0)
    after_nudge(window, gap, keys)


def state(window):
    return subprocess.run(['xprop', '-id', window, '_NET_WM_STATE'], capture_output=True, text=True).stdout


def geometry(window):
    out = subprocess.run(['xwininfo', '-id', window], capture_output=True, text=True).stdout
    found = [re.search(key + r':\s+(-?\d+)', out) for key in ('Absolute upper-left X', 'Absolute upper-left Y',
                                                              'Width', 'Height')]
    return tuple(int(v.group(1)) for v in found) if all(found) else None


def frame_waits(run):
    """What the debug log said of each window's frame wait: 'waited' or 'has no frame'."""
    return re.findall(r'Window "Toggle" (has no frame|waited)', run.output())


def shows(place, backfilled):
    """Whether the screen shows the display's colour where it lies, and black around it over a backfill."""
    if not place:
        return False
    picture = screen_image()
    everything = (0, 0) + screen
    return colour_share(picture, place, [COLOUR]) >= 0.95 and \
        (not backfilled or colour_share(picture, everything, [0], [place]) >= 0.95)


failed = []
for how, gap, applet in (('Alt+Return typed', None, 'fullscreen'),
                         ('Alt+Return 4 ms after a message', 0.004, 'fullscreen'),
                         ('Alt+Return 6 ms after a message', 0.006, 'fullscreen'),
                         ('Alt+Return typed on a smaller display', None, 'smaller')):
    run = Player([player, '-quiet', '-debugdevice', 'console', applet + '.qva'], env=player_env())
    window = find_window(run, 'Toggle')
    if not window or not run.wait_output('waiting'):
        run.kill()
        failed.append('%s: no window, or the applet did not wait' % how)
        continue
    for count, (mode, full) in enumerate(((2, True), (1, False))):
        focus(window)
        subprocess.run(['xdotool', 'sleep', '0.5'])
        said = run.output().count('mode')
        if gap is None:
            subprocess.run(['xdotool', 'key', 'alt+Return'], check=True)
        else:
            toggle_after_nudge(window, gap)
        # The window the display has now: a switch makes a new one.
        if not wait_for(lambda: run.output().count('mode') > said):
            failed.append('%s: no ModeSwitch message (switch %d)' % (how, count + 1))
            break
        told = run.output().split('mode')[-1].split()
        if told[:1] != [str(mode)]:
            failed.append('%s: ModeSwitch told mode %s, the mode is %d' % (how, told[:1], mode))
        window = find_window(run, 'Toggle', 20)
        if not window:
            failed.append('%s: no window after the switch' % how)
            break
        if full and frame_waits(run)[-1:] != ['has no frame']:
            failed.append('%s: switch %d waited for a frame: the log says %r' % (how, count + 1,
                                                                                  frame_waits(run)))
        # One window covers the screen; a smaller display lies in the middle of it, over its backfill.
        place = ((screen[0] - SMALLER[0]) // 2, (screen[1] - SMALLER[1]) // 2) + SMALLER \
            if applet == 'smaller' and full else None
        wanted = lambda: ('_NET_WM_STATE_FULLSCREEN' in state(window)) == full and \
            (geometry(window) == (0, 0) + screen) == full
        if not wait_for(wanted):
            subprocess.run(['import', '-window', 'root', '%s-%d.png' % (applet, count)])
            failed.append('%s: switch %d: state %r, geometry %r' % (how, count + 1, state(window).strip(),
                                                                    geometry(window)))
        # A compositing manager shows it a frame later.
        elif not wait_for(lambda: shows(place or geometry(window), place is not None), 10):
            os.replace('screen.png', '%s-%d.png' % (applet, count))
            failed.append('%s: switch %d: the screen does not show the display' % (how, count + 1))
    run.kill()
# Declared full screen, the display opens so at once.
run = Player([player, '-quiet', '-debugdevice', 'console', '-fullscreen', 'smaller.qva'], env=player_env())
if not find_window(run, 'Toggle') or not run.wait_output('waiting'):
    failed.append('declared full screen: no window, or the applet did not wait')
elif frame_waits(run) != ['has no frame']:
    failed.append('declared full screen: the log says %r' % frame_waits(run))
run.kill()
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('Alt+Return switches at once, and the handler is told the mode in force')
