# Starts the player on an applet with the desktop back end, finds its window by its title and reads what it
# prints, for the desktop tests that drive a whole player run. Every wait here is for a state (a window
# viewable, a line printed, the player ended) with a deadline of minutes: a passing test ends as soon as the
# state is reached, and a loaded machine only makes it slower.
import ctypes
import os
import pty
import re
import subprocess
import sys
import threading
import time
import tty

DEADLINE = 300


def assemble(qvasm, name, display, body, objects='', functions=''):
    """Makes the applet name.qva with one display (the words of its declaration after its number), after
    the declarations of objects, whose main chunk is body, from its first source line on, followed by the
    functions' source."""
    with open(name + '.desc', 'w') as f:
        f.write('version 8 0\nobjects\n%s    display 1 %s\n    end\nend\n' % (objects, display))
    with open(name + '.qvs', 'w') as f:
        f.write('.source "@%s.qvs"\n.line 1\n%s        RETURN 0 1 0\n%s' % (name, body, functions))
    subprocess.run([qvasm, '-a', name + '.desc', '-o', name + '.qva', name + '.qvs'], check=True)
    return name + '.qva'


def print_attributes(label, attributes):
    """Assembler text that prints label and the current display's attributes of those numbers."""
    return ('        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "%s"\n' % label +
            ''.join('        GETGLOBAL %d "getattribute"\n        LOADCONST %d #21\n        LOADCONST %d #1\n'
                    '        LOADCONST %d #%d\n        CALL %d 4 2\n' % (r, r + 1, r + 2, r + 3, a, r)
                    for r, a in enumerate(attributes, 2)) +
            '        CALL 0 %d 1\n' % (len(attributes) + 2))


def player_env():
    """The environment with the back end left to the player: an X display is at hand."""
    return {k: v for k, v in os.environ.items() if k not in ('QV_PLATFORM', 'QV_INPUT_SCRIPT')}


class Player:
    """A player run whose standard output is read line by line as it comes, so that a test can wait for a
    line; its standard error is kept apart for the GTK warning check. The output goes to a terminal, as when
    a user runs the player, so that each line arrives when it is printed rather than when a pipe's buffer
    fills."""

    def __init__(self, args, env=None):
        master, slave = pty.openpty()
        tty.setraw(slave)  # the lines as printed, without a terminal's newline translation
        self.run = subprocess.Popen(args, env=env or player_env(), stdin=subprocess.DEVNULL, stdout=slave,
                                    stderr=subprocess.PIPE)
        os.close(slave)
        self._lines = []
        self._err = []
        self._changed = threading.Condition()
        self._readers = [threading.Thread(target=self._read, args=(os.fdopen(master, 'rb', 0), self._lines),
                                          daemon=True),
                         threading.Thread(target=self._read, args=(self.run.stderr, self._err), daemon=True)]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, into):
        while True:
            try:
                chunk = stream.read1(65536) if hasattr(stream, 'read1') else stream.read(65536)
            except OSError:  # the terminal's other end closed with the player
                chunk = b''
            if not chunk:
                break
            with self._changed:
                into.append(chunk.decode('utf-8', 'replace'))
                self._changed.notify_all()
        stream.close()
        with self._changed:
            self._changed.notify_all()

    def output(self):
        with self._changed:
            return ''.join(self._lines)

    def errors(self):
        with self._changed:
            return ''.join(self._err)

    def alive(self):
        return self.run.poll() is None

    def wait_output(self, text, seconds=DEADLINE):
        """True once the output so far contains text; False when the player ended or time ran out first."""
        with self._changed:
            return self._changed.wait_for(
                lambda: text in ''.join(self._lines) or not self._readers[0].is_alive(), seconds) and \
                text in ''.join(self._lines)

    def finish(self, seconds=DEADLINE):
        """Waits for the player to end (killing it after seconds); its output and whether it ended by itself."""
        try:
            self.run.wait(timeout=seconds)
            ended = True
        except subprocess.TimeoutExpired:
            self.run.kill()
            self.run.wait()
            ended = False
        for reader in self._readers:
            reader.join()
        return self.output(), ended

    def kill(self):
        if self.alive():
            self.run.kill()
        return self.finish()


def start_player(player, applet):
    """The player, left to choose its back end with an X display at hand, on applet, quiet."""
    return Player([player, '-quiet', applet])


def find_window(run, title, seconds=DEADLINE):
    """The X id of the viewable window titled title, or '' when none came up before run ended or time ran
    out. xdotool's --sync blocks until such a window exists; it gives up, printing nothing, when a window it
    looks at is destroyed meanwhile (as toolkits do with windows of their own), and then looks again."""
    command = ['xdotool', 'search', '--sync', '--onlyvisible', '--name', '^%s$' % title]
    deadline = time.monotonic() + seconds
    while True:
        search = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        out = None
        while out is None:
            try:
                out, _ = search.communicate(timeout=1)
            except subprocess.TimeoutExpired:
                if time.monotonic() >= deadline or not run.alive():
                    search.kill()
                    search.communicate()
                    return ''
        if out or time.monotonic() >= deadline or not run.alive():
            return topmost(out.split())


def topmost(windows):
    """Of the windows (X ids as text), the one highest in the manager's stacking order (a full-screen
    display over its backfill of the same title); the first without a manager; '' for none."""
    out = subprocess.run(['xprop', '-root', '_NET_CLIENT_LIST_STACKING'], capture_output=True,
                         text=True).stdout
    order = [int(w, 16) for w in re.findall(r'0x[0-9a-f]+', out)]
    return max(windows, key=lambda w: order.index(int(w)) if int(w) in order else -1, default='')


def window_or_exit(run, title):
    """The X id of the player's window titled title; else the test ends, saying whether the player was
    still running and what it printed."""
    window = find_window(run, title)
    if window:
        return window
    alive = run.alive()
    out, _ = run.kill()
    print('no window "%s" came up; the player %s, and printed: %r'
          % (title, 'was still running' if alive else 'ended with status %s' % run.run.returncode, out))
    sys.exit(1)


def focus(window):
    """Gives window the input focus and waits until it has it, so that keys sent next reach it."""
    subprocess.run(['xdotool', 'windowfocus', '--sync', window], check=True, timeout=DEADLINE)


def gtk_complaints(run):
    """The lines of the player's standard error where GTK or GLib reports a fault of its caller."""
    return [line for line in run.errors().splitlines()
            if any(mark in line for mark in ('Gtk-CRITICAL', 'Gtk-WARNING', 'GLib-CRITICAL',
                                             'GLib-GObject-CRITICAL', 'Gdk-CRITICAL'))]


def window_pixels(window):
    """The window's pixels as ImageMagick reads them from the X server (b'' when it is not viewable)."""
    return subprocess.run(['import', '-window', window, '-depth', '8', 'rgb:-'], capture_output=True).stdout


def wait_settled(window, still=1.0, seconds=DEADLINE):
    """Waits until the window's picture has stood still for `still` seconds (a window whose toolkit draws
    no blinking cursor or animation has then finished what it does on its own); False when time ran out."""
    deadline = time.monotonic() + seconds
    last, since = None, time.monotonic()
    while time.monotonic() < deadline:
        now = window_pixels(window)
        if not now or now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= still:
            return True
        subprocess.run(['xdotool', 'sleep', '0.1'])
    return False


def stacking():
    """The manager's client windows, bottom to top."""
    out = subprocess.run(['xprop', '-root', '_NET_CLIENT_LIST_STACKING'], capture_output=True,
                         text=True).stdout
    return [int(w, 16) for w in re.findall(r'0x[0-9a-f]+', out)]


def not_topmost(window):
    """'' when the window is the topmost in the manager's stacking order, else what the order is."""
    order = stacking()
    if order and order[-1] == int(window):
        return ''
    return 'not the topmost window (stacking %s, the window 0x%x)' % (', '.join('0x%x' % w for w in order),
                                                                       int(window))


def wait_for(test, seconds=20):
    """Waits until test() holds, looking again every tenth of a second; its last answer."""
    deadline = time.monotonic() + seconds
    while not test() and time.monotonic() < deadline:
        subprocess.run(['xdotool', 'sleep', '0.1'])
    return test()


def prop(window, name):
    """The window's property of that name as xprop prints it."""
    return subprocess.run(['xprop', '-id', str(window), name], capture_output=True, text=True).stdout


def applet_windows(pid):
    """The manager's client windows of the player's process."""
    out = subprocess.run(['xprop', '-root', '_NET_CLIENT_LIST'], capture_output=True, text=True).stdout
    return [int(w, 16) for w in re.findall(r'0x[0-9a-f]+', out)
            if re.search(r'= %d$' % pid, prop(w, '_NET_WM_PID').strip())]


def shown(window):
    """Whether the window is on the screen: mapped, and not hidden by the manager (a compositing one may
    keep a minimised window mapped)."""
    out = subprocess.run(['xwininfo', '-id', str(window)], capture_output=True, text=True).stdout
    return 'IsViewable' in out and '_NET_WM_STATE_HIDDEN' not in prop(window, '_NET_WM_STATE')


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


def typed_reaches(run, key):
    """Whether the key typed now on the keyboard reaches the script."""
    said = run.output().count('key %s' % key)
    subprocess.run(['xdotool', 'key', key], check=True)
    return wait_for(lambda: run.output().count('key %s' % key) > said)


def screen_image(name='screen.png'):
    """The screen as the X server shows it (a compositing manager's picture, when one runs), read by
    ImageMagick into name, as an RGB array of rows."""
    import numpy
    from PIL import Image
    subprocess.run(['import', '-window', 'root', name], check=True)
    return numpy.asarray(Image.open(name).convert('RGB'))


def colour_counts(path):
    """{(r, g, b): number of pixels} of the picture at path. A picture has no more colours than pixels, which
    is the table's size here: PIL allocates and scans a table of the size asked for, seconds for 1 << 24."""
    from PIL import Image
    picture = Image.open(path).convert('RGB')
    return {c: n for n, c in picture.getcolors(picture.width * picture.height)}


def colour_share(screen, rect, colours, leave=()):
    """The share of the pixels of rect (x, y, width, height: its part on the screen) that have one of the
    colours (0xRRGGBB), the rectangles leave left out; None when no pixel is left."""
    import numpy
    inside = numpy.zeros(screen.shape[:2], bool)
    for r, value in [(rect, True)] + [(r, False) for r in leave]:
        x, y, w, h = r
        inside[max(y, 0):max(y + h, 0), max(x, 0):max(x + w, 0)] = value
    count = int(inside.sum())
    if not count:
        return None
    packed = (screen[..., 0].astype(numpy.uint32) << 16) | (screen[..., 1].astype(numpy.uint32) << 8) | \
        screen[..., 2]
    return float((numpy.isin(packed, colours) & inside).sum()) / count


def stop_with(run, text):
    """Ends the test with text, killing the player if it still runs."""
    run.kill()
    print(text)
    print('standard error:', run.errors())
    sys.exit(1)


# Another program of the user's: one green window at 20, 20, its size given in device pixels.
OTHER_PROGRAM = '''
import sys
import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, Gtk
css = Gtk.CssProvider()
css.load_from_data(b'window { background: #00ff00; }')
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, 800)
window = Gtk.Window(title='Other')
window.move(20, 20)
scale = window.get_scale_factor()
window.set_default_size(int(sys.argv[1]) // scale, int(sys.argv[2]) // scale)
window.connect('destroy', Gtk.main_quit)
window.show_all()
Gtk.main()
'''


def other_program(run, width, height):
    """Starts another program with one green window of width by height device pixels: its process and the
    window's id once the window shows; else the test ends."""
    other = subprocess.Popen(['/usr/bin/python3', '-c', OTHER_PROGRAM, str(width), str(height)])
    found = wait_for(lambda: subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Other$'],
                                            capture_output=True, text=True).stdout.split(), 60)
    if not found:
        other.kill()
        other.wait()
        stop_with(run, 'the other program\'s window did not come up')
    return other, found[0]


def check_pictures(run, shots):
    """Ends the test when GTK complained in the player's run or the run saved no picture NAME.png for a
    name of shots."""
    complaints = gtk_complaints(run)
    if complaints:
        stop_with(run, '\n'.join(complaints))
    missing = [shot for shot in shots if not os.path.exists(shot + '.png')]
    if missing:
        stop_with(run, 'no picture %s' % ' '.join(missing))


def wait_for_file(run, name, seconds=DEADLINE):
    """Waits until the player has made the file name; else the test ends."""
    deadline = time.monotonic() + seconds
    while not os.path.exists(name) and run.alive() and time.monotonic() < deadline:
        subprocess.run(['xdotool', 'sleep', '0.05'])
    if not os.path.exists(name):
        stop_with(run, 'the player made no %s' % name)


def wait_for_end(run, seconds=DEADLINE):
    """Waits for the player to end with status 0; else the test ends."""
    out, ended = run.finish(seconds)
    if not ended:
        stop_with(run, 'the player did not end')
    if run.run.returncode:
        stop_with(run, 'status %d, output %r' % (run.run.returncode, out))


def frame_extents(window):
    """left, right, top, bottom of the frame the window manager announces, or None before it has."""
    out = subprocess.run(['xprop', '-id', window, '_NET_FRAME_EXTENTS'], capture_output=True, text=True).stdout
    found = re.search(r'=\s*(\d+), (\d+), (\d+), (\d+)', out)
    return tuple(int(v) for v in found.groups()) if found else None


def client_geometry(window):
    """The window's position on the screen and size, as xwininfo reads them."""
    out = subprocess.run(['xwininfo', '-id', window], capture_output=True, text=True, check=True).stdout
    value = lambda key: int(re.search(key + r':\s+(-?\d+)', out).group(1))
    return (value('Absolute upper-left X'), value('Absolute upper-left Y'), value('Width'), value('Height'))


class _ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 24)]


def x_connection():
    """libX11 with the calls the tests make typed, and a connection of its own: one the server turns away
    is tried again for a while."""
    x = ctypes.CDLL('libX11.so.6')
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                  ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    deadline = time.monotonic() + 60
    display = x.XOpenDisplay(None)
    while not display and time.monotonic() < deadline:
        time.sleep(0.1)
        display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError('no connection to the X server')
    return x, display


def announce_manager(x, display, supported):
    """Announces on the connection a window manager that supports the hints of those names (bytes): a check
    window that names itself, and the list on the root window. The announcement goes with the connection,
    and with it the check window."""
    root = x.XDefaultRootWindow(display)
    check = x.XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0)
    atom = lambda name: x.XInternAtom(display, name, 0)
    for on in (root, check):
        value = ctypes.c_ulong(check)
        x.XChangeProperty(display, on, atom(b'_NET_SUPPORTING_WM_CHECK'), atom(b'WINDOW'), 32, 0,
                          ctypes.byref(value), 1)
    names = list(supported) + [b'_NET_SUPPORTING_WM_CHECK']
    atoms = (ctypes.c_ulong * len(names))(*[atom(name) for name in names])
    x.XChangeProperty(display, root, atom(b'_NET_SUPPORTED'), atom(b'ATOM'), 32, 0, atoms, len(names))


def after_nudge(window, gap, act):
    """Sends the window a message of no meaning to it, which wakes the player's wait, and gap seconds later
    calls act(xlib, display) with libX11 and an open connection: what act sends then comes a few
    milliseconds after a full pass of the player's pump, whatever the machine's speed."""
    x, display = x_connection()
    send_message(x, display, window, b'QV_NUDGE', 0)
    time.sleep(gap)
    act(x, display)
    x.XFlush(display)
    x.XCloseDisplay(display)


def send_message(x, display, window, kind, value):
    """A client message of the given type with value as its first word."""
    e = _ClientMessage(type=33, window=int(window), format=32, message_type=x.XInternAtom(display, kind, 0))
    e.data[0] = value
    x.XSendEvent(display, int(window), 0, 0, ctypes.byref(e))
    x.XFlush(display)


def set_wm_state(window, add, *names):
    """Asks the window manager to add (or remove) the states names (e.g. b'_NET_WM_STATE_MAXIMIZED_VERT') of
    window, as a pager or the manager's own key does."""
    x, display = x_connection()
    e = _ClientMessage(type=33, window=int(window), format=32,
                       message_type=x.XInternAtom(display, b'_NET_WM_STATE', 0))
    e.data[0] = 1 if add else 0
    for i, name in enumerate(names[:2], 1):
        e.data[i] = x.XInternAtom(display, name, 0)
    e.data[3] = 2  # from a pager: the user's wish
    # SubstructureRedirect and SubstructureNotify: the root window's manager takes it.
    x.XSendEvent(display, x.XDefaultRootWindow(display), 0, 0x180000, ctypes.byref(e))
    x.XFlush(display)
    x.XCloseDisplay(display)


def script_call(command, *args):
    """Assembler lines that call the global command with constant arguments (assembler constants)."""
    text = '        GETGLOBAL 0 "%s"\n' % command
    for i, a in enumerate(args):
        text += '        LOADCONST %d %s\n' % (i + 1, a)
    return text + '        CALL 0 %d 1\n' % (len(args) + 1)


def on_file(name, code):
    """Runs code and deletes the file name when it exists, then goes back to the loop."""
    return ('        GETGLOBAL 0 "exists"\n        LOADCONST 1 "%s"\n        CALL 0 2 2\n'
            '        EQ 0 0 #0\n        JMP %s\n' % (name, name) +
            '        JMP not%s\n%s:\n' % (name, name) + code + script_call('deletefile', '"%s"' % name) +
            '        JMP loop\nnot%s:\n' % name)


# Every requester of the system library: its title and the assembler lines that open it.
REQUESTERS = [
    ('Ask system', script_call('systemrequest', '"Ask system"', '"Body"', '"OK|Cancel"')),
    ('Ask string', script_call('stringrequest', '"Ask string"', '"Body"')),
    ('Ask list', '        GETGLOBAL 0 "listrequest"\n        LOADCONST 1 "Ask list"\n'
     '        LOADCONST 2 "Body"\n        NEWTABLE 3 2 0\n        LOADCONST 4 "one"\n'
     '        SETTABLE 3 #0 4\n        LOADCONST 4 "two"\n        SETTABLE 3 #1 4\n        CALL 0 4 1\n'),
    ('Ask file', script_call('filerequest', '"Ask file"')),
    ('Ask path', script_call('pathrequest', '"Ask path"')),
    ('Ask font', script_call('fontrequest', '"Ask font"')),
    ('Ask color', script_call('colorrequest', '"Ask color"')),
]
# The requester that reports an error nothing caught, as the program ends, and a line that raises one.
ERROR_REPORT = ('QuarvellePlayer', script_call('assert', '#0'))


def close_request(window):
    """The window manager's close request (WM_DELETE_WINDOW) to window, wherever the focus is."""
    after_nudge(window, 0, lambda x, display: send_message(
        x, display, window, b'WM_PROTOCOLS', x.XInternAtom(display, b'WM_DELETE_WINDOW', 0)))
