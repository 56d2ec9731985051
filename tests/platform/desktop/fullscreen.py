#!/usr/bin/python3
# Alt+Return while the script waits in WaitEvent switches the display to full screen and back at once,
# under a window manager (openbox): the window asks the manager for full screen (_NET_WM_STATE_FULLSCREEN)
# and covers the screen (a display of the screen's size), and the modeswitch handler is told the mode now in force (2, then 1). Once as a
# user types it, and once with the keys coming a few milliseconds after another message woke the wait, the
# case that lost the switch until the next input.
# fullscreen.py QVASM PLAYER
import ctypes
import re
import subprocess
import sys
import time

from playerwindow import Player, after_nudge, find_window, focus, player_env

qvasm, player = sys.argv[1:3]


def screen_size():
    out = subprocess.run(['xdpyinfo'], capture_output=True, text=True).stdout
    return tuple(int(v) for v in re.search(r'dimensions:\s+(\d+)x(\d+)', out).groups())


# The display has the screen's size: its full screen is the whole monitor.
screen = screen_size()
with open('fullscreen.desc', 'w') as f:
    f.write('version 8 0\nobjects\n    display 1 title "Toggle" x 100 y 100 width %d height %d '
            'color 0x204060\n    end\nend\n' % screen)
with open('fullscreen.qvs', 'w') as f:
    f.write('.source "@fullscreen.qvs"\n.line 1\n'
            '        NEWTABLE 0 0 1\n        CLOSURE 1 onswitch\n        SETTABLE 0 "modeswitch" 1\n'
            '        GETGLOBAL 1 "installeventhandler"\n        MOVE 2 0 0\n        CALL 1 2 1\n'
            '        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "waiting"\n        CALL 0 2 1\n'
            'again:  GETGLOBAL 0 "waitevent"\n        CALL 0 1 1\n        JMP again\n'
            '        RETURN 0 1 0\n\n'
            '.function onswitch\n    .params 1\n    .linedefined 10\n.line 11\n'
            '        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "mode"\n        GETTABLE 3 0 "mode"\n'
            '        CALL 1 3 1\n        RETURN 0 1 0\n.end\n')
subprocess.run([qvasm, '-a', 'fullscreen.desc', '-o', 'fullscreen.qva', 'fullscreen.qvs'], check=True)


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


def wait_for(test, seconds=20):
    deadline = time.monotonic() + seconds
    while not test() and time.monotonic() < deadline:
        subprocess.run(['xdotool', 'sleep', '0.1'])
    return test()


failed = []
for how, gap in (('Alt+Return typed', None), ('Alt+Return 4 ms after a message', 0.004),
                 ('Alt+Return 6 ms after a message', 0.006)):
    run = Player([player, '-quiet', 'fullscreen.qva'], env=player_env())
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
        covers = lambda: geometry(window) == (0, 0) + screen
        wanted = lambda: ('_NET_WM_STATE_FULLSCREEN' in state(window)) == full and covers() == full
        if not wait_for(wanted):
            subprocess.run(['import', '-window', 'root', 'fullscreen-%d.png' % count])
            failed.append('%s: switch %d: state %r, geometry %r' % (how, count + 1, state(window).strip(),
                                                                    geometry(window)))
    run.kill()
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('Alt+Return switches at once, and the handler is told the mode in force')
