#!/usr/bin/python3
# The player started on a desktop without an applet: it asks for one with the file requester, and runs the
# example applet that the user (xdotool) types into the requester's location field.
# askapplet.py QVASM PLAYER SOURCE_DIR
import os
import subprocess
import sys

from playerwindow import Player, find_window

qvasm, player, source = sys.argv[1:4]
example = os.path.join(source, 'examples', 'hello')
applet = os.path.abspath('asked.qva')
subprocess.run([qvasm, '-a', os.path.join(example, 'hello.desc'), '-o', applet,
                os.path.join(example, 'hello.qvs')], check=True)
run = Player([player])
window = find_window(run, 'Choose the applet to run')
if not window:
    out, _ = run.kill()
    print('no file requester came up; output', repr(out), 'standard error', run.errors())
    sys.exit(1)
# The chooser reads its folder after it comes up and may then move the focus; keys for its location field
# also need the field made first. Neither shows outside GTK, so these waits stay timed.
subprocess.run(['xdotool', 'sleep', '1.5', 'windowfocus', '--sync', window, 'sleep', '0.5', 'key', 'ctrl+l', 'sleep',
                '0.5'])
subprocess.run(['xdotool', 'type', '--delay', '20', applet])
subprocess.run(['xdotool', 'sleep', '0.3', 'key', 'Return'])
out, ended = run.finish()
failures = []
if not ended:
    failures.append('the player did not end')
if 'Hello from QuarvellePlayer!\nThe numbers 1 to 10 add up to 55\n' not in out or run.run.returncode:
    failures.append('status %s output %r' % (run.run.returncode, out))
if failures:
    print('\n'.join(failures))
    print('standard error:', run.errors())
    sys.exit(1)
