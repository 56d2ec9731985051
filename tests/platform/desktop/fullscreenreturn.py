#!/usr/bin/python3
# A user leaves a full-screen display over its backfill and comes back to it, as to any full-screen program,
# with another program's large window open: the display and its backfill are one window in the manager's
# full-screen state, which opened without a wait for a frame (the debug log says so) and is the applet's
# one taskbar and Alt+Tab entry. Alt+Tab pressed as a person presses it leaves it for the other window,
# which keeps the focus, and brings it back; so does activating the entry, as a taskbar does. Minimised
# through the entry (WM_CHANGE_STATE) or by the manager's key, it stays minimised until the entry is
# activated. A file requester comes up on top of it, and a system requester that the script opens while the
# other window is active comes up on top with the display and its backfill brought forward around it, at
# once where it takes the keys, else (nothing of ours covering the other window meanwhile) once the user
# comes back to the display; both are answered; a second display opened while it is full screen shows when it has the focus. Each time it
# is back, the screen shows the display in the middle and the backfill's black around it, and a key typed
# reaches the script.
# fullscreenreturn.py QVASM PLAYER
import os
import re
import subprocess
import sys

from playerwindow import (DEADLINE, Player, active, alt_tab_reaches, applet_windows, assemble,
                          client_geometry, close_request, colour_share, find_window, frame_extents,
                          gtk_complaints, not_topmost, on_file, other_program, player_env, prop, screen_image,
                          script_call, shown, stop_with, typed_reaches, wait_for, wait_settled)

qvasm, player = sys.argv[1:3]
manager = os.environ.get('QV_WINDOW_MANAGER', 'openbox')
if os.environ.get('GDK_SCALE', '1') != '1':
    manager += '-scaled'
COLOUR, GREEN, YELLOW, BLACK = 0x204060, 0x00FF00, 0xFFFF00, 0x000000
SIZE = (320, 240)
# Around a requester's frame: the shadow a compositing manager draws.
SHADOW = 40


def screen_shows(place, covered=(), loose=False):
    """What is wrong with the screen where the full-screen display lies: the display's colour at its place and
    the backfill's black all around it, leaving out the covered rectangles, and nothing of the other program's
    window; '' when all is right. Around a requester (loose) less of each is asked for: a compositing manager
    casts a shadow wider than the margin left for it, and a manager may show its panel while the requester
    has the focus (icewm)."""
    picture = screen_image()
    everything = (0, 0, picture.shape[1], picture.shape[0])
    display = colour_share(picture, place, [COLOUR], covered)
    backfill = colour_share(picture, everything, [BLACK], [place] + list(covered))
    other = colour_share(picture, everything, [GREEN], covered)
    wrong = []
    if display is not None and display < (0.6 if loose else 0.95):
        wrong.append('the display shows in %d%% of its place' % (display * 100))
    if backfill is not None and backfill < (0.9 if loose else 0.95):
        wrong.append('the backfill shows in %d%% of the screen around the display' % (backfill * 100))
    if other and other > 0.01:
        wrong.append('the other program\'s window shows in %d%% of the screen' % (other * 100))
    return '; '.join(wrong)


def back(how):
    """The checks once the applet is back: its window active and on the screen, showing the display over its
    backfill, and a key typed reaching the script."""
    if not wait_for(lambda: active() == ours and shown(ours)):
        failed.append('%s: the applet\'s window is not back (active 0x%x, shown %s)' % (how, active(),
                                                                                        shown(ours)))
    elif not typed_reaches(run, 'k'):
        failed.append('%s: a key does not reach the script' % how)
    elif not wait_for(lambda: not screen_shows(place), 10):
        os.replace('screen.png', '%s-%s.png' % (how.replace(' ', '-'), manager))
        failed.append('%s: %s' % (how, screen_shows(place)))


def others_shows():
    """Whether the screen shows the other program's window and nothing of the display."""
    picture = screen_image()
    return colour_share(picture, client_geometry(theirs), [GREEN]) >= 0.95 and \
        colour_share(picture, place, [COLOUR]) < 0.01


def request(trigger, title, elsewhere=False):
    """The script opens the requester (elsewhere: while the user is in the other program): it is the topmost
    window, the display and its backfill show (come forward) around it, and it is answered."""
    said = run.output().count('answered')
    if elsewhere:
        subprocess.run(['xdotool', 'windowactivate', theirs], check=True)
        wait_for(lambda: active() == int(theirs) and others_shows(), 10)
    # The pointer, where the server left it in the middle of the screen, would rest over the requester and
    # call up a tooltip of its own (a file requester's list of recent files) that hides its picture.
    subprocess.run(['xdotool', 'mousemove', '0', '0'], check=True)
    open(trigger, 'w').close()
    window = find_window(run, title, 60)
    if not window:
        failed.append('%s: no requester came up' % title)
        return
    wait_settled(window)
    if elsewhere and active() == int(theirs):
        # The manager refused the requester the keys (kwin, mutter, metacity): nothing of ours comes over the
        # other program, which has them, until the user comes back to the display, as by its taskbar entry.
        if not not_topmost(window):
            failed.append('%s: on top of the other program, which has the keys' % title)
        subprocess.run(['xdotool', 'windowactivate', str(ours)], check=True)
        if not wait_for(lambda: active() == int(window), 10):
            failed.append('%s: back in the display, the requester does not have the keys' % title)
        wait_settled(window)
    if wrong := not_topmost(window):
        failed.append('%s: %s' % (title, wrong))
    x, y, width, height = client_geometry(window)
    left, right, top, bottom = frame_extents(window) or (0, 0, 0, 0)
    frame = (x - left - SHADOW, y - top - SHADOW, width + left + right + 2 * SHADOW,
             height + top + bottom + 2 * SHADOW)
    inside = lambda: colour_share(screen_image(), (x, y, width, height), [COLOUR, BLACK]) or 0
    if not wait_for(lambda: not screen_shows(place, [frame], True) and inside() < 0.05, 10):
        os.replace('screen.png', 'requester-%s-%s.png' % (title.split()[-1].lower(), manager))
        failed.append('%s: %s; the requester\'s place shows the applet in %d%%'
                      % (title, screen_shows(place, [frame], True), inside() * 100))
    close_request(window)
    if not wait_for(lambda: run.output().count('answered') > said):
        failed.append('%s: the requester was not answered' % title)


def minimise(how, command):
    """The applet's window minimised by the command: it leaves the screen to the other program's window and
    stays away until the entry is activated, which brings it back."""
    subprocess.run(command, check=True)
    if not wait_for(lambda: not shown(ours), 10):
        failed.append('minimising %s leaves the applet on the screen' % how)
    else:
        subprocess.run(['xdotool', 'sleep', '1.5'])
        if shown(ours) or active() == ours or not wait_for(others_shows, 10):
            subprocess.run(['import', '-window', 'root', 'minimised-%s.png' % manager])
            failed.append('minimised %s, the applet comes back by itself (shown %s, active 0x%x)'
                          % (how, shown(ours), active()))
    subprocess.run(['xdotool', 'windowactivate', str(ours)], check=True)
    back('restored after minimising %s' % how)


answered = script_call('consoleprint', '"answered"')
second = ('        GETGLOBAL 0 "createdisplay"\n        LOADCONST 1 #2\n        NEWTABLE 2 0 4\n' +
          ''.join('        LOADCONST 3 %s\n        SETTABLE 2 "%s" 3\n' % (v, k)
                  for k, v in (('title', '"Second"'), ('width', '#200'), ('height', '#150'),
                               ('color', '#%d' % YELLOW))) +
          '        CALL 0 3 1\n' + script_call('opendisplay', '#2'))
body = (script_call('changedisplaymode', '#2', '#%d' % SIZE[0], '#%d' % SIZE[1]) +
        '        NEWTABLE 0 0 1\n        CLOSURE 1 onkey\n        SETTABLE 0 "onkeydown" 1\n'
        '        GETGLOBAL 1 "installeventhandler"\n        MOVE 2 0 0\n        CALL 1 2 1\n'
        '        GETGLOBAL 0 "setinterval"\n        LOADCONST 1 #1\n        CLOSURE 2 ontick\n'
        '        LOADCONST 3 #100\n        CALL 0 4 1\n' +
        script_call('consoleprint', '"waiting"') +
        'loop:\n' + script_call('waitevent') +
        on_file('ask', script_call('systemrequest', '"Ask system"', '"Body"', '"OK|Cancel"') + answered) +
        on_file('file', script_call('filerequest', '"Ask file"') + answered) +
        on_file('second', second) + '        JMP loop\n')
functions = ('.function onkey\n    .params 1\n        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "key"\n'
             '        GETTABLE 3 0 "key"\n        CALL 1 3 1\n        RETURN 0 1 0\n.end\n'
             '.function ontick\n    .params 1\n        RETURN 0 1 0\n.end\n')
applet = assemble(qvasm, 'return', 'title "Return" width %d height %d color 0x%06X' % (SIZE + (COLOUR,)),
                  body, functions=functions)
run = Player([player, '-quiet', '-debugdevice', 'console', applet], env=player_env())
if not run.wait_output('waiting'):
    stop_with(run, 'the applet did not start')
failed = []
# The display's window waited for a frame as a window, and for none in full screen.
said = re.findall(r'Window "Return" (has no frame|waited)', run.output())
if said[-1:] != ['has no frame']:
    failed.append('the full-screen window did not go without a frame wait: the log says %r' % said)
pid = run.run.pid
screen = screen_image()
everything = (0, 0, screen.shape[1], screen.shape[0])
place = ((everything[2] - SIZE[0]) // 2, (everything[3] - SIZE[1]) // 2) + SIZE
# One window of the applet's, covering the screen in the full-screen state.
full = lambda: len(applet_windows(pid)) == 1 and \
    '_NET_WM_STATE_FULLSCREEN' in prop(applet_windows(pid)[0], '_NET_WM_STATE') and \
    client_geometry(str(applet_windows(pid)[0])) == everything
if not wait_for(full, 30):
    stop_with(run, 'the applet has not one full-screen window: windows %r, states %r' %
              (applet_windows(pid), [prop(w, '_NET_WM_STATE') for w in applet_windows(pid)]))
ours = applet_windows(pid)[0]
if not wait_for(lambda: not screen_shows(place), 30):
    os.replace('screen.png', 'start-%s.png' % manager)
    stop_with(run, 'at the start: %s' % screen_shows(place))

other, theirs = other_program(run, 924, 668)
try:
    subprocess.run(['xdotool', 'windowactivate', '--sync', theirs], check=True, timeout=DEADLINE)
    # The manager takes Alt+Tab once it has said the window is focused: in the window's state where it
    # announces that state, else (openbox, fluxbox) with the active window, which windowactivate waited for.
    says_focused = '_NET_WM_STATE_FOCUSED' in subprocess.run(['xprop', '-root', '_NET_SUPPORTED'],
                                                             capture_output=True, text=True).stdout
    wait_for(lambda: (not says_focused or '_NET_WM_STATE_FOCUSED' in prop(theirs, '_NET_WM_STATE')) and
             others_shows(), 30)
    if not alt_tab_reaches(ours):
        failed.append('Alt+Tab from the other window activates 0x%x, not the applet\'s 0x%x'
                      % (active(), ours))
    else:
        back('Alt+Tab back')
    # Alt+Tab leaves it: the other program keeps the focus, and shows.
    if not alt_tab_reaches(int(theirs)):
        failed.append('Alt+Tab from the applet activates 0x%x, not the other window' % active())
    else:
        subprocess.run(['xdotool', 'sleep', '1.5'])
        if active() != int(theirs) or not wait_for(others_shows, 10):
            failed.append('after Alt+Tab to the other window, 0x%x is active and the other window %s' %
                          (active(), 'shows' if others_shows() else 'does not show'))
    # Back through the entry, as a taskbar click asks for it (_NET_ACTIVE_WINDOW).
    subprocess.run(['xdotool', 'windowactivate', str(ours)], check=True)
    back('the entry activated')

    # Minimised through the entry (WM_CHANGE_STATE Iconic), and by the manager's own key where it has one
    # without a session (mutter's and metacity's Super+H), it stays so until the entry is activated.
    minimise('through the entry', ['xdotool', 'windowminimize', str(ours)])
    if manager in ('mutter', 'metacity'):
        minimise('by the manager\'s key', ['xdotool', 'key', 'super+h'])

    request('file', 'Ask file')
    back('after a requester')
    request('ask', 'Ask system', elsewhere=True)
    subprocess.run(['xdotool', 'windowactivate', str(ours)], check=True)
    back('after a requester that came while in the other program')

    # A second display opened now shows when it has the focus (a manager may keep the focus in the full
    # screen instead).
    open('second', 'w').close()
    window = find_window(run, 'Second', 60)
    if not window:
        failed.append('the second display did not come up')
    elif not wait_for(lambda: active() == int(window) and
                      colour_share(screen_image(), client_geometry(window), [YELLOW]) >= 0.95, 10) and \
            active() != ours:
        os.replace('screen.png', 'second-%s.png' % manager)
        failed.append('the second display opened over the full screen is %s'
                      % ('active, but not shown' if active() == int(window)
                         else 'not active, nor is the first'))
finally:
    other.kill()
    other.wait()
run.kill()
failed += ['GTK complained: %s' % line for line in gtk_complaints(run)]
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('under %s the full-screen display is one window, left and found again, minimised and restored, with '
      'requesters and a second display over it' % manager)
