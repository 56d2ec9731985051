#!/usr/bin/python3
# The line editor in a GTK window: typed keys reach InKeyStr(NUMERICAL), which keeps the digits; after
# SetClipboard(CLIPBOARD_TEXT, "34"), Ctrl+V pastes into the next InKeyStr. Each result is printed.
# lineinput.py QVASM PLAYER
import subprocess
import sys
import time

from playerwindow import start_player, window_or_exit

qvasm, player = sys.argv[1:3]
with open('lineinput.desc', 'w') as desc:
    desc.write('version 8 0\ntitle "Lines"\nobjects\n'
               '    display 1 title "Lines" width 320 height 200\n    end\nend\n')
with open('lineinput.qvs', 'w') as source:
    source.write('''.source "@lineinput.qvs"
.line 1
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
        GETGLOBAL 1 "inkeystr"
        LOADCONST 2 #0
        CALL 1 2 2
        CALL 0 2 1
        RETURN 0 1 0
''')
subprocess.run([qvasm, '-a', 'lineinput.desc', '-o', 'lineinput.qva', 'lineinput.qvs'], check=True)
run = start_player(player, 'lineinput.qva')
window = window_or_exit(run, 'Lines')
time.sleep(0.5)


def xdo(*args):
    subprocess.run(['xdotool', *args], check=True)
    time.sleep(0.3)


xdo('windowfocus', '--sync', window)
xdo('type', '--delay', '50', '1a2')
xdo('key', 'Return')
xdo('key', 'ctrl+v')
xdo('key', 'Return')
try:
    out, _ = run.communicate(timeout=20)
except subprocess.TimeoutExpired:
    run.kill()
    print('the player did not end; it printed', repr(run.communicate()[0]))
    sys.exit(1)
if out != '12\n34\n':
    print('printed', repr(out), 'expected', repr('12\n34\n'))
    sys.exit(1)
