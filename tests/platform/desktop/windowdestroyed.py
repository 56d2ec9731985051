#!/usr/bin/python3
# The display's window destroyed from outside (xdotool windowclose: an X DestroyWindow, not the window
# manager's close request) while the script waits, under a window manager (openbox). The player takes it as
# the window being closed: without a closewindow handler the program ends as by the close box (status 0,
# the wait does not run on to the next line); with one, the handler sees it and can still draw on the
# display and close it. Never a GTK or GLib fault report.
# windowdestroyed.py QVASM PLAYER
import subprocess
import sys

from playerwindow import Player, find_window, player_env

qvasm, player = sys.argv[1:3]
with open('windowdestroyed.desc', 'w') as f:
    f.write('version 8 0\nobjects\n    display 1 title "Destroy me" x 100 y 100 width 320 height 240 '
            'color 0x204060\n    end\nend\n')
# Without a handler: a long wait, then a line that the end of the program must keep from running.
with open('quit.qvs', 'w') as f:
    f.write('.source "@quit.qvs"\n.line 1\n'
            '        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "waiting"\n        CALL 0 2 1\n'
            '.line 2\n'
            '        GETGLOBAL 0 "wait"\n        LOADCONST 1 #60000\n        LOADCONST 2 #1\n'
            '        CALL 0 3 1\n'
            '.line 3\n'
            '        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "after the wait"\n        CALL 0 2 1\n'
            '        RETURN 0 1 0\n')
# With a handler, seen in WaitEvent: it draws on the display that lost its window, closes it and ends with
# status 3.
with open('handler.qvs', 'w') as f:
    f.write('.source "@handler.qvs"\n.line 1\n'
            '        NEWTABLE 0 0 1\n        CLOSURE 1 onclose\n        SETTABLE 0 "closewindow" 1\n'
            '        GETGLOBAL 1 "installeventhandler"\n        MOVE 2 0 0\n        CALL 1 2 1\n'
            '        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "waiting"\n        CALL 0 2 1\n'
            'again:  GETGLOBAL 0 "waitevent"\n        CALL 0 1 1\n        JMP again\n'
            '        RETURN 0 1 0\n\n'
            '.function onclose\n    .params 1\n    .linedefined 10\n.line 11\n'
            '        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "closewindow"\n        CALL 1 2 1\n'
            '        GETGLOBAL 1 "box"\n        LOADCONST 2 #10\n        LOADCONST 3 #10\n'
            '        LOADCONST 4 #20\n        LOADCONST 5 #10\n        LOADCONST 6 #16711680\n'
            '        CALL 1 6 1\n'
            '        GETGLOBAL 1 "closedisplay"\n        LOADCONST 2 #1\n        CALL 1 2 1\n'
            '        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "closed"\n        CALL 1 2 1\n'
            '        GETGLOBAL 1 "end"\n        LOADCONST 2 #3\n        CALL 1 2 1\n'
            '        RETURN 0 1 0\n.end\n')
for name in ('quit', 'handler'):
    subprocess.run([qvasm, '-a', 'windowdestroyed.desc', '-o', name + '.qva', name + '.qvs'], check=True)

failed = []
for name, status, printed, unprinted in (('quit', 0, [], ['after the wait']),
                                         ('handler', 3, ['closewindow', 'closed'], [])):
    run = Player([player, '-quiet', name + '.qva'], env=player_env())
    window = find_window(run, 'Destroy me')
    if not window or not run.wait_output('waiting'):
        run.kill()
        failed.append('%s: no window, or the applet did not wait' % name)
        continue
    subprocess.run(['xdotool', 'windowclose', window], check=True)
    out, ended = run.finish(120)
    if not ended:
        failed.append('%s: the player went on after its window was destroyed' % name)
    elif run.run.returncode != status:
        failed.append('%s: status %d, not %d' % (name, run.run.returncode, status))
    failed += ['%s: %r not printed' % (name, line) for line in printed if line not in out]
    failed += ['%s: %r printed' % (name, line) for line in unprinted if line in out]
    failed += ['%s: %s' % (name, line) for line in run.errors().splitlines()
               if 'CRITICAL' in line or 'Gtk-WARNING' in line or 'GLib-GObject-WARNING' in line]
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('a window destroyed from outside is a closed window')
