#!/usr/bin/python3
# The display commands a script gives its windows, as the user sees them under a window manager:
# - HideDisplay and then ShowDisplay of a window that stays where it is: one HideWindow and one ShowWindow
#   message, no MoveWindow;
# - MovePointer right after MoveDisplay puts the pointer at the display's new place (the frame's corner
#   plus the frame's left and top, as the manager announces them, plus the point), as xdotool reads it;
# - ActivateDisplay of a second display while a full screen has the keys brings it in front with the keys,
#   as _NET_ACTIVE_WINDOW and the screen say (its colour where it lies);
# - HideDisplay of a full screen leaves it on the screen with the keys: ATTRACTIVE reads 1.
# displaycommands.py QVASM PLAYER (under xvfb.sh -w MANAGER)
import os
import re
import subprocess
import sys

from playerwindow import (Player, assemble, colour_share, client_geometry, frame_extents, on_file, player_env,
                          screen_image, script_call, stop_with, wait_for, wait_settled, window_or_exit)

qvasm, player = sys.argv[1:3]
manager = os.environ.get('QV_WINDOW_MANAGER', 'openbox')


def handler(name, label):
    return ('.function %s\n    .params 1\n        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "%s"\n'
            '        GETTABLE 3 0 "id"\n        CALL 1 3 1\n        RETURN 0 1 0\n.end\n' % (name, label))


def attractive(label):
    """Prints label and ATTRACTIVE of display 1."""
    return ('        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "%s"\n        GETGLOBAL 2 "getattribute"\n'
            '        LOADCONST 3 #21\n        LOADCONST 4 #1\n        LOADCONST 5 #41\n        CALL 2 4 2\n'
            '        CALL 0 3 1\n' % label)


SECOND = ('        GETGLOBAL 0 "createdisplay"\n        LOADCONST 1 #2\n        NEWTABLE 2 0 6\n' +
          ''.join('        LOADCONST 3 %s\n        SETTABLE 2 "%s" 3\n' % (v, k)
                  for k, v in (('title', '"Second"'), ('x', '#60'), ('y', '#60'), ('width', '#200'),
                               ('height', '#150'), ("color", "#65280"))) +
          '        CALL 0 3 1\n' + script_call('opendisplay', '#2', '#1'))
body = ('        NEWTABLE 1 0 3\n        CLOSURE 2 moved\n        SETTABLE 1 "movewindow" 2\n'
        '        CLOSURE 2 hid\n        SETTABLE 1 "hidewindow" 2\n'
        '        CLOSURE 2 showed\n        SETTABLE 1 "showwindow" 2\n'
        '        GETGLOBAL 0 "installeventhandler"\n        CALL 0 2 1\n'
        '        GETGLOBAL 0 "setinterval"\n        LOADCONST 1 #1\n        CLOSURE 2 tick\n'
        '        LOADCONST 3 #100\n        CALL 0 4 1\n' + script_call('consoleprint', '"ready"') +
        'loop:\n' + script_call('waitevent') +
        on_file('hide', script_call('hidedisplay') + script_call('consoleprint', '"hidden"')) +
        on_file('show', script_call('showdisplay') + script_call('consoleprint', '"shown"')) +
        on_file('warp', script_call('movedisplay', '#400', '#300') + script_call('movepointer', '#50', '#40') +
                script_call('consoleprint', '"warped"')) +
        on_file('full', script_call('changedisplaymode', '#2') + SECOND + script_call('consoleprint', '"full"')) +
        on_file('activate', script_call('activatedisplay', '#2') + script_call('consoleprint', '"activated"')) +
        on_file('fullhide', script_call('selectdisplay', '#1', '#1') + script_call('hidedisplay') +
                attractive('fullhidden')) +
        on_file('end', '        RETURN 0 1 0\n') +
        '        JMP loop\n')
functions = (handler('moved', 'moved') + handler('hid', 'hidewindow') + handler('showed', 'showwindow') +
             '.function tick\n    .params 1\n        RETURN 0 1 0\n.end\n')
applet = assemble(qvasm, 'displaycommands', 'title "Cmds" x 100 y 120 width 320 height 240 color 0xFF0000',
                  body, functions=functions)


def root_window(atom):
    out = subprocess.run(['xprop', '-root', atom], capture_output=True, text=True).stdout
    found = re.search(r'0x[0-9a-f]+', out)
    return int(found.group(0), 16) if found else 0


def step(run, name, said):
    """Makes the file that starts a step and waits for the line the step prints."""
    open(name, 'w').close()
    if not run.wait_output(said):
        stop_with(run, 'the step %s did not end: %r' % (name, run.output()))


for leftover in ('hide', 'show', 'warp', 'full', 'activate', 'fullhide', 'end'):
    if os.path.exists(leftover):
        os.remove(leftover)
run = Player([player, '-quiet', applet], env=player_env())
window = window_or_exit(run, 'Cmds')
if not run.wait_output('ready') or not wait_for(lambda: frame_extents(window)):
    stop_with(run, 'the applet did not start or its window was not framed: %r' % run.output())
subprocess.run(['xdotool', 'windowactivate', '--sync', window], check=True)
wait_settled(window)
failed = []

before = len(run.output())
step(run, 'hide', 'hidden')
if not run.wait_output('hidewindow'):
    failed.append('HideDisplay gave no HideWindow message')
step(run, 'show', 'shown')
if not run.wait_output('showwindow'):
    failed.append('ShowDisplay gave no ShowWindow message')
wait_settled(window)
# Whatever the manager still says of the restore has come once the picture stands still.
subprocess.run(['xdotool', 'sleep', '1'])
told = [line.split()[0] for line in run.output()[before:].splitlines() if line.split()]
if told.count('moved') or told.count('hidewindow') != 1 or told.count('showwindow') != 1:
    failed.append('HideDisplay and ShowDisplay of a window that did not move told %r' % told)

step(run, 'warp', 'warped')
left, _, top, _ = frame_extents(window)
where = subprocess.run(['xdotool', 'getmouselocation'], capture_output=True, text=True).stdout
expected = 'x:%d y:%d ' % (400 + left + 50, 300 + top + 40)
if not where.startswith(expected):
    failed.append('MovePointer(50, 40) right after MoveDisplay(400, 300) put the pointer at %r, not %r (frame '
                  '%d, %d)' % (where.strip(), expected, left, top))

step(run, 'full', 'full')
# The full screen is a window of its own.
window = window_or_exit(run, 'Cmds')
second = window_or_exit(run, 'Second')
subprocess.run(['xdotool', 'windowactivate', '--sync', window], check=True)
if not wait_for(lambda: root_window('_NET_ACTIVE_WINDOW') == int(window)):
    failed.append('the manager did not give the full screen the keys')
wait_settled(window)
step(run, 'activate', 'activated')
if not wait_for(lambda: root_window('_NET_ACTIVE_WINDOW') == int(second), 10):
    failed.append('ActivateDisplay(2) over a full screen left the keys with %#x (the second display %#x)'
                  % (root_window('_NET_ACTIVE_WINDOW'), int(second)))
x, y, width, height = client_geometry(second)
shown = lambda: colour_share(screen_image(), (x, y, width, height), [0x00FF00]) or 0
if not wait_for(lambda: shown() > 0.99, 10):
    os.replace('screen.png', 'activated-%s.png' % manager)
    failed.append('ActivateDisplay(2) over a full screen shows %d%% of the second display' % (shown() * 100))

subprocess.run(['xdotool', 'windowactivate', '--sync', window], check=True)
wait_for(lambda: root_window('_NET_ACTIVE_WINDOW') == int(window))
step(run, 'fullhide', 'fullhidden')
line = [line for line in run.output().splitlines() if line.startswith('fullhidden')][0]
if line.split()[-1] != '1' or root_window('_NET_ACTIVE_WINDOW') != int(window):
    failed.append('after HideDisplay of the full screen with the keys (active window %#x, the display %#x) '
                  'ATTRACTIVE read %r' % (root_window('_NET_ACTIVE_WINDOW'), int(window), line))
open('end', 'w').close()
run.finish(60)
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('hide and show, MovePointer after MoveDisplay, ActivateDisplay over a full screen and ATTRACTIVE of a '
      'hidden full screen hold under %s' % manager)
