#!/usr/bin/python3
# A user leaves a full-screen display over its backfill and comes back to it, as to any full-screen
# program: the applet has exactly one taskbar entry; with another program's window active, Alt+Tab brings
# the display back with the keyboard focus (a key typed reaches the script); minimising the display (where
# the manager allows it) or the entry hides the display and the backfill together, and activating the entry,
# as a taskbar click does, shows both again with the focus in the display. Run under the managers that
# leave a dialog out of the taskbar (mutter, metacity, xfwm4).
# fullscreenreturn.py QVASM PLAYER
import os
import re
import subprocess
import sys

from playerwindow import (DEADLINE, Player, assemble, client_geometry, colour_share, gtk_complaints,
                          player_env, screen_image, script_call, stop_with, wait_for)

qvasm, player = sys.argv[1:3]
manager = os.environ.get('QV_WINDOW_MANAGER', 'openbox')
COLOUR, GREEN = 0x204060, 0x00FF00
SIZE = (320, 240)
OTHER = '''
import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, Gtk
css = Gtk.CssProvider()
css.load_from_data(b'window { background: #00ff00; }')
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, 800)
window = Gtk.Window(title='Other')
window.move(40, 40)
window.set_default_size(300, 200)
window.connect('destroy', Gtk.main_quit)
window.show_all()
Gtk.main()
'''


def prop(window, name):
    return subprocess.run(['xprop', '-id', str(window), name], capture_output=True, text=True).stdout


def applet_windows(pid):
    """The manager's client windows of the player's process."""
    out = subprocess.run(['xprop', '-root', '_NET_CLIENT_LIST'], capture_output=True, text=True).stdout
    return [int(w, 16) for w in re.findall(r'0x[0-9a-f]+', out)
            if re.search(r'= %d$' % pid, prop(w, '_NET_WM_PID').strip())]


def viewable(window):
    out = subprocess.run(['xwininfo', '-id', str(window)], capture_output=True, text=True).stdout
    return 'IsViewable' in out


def shown(window):
    """Whether the window is on the screen: mapped, and not hidden by the manager (a compositing one may
    keep a minimised window mapped)."""
    return viewable(window) and '_NET_WM_STATE_HIDDEN' not in prop(window, '_NET_WM_STATE')


def active():
    out = subprocess.run(['xdotool', 'getactivewindow'], capture_output=True, text=True).stdout.strip()
    return int(out) if out.isdigit() else 0


def alt_tab_reaches(window):
    """Whether Alt+Tab, pressed as a person does (Alt held while Tab goes down and up), activates window. A
    loaded manager may miss a press whose keys all come at once: the user presses again, up to three times."""
    for _ in range(3):
        subprocess.run(['xdotool', 'keydown', 'alt', 'sleep', '0.15', 'key', 'Tab', 'sleep', '0.15',
                        'keyup', 'alt'], check=True)
        if wait_for(lambda: active() == window, 10):
            return True
    return False


def shows_display(display):
    """Whether the screen shows the display where it lies and the backfill's black all around it."""
    place = client_geometry(str(display))
    picture = screen_image()
    everything = (0, 0, picture.shape[1], picture.shape[0])
    return colour_share(picture, place, [COLOUR]) >= 0.95 and \
        colour_share(picture, everything, [0], [place]) >= 0.95


def typed_reaches(run, key):
    """Whether the key typed now on the keyboard reaches the script."""
    said = run.output().count('key %s' % key)
    subprocess.run(['xdotool', 'key', key], check=True)
    return wait_for(lambda: run.output().count('key %s' % key) > said)


body = (script_call('changedisplaymode', '#2') +
        '        NEWTABLE 0 0 1\n        CLOSURE 1 onkey\n        SETTABLE 0 "onkeydown" 1\n'
        '        GETGLOBAL 1 "installeventhandler"\n        MOVE 2 0 0\n        CALL 1 2 1\n' +
        script_call('consoleprint', '"waiting"') +
        'again:\n' + script_call('waitevent') + '        JMP again\n')
onkey = ('.function onkey\n    .params 1\n        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "key"\n'
         '        GETTABLE 3 0 "key"\n        CALL 1 3 1\n        RETURN 0 1 0\n.end\n')
declaration = 'title "Return" width %d height %d color 0x%06X' % (SIZE + (COLOUR,))
applet = assemble(qvasm, 'return', declaration, body, functions=onkey)
run = Player([player, '-quiet', applet], env=player_env())
if not run.wait_output('waiting'):
    stop_with(run, 'the applet did not start')
pid = run.run.pid
# The display is the applet's window of its size; the backfill covers the screen behind it.
displays = lambda: [w for w in applet_windows(pid) if shown(w) and client_geometry(str(w))[2:] == SIZE]
if not wait_for(lambda: len(displays()) == 1 and len(applet_windows(pid)) == 2, DEADLINE):
    stop_with(run, 'no full-screen display over a backfill: windows %r' % applet_windows(pid))
display = displays()[0]
backfill = [w for w in applet_windows(pid) if w != display][0]
if not wait_for(lambda: shows_display(display), 30):
    os.replace('screen.png', 'start-%s.png' % manager)
    stop_with(run, 'the screen does not show the full-screen display over its backfill')
failed = []
# One entry: the windows of the applet that the manager keeps in the taskbar (and so in Alt+Tab).
entries = lambda: [w for w in (display, backfill) if 'SKIP_TASKBAR' not in prop(w, '_NET_WM_STATE')]
if not wait_for(lambda: len(entries()) == 1, 10):
    stop_with(run, 'the applet has %d taskbar entries, not one: display 0x%x, backfill 0x%x, states %r' %
              (len(entries()), display, backfill, [prop(w, '_NET_WM_STATE') for w in (display, backfill)]))
entry = entries()[0]

other = subprocess.Popen(['/usr/bin/python3', '-c', OTHER])
try:
    found = wait_for(lambda: subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Other$'],
                                            capture_output=True, text=True).stdout.split(), 60)
    if not found:
        stop_with(run, 'the other program\'s window did not come up')
    theirs = found[0]
    subprocess.run(['xdotool', 'windowactivate', '--sync', theirs], check=True, timeout=DEADLINE)
    # The manager has raised the other window over the screen once it shows it whole, and takes Alt+Tab
    # once it has said the window is focused.
    if not wait_for(lambda: colour_share(screen_image(), client_geometry(theirs), [GREEN]) >= 0.95, 30):
        os.replace('screen.png', 'other-%s.png' % manager)
        failed.append('the other program\'s window does not show once activated')
    wait_for(lambda: '_NET_WM_STATE_FOCUSED' in prop(theirs, '_NET_WM_STATE'))
    if not alt_tab_reaches(display):
        failed.append('Alt+Tab from the other window activates 0x%x, not the display 0x%x' %
                      (active(), display))
    elif not typed_reaches(run, 'k'):
        failed.append('after Alt+Tab a key does not reach the script')
    elif not wait_for(lambda: shows_display(display), 10):
        os.replace('screen.png', 'alttab-%s.png' % manager)
        failed.append('after Alt+Tab the screen does not show the display over its backfill')

    for what, window in (('the display', display), ('the entry', entry)):
        subprocess.run(['xdotool', 'windowminimize', str(window)], check=True)
        hidden = wait_for(lambda: not shown(display) and not shown(backfill), 5)
        if not hidden and what == 'the display' and shown(display) and shown(backfill):
            continue  # the manager keeps a dialog from being minimised: nothing changed
        if hidden:
            # The other program shows, and nothing of the applet.
            hidden = wait_for(lambda: colour_share(screen_image(), client_geometry(theirs), [GREEN]) >= 0.95
                              and colour_share(screen_image(), (0, 0, 4096, 4096), [COLOUR]) < 0.01, 10)
        if not hidden:
            subprocess.run(['import', '-window', 'root', 'minimised-%s.png' % manager])
            failed.append('minimising %s leaves %s on the screen' %
                          (what, 'the display' if shown(display) else 'the backfill'))
            continue
        # Restored as a click on the taskbar entry does.
        subprocess.run(['xdotool', 'windowactivate', str(entry)], check=True)
        if not wait_for(lambda: shown(display) and shown(backfill) and active() == display):
            failed.append('after minimising %s, activating the entry does not bring the display back with '
                          'the focus (display %s, backfill %s, active 0x%x)' %
                          (what, shown(display), shown(backfill), active()))
        elif not typed_reaches(run, 'm'):
            failed.append('after minimising %s and restoring, a key does not reach the script' % what)
        elif not wait_for(lambda: shows_display(display), 10):
            os.replace('screen.png', 'restored-%s.png' % manager)
            failed.append('after minimising %s and restoring, the screen does not show the display' % what)
finally:
    other.kill()
    other.wait()
run.kill()
failed += ['GTK complained: %s' % line for line in gtk_complaints(run)]
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('under %s the full-screen display is left and found again, minimised and restored with its backfill'
      % manager)
