#!/usr/bin/python3
# A window snapshot on the script's first line under a window manager that shows a new window at once,
# announces its frame, and only a while later moves it into that frame (as a loaded compositing manager
# may be caught doing): the snapshot waits for the window in its frame and shows the frame's area with the
# view below the frame's top, its red box whole where it was drawn (Pillow).
# lateframe.py QVASM PLAYER (under xvfb.sh without a manager: the test is the manager)
import ctypes
import os
import sys
import threading
import time

from PIL import Image

from playerwindow import Player, announce_manager, assemble, player_env, script_call, stop_with, \
    wait_for_end, x_connection

qvasm, player = sys.argv[1:3]
TOP, SIDE, BOTTOM = 30, 4, 4  # the frame's sizes
LATE = 1.5  # seconds from mapping the window to framing it
MAP_REQUEST, CONFIGURE_REQUEST = 20, 23


class LateManager(threading.Thread):
    """Maps every window at once where it asks to be, tells its frame (_NET_FRAME_EXTENTS) and moves it
    into a frame window LATE seconds later; sizes and places windows as asked."""

    def __init__(self):
        super().__init__(daemon=True)
        self.x, self.display = x_connection()
        x = self.x
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XReparentWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int]
        x.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_uint, ctypes.c_uint]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        announce_manager(x, self.display, [b'_NET_FRAME_EXTENTS'])
        # SubstructureRedirect: the windows' maps and configures come here.
        x.XSelectInput(self.display, x.XDefaultRootWindow(self.display), 0x100000)
        x.XSync(self.display, 0)
        self.stopped = False
        self.pending = []  # (when, window, x, y, width, height) to frame
        self.framed = {}  # window: frame

    def run(self):
        x, d = self.x, self.display
        event = (ctypes.c_long * 24)()
        words = lambda: ctypes.cast(event, ctypes.POINTER(ctypes.c_ulong))
        ints = lambda: ctypes.cast(event, ctypes.POINTER(ctypes.c_int))
        extents = (ctypes.c_ulong * 4)(SIDE, SIDE, TOP, BOTTOM)
        atom = lambda name: x.XInternAtom(d, name, 0)
        while not self.stopped:
            while x.XPending(d):
                x.XNextEvent(d, event)
                kind = ints()[0]
                window = words()[5]
                if kind == MAP_REQUEST and window not in self.framed:
                    x.XChangeProperty(d, window, atom(b'_NET_FRAME_EXTENTS'), atom(b'CARDINAL'), 32, 0,
                                      extents, 4)
                    x.XMapWindow(d, window)
                    self.framed[window] = None
                    self.pending.append((time.monotonic() + LATE, window))
                elif kind == CONFIGURE_REQUEST:
                    # The place and size asked for (mask bits 1, 2, 4, 8), the others as they are. A framed
                    # window's place is its frame's (north-west gravity).
                    frame = self.framed.get(window)
                    now = self.geometry(frame or window)
                    mask = words()[11]
                    wx, wy, width, height = (ints()[12 + i] if mask & (1 << i) else now[i] for i in range(4))
                    if frame:
                        width, height = (width, height) if mask & 12 else self.geometry(window)[2:]
                        x.XMoveResizeWindow(d, frame, wx, wy, width + 2 * SIDE, height + TOP + BOTTOM)
                        x.XMoveResizeWindow(d, window, SIDE, TOP, width, height)
                    else:
                        x.XMoveResizeWindow(d, window, wx, wy, width, height)
            now = time.monotonic()
            for when, window in [p for p in self.pending if p[0] <= now]:
                self.pending.remove((when, window))
                self.frame(window)
            x.XFlush(d)
            time.sleep(0.01)
        x.XCloseDisplay(d)

    def geometry(self, window):
        """x, y, width, height of the window in its parent."""
        values = [ctypes.c_int() for _ in range(2)] + [ctypes.c_uint() for _ in range(4)]
        root = ctypes.c_ulong()
        self.x.XGetGeometry(self.display, window, ctypes.byref(root), *[ctypes.byref(v) for v in values])
        return [v.value for v in values[:4]]

    def frame(self, window):
        x, d = self.x, self.display
        wx, wy, width, height = self.geometry(window)
        # Where the window was, the frame's corner (north-west gravity).
        frame = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), wx, wy, width + 2 * SIDE,
                                      height + TOP + BOTTOM, 0, 0, 0x808080)
        x.XReparentWindow(d, window, frame, SIDE, TOP)
        x.XMapWindow(d, frame)
        self.framed[window] = frame


# The view at 100, 100 below its frame; a red box in it, and a snapshot with the frame on the first line.
applet = assemble(qvasm, 'lateframe', 'title "Late" x 100 y 100 width 200 height 120 color 0x204060',
                  script_call('setfillstyle', '#1') +
                  script_call('box', '#20', '#30', '#50', '#40', '#16711680') +
                  script_call('savesnapshot', '"late.png"', '#0', '#1'))
if os.path.exists('late.png'):
    os.remove('late.png')
manager = LateManager()
manager.start()
try:
    run = Player([player, '-quiet', applet], env=player_env())
    wait_for_end(run)
finally:
    manager.stopped = True
    manager.join()
if not os.path.exists('late.png'):
    stop_with(run, 'no snapshot')
shot = Image.open('late.png').convert('RGB')
failed = []
if shot.size != (200 + 2 * SIDE, 120 + TOP + BOTTOM):
    failed.append('the snapshot is %dx%d, not the framed window\'s %dx%d' % (shot.size + (200 + 2 * SIDE,
                                                                                         120 + TOP + BOTTOM)))
red = Image.new('1', shot.size)
red.putdata([p == (255, 0, 0) for p in shot.getdata()])
box = (SIDE + 20, TOP + 30, SIDE + 70, TOP + 70)
if red.getbbox() != box:
    failed.append('the red box shows at %r in the snapshot, not %r' % (red.getbbox(), box))
if failed:
    shot.save('late-seen.png')
    print('\n'.join(failed))
    sys.exit(1)
print('a snapshot on the first line waits for the window in its frame')
