#!/usr/bin/python3
# Scripted input on the desktop back end: the key, mouse and wheel lines of event-input's script are the
# headless back end's own (its views translate them). Through GTK they are dropped, the console says so once
# (DEBUGDEVICE), nothing of them reaches the script or the desktop's window record (which the sanitizer
# would see written), and the script's quit still ends the run as it does headless.
# scriptedinputdesktop.py QVASM PLAYER CASES
import os
import subprocess
import sys

qvasm, player, cases = sys.argv[1:4]
case = os.path.join(cases, 'event-input')
with open('applet.desc', 'w') as f:
    f.write('version 8 0\n')
subprocess.run([qvasm, '-a', 'applet.desc', '-o', 'applet.qva', os.path.join(case, 'applet.qvs')], check=True)
env = dict(os.environ, QV_PLATFORM='gtk', QV_INPUT_SCRIPT=os.path.join(case, 'input.txt'))
run = subprocess.run([player, 'applet.qva', '-QUIET', '-DEBUGDEVICE', 'console'], env=env,
                     stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=100)
said = 'Scripted key, mouse and wheel input needs the headless back end: ignored\n'
failed = []
if run.returncode != 0:
    failed.append('exit status %d, expected 0' % run.returncode)
if run.stdout != said:
    failed.append('standard output %r, expected %r' % (run.stdout, said))
if 'Sanitizer' in run.stderr:
    failed.append('a sanitizer report')
if failed:
    sys.stderr.write(run.stderr)
    sys.exit('\n'.join(failed))
print('the desktop run dropped the scripted keys, buttons and wheel and ended at the quit')
