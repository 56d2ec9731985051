#!/usr/bin/python3
# SaveSnapshot and GrabDesktop on a desktop: the desktop snapshot and the grabbed brush equal ImageMagick's
# picture of the root window, and the window snapshot equals the same picture cut at the window's place.
# snapshot.py QVASM PLAYER SOURCE_DIR
import os
import subprocess
import sys
import time

from PIL import Image, ImageChops

from playerwindow import DEADLINE, find_window, gtk_complaints, start_player

qvasm, player, source = sys.argv[1:4]
for name in ('desktop.png', 'window.png', 'grab.png', 'done.png', 'go', 'end'):
    if os.path.exists(name):
        os.remove(name)
with open('snapshot.desc', 'w') as desc:
    desc.write('version 8 0\ntitle "Snapshot"\nobjects\n'
               '    display 1 title "Snapshot" x 40 y 30 width 200 height 120 flags 0x1 fillstyle 2 '
               'color 0x102040 endcolor 0x60A0FF angle 90\n    end\nend\n')
subprocess.run([qvasm, '-a', 'snapshot.desc', '-o', 'snapshot.qva',
                os.path.join(source, 'tests', 'platform', 'desktop', 'snapshot.qvs')], check=True)
run = start_player(player, 'snapshot.qva')
window = find_window(run, 'Snapshot')


def fail(text):
    run.kill()
    print(text)
    print('standard error:', run.errors())
    sys.exit(1)


if not window:
    fail('no window "Snapshot" came up')
geometry = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', window], capture_output=True,
                          text=True, check=True).stdout
place = dict(line.split('=') for line in geometry.split())
x, y, width, height = (int(place[k]) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))

# The applet waits for the file "go" before it takes its pictures: make it once the window shows its
# gradient.
deadline = time.monotonic() + DEADLINE
while run.alive() and time.monotonic() < deadline:
    subprocess.run(['import', '-window', window, 'shown.png'], check=True)
    shown = Image.open('shown.png').convert('RGB')
    if shown.getpixel((0, 0)) != shown.getpixel((shown.width - 1, shown.height - 1)):
        break
open('go', 'w').close()

deadline = time.monotonic() + DEADLINE
while not os.path.exists('done.png') and run.alive() and time.monotonic() < deadline:
    subprocess.run(['xdotool', 'sleep', '0.05'])
if not os.path.exists('done.png'):
    fail('no snapshots were saved; the player printed %r' % run.output())
# The snapshot files are written whole before the marker: the screen is the same when the root window is
# taken, since the applet waits for the file "end".
subprocess.run(['import', '-window', 'root', 'root.png'], check=True)
open('end', 'w').close()
out, ended = run.finish()
if not ended:
    fail('the player did not end')
if run.run.returncode:
    fail('status %d, output %r' % (run.run.returncode, out))
complaints = gtk_complaints(run)
if complaints:
    fail('\n'.join(complaints))

root = Image.open('root.png').convert('RGB')
desktop = Image.open('desktop.png').convert('RGB')
shot = Image.open('window.png').convert('RGB')
if desktop.size != root.size or ImageChops.difference(desktop, root).getbbox():
    fail('desktop snapshot %s differs from the root window %s' % (desktop.size, root.size))
grab = Image.open('grab.png').convert('RGB')
if grab.size != root.size or ImageChops.difference(grab, root).getbbox():
    fail('grabbed brush %s differs from the root window %s' % (grab.size, root.size))
cut = root.crop((x, y, x + width, y + height))
if shot.size != cut.size or ImageChops.difference(shot, cut).getbbox():
    fail('window snapshot %s differs from the root window at %d,%d %dx%d' % (shot.size, x, y, width, height))
