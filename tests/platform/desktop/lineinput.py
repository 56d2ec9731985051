#!/usr/bin/python3
# The line editor in a GTK window: typed keys reach InKeyStr(NUMERICAL), which keeps the digits; after
# SetClipboard(CLIPBOARD_TEXT, "34"), Ctrl+V pastes into the next InKeyStr. Each result is printed; the
# applet prints "ready" before it starts reading and "paste" once the clipboard is set, and the keys are
# sent once that is printed.
# lineinput.py QVASM PLAYER
import subprocess
import sys

from playerwindow import focus, gtk_complaints, start_player, window_or_exit

qvasm, player = sys.argv[1:3]
with open('lineinput.desc', 'w') as desc:
    desc.write('version 8 0\ntitle "Lines"\nobjects\n'
               '    display 1 title "Lines" width 320 height 200\n    end\nend\n')
with open('lineinput.qvs', 'w') as source:
    source.write('''.source "@lineinput.qvs"
.line 1
        GETGLOBAL 0 "consoleprint"
        LOADCONST 1 "ready"
        CALL 0 2 1
        GETGLOBAL 0 "consoleprint"
        GETGLOBAL 1 "inkeystr"
        LOADCONST 2 #3
        CALL 1 2 2
        CALL 0 2 1
.line 2
        GETGLOBAL 0 "setclipboard"
        LOADCONST 1 #1
        LOADCONST 2 "34"
        CALL 0 3 1
        GETGLOBAL 0 "consoleprint"
        LOADCONST 1 "paste"
        CALL 0 2 1
        GETGLOBAL 0 "consoleprint"
        GETGLOBAL 1 "inkeystr"
        LOADCONST 2 #0
        CALL 1 2 2
        CALL 0 2 1
        RETURN 0 1 0
''')
subprocess.run([qvasm, '-a', 'lineinput.desc', '-o', 'lineinput.qva', 'lineinput.qvs'], check=True)
run = start_player(player, 'lineinput.qva')
window = window_or_exit(run, 'Lines')
failures = []
if not run.wait_output('ready\n'):
    failures.append('the applet did not start reading; it printed %r' % run.output())
else:
    focus(window)
    subprocess.run(['xdotool', 'type', '--delay', '50', '1a2'], check=True)
    subprocess.run(['xdotool', 'key', 'Return'], check=True)
    # The clipboard is set after the first line is read: paste only then.
    if run.wait_output('ready\n12\npaste\n'):
        focus(window)
        subprocess.run(['xdotool', 'key', 'ctrl+v', 'Return'], check=True)
out, ended = run.finish()
if not ended:
    failures.append('the player did not end')
if out != 'ready\n12\npaste\n34\n':
    failures.append('printed %r, expected %r' % (out, 'ready\n12\npaste\n34\n'))
failures += gtk_complaints(run)
if failures:
    print('\n'.join(failures))
    print('standard error:', run.errors())
    sys.exit(1)
