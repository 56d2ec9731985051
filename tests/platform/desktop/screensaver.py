#!/usr/bin/python3
# Runs the screen-saver case of the desktop tests against a mock org.freedesktop.ScreenSaver on the session
# bus (dbus-run-session gives a private one) and checks its calls: one Inhibit for two "disableblanker"
# displays, with the product's reason, and one UnInhibit of that cookie after the last display closed.
# screensaver.py PLATFORM_DESKTOP_TEST
import os
import subprocess
import sys
import time

import dbus
import dbusmock

NAME, PATH = 'org.freedesktop.ScreenSaver', '/org/freedesktop/ScreenSaver'

mock = subprocess.Popen([sys.executable, '-m', 'dbusmock', NAME, PATH, NAME], stdout=subprocess.PIPE)
try:
    bus = dbus.SessionBus()
    # The mock takes its name once it has started: a loaded machine only makes that slower.
    deadline = time.monotonic() + 300
    while not bus.name_has_owner(NAME) and mock.poll() is None and time.monotonic() < deadline:
        time.sleep(0.02)
    control = dbus.Interface(bus.get_object(NAME, PATH), dbusmock.MOCK_IFACE)
    control.AddMethod(NAME, 'Inhibit', 'ss', 'u', 'ret = 42')
    control.AddMethod(NAME, 'UnInhibit', 'u', '', '')
    env = dict(os.environ, QV_TEST_SCREENSAVER='1')
    run = subprocess.run([sys.argv[1], '--gtest_filter=*ScreenSaver*'], env=env)
    if run.returncode:
        sys.exit(run.returncode)
    calls = [(str(c[1]), [str(a) if not isinstance(a, dbus.UInt32) else int(a) for a in c[2]])
             for c in control.GetCalls()]
    expected = [('Inhibit', ['Quarvelle', 'Quarvelle is in presentation mode']), ('UnInhibit', [42])]
    if calls != expected:
        print('calls:', calls, 'expected:', expected)
        sys.exit(1)
finally:
    mock.terminate()
    mock.wait()
