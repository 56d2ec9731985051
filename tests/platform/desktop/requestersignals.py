#!/usr/bin/python3
# A modal requester is one of the script's waits: what ends a wait ends it too, and the requester closes as
# if cancelled. One SIGTERM ends the player in order: the script does not go on past the line that asked,
# and the status is 128 + 15. The window manager's close request to the display behind the requester
# reaches the display as after the requester: without a closewindow handler the program ends (status 0),
# with one the handler runs. Every requester of the system library, and (for the signal) the requester that
# reports an error nothing caught at the end.
# requestersignals.py QVASM PLAYER
import signal
import subprocess
import sys

from playerwindow import ERROR_REPORT, REQUESTERS, Player, close_request, find_window, player_env
from playerwindow import script_call as call

qvasm, player = sys.argv[1:3]
CASES = REQUESTERS + [ERROR_REPORT]  # the requester's title, what the script runs on its first line
HANDLER = ('        NEWTABLE 0 0 1\n        CLOSURE 1 onclose\n        SETTABLE 0 "closewindow" 1\n'
           '        GETGLOBAL 1 "installeventhandler"\n        MOVE 2 0 0\n        CALL 1 2 1\n')
ONCLOSE = ('.function onclose\n    .params 1\n    .linedefined 10\n.line 11\n'
           + call('consoleprint', '"closewindow"') + call('end', '#3') + '        RETURN 0 1 0\n.end\n')
ENDINGS = [  # how the requester's wait is ended, whether the script handles the close, status, printed
    ('signal', False, 128 + signal.SIGTERM, None),
    ('close', False, 0, None),
    ('close', True, 3, 'closewindow'),
]


failed = []
for title, line in CASES:
    for ending, handled, status, printed in ENDINGS:
        if title == 'QuarvellePlayer' and ending != 'signal':
            continue  # the error report comes as the program ends: no close is left to see
        name = title.split()[-1].lower() + ('' if ending == 'signal' else '-' + ending) + \
            ('-handled' if handled else '')
        with open(name + '.desc', 'w') as f:
            f.write('version 8 0\nobjects\n    display 1 title "Behind" width 320 height 240 color 0x204060\n'
                    '    end\nend\n')
        with open(name + '.qvs', 'w') as f:
            f.write('.source "@%s.qvs"\n.line 1\n%s%s.line 2\n%s.line 3\nagain:  GETGLOBAL 0 "waitevent"\n'
                    '        CALL 0 1 1\n        JMP again\n        RETURN 0 1 0\n%s'
                    % (name, HANDLER if handled else '', line, call('consoleprint', '"went on"'),
                       '\n' + ONCLOSE if handled else ''))
        subprocess.run([qvasm, '-a', name + '.desc', '-o', name + '.qva', name + '.qvs'], check=True)
        what = '%s, %s%s' % (title, ending, ' handled' if handled else '')
        run = Player([player, '-quiet', name + '.qva'], env=player_env())
        behind = find_window(run, 'Behind') if ending == 'close' else ''
        if not find_window(run, title) or (ending == 'close' and not behind):
            out, _ = run.kill()
            failed.append('%s: no requester came up; output %r' % (what, out))
            continue
        subprocess.run(['xdotool', 'sleep', '0.5'])
        if ending == 'signal':
            run.run.send_signal(signal.SIGTERM)
        else:
            close_request(behind)
        out, ended = run.finish(180)
        if not ended:
            failed.append('%s: the player is still running' % what)
        elif run.run.returncode != status:
            failed.append('%s: status %d' % (what, run.run.returncode))
        if ending == 'signal' and 'went on' in out:
            failed.append('%s: the script went on after the signal' % what)
        if printed and printed not in out:
            failed.append('%s: no %s in the output %r' % (what, printed, out))
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('a signal or a close request closes every requester and ends the player')
