#!/usr/bin/python3
# A scaled, sizeable display on a screen that a 960 x 720 window does not fit with its frame where the
# display asks for it (1280 x 800), under a window manager: the program and the user size the window in
# turn, and after each the display follows the window. A 640 x 480 picture with a red box in its top left
# quarter and a green one at its bottom right is auto- or layer-scaled, with or without "keepproportions":
# the program asks for 960 x 720 at start, the user sizes the window to 800 x 500 (xdotool), the program
# asks for 900 x 600, the user drags the frame's corner to 720 x 450. Each time the window's raw and scale
# sizes read back by the script, the window's size (xwininfo) and where the boxes show in the window's
# pixels (ImageMagick and Pillow) must be those of the window's size: the picture stretched to it, or at the
# largest size of its proportions between black margins.
# userresize.py QVASM PLAYER
import os
import re
import subprocess
import sys
import time

from PIL import Image

from playerwindow import assemble, client_geometry, find_window, gtk_complaints, on_file, \
    print_attributes, script_call, start_player, stop_with, wait_for_end

qvasm, player = sys.argv[1:3]
PICTURE = (640, 480)
SCREEN = (1280, 800)
BOXES = {(255, 0, 0): (0, 0, 320, 240), (0, 255, 0): (600, 400, 40, 80)}


def attributes(pairs):
    code = '        NEWTABLE 1 0 %d\n' % len(pairs)
    code += ''.join('        SETTABLE 1 "%s" #%d\n' % kv for kv in pairs)
    return code + '        GETGLOBAL 0 "setdisplayattributes"\n        MOVE 1 1 0\n        CALL 0 2 1\n'


# The raw size and the scale size, as the script reads them.
SIZES = print_attributes('sizes', (67, 68, 44, 45))


def applet(name, mode, keep):
    """Scales the display to 960 x 720 and draws the boxes; then, in a loop, prints the sizes for the file
    "query", asks for 900 x 600 for the file "program" and ends for the file "end"."""
    body = attributes([('scalemode', mode), ('scalewidth', 960), ('scaleheight', 720),
                       ('keepproportions', keep)])
    body += script_call('setfillstyle', '#1')
    body += ''.join(script_call('box', *('#%d' % v for v in box + ((r << 16) | (g << 8) | b,)))
                    for (r, g, b), box in BOXES.items())
    # Turning keepproportions on gives the open display a new window: the test looks for the window once
    # the script says so, not for the one the display opened with.
    body += script_call('consoleprint', '"ready"')
    body += 'loop:\n' + script_call('wait', '#1')
    body += on_file('end', '        RETURN 0 1 0\n')
    body += on_file('query', SIZES)
    body += on_file('program', attributes([('scalewidth', 900), ('scaleheight', 600)]))
    body += '        JMP loop\n'
    # No position: the display opens centred, and the window at its new size no longer fits there.
    return assemble(qvasm, name, 'title "Resized" width %d height %d flags 2 color 0x000000' % PICTURE, body)


def fit(width, height, keep):
    """The scale size and the left and top margins of a window of width x height."""
    if not keep:
        return width, height, 0, 0
    sw, sh = width, width * PICTURE[1] // PICTURE[0]
    if sh > height:
        sw, sh = height * PICTURE[0] // PICTURE[1], height
    return sw, sh, (width - sw) // 2, (height - sh) // 2


def box_error(window, width, height, keep):
    """What is wrong with where the boxes show in the window's pixels; '' when they show right (two pixels
    of rounding either way). Only the part of the window on the screen is read: a manager may leave the
    window partly beyond the screen's edge."""
    x, y = client_geometry(window)[:2]
    onscreen = (min(width, SCREEN[0] - x), min(height, SCREEN[1] - y))
    data = subprocess.run(['import', '-window', window, '-depth', '8', 'rgb:-'], capture_output=True).stdout
    if len(data) != onscreen[0] * onscreen[1] * 3:
        return 'the window holds %d bytes of pixels, not %dx%d' % (len(data), *onscreen)
    # A panel may lie over the screen's edge: what is beyond the work area is not the window's.
    area = [int(v) for v in re.findall(r'\d+', subprocess.run(
        ['xprop', '-root', '_NET_WORKAREA'], capture_output=True, text=True).stdout)[:4]]
    seen = (min(onscreen[0], area[0] + area[2] - x), min(onscreen[1], area[1] + area[3] - y))
    pixels = list(Image.frombytes('RGB', onscreen, data).crop((0, 0) + seen).getdata())
    sw, sh, left, top = fit(width, height, keep)
    for colour, (bx, by, bw, bh) in BOXES.items():
        found = Image.new('1', seen)
        found.putdata([p == colour for p in pixels])
        box = found.getbbox()
        expected = (left + bx * sw / PICTURE[0], top + by * sh / PICTURE[1],
                    min(left + (bx + bw) * sw / PICTURE[0], seen[0]),
                    min(top + (by + bh) * sh / PICTURE[1], seen[1]))
        if expected[0] >= expected[2] or expected[1] >= expected[3]:
            expected = None
        if (box is None) != (expected is None) or box and any(abs(a - b) > 2 for a, b in zip(box, expected)):
            return 'the box %r shows at %r, not %r' % (colour, box, expected and tuple(map(int, expected)))
    return ''


def drag_corner(window, width, height):
    """Drags the window's bottom right corner with the window manager's resize (Alt and the right button
    held near the corner: the frame's own corner may lie under a panel) until the window is width x
    height."""
    x, y, cw, ch = client_geometry(window)
    cx, cy = x + cw - 8, y + ch - 8
    tool = lambda *args: subprocess.run(['xdotool'] + [str(a) for a in args], check=True)
    tool('mousemove', '--sync', cx, cy)
    tool('keydown', 'alt')
    tool('mousedown', 3)
    for step in range(1, 11):
        tool('mousemove', '--sync', cx + (width - cw) * step // 10, cy + (height - ch) * step // 10)
        tool('sleep', 0.02)
    tool('mouseup', 3)
    tool('keyup', 'alt')
    # The manager's resize may end a pixel or two from where the pointer went, and the window's size is
    # then the user's: it must be where the drag ended, not where the drag was a moment before.
    size = None
    while size != client_geometry(window)[2:]:
        size = client_geometry(window)[2:]
        tool('sleep', 0.5)
    return size if all(abs(a - b) <= 4 for a, b in zip(size, (width, height))) else (width, height)


def expect(run, window, width, height, keep, seconds=30):
    """Waits until the script reads the window's size as its raw size and the scale size that follows from
    it, and the window shows the picture at that size; else says what it was."""
    sw, sh, _, _ = fit(width, height, keep)
    wanted = 'sizes %d %d %d %d' % (width, height, sw, sh)
    deadline = time.monotonic() + seconds
    while True:
        count = run.output().count('sizes')
        open('query', 'w').close()
        while run.output().count('sizes') == count and run.alive() and time.monotonic() < deadline:
            subprocess.run(['xdotool', 'sleep', '0.05'])
        said = run.output().strip().split('\n')[-1].strip()
        geometry = client_geometry(window)[2:]
        problem = '' if geometry == (width, height) else 'the window is %dx%d' % geometry
        problem = problem or ('the script reads "%s"' % said if said != wanted else '')
        problem = problem or box_error(window, width, height, keep)
        if not problem or not run.alive() or time.monotonic() >= deadline:
            return problem
        subprocess.run(['xdotool', 'sleep', '0.1'])


CASES = [  # scale mode, keepproportions
    (1, 0), (1, 1), (2, 0), (2, 1),
]
failed = []
for mode, keep in CASES:
    name = 'mode%d-keep%d' % (mode, keep)
    for leftover in ('query', 'program', 'end'):
        if os.path.exists(leftover):
            os.remove(leftover)
    run = start_player(player, applet(name, mode, keep))
    window = run.wait_output('ready') and find_window(run, 'Resized')
    if not window:
        stop_with(run, '%s: no window "Resized" came up' % name)
    steps = [  # what happens, how (returning the size the window then has, when not the one given), size
        ('the program asks for 960x720', None, (960, 720)),
        ('the user sizes it to 800x500', lambda: subprocess.run(
            ['xdotool', 'windowsize', '--sync', window, '800', '500'], check=True) and None, (800, 500)),
        ('the program asks for 900x600', lambda: open('program', 'w').close(), (900, 600)),
        ('the user drags it to 720x450', lambda: drag_corner(window, 720, 450), (720, 450)),
    ]
    for what, act, (width, height) in steps:
        if act:
            width, height = act() or (width, height)
        problem = expect(run, window, width, height, keep)
        if problem:
            subprocess.run(['import', '-window', 'root', '%s-screen.png' % name])
            failed.append('%s, after %s: %s' % (name, what, problem))
            break
    open('end', 'w').close()
    wait_for_end(run)
    failed += ['%s: %s' % (name, line) for line in gtk_complaints(run)]
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('scaled displays follow the sizes the program and the user give their windows')
