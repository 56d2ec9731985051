#!/usr/bin/python3
# Ctrl+C typed in the terminal the player runs in, on a desktop without a session bus. The file, path and
# colour choosers make GIO start a bus of its own (dbus-launch, a child of the player in the terminal's
# foreground process group), which the Ctrl+C ends too. The player still ends in order, as for any Ctrl+C:
# the requester answers as cancelled, the script does not go on, the file it wrote is closed with its line,
# and the status is 128 + SIGINT. And while a chooser is still being built (here: its bus never comes up),
# a second signal ends the player at once.
# terminalinterrupt.py QVASM PLAYER
import os
import pty
import signal
import subprocess
import sys
import threading
import time

from playerwindow import DEADLINE, Player, assemble, find_window, player_env
from playerwindow import script_call as call

qvasm, player = sys.argv[1:3]
REQUESTERS = ['filerequest', 'pathrequest', 'colorrequest']
# A desktop without a session bus: none named, none in a runtime folder. A home of its own for what the
# choosers and the bus GIO starts keep there.
env = {k: v for k, v in player_env().items() if k not in ('DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR')}
env['HOME'] = os.path.abspath('home')
os.makedirs(env['HOME'], exist_ok=True)


class TerminalRun:
    """The player as the foreground process group of a terminal of its own (standard input, output and
    error), as a user starts it from a shell: what is typed into the terminal reaches it as a user's keys."""

    def __init__(self, args):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.execve(args[0], args, env)
        self.status = None
        self._out = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # the terminal's other end closed with the player
                break
            if not chunk:
                break
            self._out.append(chunk.decode('utf-8', 'replace'))

    def alive(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status is None

    def type(self, text):
        os.write(self.master, text)

    def finish(self, seconds=DEADLINE):
        """The output once the player ended (killed after seconds), and whether it ended by itself."""
        deadline = time.monotonic() + seconds
        while self.alive() and time.monotonic() < deadline:
            time.sleep(0.05)
        ended = not self.alive()
        if not ended:
            os.kill(self.pid, signal.SIGKILL)
            self.status = os.waitstatus_to_exitcode(os.waitpid(self.pid, 0)[1])
        self._reader.join()
        os.close(self.master)
        return ''.join(self._out), ended


def pending_signals(pid):
    """The signals sent to the process and not yet taken by any of its threads, as a mask."""
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('ShdPnd:'):
                    return int(line.split()[1], 16)
    except FileNotFoundError:  # ended meanwhile
        pass
    return 0


def applet(name, requester):
    """Writes a line into a file it keeps open, says it asks, asks, and says so when it goes on."""
    return assemble(qvasm, name, 'title "Behind" width 320 height 240',
                    call('openfile', '#1', '"%s.txt"' % name, '#1006') +
                    call('writeline', '#1', '"the line"') + call('consoleprint', '"asking"') +
                    '.line 2\n' + call(requester, '"Ask"') + '.line 3\n' + call('consoleprint', '"went on"'))


failed = []
for requester in REQUESTERS:
    name = 'interrupt-' + requester
    run = TerminalRun([player, '-quiet', applet(name, requester)])
    if not find_window(run, 'Ask'):
        out, _ = run.finish(0)
        failed.append('%s: no requester came up; output %r' % (requester, out))
        continue
    run.type(b'\x03')
    out, ended = run.finish()
    with open(name + '.txt') as f:
        written = f.read()
    if not ended:
        failed.append('%s: the player is still running after Ctrl+C' % requester)
    elif run.status != 128 + signal.SIGINT:
        failed.append('%s: status %d after Ctrl+C; output %r' % (requester, run.status, out))
    if 'went on' in out:
        failed.append('%s: the script went on after Ctrl+C' % requester)
    if written != 'the line\n':
        failed.append('%s: the file holds %r: it was not closed in order' % (requester, written))

# A session bus that never comes up holds the chooser's building: the first signal waits for it, the second
# does not.
fake = os.path.abspath('fakebin')
os.makedirs(fake, exist_ok=True)
with open(os.path.join(fake, 'dbus-launch'), 'w') as f:
    f.write('#!/bin/sh\necho $$ >> "%s/launched"\nexec sleep 600\n' % fake)
os.chmod(os.path.join(fake, 'dbus-launch'), 0o755)
launched = os.path.join(fake, 'launched')
if os.path.exists(launched):
    os.remove(launched)
env['PATH'] = fake + os.pathsep + env['PATH']
run = Player([player, '-quiet', applet('interrupt-stuck', 'filerequest')], env=env)
deadline = time.monotonic() + DEADLINE
while not os.path.exists(launched) and run.alive() and time.monotonic() < deadline:
    time.sleep(0.05)
if not os.path.exists(launched):
    out, _ = run.kill()
    failed.append('stuck: GIO never started its bus; output %r' % out)
else:
    # Two signals sent before the first is taken would be one: the second goes once the first was.
    run.run.send_signal(signal.SIGTERM)
    while run.alive() and pending_signals(run.run.pid) & (1 << (signal.SIGTERM - 1)):
        time.sleep(0.01)
    run.run.send_signal(signal.SIGTERM)
    out, ended = run.finish(60)
    if not ended:
        failed.append('stuck: two signals did not end the player')
    elif run.run.returncode != -signal.SIGTERM:
        failed.append('stuck: the second signal did not end the player at once: status %d, output %r'
                      % (run.run.returncode, out))
    with open(launched) as f:
        for pid in f.read().split():
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('Ctrl+C ends the player in order under every chooser, and a second signal at once')
