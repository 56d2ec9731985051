#!/usr/bin/python3
# A synchronous PlayAnim on the desktop, under a window manager (openbox): each frame is on screen when its
# delay starts, not only when the next pump comes after it. The window is sampled from the X server while a
# GIF of three colours plays (its delays 200, 200 and 3000 ms), from memory and from disk. The applet makes
# the file "played" on the same script line as the PlayAnim, so that no pump runs between the playback's end
# and the file: the last frame must have been seen before the file is there, which it can only be when it
# was shown before its delay began. The frames must come in order; how long each was held is printed.
# animframes.py QVASM PLAYER
import ctypes
import os
import subprocess
import sys
import time

from PIL import Image

from playerwindow import DEADLINE, Player, find_window, gtk_complaints, stop_with, wait_for_end, \
    wait_for_file, wait_settled

qvasm, player = sys.argv[1:3]
FRAMES = [((255, 0, 0), 200), ((0, 255, 0), 200), ((0, 0, 255), 3000)]
SIZE = (160, 120)

x11 = ctypes.cdll.LoadLibrary('libX11.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
ALLPLANES, ZPIXMAP = 0xFFFFFFFF, 2


def pixel(display, window):
    """The colour at the middle of the window as the X server holds it (a 24-bit TrueColor screen), or None
    while the window cannot be read."""
    image = x11.XGetImage(display, window, SIZE[0] // 2, SIZE[1] // 2, 1, 1, ALLPLANES, ZPIXMAP)
    if not image:
        return None
    value = x11.XGetPixel(image, 0, 0)
    x11.XDestroyImage(image)
    return (value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF)


def call(function, *args):
    code = '        GETGLOBAL 0 "%s"\n' % function
    for i, a in enumerate(args):
        if a is None:
            code += '        LOADNIL %d %d 0\n' % (i + 1, i + 1)
        else:
            code += '        LOADCONST %d %s\n' % (i + 1, '"%s"' % a if isinstance(a, str) else '#%d' % a)
    return code + '        CALL 0 %d 1\n' % (len(args) + 1)


def waitfile(label, name):
    return ('%s:  GETGLOBAL 0 "exists"\n        LOADCONST 1 "%s"\n        CALL 0 2 2\n'
            '        EQ 0 0 #0\n        JMP %s_done\n' % (label, name, label) + call('wait', 1) +
            '        JMP %s\n%s_done:\n' % (label, label))


def applet(name, play):
    """Shows grey, says so by the file "ready", waits for "go", plays, makes "played" on the same line,
    and waits for "end"."""
    body = (call('setfillstyle', 1) + call('box', 0, 0, SIZE[0], SIZE[1], 0x808080) +
            call('openfile', 9, 'ready', 1006) + call('closefile', 9) + waitfile('go', 'go') +
            '.line 2\n' + play + call('openfile', 9, 'played', 1006) + call('closefile', 9) +
            '.line 3\n' + waitfile('end', 'end'))
    with open(name + '.desc', 'w') as f:
        f.write('version 8 0\nobjects\n    display 1 title "Frames" x 20 y 20 width %d height %d '
                'color 0x000000\n    end\nend\n' % SIZE)
    with open(name + '.qvs', 'w') as f:
        f.write('.source "@%s.qvs"\n.line 1\n%s        RETURN 0 1 0\n' % (name, body))
    subprocess.run([qvasm, '-a', name + '.desc', '-o', name + '.qva', name + '.qvs'], check=True)
    return name + '.qva'


frames = [Image.new('RGB', SIZE, colour) for colour, _ in FRAMES]
frames[0].save('frames.gif', save_all=True, append_images=frames[1:], duration=[d for _, d in FRAMES],
               loop=0, optimize=False)
# The anim from memory with the frames' own delays (DEFAULTSPEED), and the same file played from disk.
memory = ('        GETGLOBAL 0 "loadanim"\n        LOADCONST 1 #1\n        LOADCONST 2 "frames.gif"\n'
          '        CALL 0 3 1\n        NEWTABLE 4 0 2\n        SETTABLE 4 "speed" #-4\n'
          '        SETTABLE 4 "times" #1\n        GETGLOBAL 0 "playanim"\n        LOADCONST 1 #1\n'
          '        LOADCONST 2 #0\n        LOADCONST 3 #0\n        CALL 0 5 1\n')
CASES = [('memory', memory), ('fromdisk', call('playanimdisk', 'frames.gif', 0, 0, None, -4))]

display = x11.XOpenDisplay(None)
failed = []
for name, play in CASES:
    for leftover in ('ready', 'go', 'played', 'end'):
        if os.path.exists(leftover):
            os.remove(leftover)
    run = Player([player, '-quiet', applet(name, play)])
    wait_for_file(run, 'ready')
    window = find_window(run, 'Frames')
    if not window or not wait_settled(window):
        stop_with(run, '%s: no still window "Frames" came up' % name)
    seen = []  # (colour, first seen, whether "played" was there before that sample)
    open('go', 'w').close()
    deadline = time.monotonic() + DEADLINE
    while run.alive() and time.monotonic() < deadline:
        played = os.path.exists('played')
        colour = pixel(display, int(window))
        if colour and (not seen or seen[-1][0] != colour):
            seen.append((colour, time.monotonic(), played))
        if played and seen and seen[-1][0] == FRAMES[-1][0]:
            break
        time.sleep(0.001)
    shown = [c for c, _, _ in seen if c != (128, 128, 128)]
    if shown != [c for c, _ in FRAMES]:
        failed.append('%s: the window showed %r, not the frames %r' % (name, shown, [c for c, _ in FRAMES]))
    elif [p for c, _, p in seen if c == FRAMES[-1][0]] != [False]:
        failed.append('%s: the last frame came on screen only after its delay, when PlayAnim had ended'
                      % name)
    held = ['%.0f' % ((b[1] - a[1]) * 1000) for a, b in zip(seen, seen[1:])]
    print('%s: held %s ms' % (name, ' '.join(held)))
    open('end', 'w').close()
    wait_for_end(run)
    failed += ['%s: %s' % (name, line) for line in gtk_complaints(run)]
x11.XCloseDisplay(display)
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('each frame of a synchronous anim is on screen when its delay starts')
