#!/usr/bin/python3
# Displays with a backfill as a user meets them, with another program's window open: each is one window of
# the applet's, in the manager's full-screen state over the whole screen.
# - windowed: the window draws the display's frame around it over the backfill, of the sizes ATTRBORDER*
#   read. Alt+Tab pressed as a person presses it leaves it for the other program, which then shows, and
#   comes back; minimised, nothing of the applet stays on the screen until it is restored. Its title bar
#   dragged moves the display, its corner dragged sizes it (it is sizeable), each told as MoveWindow and
#   SizeWindow with the place and size the script then reads, and its close button asks to close it.
# - scaled: a display in full-screen scale mode covers the whole screen, no panel of the manager's over it.
# - full screen: the pointer is hidden over the backfill (made with "hidepointer") and shown over the display.
# backfillwindow.py QVASM PLAYER [PART...]: the parts windowed, scaled and pointer (all without one).
import ctypes
import os
import re
import subprocess
import sys

from playerwindow import (Player, active, alt_tab_reaches, applet_windows, assemble, client_geometry,
                          colour_share, gtk_complaints, on_file, other_program, player_env, prop, screen_image,
                          script_call, shown, stop_with, typed_reaches, wait_for)

qvasm, player = sys.argv[1:3]
manager = os.environ.get('QV_WINDOW_MANAGER', 'openbox')
COLOUR, BACKFILL, GREEN = 0x204060, 0x800080, 0x00FF00
SIZE = (320, 240)
# ATTRXPOS, ATTRYPOS, ATTRWIDTH, ATTRHEIGHT, ATTRBORDERLEFT, ATTRBORDERRIGHT, ATTRBORDERTOP, ATTRBORDERBOTTOM
PLACE = (7, 8, 0, 1, 24, 26, 25, 27)


def one_full_screen(run):
    """The applet's one window, once it covers the screen in the manager's full-screen state; else the test
    ends."""
    screen = screen_image()
    everything = (0, 0, screen.shape[1], screen.shape[0])
    windows = lambda: applet_windows(run.run.pid)
    if not wait_for(lambda: len(windows()) == 1 and
                    '_NET_WM_STATE_FULLSCREEN' in prop(windows()[0], '_NET_WM_STATE') and
                    client_geometry(str(windows()[0])) == everything, 30):
        stop_with(run, 'the applet has not one full-screen window: windows %r, states %r' %
                  (windows(), [prop(w, '_NET_WM_STATE').strip() for w in windows()]))
    return windows()[0]


def place(run):
    """x, y, width, height and the left, right, top and bottom border as the script reads them."""
    said = run.output().count('now ')
    open('query', 'w').close()
    if not wait_for(lambda: run.output().count('now ') > said):
        stop_with(run, 'the script did not say where the display is')
    return [int(v) for v in re.findall(r'now ([-\d ]+)', run.output())[-1].split()]


def drawn_wrong(at):
    """What is wrong with the screen for the display at its place with its frame: the display's colour in
    its area, a frame around it in neither its colour nor the backfill's, the backfill all around; ''
    when all is right."""
    x, y, width, height, left, right, top, bottom = at
    picture = screen_image()
    everything = (0, 0, picture.shape[1], picture.shape[0])
    view = (x + left, y + top, width, height)
    frame = (x, y, width + left + right, height + top + bottom)
    wrong = []
    if colour_share(picture, view, [COLOUR]) < 0.95:
        wrong.append('the display shows in %d%% of its place' % (colour_share(picture, view, [COLOUR]) * 100))
    if (colour_share(picture, frame, [COLOUR, BACKFILL], [view]) or 0) > 0.05:
        wrong.append('no frame is drawn around the display')
    if colour_share(picture, everything, [BACKFILL], [frame]) < 0.95:
        wrong.append('the backfill shows in %d%% of the rest of the screen'
                     % (colour_share(picture, everything, [BACKFILL], [frame]) * 100))
    return '; '.join(wrong)


def drag(start, by):
    half, end = [str(start[i] + by[i] // 2) for i in (0, 1)], [str(start[i] + by[i]) for i in (0, 1)]
    subprocess.run(['xdotool', 'mousemove', str(start[0]), str(start[1]), 'mousedown', '1', 'mousemove'] +
                   half + ['mousemove'] + end + ['sleep', '0.2', 'mouseup', '1'], check=True)


def handler(name, label):
    return ('.function %s\n    .params 1\n' % name + script_call('consoleprint', '"%s"' % label) +
            '        RETURN 0 1 0\n.end\n')


def windowed(failed):
    """The windowed display with its backfill, its frame and the other program's window."""
    body = ('        NEWTABLE 0 0 4\n        CLOSURE 1 onkey\n        SETTABLE 0 "onkeydown" 1\n'
            '        CLOSURE 1 onmove\n        SETTABLE 0 "movewindow" 1\n'
            '        CLOSURE 1 onsize\n        SETTABLE 0 "sizewindow" 1\n'
            '        CLOSURE 1 onclose\n        SETTABLE 0 "closewindow" 1\n'
            '        GETGLOBAL 1 "installeventhandler"\n        MOVE 2 0 0\n        CALL 1 2 1\n'
            '        GETGLOBAL 0 "setinterval"\n        LOADCONST 1 #1\n        CLOSURE 2 ontick\n'
            '        LOADCONST 3 #100\n        CALL 0 4 1\n' + script_call('consoleprint', '"waiting"') +
            'loop:\n' + script_call('waitevent') +
            on_file('query', '        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "now"\n' +
                    ''.join('        GETGLOBAL %d "getattribute"\n        LOADCONST %d #21\n'
                            '        LOADCONST %d #1\n        LOADCONST %d #%d\n        CALL %d 4 2\n'
                            % (r, r + 1, r + 2, r + 3, a, r) for r, a in enumerate(PLACE, 2)) +
                    '        CALL 0 %d 1\n' % (len(PLACE) + 2)) + '        JMP loop\n')
    functions = ('.function onkey\n    .params 1\n        GETGLOBAL 1 "consoleprint"\n'
                 '        LOADCONST 2 "key"\n        GETTABLE 3 0 "key"\n        CALL 1 3 1\n'
                 '        RETURN 0 1 0\n.end\n' +
                 handler('onmove', 'moved') + handler('onsize', 'sized') + handler('onclose', 'close asked') +
                 '.function ontick\n    .params 1\n        RETURN 0 1 0\n.end\n')
    applet = assemble(qvasm, 'windowed', 'title "R10App" width %d height %d color 0x%06X flags 2\n'
                      '        backfill type 1 startcolor 0x%06X' % (SIZE + (COLOUR, BACKFILL)), body,
                      functions=functions)
    run = Player([player, '-quiet', applet], env=player_env())
    if not run.wait_output('waiting'):
        stop_with(run, 'the windowed applet did not start')
    ours = one_full_screen(run)
    at = place(run)
    left, right, top, bottom = at[4:]
    if min(left, right, bottom) < 1 or top <= bottom:
        failed.append('the borders read %r, not those of a frame with a title bar' % (at[4:],))
    elif not wait_for(lambda: not drawn_wrong(at), 10):
        os.replace('screen.png', 'windowed-%s.png' % manager)
        failed.append('at the start: %s' % drawn_wrong(at))

    other, theirs = other_program(run, 600, 400)
    theirs = int(theirs)
    try:
        theirs_shows = lambda: colour_share(screen_image(), client_geometry(str(theirs)), [GREEN]) >= 0.95
        subprocess.run(['xdotool', 'windowactivate', '--sync', str(theirs)], check=True)
        wait_for(lambda: active() == theirs and theirs_shows(), 30)
        back = lambda how: (
            failed.append('%s: the applet is not back (active 0x%x)' % (how, active()))
            if not wait_for(lambda: active() == ours and shown(ours)) else
            failed.append('%s: a key does not reach the script' % how) if not typed_reaches(run, 'k') else
            failed.append('%s: %s' % (how, drawn_wrong(at))) if not wait_for(lambda: not drawn_wrong(at), 10)
            else None)
        if not alt_tab_reaches(ours):
            failed.append('Alt+Tab from the other program activates 0x%x, not the applet' % active())
        else:
            back('Alt+Tab back')
        if not alt_tab_reaches(theirs) or not wait_for(theirs_shows, 10):
            failed.append('Alt+Tab from the applet activates 0x%x and the other program %s' %
                          (active(), 'shows' if theirs_shows() else 'does not show'))
        subprocess.run(['xdotool', 'windowactivate', str(ours)], check=True)
        back('activated')
        subprocess.run(['xdotool', 'windowminimize', str(ours)], check=True)
        if not wait_for(lambda: not shown(ours) and
                        not colour_share(screen_image(), (0, 0, 10000, 10000), [BACKFILL, COLOUR]), 10):
            failed.append('minimised, the applet leaves %d%% of the screen in its colours'
                          % (colour_share(screen_image(), (0, 0, 10000, 10000), [BACKFILL, COLOUR]) * 100))
        subprocess.run(['xdotool', 'windowactivate', str(ours)], check=True)
        back('restored')
    finally:
        other.kill()
        other.wait()

    # The title bar dragged: the display moves by as much, on the monitor, told as MoveWindow.
    said = run.output().count('moved')
    drag((at[0] + at[2] // 2, at[1] + top // 2), (-100, 60))
    moved = place(run)
    if run.output().count('moved') == said or moved[:4] != [at[0] - 100, at[1] + 60] + at[2:4]:
        failed.append('dragging the title bar by -100,60 from %r gives %r%s'
                      % (at[:4], moved[:4], '' if run.output().count('moved') > said else ', no MoveWindow'))
    elif not wait_for(lambda: not drawn_wrong(moved), 10):
        failed.append('moved: %s' % drawn_wrong(moved))
    # The frame's bottom-right corner dragged: it grows, told as SizeWindow.
    said = run.output().count('sized')
    corner = (moved[0] + moved[2] + left + right - 2, moved[1] + moved[3] + top + bottom - 2)
    drag(corner, (40, 30))
    sized = place(run) if wait_for(lambda: run.output().count('sized') > said, 10) else None
    if not sized or sized[:4] != moved[:2] + [moved[2] + 40, moved[3] + 30]:
        failed.append('dragging the frame\'s corner by 40,30 from %r gives %r' % (moved[:4], sized))
    # The drawn close button, at the title bar's right end (8 points from it, 16 wide).
    scale = int(os.environ.get('GDK_SCALE', '1'))
    subprocess.run(['xdotool', 'mousemove', str(moved[0] + (sized or moved)[2] + left + right - 16 * scale),
                    str(moved[1] + top // 2), 'click', '1'], check=True)
    if not run.wait_output('close asked', 10):
        failed.append('the frame\'s close button asks nothing')
    run.kill()
    failed += ['GTK complained: %s' % line for line in gtk_complaints(run)]


def scaled(failed):
    """A display in full-screen scale mode: every pixel of the screen is the display's."""
    applet = assemble(qvasm, 'scaled', 'title "Scaled" width %d height %d color 0x%06X mode 7'
                      % (SIZE + (COLOUR,)), script_call('consoleprint', '"waiting"') + 'loop:\n' +
                      script_call('waitevent') + '        JMP loop\n')
    run = Player([player, '-quiet', applet], env=player_env())
    if not run.wait_output('waiting'):
        stop_with(run, 'the scaled applet did not start')
    one_full_screen(run)
    if not wait_for(lambda: colour_share(screen_image(), (0, 0, 10000, 10000), [COLOUR]) == 1, 10):
        os.replace('screen.png', 'scaled-%s.png' % manager)
        failed.append('full-screen scale mode shows the display in %.1f%% of the screen'
                      % (colour_share(screen_image(), (0, 0, 10000, 10000), [COLOUR]) * 100))
    run.kill()


class CursorImage(ctypes.Structure):
    _fields_ = [('x', ctypes.c_short), ('y', ctypes.c_short), ('width', ctypes.c_ushort),
                ('height', ctypes.c_ushort), ('xhot', ctypes.c_ushort), ('yhot', ctypes.c_ushort),
                ('serial', ctypes.c_ulong), ('pixels', ctypes.POINTER(ctypes.c_ulong)),
                ('atom', ctypes.c_ulong), ('name', ctypes.c_char_p)]


def pointer_seen():
    """Whether the pointer shows where it is: a pixel of its picture is not transparent (XFixes)."""
    x11, xfixes = ctypes.CDLL('libX11.so.6'), ctypes.CDLL('libXfixes.so.3')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    image = xfixes.XFixesGetCursorImage(display).contents
    seen = any(image.pixels[i] >> 24 for i in range(image.width * image.height))
    x11.XCloseDisplay(display)
    return seen


def pointer(failed):
    """A full-screen display over its backfill: no pointer over the backfill, the arrow over the display."""
    applet = assemble(qvasm, 'pointer', 'title "Pointer" width %d height %d color 0x%06X'
                      % (SIZE + (COLOUR,)),
                      script_call('changedisplaymode', '#2', '#%d' % SIZE[0], '#%d' % SIZE[1]) +
                      script_call('consoleprint', '"waiting"') + 'loop:\n' + script_call('waitevent') +
                      '        JMP loop\n')
    run = Player([player, '-quiet', applet], env=player_env())
    if not run.wait_output('waiting'):
        stop_with(run, 'the full-screen applet did not start')
    one_full_screen(run)
    for where, point, seen in (('the backfill', (5, 5), False), ('the display', (0.5, 0.5), True)):
        screen = screen_image()
        x, y = [int(v * screen.shape[1 - i]) if isinstance(v, float) else v for i, v in enumerate(point)]
        subprocess.run(['xdotool', 'mousemove', str(x), str(y)], check=True)
        if not wait_for(lambda: pointer_seen() == seen, 5):
            failed.append('the pointer is %s over %s' % ('hidden' if not pointer_seen() else 'shown', where))
    run.kill()


failed = []
for part in sys.argv[3:] or ('windowed', 'scaled', 'pointer'):
    globals()[part](failed)
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('under %s each display with a backfill is one full-screen window, a windowed one in its own frame'
      % manager)
