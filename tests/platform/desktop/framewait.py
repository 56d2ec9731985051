#!/usr/bin/python3
# A new window waits for the window manager's frame before the script goes on, but never without end:
# without a window manager, and under one that says it tells frames but never frames a window, the
# script's first line runs and reads border sizes of 0; a quit signal or a close request that comes while
# the window waits ends the player as it would later (status 128 + 15, or 0).
# framewait.py QVASM PLAYER
import ctypes
import signal
import sys
import time

from playerwindow import Player, assemble, close_request, find_window, player_env, print_attributes

qvasm, player = sys.argv[1:3]

BORDERS = print_attributes('borders', (24, 26, 25, 27))


class SilentManager:
    """Announces a window manager that tells the frames it puts around windows (_NET_SUPPORTING_WM_CHECK,
    _NET_SUPPORTED with _NET_FRAME_EXTENTS) but manages no window: windows map unframed and untold."""

    def __init__(self):
        x = self.x = ctypes.CDLL('libX11.so.6')
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
            [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A connection the server turns away is tried again for a while, then ends the test with a message.
        deadline = time.monotonic() + 60
        self.display = x.XOpenDisplay(None)
        while not self.display and time.monotonic() < deadline:
            time.sleep(0.1)
            self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError('no connection to the X server')
        root = x.XDefaultRootWindow(self.display)
        check = x.XCreateSimpleWindow(self.display, root, -10, -10, 1, 1, 0, 0, 0)
        atom = lambda name: x.XInternAtom(self.display, name, 0)
        window, cardinal = atom(b'WINDOW'), atom(b'ATOM')
        for on in (root, check):
            value = ctypes.c_ulong(check)
            x.XChangeProperty(self.display, on, atom(b'_NET_SUPPORTING_WM_CHECK'), window, 32, 0,
                              ctypes.byref(value), 1)
        supported = (ctypes.c_ulong * 2)(atom(b'_NET_FRAME_EXTENTS'), atom(b'_NET_SUPPORTING_WM_CHECK'))
        x.XChangeProperty(self.display, root, atom(b'_NET_SUPPORTED'), cardinal, 32, 0, supported, 2)
        x.XSync(self.display, 0)

    def stop(self):
        # The check window goes with the connection, and with it the announcement.
        self.x.XCloseDisplay(self.display)


CASES = [  # the manager, what ends the run once the window is up (None: a close after the first line), status
    ('none', None, 0),
    ('silent', None, 0),
    ('silent', 'signal', 128 + signal.SIGTERM),
    ('silent', 'close', 0),
]
# The border sizes on the first line, then a wait for events without end.
WAIT = '.line 2\nagain:  GETGLOBAL 0 "waitevent"\n        CALL 0 1 1\n        JMP again\n'
applet = assemble(qvasm, 'framewait', 'title "Waits" x 40 y 60 width 200 height 100 color 0x204060',
                  BORDERS + WAIT)
failed = []
for manager, ending, status in CASES:
    what = '%s manager, %s' % (manager, ending or 'the first line')
    announcer = SilentManager() if manager == 'silent' else None
    try:
        run = Player([player, '-quiet', applet], env=player_env())
        window = find_window(run, 'Waits')
        if not window:
            out, _ = run.kill()
            failed.append('%s: no window came up; output %r' % (what, out))
            continue
        if ending == 'signal':
            run.run.send_signal(signal.SIGTERM)
        elif ending == 'close':
            close_request(window)
        else:
            if not run.wait_output('borders'):
                failed.append('%s: the first line did not run' % what)
            close_request(window)
        out, ended = run.finish(180)
    finally:
        if announcer:
            announcer.stop()
    if not ended:
        failed.append('%s: the player is still running' % what)
    elif run.run.returncode != status:
        failed.append('%s: status %d, not %d' % (what, run.run.returncode, status))
    if not ending and 'borders 0 0 0 0' not in out:
        failed.append('%s: the first line read %r' % (what, out))
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('a window waits for its frame a while only, and a quit during the wait ends the player')
