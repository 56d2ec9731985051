#!/usr/bin/python3
# One SIGTERM while a modal requester is open ends the player in order: the requester closes as if
# cancelled, the script does not go on past the line that asked, and the status is 128 + 15. Every requester
# of the system library, and the requester that reports an error nothing caught at the end.
# requestersignals.py QVASM PLAYER
import signal
import subprocess
import sys

from playerwindow import Player, find_window, player_env

qvasm, player = sys.argv[1:3]


def call(command, *args):
    text = '        GETGLOBAL 0 "%s"\n' % command
    for i, a in enumerate(args):
        text += '        LOADCONST %d %s\n' % (i + 1, a)
    return text + '        CALL 0 %d 1\n' % (len(args) + 1)


LIST = ('        NEWTABLE 3 2 0\n        LOADCONST 4 "one"\n        SETTABLE 3 #0 4\n'
        '        LOADCONST 4 "two"\n        SETTABLE 3 #1 4\n')
CASES = [  # the requester's title, what the script runs on its first line
    ('Ask system', call('systemrequest', '"Ask system"', '"Body"', '"OK|Cancel"')),
    ('Ask string', call('stringrequest', '"Ask string"', '"Body"')),
    ('Ask list', '        GETGLOBAL 0 "listrequest"\n        LOADCONST 1 "Ask list"\n        LOADCONST 2 "Body"\n'
     + LIST + '        CALL 0 4 1\n'),
    ('Ask file', call('filerequest', '"Ask file"')),
    ('Ask path', call('pathrequest', '"Ask path"')),
    ('Ask font', call('fontrequest', '"Ask font"')),
    ('Ask color', call('colorrequest', '"Ask color"')),
    ('QuarvellePlayer', call('assert', '#0')),
]
failed = []
for title, line in CASES:
    name = title.split()[-1].lower()
    with open(name + '.desc', 'w') as f:
        f.write('version 8 0\nobjects\n    display 1 title "Behind" width 320 height 240 color 0x204060\n'
                '    end\nend\n')
    with open(name + '.qvs', 'w') as f:
        f.write('.source "@%s.qvs"\n.line 1\n%s.line 2\n%s        RETURN 0 1 0\n'
                % (name, line, call('consoleprint', '"went on"')))
    subprocess.run([qvasm, '-a', name + '.desc', '-o', name + '.qva', name + '.qvs'], check=True)
    run = Player([player, '-quiet', name + '.qva'], env=player_env())
    if not find_window(run, title):
        out, _ = run.kill()
        failed.append('%s: no requester came up; output %r' % (title, out))
        continue
    subprocess.run(['xdotool', 'sleep', '0.5'])
    run.run.send_signal(signal.SIGTERM)
    out, ended = run.finish(180)
    if not ended:
        failed.append('%s: one SIGTERM left the player running' % title)
    elif run.run.returncode != 128 + signal.SIGTERM:
        failed.append('%s: status %d' % (title, run.run.returncode))
    if 'went on' in out:
        failed.append('%s: the script went on after the signal' % title)
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('a signal closes every requester and ends the player')
