#!/usr/bin/python3
# A requester the script opens while the user works in another program: nothing of ours covers that
# program unless the requester takes the keys. Either the requester has the keys, on top with its display
# under it, or the other program keeps them and stays above the display and the requester, which asks for
# attention. When the user comes back (the display activated, as a taskbar does), the requester is in
# front, focused, and Return answers it. The other program is a GTK window with a text entry that counts
# the keys it gets. Read with the manager's _NET_ACTIVE_WINDOW, _NET_CLIENT_LIST_STACKING and _NET_WM_STATE,
# and the screen's colours.
# requesteraway.py QVASM PLAYER (under xvfb.sh -w MANAGER)
import os
import re
import subprocess
import sys
import textwrap

from playerwindow import (REQUESTERS, Player, assemble, client_geometry, colour_share, on_file, player_env,
                          screen_image, script_call, stacking, stop_with, wait_for, wait_settled, window_or_exit)

qvasm, player = sys.argv[1:3]
manager = os.environ.get('QV_WINDOW_MANAGER', 'openbox')
RED = 0xFF0000

ask = dict(REQUESTERS)['Ask system']
body = ('        GETGLOBAL 0 "setinterval"\n        LOADCONST 1 #1\n        CLOSURE 2 tick\n'
        '        LOADCONST 3 #100\n        CALL 0 4 1\n' + script_call('consoleprint', '"ready"') +
        'loop:\n' + script_call('waitevent') +
        on_file('ask', ask.replace('CALL 0 4 1', 'CALL 0 4 2') +
                '        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "answered"\n        MOVE 3 0 0\n'
                '        CALL 1 3 1\n') +
        on_file('end', '        RETURN 0 1 0\n') + '        JMP loop\n')
applet = assemble(qvasm, 'requesteraway', 'title "Away" x 200 y 150 width 400 height 300 color 0xFF0000', body,
                  functions='.function tick\n    .params 1\n        RETURN 0 1 0\n.end\n')
OTHER = textwrap.dedent('''
    import sys
    import gi
    gi.require_version('Gtk', '3.0')
    from gi.repository import Gtk
    window = Gtk.Window(title='OtherWin')
    window.set_default_size(1000, 700)
    window.move(20, 20)
    entry = Gtk.Entry()
    window.add(entry)
    def key(widget, event):
        print('key', event.keyval, flush=True)
    window.connect('key-press-event', key)
    window.connect('destroy', Gtk.main_quit)
    window.show_all()
    print('up', flush=True)
    Gtk.main()
''')


def root_window(atom):
    out = subprocess.run(['xprop', '-root', atom], capture_output=True, text=True).stdout
    found = re.search(r'0x[0-9a-f]+', out)
    return int(found.group(0), 16) if found else 0


def wants_attention(window):
    state = subprocess.run(['xprop', '-id', window, '_NET_WM_STATE', 'WM_HINTS'], capture_output=True,
                           text=True).stdout
    return '_NET_WM_STATE_DEMANDS_ATTENTION' in state or 'urgency hint bit is set' in state.lower() or \
        'Client is urgent' in state


for leftover in ('ask', 'end'):
    if os.path.exists(leftover):
        os.remove(leftover)
run = Player([player, '-quiet', applet], env=player_env())
display = window_or_exit(run, 'Away')
if not run.wait_output('ready'):
    stop_with(run, 'the applet did not start: %r' % run.output())
other = Player(['/usr/bin/python3', '-c', OTHER], env=player_env())
if not other.wait_output('up'):
    stop_with(run, 'the other program did not start: %r' % other.errors())
otherwin = window_or_exit(other, 'OtherWin')
failed = []
# The user works in the applet, then in the other program, and types there.
subprocess.run(['xdotool', 'windowactivate', '--sync', display], check=True)
subprocess.run(['xdotool', 'mousemove', '--window', display, '30', '30', 'click', '1'], check=True)
subprocess.run(['xdotool', 'windowactivate', '--sync', otherwin], check=True)
if not wait_for(lambda: root_window('_NET_ACTIVE_WINDOW') == int(otherwin)):
    failed.append('the manager did not make the other program active')
subprocess.run(['xdotool', 'mousemove', '--window', otherwin, '30', '30', 'click', '1', 'key', 'a'], check=True)
if not other.wait_output('key 97', 20):
    failed.append('the other program did not get the key a')
open('ask', 'w').close()
requester = window_or_exit(run, 'Ask system')
wait_settled(requester)
subprocess.run(['xdotool', 'sleep', '1'])
active, order = root_window('_NET_ACTIVE_WINDOW'), stacking()
place = lambda w: order.index(int(w)) if int(w) in order else -1
if active == int(requester):
    how = 'took the keys'
    if order[-1:] != [int(requester)]:
        failed.append('the requester has the keys, but the stacking is %r (requester %s, display %s, other %s)'
                      % (order, requester, display, otherwin))
    # The display came with it: its red shows around the requester (fluxbox's stacking list lags).
    x, y, width, height = client_geometry(requester)
    frame = (x - 40, y - 60, width + 80, height + 100)
    shown = colour_share(screen_image(), client_geometry(display), [RED], [frame])
    if shown is not None and shown < 0.95:
        os.replace('screen.png', 'keys-%s.png' % manager)
        failed.append('the requester has the keys, but its display shows in %d%% of its place' % (shown * 100))
elif active == int(otherwin):
    how = 'asked for attention'
    if max(place(requester), place(display)) > place(otherwin):
        failed.append('the other program has the keys, but the stacking puts ours above it: %r (requester %s, '
                      'display %s, other %s)' % (order, requester, display, otherwin))
    x, y, width, height = client_geometry(otherwin)
    if (colour_share(screen_image(), (x, y, width, height), [RED]) or 0) > 0.01:
        os.replace('screen.png', 'away-%s.png' % manager)
        failed.append('the other program has the keys, but the display shows over it')
    if not wants_attention(requester):
        failed.append('the requester does not ask for attention')
    # The user comes back to the display.
    subprocess.run(['xdotool', 'windowactivate', display])
else:
    how = 'left the keys nowhere'
    failed.append('the active window is %#x, neither the requester %s nor the other program %s'
                  % (active, requester, otherwin))
if not wait_for(lambda: root_window('_NET_ACTIVE_WINDOW') == int(requester), 20):
    failed.append('back in the display, the requester does not have the keys (active %#x)'
                  % root_window('_NET_ACTIVE_WINDOW'))
if not wait_for(lambda: stacking()[-1:] == [int(requester)], 10):
    failed.append('back in the display, the requester is not in front: %r' % stacking())
subprocess.run(['xdotool', 'key', 'Return'], check=True)
if not run.wait_output('answered', 20):
    failed.append('Return did not answer the requester')
# Return answered the requester; the other program got the one key typed in it.
keys = other.output().count('key 97') + other.output().count('key 65293')
open('end', 'w').close()
run.finish(60)
other.kill()
if keys != 1:
    failed.append('the other program got %d of the keys a and Return, not the a typed in it' % keys)
if failed:
    print('under %s the requester %s; but:\n%s' % (manager, how, '\n'.join(failed)))
    sys.exit(1)
print('under %s a requester opened while the user was away %s, and came up focused on return' % (manager, how))
