#!/usr/bin/python3
# Files dragged onto a display's window from another program (a GTK drag source, dragged with XTEST pointer
# events through xdotool) under a window manager. The window takes a drop only while the display has an
# "ondropfile" handler: before the handler is installed and after it is removed the drag source learns that
# the drop failed (so it keeps its files), and the one drop made while the handler is installed reaches it
# at once, with the file's name.
# filedrop.py QVASM PLAYER
import os
import subprocess
import sys
import time

from playerwindow import DEADLINE, Player, client_geometry, gtk_complaints, on_file, player_env, \
    script_call, stop_with, wait_for_end, window_or_exit

qvasm, player = sys.argv[1:3]
work = os.getcwd()

SOURCE = '''
import gi, os, sys
gi.require_version('Gtk', '3.0'); gi.require_version('Gdk', '3.0')
from gi.repository import Gtk, Gdk
window = Gtk.Window(title='Drag source'); window.move(20, 20); window.set_default_size(120, 80)
box = Gtk.EventBox(); box.add(Gtk.Label(label='drag me')); window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()
phase = lambda: open('phase').read().strip()
def get(widget, context, data, info, time):
    data.set_uris(['file://%s/%s.txt' % (os.getcwd(), phase())])
box.connect('drag-data-get', get)
box.connect('drag-failed', lambda widget, context, result: print(phase(), 'failed', flush=True) and False)
box.connect('drag-end', lambda widget, context: print(phase(), 'ended', flush=True))
window.connect('destroy', Gtk.main_quit); window.show_all(); print('ready', flush=True); Gtk.main()
'''


def handler(value, text):
    """Sets the "ondropfile" handler to the value in register 2, then prints text."""
    return ('        GETGLOBAL 0 "installeventhandler"\n        NEWTABLE 1 0 1\n' + value +
            '        SETTABLE 1 "ondropfile" 2\n        CALL 0 2 1\n' +
            script_call('consoleprint', '"%s"' % text))


def applet():
    """Delivers events in a loop; the files "install", "remove" and "end" install the drop handler, remove
    it and end the program; the first two print what they did."""
    body = ('loop:\n' + script_call('checkevents') + script_call('wait', '#2') +
            on_file('install', handler('        CLOSURE 2 dropped\n', 'installed')) +
            on_file('remove', handler('        LOADCONST 2 #0\n', 'removed')) +
            on_file('end', '        RETURN 0 1 0\n') + '        JMP loop\n')
    with open('drop.desc', 'w') as f:
        f.write('version 8 0\nobjects\n    display 1 title "Drop target" width 200 height 150 color 0x000000\n'
                '    end\nend\n')
    with open('drop.qvs', 'w') as f:
        f.write('.source "@drop.qvs"\n.line 1\n%s        RETURN 0 1 0\n' % body +
                '.function dropped\n.params 1\n'
                '        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "dropped"\n'
                '        GETTABLE 3 0 "dropfiles"\n        GETTABLE 3 3 #0\n        CALL 1 3 1\n'
                '        RETURN 0 1 0\n.end\n')
    subprocess.run([qvasm, '-a', 'drop.desc', '-o', 'drop.qva', 'drop.qvs'], check=True)
    return 'drop.qva'


def drag(source_window, target_window):
    """Presses in the source, moves over the target in steps and lets go there."""
    sx, sy, _, _ = client_geometry(source_window)
    tx, ty, tw, th = client_geometry(target_window)
    sx, sy, tx, ty = sx + 40, sy + 30, tx + tw // 2, ty + th // 2
    move = lambda x, y: subprocess.run(['xdotool', 'mousemove', '--sync', str(x), str(y)], check=True)
    move(sx, sy)
    subprocess.run(['xdotool', 'mousedown', '1'], check=True)
    for i in range(1, 11):
        move(sx + (tx - sx) * i // 10, sy + (ty - sy) * i // 10)
        time.sleep(0.05)
    move(tx + 1, ty + 1)
    time.sleep(0.2)
    subprocess.run(['xdotool', 'mouseup', '1'], check=True)


def source_said(source, text, seconds=DEADLINE):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open('source.txt') as f:
            if text in f.read():
                return True
        if source.poll() is not None:
            return False
        time.sleep(0.05)
    return False


def main():
    for name in ('install', 'remove', 'end'):  # left by an earlier run
        if os.path.exists(name):
            os.remove(name)
    with open('drag-source.py', 'w') as f:
        f.write(SOURCE)
    with open('phase', 'w') as f:
        f.write('none\n')
    source = subprocess.Popen(['/usr/bin/python3', 'drag-source.py'], stdout=open('source.txt', 'w'),
                              stderr=subprocess.STDOUT, env=player_env())
    run = None
    try:
        if not source_said(source, 'ready'):
            print('the drag source did not start:', open('source.txt').read())
            sys.exit(1)
        source_window = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--name',
                                        '^Drag source$'], capture_output=True, text=True).stdout.split()[0]
        run = Player([player, '-quiet', applet()])
        target = window_or_exit(run, 'Drop target')
        failures = []
        for phase, step in (('before', None), ('installed', 'install'), ('after', 'remove')):
            if step:
                open(step, 'w').close()
                if not run.wait_output('installed' if step == 'install' else 'removed'):
                    stop_with(run, 'the program did not %s its handler' % step)
            with open('phase', 'w') as f:
                f.write(phase + '\n')
            drag(source_window, target)
            if not source_said(source, phase + ' ended'):
                stop_with(run, 'the drag "%s" did not end: %s' % (phase, open('source.txt').read()))
            refused = phase + ' failed' in open('source.txt').read()
            if phase == 'installed':
                wanted = 'dropped %s/installed.txt' % work
                if refused or not run.wait_output(wanted, 30):
                    failures.append('the drop with the handler installed did not reach it (source: %r, '
                                    'player: %r)' % (open('source.txt').read(), run.output()))
            elif not refused:
                failures.append('the drop "%s" without a handler was taken (source: %r)'
                                % (phase, open('source.txt').read()))
        open('end', 'w').close()
        wait_for_end(run)
        drops = [line for line in run.output().splitlines() if line.startswith('dropped')]
        if len(drops) != 1:
            failures.append('the handler was called %d times: %r' % (len(drops), drops))
        failures += gtk_complaints(run)
        if failures:
            print('\n'.join(failures))
            sys.exit(1)
    finally:
        if run:
            run.kill()
        source.kill()
        source.wait()


main()
