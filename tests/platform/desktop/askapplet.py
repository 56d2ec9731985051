#!/usr/bin/python3
# The player started on a desktop without an applet: it asks for one with the file requester, and runs the
# example applet that the user (xdotool) types into the requester's location field.
# askapplet.py QVASM PLAYER SOURCE_DIR
import os
import subprocess
import sys

from playerwindow import find_window

qvasm, player, source = sys.argv[1:4]
example = os.path.join(source, 'examples', 'hello')
applet = os.path.abspath('asked.qva')
subprocess.run([qvasm, '-a', os.path.join(example, 'hello.desc'), '-o', applet,
                os.path.join(example, 'hello.qvs')], check=True)
env = {k: v for k, v in os.environ.items() if k not in ('QV_PLATFORM', 'QV_INPUT_SCRIPT')}
run = subprocess.Popen([player], env=env, stdout=subprocess.PIPE, text=True)
window = find_window(run, 'Choose the applet to run')
if not window:
    run.kill()
    print('no file requester came up; output', repr(run.communicate()[0]))
    sys.exit(1)
subprocess.run(['xdotool', 'sleep', '1.5', 'windowfocus', '--sync', window, 'sleep', '0.5', 'key', 'ctrl+l', 'sleep',
                '0.5'])
subprocess.run(['xdotool', 'type', '--delay', '20', applet])
subprocess.run(['xdotool', 'sleep', '0.3', 'key', 'Return'])
out, _ = run.communicate(timeout=60)
if 'Hello from QuarvellePlayer!\nThe numbers 1 to 10 add up to 55\n' not in out or run.returncode:
    print('status', run.returncode, 'output', repr(out))
    sys.exit(1)
