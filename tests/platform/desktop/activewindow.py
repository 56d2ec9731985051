#!/usr/bin/python3
# A display reads ATTRACTIVE 1 while it is the active window, whatever it asked when it opened: one opened
# without the active flag and then activated, and a second one made by CreateDisplay and OpenDisplay,
# each read against the manager's _NET_ACTIVE_WINDOW, in the key handler and after each ActiveWindow and
# InactiveWindow event. Run under xfwm4, which focuses a new window as it maps it, and under openbox.
# activewindow.py QVASM PLAYER
import re
import subprocess
import sys

from playerwindow import Player, player_env, stop_with, wait_for, window_or_exit

qvasm, player = sys.argv[1:3]


def attractive(target, display):
    """Assembler lines that put ATTRACTIVE of the display numbered by register or constant `display` into
    register target."""
    return ('        GETGLOBAL %d "getattribute"\n        LOADCONST %d #21\n        %s %d %s\n'
            '        LOADCONST %d #41\n        CALL %d 4 2\n'
            % (target, target + 1, 'MOVE' if display.isdigit() else 'LOADCONST', target + 2,
               display + (' 0' if display.isdigit() else ''), target + 3, target))


def handler(name, label, body=''):
    """A handler that runs body, then prints label, the message's display and its ATTRACTIVE (for keys,
    that of both displays)."""
    text = '.function %s\n    .params 1\n%s' % (name, body)
    text += ('        GETGLOBAL 2 "consoleprint"\n        LOADCONST 3 "%s"\n'
             '        GETTABLE 4 0 "id"\n' % label)
    if label == 'key':
        text += attractive(5, '#1') + attractive(6, '#2') + '        CALL 2 5 1\n'
    else:
        text += attractive(5, '4') + '        CALL 2 4 1\n'
    return text + '        RETURN 0 1 0\n.end\n'


# The second display is made at once and opened by the key N, which gives it the handlers too (they are a
# display's own).
with open('activewindow.desc', 'w') as f:
    f.write('version 8 0\nobjects\n    display 1 title "First" x 40 y 40 width 320 height 240 flags 2\n'
            '    end\nend\n')
with open('activewindow.qvs', 'w') as f:
    f.write('.source "@activewindow.qvs"\n.line 1\n'
            '        GETGLOBAL 0 "createdisplay"\n        LOADCONST 1 #2\n        NEWTABLE 2 0 4\n' +
            ''.join('        LOADCONST 3 %s\n        SETTABLE 2 "%s" 3\n' % (v, k)
                    for k, v in (('title', '"Second"'), ('x', '#500'), ('y', '#40'), ('width', '#320'),
                                 ('height', '#240'))) +
            '        CALL 0 3 1\n'
            '        NEWTABLE 1 0 3\n        CLOSURE 2 key\n        SETTABLE 1 "onkeydown" 2\n'
            '        CLOSURE 2 act\n        SETTABLE 1 "activewindow" 2\n'
            '        CLOSURE 2 inact\n        SETTABLE 1 "inactivewindow" 2\n        SETGLOBAL 1 "handlers"\n'
            '        GETGLOBAL 0 "installeventhandler"\n        CALL 0 2 1\n'
            '        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "ready"\n        CALL 0 2 1\n'
            'loop:   GETGLOBAL 0 "waitevent"\n        CALL 0 1 1\n        JMP loop\n        RETURN 0 1 0\n' +
            handler('key', 'key', '        GETTABLE 1 0 "key"\n        EQ 0 1 "n"\n        JMP report\n'
                    '        GETGLOBAL 1 "opendisplay"\n        LOADCONST 2 #2\n        CALL 1 2 1\n'
                    '        GETGLOBAL 1 "selectdisplay"\n        LOADCONST 2 #2\n        CALL 1 2 1\n'
                    '        GETGLOBAL 1 "installeventhandler"\n        GETGLOBAL 2 "handlers"\n'
                    '        CALL 1 2 1\n'
                    'report:\n') +
            handler('act', 'act') + handler('inact', 'inact'))
subprocess.run([qvasm, '-a', 'activewindow.desc', '-o', 'activewindow.qva', 'activewindow.qvs'], check=True)


def active_window():
    out = subprocess.run(['xprop', '-root', '_NET_ACTIVE_WINDOW'], capture_output=True, text=True).stdout
    found = re.search(r'0x[0-9a-f]+', out)
    return int(found.group(0), 16) if found else 0


def key_line(run, key):
    """Types key into the active window; the line its handler printed ('' when none came)."""
    said = run.output().count('key ')
    subprocess.run(['xdotool', 'key', key], check=True)
    if not wait_for(lambda: run.output().count('key ') > said):
        return ''
    return [line for line in run.output().splitlines() if line.startswith('key ')][said]


run = Player([player, '-quiet', 'activewindow.qva'], env=player_env())
first = window_or_exit(run, 'First')
if not run.wait_output('ready'):
    stop_with(run, 'the applet did not start: %r' % run.output())
failed = []
second = None
for step, (window, key, expected) in enumerate((('First', 'a', 'key 1 1 0'), ('First', 'n', None),
                                                ('Second', 'b', 'key 2 0 1'), ('First', 'c', 'key 1 1 0'))):
    if window == 'Second' and not second:
        second = window_or_exit(run, 'Second')
    target = first if window == 'First' else second
    subprocess.run(['xdotool', 'windowactivate', '--sync', target], check=True)
    if not wait_for(lambda: active_window() == int(target)):
        failed.append('step %d: the window manager did not make %s active' % (step + 1, window))
        break
    line = key_line(run, key)
    # Opening the second display moves the focus while the handler runs: what it reads then is not told.
    if expected and line != expected:
        failed.append('step %d: with %s active the key handler read %r (display, ATTRACTIVE of 1 and 2), '
                      'not %r' % (step + 1, window, line, expected))
lines = run.output().splitlines()
for label, value in (('act', '1'), ('inact', '0')):
    wrong = [line for line in lines if line.startswith(label + ' ') and line.split()[-1] != value]
    if wrong:
        failed.append('%s handlers read %s' % (label, wrong))
if not [line for line in lines if line.startswith('act 1 ')] or \
        not [line for line in lines if line.startswith('act 2 ')]:
    failed.append('not every display was told it became active: %r' % lines)
run.kill()
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('a display reads ATTRACTIVE 1 while it is the active window')
