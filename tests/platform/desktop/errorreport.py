#!/usr/bin/python3
# An error that nothing catches, reported after the libraries are freed: on a desktop as a message requester
# titled "QuarvellePlayer" (the user, xdotool, presses Return), headless on the console. The requester's
# picture is kept as errorreport.png.
# errorreport.py QVASM PLAYER
import os
import subprocess
import sys
import time

from PIL import Image, ImageStat

from playerwindow import DEADLINE, Player, find_window, focus, gtk_complaints, player_env

qvasm, player = sys.argv[1:3]
with open('errorreport.desc', 'w') as f:
    f.write('version 8 0\n')
with open('errorreport.qvs', 'w') as f:
    f.write('.source "@errorreport.qvs"\n.line 3\n'
            '        GETGLOBAL 0 "assert"\n        LOADCONST 1 #0\n        CALL 0 2 1\n        RETURN 0 1 0\n')
subprocess.run([qvasm, '-a', 'errorreport.desc', '-o', 'errorreport.qva', 'errorreport.qvs'], check=True)
env = player_env()
failed = []

headless = subprocess.run([player, '-quiet', 'errorreport.qva'], env=dict(env, QV_PLATFORM='headless'),
                          capture_output=True, text=True, timeout=DEADLINE)
if headless.returncode != 1 or 'Assertion failed!' not in headless.stdout:
    failed.append('headless: status %d, output %r' % (headless.returncode, headless.stdout))

run = Player([player, '-quiet', 'errorreport.qva'], env=env)
window = find_window(run, 'QuarvellePlayer')
if not window:
    out, _ = run.kill()
    failed.append('desktop: no requester came up; output %r' % out)
else:
    focus(window)
    # A dialog with its icon, texts and button, not an empty frame: GTK may still be drawing it, so take
    # pictures until it shows.
    deadline = time.monotonic() + DEADLINE
    while True:
        subprocess.run(['import', '-window', window, 'errorreport.png'], check=True)
        picture = Image.open('errorreport.png').convert('L')
        spread = ImageStat.Stat(picture).stddev[0]
        if (picture.width >= 200 and picture.height >= 80 and spread >= 10) or time.monotonic() > deadline:
            break
    if picture.width < 200 or picture.height < 80 or spread < 10:
        failed.append('desktop: requester picture %s, spread %.1f' % (picture.size, spread))
    focus(window)
    subprocess.run(['xdotool', 'key', 'Return'])
    out, ended = run.finish()
    if not ended or run.run.returncode != 1 or 'Assertion failed!' in out:
        failed.append('desktop: status %s, output %r' % (run.run.returncode, out))
    failed += gtk_complaints(run)
if failed:
    print('\n'.join(failed))
    sys.exit(1)
