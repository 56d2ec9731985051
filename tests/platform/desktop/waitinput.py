#!/usr/bin/python3
# What a window manager does to the input of a waiting player (run under openbox and under fluxbox): Alt+F4
# is taken by the window manager, whose grab gets the Alt key's release, and a key pressed afterwards must
# not carry Alt; then, with LeftMouseQuit on, a quick click while the script is in Wait ends the program
# at once, as Escape does.
# waitinput.py QVASM PLAYER
import subprocess
import sys

from playerwindow import Player, focus, player_env, stop_with, window_or_exit


def call(function, *constants):
    loads = ''.join('        LOADCONST %d %s\n' % (r, c) for r, c in enumerate(constants, 1))
    return '        GETGLOBAL 0 "%s"\n%s        CALL 0 %d 1\n' % (function, loads, len(constants) + 1)


def field(register, name):
    return ('        GETGLOBAL 60 "rawget"\n        GETGLOBAL 61 "msg"\n        LOADCONST 62 "%s"\n'
            '        CALL 60 3 2\n        MOVE %d 60 0\n' % (name, register))


qvasm, player = sys.argv[1:3]
# The main chunk: the handlers, three waits for the Alt key, the close request and the key after it, then
# LeftMouseQuit and a long Wait that only the click is to end.
body = ('        CLOSURE 0 closed\n        SETGLOBAL 0 "closed"\n'
        '        CLOSURE 0 key\n        SETGLOBAL 0 "key"\n'
        '        GETGLOBAL 0 "installeventhandler"\n        NEWTABLE 60 0 0\n'
        '        GETGLOBAL 61 "closed"\n        SETTABLE 60 "closewindow" 61\n'
        '        GETGLOBAL 61 "key"\n        SETTABLE 60 "onrawkeydown" 61\n'
        '        MOVE 1 60 0\n        CALL 0 2 1\n' + call('consoleprint', '"ready"') +
        call('waitevent') * 3 + call('leftmousequit', '#1') + call('consoleprint', '"waiting"') +
        call('wait', '#120000', '#1') + call('consoleprint', '"not reached"') + '        RETURN 0 1 0\n'
        '.function closed\n    .params 1\n' + call('consoleprint', '"closed"') +
        '        RETURN 0 1 0\n.end\n'
        '.function key\n    .params 1\n        SETGLOBAL 0 "msg"\n'
        '        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "key"\n' + field(2, 'key') +
        field(3, 'modifiers') + '        CALL 0 4 1\n        RETURN 0 1 0\n.end\n')
with open('waitinput.desc', 'w') as f:
    f.write('version 8 0\nobjects\n    display 1 title "Wait input" x 100 y 100 width 320 height 240\n'
            '    end\nend\n')
with open('waitinput.qvs', 'w') as f:
    f.write('.source "@waitinput.qvs"\n.line 1\n' + body)
subprocess.run([qvasm, '-a', 'waitinput.desc', '-o', 'waitinput.qva', 'waitinput.qvs'], check=True)

run = Player([player, '-quiet', 'waitinput.qva'], env=player_env())
window = window_or_exit(run, 'Wait input')
if not run.wait_output('ready'):
    stop_with(run, 'the applet did not start: %r' % run.output())
focus(window)
subprocess.run(['xdotool', 'key', 'alt+F4'], check=True)
if not run.wait_output('closed'):
    stop_with(run, 'Alt+F4 brought no close request: %r' % run.output())
focus(window)
subprocess.run(['xdotool', 'key', 'c'], check=True)
if not run.wait_output('waiting'):
    stop_with(run, 'the key after Alt+F4 did not come: %r' % run.output())
failed = []
lines = run.output().splitlines()
if 'key C 0' not in lines:
    failed.append('the key after Alt+F4 was not reported without modifiers: %r' % lines)
subprocess.run(['xdotool', 'mousemove', '--window', window, '--sync', '160', '120'], check=True)
subprocess.run(['xdotool', 'click', '1'], check=True)
out, ended = run.finish(60)
if not ended or 'not reached' in out:
    failed.append('a left click during Wait with LeftMouseQuit on did not end the program: %r' % out)
elif run.run.returncode != 0:
    failed.append('status %d after the click' % run.run.returncode)
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('Alt taken by the window manager is let go, and a click ends a Wait')
