#!/usr/bin/python3
# A new window waits for the window manager's frame before the script goes on, but never without end:
# without a window manager, and under one that says it tells frames but never frames a window, the
# script's first line runs and reads border sizes of 0; a quit signal or a close request that comes while
# the window waits ends the player as it would later (status 128 + 15, or 0). A borderless window, which
# no manager frames, is not waited for at all (the debug log says so).
# framewait.py QVASM PLAYER
import signal
import sys

from playerwindow import Player, announce_manager, assemble, close_request, find_window, player_env, \
    print_attributes, x_connection

qvasm, player = sys.argv[1:3]

BORDERS = print_attributes('borders', (24, 26, 25, 27))


class SilentManager:
    """Announces a window manager that tells the frames it puts around windows (_NET_SUPPORTING_WM_CHECK,
    _NET_SUPPORTED with _NET_FRAME_EXTENTS) but manages no window: windows map unframed and untold."""

    def __init__(self):
        self.x, self.display = x_connection()
        announce_manager(self.x, self.display, [b'_NET_FRAME_EXTENTS'])
        self.x.XSync(self.display, 0)

    def stop(self):
        # The check window goes with the connection, and with it the announcement.
        self.x.XCloseDisplay(self.display)


# The manager, what ends the run once the window is up (None: a close after the first line), the status,
# and whether the display is borderless.
CASES = [
    ('none', None, 0, False),
    ('silent', None, 0, False),
    ('silent', 'signal', 128 + signal.SIGTERM, False),
    ('silent', 'close', 0, False),
    ('silent', None, 0, True),
]
# The border sizes on the first line, then a wait for events without end.
WAIT = '.line 2\nagain:  GETGLOBAL 0 "waitevent"\n        CALL 0 1 1\n        JMP again\n'
DISPLAY = 'title "Waits" x 40 y 60 width 200 height 100 color 0x204060'
applets = {False: assemble(qvasm, 'framewait', DISPLAY, BORDERS + WAIT),
           True: assemble(qvasm, 'borderless', DISPLAY + ' flags 1', BORDERS + WAIT)}
failed = []
for manager, ending, status, borderless in CASES:
    what = '%s manager, %s%s' % (manager, ending or 'the first line', ', borderless' if borderless else '')
    announcer = SilentManager() if manager == 'silent' else None
    try:
        run = Player([player, '-quiet', '-debugdevice', 'console', applets[borderless]], env=player_env())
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
    if borderless and ('has no frame to wait for' not in out or 'waited' in out):
        failed.append('%s: the window waited for a frame: %r' % (what, out))
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('a window waits for its frame a while only, and a quit during the wait ends the player')
