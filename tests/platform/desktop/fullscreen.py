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

from playerwindow import Player, find_window, focus, player_env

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


class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 24)]


def toggle_after_nudge(window, gap):
    """A message of no meaning to the window, then, gap seconds later, Alt+Return pressed and released
    through the XTEST extension (as a keyboard would)."""
    x = ctypes.CDLL('libX11.so.6')
    xtest = ctypes.CDLL('libXtst.so.6')
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x.XOpenDisplay(None)
    alt, ret = x.XKeysymToKeycode(display, 0xffe9), x.XKeysymToKeycode(display, 0xff0d)
    e = ClientMessage(type=33, window=int(window), format=32, message_type=x.XInternAtom(display, b'QV_NUDGE', 0))
    x.XSendEvent(display, int(window), 0, 0, ctypes.byref(e))
    x.XFlush(display)
    time.sleep(gap)
    for code, down in ((alt, 1), (ret, 1), (ret, 0), (alt, 0)):
        xtest.XTestFakeKeyEvent(display, code, down, 0)
    x.XFlush(display)
    x.XCloseDisplay(display)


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
