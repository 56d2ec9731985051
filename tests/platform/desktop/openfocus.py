#!/usr/bin/python3
# Who has the focus once OpenDisplay put a new window on the screen: a display opened without the active
# flag comes to the front and leaves the focus where it was (in the first display, which the user last
# used); one opened with it takes the focus. Read with the manager's _NET_ACTIVE_WINDOW and
# _NET_CLIENT_LIST_STACKING.
# openfocus.py QVASM PLAYER (under xvfb.sh -w MANAGER)
import os
import re
import subprocess
import sys

from playerwindow import assemble, frame_extents, on_file, script_call, start_player, stop_with, wait_for, \
    wait_for_end, window_or_exit

qvasm, player = sys.argv[1:3]


def create(number, title, x, active):
    keys = (('title', '"%s"' % title), ('x', '#%d' % x), ('y', '#120'), ('width', '#320'), ('height', '#240'),
            ('active', '#%d' % active))
    return ('        GETGLOBAL 0 "createdisplay"\n        LOADCONST 1 #%d\n        NEWTABLE 2 0 6\n'
            % number +
            ''.join('        LOADCONST 3 %s\n        SETTABLE 2 "%s" 3\n' % (v, k) for k, v in keys) +
            '        CALL 0 3 1\n')


body = (create(2, 'Second', 200, 0) + create(3, 'Third', 360, 1) +
        '        GETGLOBAL 0 "setinterval"\n        LOADCONST 1 #1\n        CLOSURE 2 ontick\n'
        '        LOADCONST 3 #100\n        CALL 0 4 1\n' + script_call('consoleprint', '"ready"') +
        'loop:\n' + script_call('waitevent') +
        on_file('second', script_call('opendisplay', '#2')) +
        on_file('third', script_call('opendisplay', '#3')) +
        on_file('end', '        RETURN 0 1 0\n') +
        '        JMP loop\n')
# An interval brings the loop round to look for the files.
tick = '.function ontick\n    .params 1\n        RETURN 0 1 0\n.end\n'
applet = assemble(qvasm, 'openfocus', 'title "First" x 40 y 40 width 320 height 240 flags 0x400', body,
                  functions=tick)


def root_windows(atom):
    out = subprocess.run(['xprop', '-root', atom], capture_output=True, text=True).stdout
    return [int(w, 16) for w in re.findall(r'0x[0-9a-f]+', out)]


def active():
    return (root_windows('_NET_ACTIVE_WINDOW') or [0])[0]


def front(window):
    """Whether window is the highest of the manager's stacking order."""
    order = root_windows('_NET_CLIENT_LIST_STACKING')
    return bool(order) and order[-1] == int(window)


def opened(run, name, title):
    """Opens the display of that file name and waits until the manager has framed its window."""
    open(name, 'w').close()
    window = window_or_exit(run, title)
    if not wait_for(lambda: frame_extents(window)):
        stop_with(run, 'the manager did not frame %s' % title)
    # The manager settles the focus as it maps the window; a little later it still holds.
    subprocess.run(['xdotool', 'sleep', '0.5'])
    return window


for leftover in ('second', 'third', 'end'):
    if os.path.exists(leftover):
        os.remove(leftover)
run = start_player(player, applet)
if not run.wait_output('ready'):
    stop_with(run, 'the applet did not start: %r' % run.output())
first = window_or_exit(run, 'First')
subprocess.run(['xdotool', 'windowactivate', '--sync', first], check=True)
if not wait_for(lambda: active() == int(first)):
    stop_with(run, 'the manager did not make the first display active')
# The user's own act, as when they work in the first display.
subprocess.run(['xdotool', 'mousemove', '--window', first, '10', '10', 'click', '1'], check=True)
failed = []
second = opened(run, 'second', 'Second')
if active() != int(first):
    failed.append('a display opened without "active" took the focus (the active window is %#x, the first '
                  'display %#x)' % (active(), int(first)))
if not wait_for(lambda: front(second)):
    failed.append('a display opened without "active" is not in front: %r' %
                  root_windows('_NET_CLIENT_LIST_STACKING'))
third = opened(run, 'third', 'Third')
if not wait_for(lambda: active() == int(third)):
    failed.append('a display opened with "active" did not take the focus')
open('end', 'w').close()
wait_for_end(run)
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('a display opened without "active" comes to the front and leaves the focus; one with it takes it')
