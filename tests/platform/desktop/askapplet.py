#!/usr/bin/python3
# The player started on a desktop without an applet: it asks for one with the file requester, and runs the
# applet that the user (xdotool) types into the requester's location field; the script's file argument stays
# empty, as nothing was named on the command line. Cancelled (Escape), the requester ends the player quietly
# with status 0.
# askapplet.py QVASM PLAYER SOURCE_DIR
import os
import subprocess
import sys
import tempfile

from playerwindow import DEADLINE, Player, find_window, focus, gtk_complaints, stop_with, wait_settled

qvasm, player, source = sys.argv[1:4]
example = os.path.join(source, 'examples', 'hello')
applet = os.path.abspath('asked.qva')
# The example's script, then the file argument between brackets.
with open(os.path.join(example, 'hello.qvs')) as f:
    script = f.read()
tail = script.rindex('RETURN')
script = (script[:tail] + 'GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "["\n'
          '        GETGLOBAL 2 "getfileargument"\n        CALL 2 1 2\n        LOADCONST 3 "]"\n'
          '        CONCAT 1 1 3\n        CALL 0 2 1\n        ' + script[tail:])
with open('asked.qvs', 'w') as f:
    f.write(script)
subprocess.run([qvasm, '-a', os.path.join(example, 'hello.desc'), '-o', applet, 'asked.qvs'], check=True)
# GTK's own settings for this run: the chooser opens with its location field made and shown (no Ctrl+L that
# makes it while keys arrive), and no blinking cursor or animation, so that a still picture means it is ready.
config = tempfile.mkdtemp(prefix='askapplet')
os.makedirs(os.path.join(config, 'glib-2.0', 'settings'))
with open(os.path.join(config, 'glib-2.0', 'settings', 'keyfile'), 'w') as f:
    f.write("[org/gtk/settings/file-chooser]\nlocation-mode='filename-entry'\n")
os.makedirs(os.path.join(config, 'gtk-3.0'))
with open(os.path.join(config, 'gtk-3.0', 'settings.ini'), 'w') as f:
    f.write('[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n')
env = {k: v for k, v in os.environ.items() if k not in ('QV_PLATFORM', 'QV_INPUT_SCRIPT')}
env.update(XDG_CONFIG_HOME=config, GSETTINGS_BACKEND='keyfile')
run = Player([player], env=env)
window = find_window(run, 'Select Quarvelle applet to run')
if not window:
    stop_with(run, 'no file requester came up; output %r' % run.output())
focus(window)
# The chooser reads its folder after it comes up; once its picture stands still it has settled, with the
# location field focused.
if not wait_settled(window):
    stop_with(run, 'the file requester never settled')
focus(window)
subprocess.run(['xdotool', 'type', '--delay', '20', applet], check=True, timeout=DEADLINE)
# The field shows what was typed (its picture changes and settles) before Return opens it.
wait_settled(window)
subprocess.run(['xdotool', 'key', 'Return'], check=True, timeout=DEADLINE)
out, ended = run.finish()
failures = []
if not ended:
    failures.append('the player did not end')
if 'Hello from QuarvellePlayer!\nThe numbers 1 to 10 add up to 55\n[]\n' not in out or run.run.returncode:
    failures.append('status %s output %r' % (run.run.returncode, out))
failures += gtk_complaints(run)
# Cancelled: no applet runs, nothing is reported, status 0.
run = Player([player], env=env)
window = find_window(run, 'Select Quarvelle applet to run')
if not window:
    stop_with(run, 'no file requester came up the second time; output %r' % run.output())
focus(window)
wait_settled(window)
subprocess.run(['xdotool', 'key', 'Escape'], check=True, timeout=DEADLINE)
out, ended = run.finish()
if not ended:
    failures.append('the player did not end when the requester was cancelled')
elif run.run.returncode or 'No applet' in out or 'Error' in out:
    failures.append('cancelled: status %s output %r' % (run.run.returncode, out))
if failures:
    print('\n'.join(failures))
    print('standard error:', run.errors())
    sys.exit(1)
