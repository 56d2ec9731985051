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
# grabshown.py QVASM PLAYER covered|opening [WIDTH HEIGHT]
import os
import subprocess
import sys

from PIL import Image

from playerwindow import Player, assemble, check_pictures, find_window, player_env, script_call, \
    stop_with, wait_for, wait_for_end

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
    return {c: n for n, c in Image.open(name + '.png').convert('RGB').getcolors(1 << 24)}


def rgb(colour):
    return (colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF)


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
    applet = assemble(qvasm, name, display, script_call('setfillstyle', '#1') + body)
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


failures = []
if part == 'covered':
    cover = None

    def put_cover(player_run):
        """Another program's window over the display's right half, on top."""
        global cover
        cover = subprocess.Popen(['xmessage', '-geometry', '300x300+250+150', 'over the display'])
        over = find_window(player_run, 'xmessage')
        if not over:
            stop_with(player_run, 'no xmessage window came up')
        subprocess.run(['xdotool', 'windowactivate', '--sync', over], check=True, timeout=60)
        if not wait_for(lambda: stacking()[-1:] == [int(over)]):
            stop_with(player_run, 'the xmessage window is not on top: %r' % stacking())

    colours = (RED, GREEN, BLUE)
    body = ''.join(box(10, 10, WIDTH - 20, HEIGHT - 20, colours[i % 3]) + snapshot('box%d' % i)
                   for i in range(6))
    body += box(10, 10, WIDTH - 20, HEIGHT - 20, RED) + grab_desktop(1, 'desktop')
    # Another display at the same place; this one is brought back above it.
    body += create_display(2, 'Over', 100, 100, 320, 240) + script_call('selectdisplay', '#1')
    body += ''.join(snapshot('under%d' % i) for i in range(4))
    body += box(10, 10, WIDTH - 20, HEIGHT - 20, GREEN) + snapshot('under4')
    shots = ['box%d' % i for i in range(6)] + ['desktop'] + ['under%d' % i for i in range(5)]
    try:
        player_run = run('covered', 'title "Covered" x 100 y 100 width %d height %d color 0x204060'
                         % (WIDTH, HEIGHT), body, shots, put_cover)
    finally:
        if cover:
            cover.kill()
            cover.wait()
    logged = player_run.output() + player_run.errors()  # GLib writes debug messages to standard output
    gave_up = [line for line in logged.splitlines() if GAVE_UP in line]
    if gave_up:
        failures.append('%d grabs waited out their time:\n%s' % (len(gave_up), '\n'.join(gave_up)))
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
if failures:
    print('\n'.join(failures))
    sys.exit(1)
