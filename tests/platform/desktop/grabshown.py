#!/usr/bin/python3
# Screen grabs under a compositing window manager wait for what the screen can show of the drawing, and
# for nothing more, and they show it.
# "covered": a display with another program's window over its right half (xmessage), grabbed after each of
# a run of boxes; then under another display of the applet, grabbed without drawing and after a box; with
# WIDTH and HEIGHT, of that size (an odd one at GTK's doubled scale). No grab runs out its time waiting for
# the compositor (the player's debug log says when one does), and each window snapshot shows the last box.
# "opening": a window snapshot and a desktop grab on the script's first line, on the line that opens a
# second display, and after hiding and showing it again, each with a red box just drawn: every grab holds
# the boxes whole, also where the manager animates a window as it maps it (mutter fades it in, kwin too).
# "first": the first-line window snapshot of "opening" in many runs of the player, each of which must
# show the box whole: a manager's answer to a new window races the script's first line.
# "dimmed": under a compositor that dims every window but the active one (picom, started here), a display
# beside the active window, grabbed after each of a run of boxes: the screen never shows the view's own
# pixels, and no grab runs out its time waiting for them.
# grabshown.py QVASM PLAYER covered|opening|first|dimmed [WIDTH HEIGHT]
import ctypes
import os
import subprocess
import sys

from PIL import Image

from playerwindow import Player, assemble, check_pictures, colour_counts, find_window, player_env, \
    script_call, stop_with, wait_for, wait_for_end, x_connection

qvasm, player, part = sys.argv[1:4]
WIDTH, HEIGHT = (int(v) for v in sys.argv[4:6]) if len(sys.argv) > 5 else (320, 240)
RED, GREEN, BLUE = 0xFF0000, 0x00FF00, 0x0000FF
GAVE_UP = 'screen grab: after'


def box(x, y, width, height, colour):
    return script_call('box', *('#%d' % v for v in (x, y, width, height, colour)))


def snapshot(name):
    return script_call('savesnapshot', '"%s.png"' % name, '#0', '#1')


def grab_desktop(brush, name):
    return script_call('grabdesktop', '#%d' % brush) + script_call('savebrush', '#%d' % brush,
                                                                   '"%s.png"' % name, '#0', '#1')


def create_display(number, title, x, y, width, height):
    return ('        GETGLOBAL 0 "createdisplay"\n        LOADCONST 1 #%d\n' % number +
            '        NEWTABLE 2 0 5\n' +
            ''.join('        LOADCONST 3 %s\n        SETTABLE 2 "%s" 3\n' % (v, k)
                    for k, v in (('title', '"%s"' % title), ('x', '#%d' % x), ('y', '#%d' % y),
                                 ('width', '#%d' % width), ('height', '#%d' % height))) +
            '        CALL 0 3 1\n' + script_call('opendisplay', '#%d' % number))


def counts(name):
    return colour_counts(name + '.png')


def rgb(colour):
    return (colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF)


assembled = {}


def run(name, display, body, shots, before_go=None):
    """Runs the applet, which waits for the file "go" when before_go is given (called with the player run
    once the display's window is up); the player's run once it ended well having saved every shot."""
    for leftover in ['go'] + [shot + '.png' for shot in shots]:
        if os.path.exists(leftover):
            os.remove(leftover)
    if before_go:
        body = ('wait:   GETGLOBAL 0 "wait"\n        LOADCONST 1 #1\n        CALL 0 2 1\n'
                '        GETGLOBAL 0 "exists"\n        LOADCONST 1 "go"\n        CALL 0 2 2\n'
                '        EQ 1 0 #0\n        JMP wait\n' + body)
    # The same applet again (the runs of "first") is assembled once.
    source = (name, display, script_call('setfillstyle', '#1') + body)
    if source not in assembled:
        assembled[source] = assemble(qvasm, *source)
    applet = assembled[source]
    # The player's debug log says when a grab stopped waiting for the compositor.
    debug = dict(player_env(), G_MESSAGES_DEBUG='QuarvellePlayer')
    player_run = Player([player, '-quiet', applet], env=debug)
    if before_go:
        if not find_window(player_run, display.split('"')[1]):
            stop_with(player_run, 'no window came up')
        before_go(player_run)
        open('go', 'w').close()
    wait_for_end(player_run)
    check_pictures(player_run, shots)
    return player_run


def stacking():
    out = subprocess.run(['xprop', '-root', '_NET_CLIENT_LIST_STACKING'], capture_output=True,
                         text=True).stdout
    return [int(w, 16) for w in out.split('#')[-1].replace(',', ' ').split()] if '#' in out else []


class Other:
    """Another program's window at geometry, made the active one and on top once the display is up."""

    def __init__(self, geometry):
        self.geometry, self.run = geometry, None

    def __call__(self, player_run):
        self.run = subprocess.Popen(['xmessage', '-geometry', self.geometry, 'another program'])
        window = find_window(player_run, 'xmessage')
        if not window:
            stop_with(player_run, 'no xmessage window came up')
        subprocess.run(['xdotool', 'windowactivate', '--sync', window], check=True, timeout=60)
        if not wait_for(lambda: stacking()[-1:] == [int(window)]):
            stop_with(player_run, 'the xmessage window is not on top: %r' % stacking())

    def stop(self):
        if self.run:
            self.run.kill()
            self.run.wait()


def run_beside(other, name, body, shots):
    """Runs the applet with the other window put up first; the run's lines saying a grab gave up."""
    try:
        player_run = run(name, 'title "%s" x 100 y 100 width %d height %d color 0x204060'
                         % (name.capitalize(), WIDTH, HEIGHT), body, shots, other)
    finally:
        other.stop()
    logged = player_run.output() + player_run.errors()  # GLib writes debug messages to standard output
    gave_up = [line for line in logged.splitlines() if GAVE_UP in line]
    return ['%d grabs waited out their time:\n%s' % (len(gave_up), '\n'.join(gave_up))] if gave_up else []


failures = []
colours = (RED, GREEN, BLUE)
if part == 'covered':
    body = ''.join(box(10, 10, WIDTH - 20, HEIGHT - 20, colours[i % 3]) + snapshot('box%d' % i)
                   for i in range(6))
    body += box(10, 10, WIDTH - 20, HEIGHT - 20, RED) + grab_desktop(1, 'desktop')
    # Another display at the same place; this one is brought back above it.
    body += create_display(2, 'Over', 100, 100, 320, 240) + script_call('selectdisplay', '#1')
    body += ''.join(snapshot('under%d' % i) for i in range(4))
    body += box(10, 10, WIDTH - 20, HEIGHT - 20, GREEN) + snapshot('under4')
    shots = ['box%d' % i for i in range(6)] + ['desktop'] + ['under%d' % i for i in range(5)]
    failures += run_beside(Other('300x300+250+150'), 'covered', body, shots)
    for i in range(6):
        found = counts('box%d' % i)
        drawn, before = rgb(colours[i % 3]), rgb(colours[(i + 2) % 3])
        if not found.get(drawn) or (i and found.get(before)):
            failures.append('box%d.png: %d pixels of the box drawn, %d of the one before'
                            % (i, found.get(drawn, 0), found.get(before, 0)))
elif part == 'opening':
    area = 100 * 60
    first = box(20, 20, 100, 60, RED) + snapshot('first') + grab_desktop(1, 'firstdesktop')
    second = (create_display(2, 'Second', 500, 100, 300, 200) + box(20, 20, 100, 60, RED) +
              snapshot('second') + grab_desktop(2, 'seconddesktop'))
    again = (script_call('hidedisplay') + script_call('wait', '#50') + script_call('showdisplay') +
             box(20, 20, 100, 60, RED) + snapshot('again') + grab_desktop(3, 'againdesktop'))
    run('opening', 'title "Opening" x 100 y 100 width 300 height 200 color 0x204060', first + second + again,
        ('first', 'firstdesktop', 'second', 'seconddesktop', 'again', 'againdesktop'))
    for name, boxes in (('first', 1), ('firstdesktop', 1), ('second', 1), ('seconddesktop', 2), ('again', 1),
                        ('againdesktop', 2)):
        found = counts(name).get(rgb(RED), 0)
        if found != boxes * area:
            failures.append('%s.png: %d red pixels, the boxes drawn have %d' % (name, found, boxes * area))
elif part == 'first':
    # Enough runs to catch a race lost in one run of 30 or so.
    for attempt in range(60):
        run('first', 'title "Opening" x 100 y 100 width 300 height 200 color 0x204060',
            box(20, 20, 100, 60, RED) + snapshot('first'), ('first',))
        found = counts('first').get(rgb(RED), 0)
        if found != 100 * 60:
            Image.open('first.png').save('first-%d.png' % attempt)
            failures.append('run %d: first.png has %d red pixels, the box drawn has %d' % (attempt, found,
                                                                                          100 * 60))
elif part == 'dimmed':
    x, display = x_connection()
    x.XGetSelectionOwner.restype = ctypes.c_ulong
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    selection = x.XInternAtom(display, b'_NET_WM_CM_S0', 0)
    compositor = subprocess.Popen(['picom', '--config', '/dev/null', '--backend', 'xrender', '--inactive-dim',
                                   '0.4'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: x.XGetSelectionOwner(display, selection) != 0, 60):
            print('picom did not start compositing')
            sys.exit(1)
        body = ''.join(box(10, 10, WIDTH - 20, HEIGHT - 20, colours[i % 3]) + snapshot('dim%d' % i)
                       for i in range(4))
        failures += run_beside(Other('300x300+600+150'), 'dimmed', body, ['dim%d' % i for i in range(4)])
    finally:
        compositor.kill()
        compositor.wait()
    # The window snapshots are the screen's: the boxes dimmed.
    for i in range(4):
        drawn = rgb(colours[i % 3])
        if counts('dim%d' % i).get(drawn):
            failures.append('dim%d.png shows the box undimmed: picom dimmed no display' % i)
if failures:
    print('\n'.join(failures))
    sys.exit(1)
