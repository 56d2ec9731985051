#!/usr/bin/python3
# Scaled displays on the desktop, under a window manager (openbox): the window's pixels, read back from the
# X server, are the picture the same applet shows headless. A 640 x 480 display with a red box in its top
# left quarter and a green one in its bottom right corner is auto-scaled to 1280 x 960 (the picture doubled,
# as headless shows it), auto-scaled with "keepproportions" in a window the user sized to 1000 x 600 (the
# picture at 800 x 600 between black margins of 100), and layer-scaled to 1280 x 960 (as headless shows
# it). The headless picture of the display (SaveSnapshot SNAPDISPLAY) is scaled by Pillow for the first two.
# scaledisplay.py QVASM PLAYER
import os
import shutil
import subprocess
import sys

from PIL import Image, ImageChops

from playerwindow import Player, find_window, gtk_complaints, player_env, stop_with, wait_for_end, \
    wait_for_file, wait_settled

qvasm, player = sys.argv[1:3]


def call(function, *args):
    code = '        GETGLOBAL 0 "%s"\n' % function
    for i, a in enumerate(args):
        code += '        LOADCONST %d %s\n' % (i + 1, '"%s"' % a if isinstance(a, str) else '#%d' % a)
    return code + '        CALL 0 %d 1\n' % (len(args) + 1)


def applet(name, attributes):
    """Scales the display with the attributes, draws the two boxes, saves the headless pictures and waits
    for the file "end" (looked for before every wait: a headless run is given it at once)."""
    table = '        NEWTABLE 1 0 %d\n' % len(attributes)
    table += ''.join('        SETTABLE 1 "%s" #%d\n' % kv for kv in attributes)
    body = (table + '        GETGLOBAL 0 "setdisplayattributes"\n        MOVE 1 1 0\n        CALL 0 2 1\n' +
            call('setfillstyle', 1) + call('box', 0, 0, 320, 240, 0xFF0000) +
            call('box', 600, 400, 40, 80, 0x00FF00) + call('savesnapshot', 'window.png', 0, 1) +
            call('savesnapshot', 'display.png', 1, 1))
    body += ('wait:   GETGLOBAL 0 "exists"\n        LOADCONST 1 "end"\n        CALL 0 2 2\n'
             '        EQ 0 0 #0\n        JMP done\n' + call('wait', 1) + '        JMP wait\ndone:\n')
    os.makedirs(name, exist_ok=True)
    with open(os.path.join(name, 'applet.desc'), 'w') as f:
        f.write('version 8 0\nobjects\n    display 1 title "Scaled" x 10 y 10 width 640 height 480 '
                'color 0x000000\n    end\nend\n')
    with open(os.path.join(name, 'applet.qvs'), 'w') as f:
        f.write('.source "@scaled.qvs"\n.line 1\n%s        RETURN 0 1 0\n' % body)
    subprocess.run([qvasm, '-a', os.path.join(name, 'applet.desc'), '-o', os.path.join(name, 'applet.qva'),
                    os.path.join(name, 'applet.qvs')], check=True)


def headless(name):
    """The headless run's pictures: the display's picture and the window's."""
    folder = os.path.join(name, 'headless')
    os.makedirs(folder, exist_ok=True)
    for leftover in ('window.png', 'display.png'):
        if os.path.exists(os.path.join(folder, leftover)):
            os.remove(os.path.join(folder, leftover))
    shutil.copy(os.path.join(name, 'applet.qva'), folder)
    open(os.path.join(folder, 'end'), 'w').close()
    env = {k: v for k, v in player_env().items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
    run = subprocess.run([player, '-quiet', 'applet.qva'], cwd=folder, env=env, capture_output=True,
                         timeout=300)
    if run.returncode:
        print('%s: the headless run ended with status %d: %r'
              % (name, run.returncode, run.stdout + run.stderr))
        sys.exit(1)
    return (Image.open(os.path.join(folder, 'display.png')).convert('RGB'),
            Image.open(os.path.join(folder, 'window.png')).convert('RGB'))


def desktop(name, size=None):
    """The window's client area as the X server holds it, after the user sized it to size when given."""
    for leftover in ('end', 'display.png', 'window.png'):
        if os.path.exists(os.path.join(name, leftover)):
            os.remove(os.path.join(name, leftover))
    here = os.getcwd()
    os.chdir(name)
    try:
        run = Player([player, '-quiet', 'applet.qva'])
        wait_for_file(run, 'display.png')
        window = find_window(run, 'Scaled')
        if not window:
            stop_with(run, '%s: no window "Scaled" came up' % name)
        if size:
            subprocess.run(['xdotool', 'windowsize', '--sync', window, str(size[0]), str(size[1])],
                           check=True, timeout=300)
        if not wait_settled(window):
            stop_with(run, '%s: the window never stood still' % name)
        subprocess.run(['import', '-window', window, 'shown.png'], check=True)
        open('end', 'w').close()
        wait_for_end(run)
        complaints = gtk_complaints(run)
        if complaints:
            stop_with(run, '%s: %s' % (name, '\n'.join(complaints)))
        return Image.open('shown.png').convert('RGB')
    finally:
        os.chdir(here)


def letterboxed(picture, width, height, shown):
    """The picture scaled to shown (nearest pixel) at the centre of a black width x height window."""
    out = Image.new('RGB', (width, height))
    out.paste(picture.resize(shown, Image.NEAREST), ((width - shown[0]) // 2, (height - shown[1]) // 2))
    return out


failed = []


def compare(name, shown, expected, what):
    if shown.size != expected.size or ImageChops.difference(shown, expected).getbbox():
        shown.save('%s-shown.png' % name)
        expected.save('%s-expected.png' % name)
        failed.append('%s: the window shows %s, not %s (%s): see %s-shown.png' % (
            name, shown.size, what, expected.size, name))


applet('auto', [('scalemode', 1), ('scalewidth', 1280), ('scaleheight', 960)])
picture, window = headless('auto')
compare('auto', window, letterboxed(picture, 1280, 960, (1280, 960)), 'the picture doubled')
compare('auto', desktop('auto'), window, 'the headless window')

applet('kept', [('scalemode', 1), ('scalewidth', 1280), ('scaleheight', 960), ('keepproportions', 1),
                ('sizeable', 1)])
picture, _ = headless('kept')
compare('kept', desktop('kept', (1000, 600)), letterboxed(picture, 1000, 600, (800, 600)),
        'the picture at 800 x 600 between margins of 100')

applet('layered', [('scalemode', 2), ('scalewidth', 1280), ('scaleheight', 960)])
picture, window = headless('layered')
compare('layered', desktop('layered'), window, 'the headless window')

if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('auto-scaled, letterboxed and layer-scaled displays show on the desktop as headless')
