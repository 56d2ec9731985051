#!/usr/bin/python3
# An error that nothing catches, reported after the libraries are freed: on a desktop as a message requester
# titled "QuarvellePlayer" (the user, xdotool, presses Return), headless on the console. The requester's
# picture is kept as errorreport.png.
# errorreport.py QVASM PLAYER
import os
import subprocess
import sys

from PIL import Image, ImageStat

from playerwindow import find_window

qvasm, player = sys.argv[1:3]
with open('errorreport.desc', 'w') as f:
    f.write('version 8 0\n')
with open('errorreport.qvs', 'w') as f:
    f.write('.source "@errorreport.qvs"\n.line 3\n'
            '        GETGLOBAL 0 "assert"\n        LOADCONST 1 #0\n        CALL 0 2 1\n        RETURN 0 1 0\n')
subprocess.run([qvasm, '-a', 'errorreport.desc', '-o', 'errorreport.qva', 'errorreport.qvs'], check=True)
env = {k: v for k, v in os.environ.items() if k not in ('QV_PLATFORM', 'QV_INPUT_SCRIPT')}
failed = []

headless = subprocess.run([player, '-quiet', 'errorreport.qva'], env=dict(env, QV_PLATFORM='headless'),
                          capture_output=True, text=True, timeout=60)
if headless.returncode != 1 or 'Assertion failed!' not in headless.stdout:
    failed.append('headless: status %d, output %r' % (headless.returncode, headless.stdout))

run = subprocess.Popen([player, '-quiet', 'errorreport.qva'], env=env, stdout=subprocess.PIPE, text=True)
window = find_window(run, 'QuarvellePlayer')
if not window:
    run.kill()
    failed.append('desktop: no requester came up; output %r' % run.communicate()[0])
else:
    subprocess.run(['xdotool', 'sleep', '0.5', 'windowfocus', '--sync', window, 'sleep', '0.3'])
    subprocess.run(['import', '-window', window, 'errorreport.png'], check=True)
    picture = Image.open('errorreport.png').convert('L')
    # A dialog with its icon, texts and button, not an empty frame.
    if picture.width < 200 or picture.height < 80 or ImageStat.Stat(picture).stddev[0] < 10:
        failed.append('desktop: requester picture %s, spread %.1f' %
                      (picture.size, ImageStat.Stat(picture).stddev[0]))
    subprocess.run(['xdotool', 'key', 'Return'])
    out, _ = run.communicate(timeout=60)
    if run.returncode != 1 or 'Assertion failed!' in out:
        failed.append('desktop: status %d, output %r' % (run.returncode, out))
if failed:
    print('\n'.join(failed))
    sys.exit(1)
