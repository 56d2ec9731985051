#!/usr/bin/python3
# Menus on a GTK window: the headless end-to-end case tests/applets/menu-select, driven with xdotool, gives
# the same messages; the title it sets is the window's name and the place it moves to is where X has it.
# menus.py QVASM PLAYER SOURCE_DIR
import os
import subprocess
import sys
import time

from playerwindow import start_player, window_or_exit

qvasm, player, source = sys.argv[1:4]
case = os.path.join(source, 'tests', 'applets', 'menu-select')
subprocess.run([qvasm, '-a', os.path.join(case, 'applet.desc'), '-o', 'menus.qva',
                os.path.join(case, 'applet.qvs')], check=True)
run = start_player(player, 'menus.qva')
window = window_or_exit(run, 'Menus')
time.sleep(0.5)


def xdo(*args):
    subprocess.run(['xdotool', *args], check=True)
    time.sleep(0.3)


def output(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


failures = []
xdo('windowfocus', '--sync', window)
xdo('key', 'ctrl+o')
deadline = time.monotonic() + 10
while output('xdotool', 'getwindowname', window).strip() != 'Chosen' and time.monotonic() < deadline:
    time.sleep(0.05)
name = output('xdotool', 'getwindowname', window).strip()
if name != 'Chosen':
    failures.append('window name %r after SetTitle' % name)
place = dict((part.strip() for part in line.split(':', 1))
             for line in output('xwininfo', '-id', window).splitlines() if 'Absolute upper-left' in line)
if (place.get('Absolute upper-left X'), place.get('Absolute upper-left Y')) != ('100', '200'):
    failures.append('window at %r after MoveDisplay 100, 200' % place)
# A picture of the window with the script's menu bar, for a reader of a failure.
subprocess.run(['import', '-window', window, 'menus.png'])
xdo('windowfocus', '--sync', window)
xdo('key', 'ctrl+g')
xdo('key', 'ctrl+g')
xdo('key', 'ctrl+c')
try:
    out, _ = run.communicate(timeout=10)
except subprocess.TimeoutExpired:
    run.kill()
    out = run.communicate()[0]
    failures.append('the player did not end on Ctrl-C')
with open(os.path.join(case, 'expected.txt')) as f:
    expected = f.read().split('And Action!\n', 1)[1]
if out != expected:
    failures.append('messages %r expected %r' % (out, expected))
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
