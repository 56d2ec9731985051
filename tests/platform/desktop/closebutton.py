#!/usr/bin/python3
# A quick click on the window manager's close button (openbox; press and release a few milliseconds apart,
# as xdotool clicks) ends a player whose script waits in WaitEvent with no closewindow handler: status 0,
# and the file it left open is closed with what was written. The click loses its close request when the
# request comes a few milliseconds after the event that woke the wait before it, which depends on the
# machine's speed; the window manager's close request sent that way, a few milliseconds after another
# message, makes the same happen on any machine.
# closebutton.py QVASM PLAYER
import os
import subprocess
import sys
import time

from playerwindow import Player, after_nudge, client_geometry, find_window, frame_extents, player_env, \
    send_message

qvasm, player = sys.argv[1:3]
with open('closebutton.desc', 'w') as f:
    f.write('version 8 0\nobjects\n    display 1 title "Close me" x 100 y 100 width 320 height 240 '
            'color 0x204060\n    end\nend\n')
with open('closebutton.qvs', 'w') as f:
    f.write('.source "@closebutton.qvs"\n.line 1\n'
            '        GETGLOBAL 0 "openfile"\n        LOADCONST 1 #1\n        LOADCONST 2 "closebutton.txt"\n'
            '        LOADCONST 3 #1006\n        CALL 0 4 1\n'
            '        GETGLOBAL 0 "writeline"\n        LOADCONST 1 #1\n        LOADCONST 2 "written"\n'
            '        CALL 0 3 1\n'
            '        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "waiting"\n        CALL 0 2 1\n'
            'again:  GETGLOBAL 0 "waitevent"\n        CALL 0 1 1\n        JMP again\n'
            '        RETURN 0 1 0\n')
subprocess.run([qvasm, '-a', 'closebutton.desc', '-o', 'closebutton.qva', 'closebutton.qvs'], check=True)


def close_after_nudge(window, gap):
    """The window manager's close request, gap seconds after a message."""
    after_nudge(window, gap, lambda x, display: send_message(
        x, display, window, b'WM_PROTOCOLS', x.XInternAtom(display, b'WM_DELETE_WINDOW', 0)))


def click_close_button(window, attempt):
    deadline = time.monotonic() + 60
    while not frame_extents(window) and time.monotonic() < deadline:
        subprocess.run(['xdotool', 'sleep', '0.05'])
    extents = frame_extents(window)
    if not extents or extents[2] < 8:
        return 'the window manager gave no title bar: %r' % (extents,)
    x, y, width, _ = client_geometry(window)
    left, right, top, _ = extents
    # openbox puts the close button last in the title bar, a few points in from the frame's right edge.
    bx, by = x + width + right - 4 - (top - 8) // 2 - 2, y - top // 2
    subprocess.run(['xdotool', 'mousemove', '--sync', str(bx), str(by)], check=True)
    subprocess.run(['xdotool', 'sleep', '0.3'])
    subprocess.run(['import', '-window', 'root', 'closebutton-%d.png' % attempt])
    subprocess.run(['xdotool', 'click', '1'], check=True)
    return None


failed = []
# A click on the close button, then the close request 3, 4 and 6 ms after a message.
for attempt, gap in enumerate((None, 0.003, 0.004, 0.006)):
    if os.path.exists('closebutton.txt'):
        os.remove('closebutton.txt')
    run = Player([player, '-quiet', 'closebutton.qva'], env=player_env())
    window = find_window(run, 'Close me')
    if not window or not run.wait_output('waiting'):
        run.kill()
        failed.append('run %d: no window, or the applet did not wait' % attempt)
        continue
    # The applet is waiting: nothing comes to the window until the close.
    subprocess.run(['xdotool', 'sleep', '0.5'])
    if gap is None:
        trouble = click_close_button(window, attempt)
        if trouble:
            run.kill()
            failed.append('run %d: %s' % (attempt, trouble))
            continue
    else:
        close_after_nudge(window, gap)
    out, ended = run.finish(90)
    if not ended:
        failed.append('run %d: %s left the player running'
                      % (attempt, 'a click on the close button' if gap is None else
                         'a close request %g s after a message' % gap))
        continue
    if run.run.returncode != 0:
        failed.append('run %d: status %d' % (attempt, run.run.returncode))
    written = open('closebutton.txt').read() if os.path.exists('closebutton.txt') else None
    if written != 'written\n':
        failed.append('run %d: the open file holds %r' % (attempt, written))
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('a quick click on the close button ends the program')
