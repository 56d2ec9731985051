#!/usr/bin/python3
# SIGINT, SIGTERM and SIGHUP end the player as the window's quit does: the shutdown runs, so what it printed
# reaches a redirected output and a file written but not closed holds its line; the status is then 128 + the
# signal's number. A second signal while the shutdown hangs ends the player at once.
# signalend.py QVASM PLAYER
import fcntl
import os
import pty
import signal
import subprocess
import sys
import time

qvasm, player = sys.argv[1:3]

# Prints, writes a line into a file it keeps open, says it is ready by a second file it closes, then spends
# its time in one of three ways.
PROLOGUE = ('.source "@signalend.qvs"\n.line 1\n'
            '        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "before the signal"\n        CALL 0 2 1\n'
            '        GETGLOBAL 0 "openfile"\n        LOADCONST 1 #1\n        LOADCONST 2 "line.txt"\n'
            '        LOADCONST 3 #1006\n        CALL 0 4 1\n'
            '        GETGLOBAL 0 "writeline"\n        LOADCONST 1 #1\n        LOADCONST 2 "the line"\n'
            '        CALL 0 3 1\n'
            '        GETGLOBAL 0 "openfile"\n        LOADCONST 1 #2\n        LOADCONST 2 "ready.txt"\n'
            '        LOADCONST 3 #1006\n        CALL 0 4 1\n'
            '        GETGLOBAL 0 "closefile"\n        LOADCONST 1 #2\n        CALL 0 2 1\n')
LOOPS = {
    'wait': '.line 2\nagain:  GETGLOBAL 0 "wait"\n        LOADCONST 1 #50\n        CALL 0 2 1\n'
            '        JMP again\n',
    'waitevent': '.line 2\nagain:  GETGLOBAL 0 "waitevent"\n        CALL 0 1 1\n        JMP again\n',
    'lines': '.line 2\nagain:  LOADCONST 0 #1\n.line 3\n        LOADCONST 1 #2\n        JMP again\n',
    # A synchronous anim whose first frame shows for ten minutes: the signal ends its delay.
    'playanim': '.line 2\n        GETGLOBAL 0 "createbrush"\n        LOADCONST 1 #1\n'
                '        LOADCONST 2 #16\n        LOADCONST 3 #8\n        CALL 0 4 1\n'
                '        GETGLOBAL 0 "createanim"\n        LOADCONST 1 #1\n        LOADCONST 2 #1\n'
                '        LOADCONST 3 #8\n        LOADCONST 4 #8\n        LOADCONST 5 #2\n'
                '        LOADCONST 6 #2\n        CALL 0 7 1\n'
                '        GETGLOBAL 0 "playanim"\n        LOADCONST 1 #1\n        LOADCONST 2 #0\n'
                '        LOADCONST 3 #0\n        NEWTABLE 4 0 1\n        SETTABLE 4 "speed" #30000\n'
                '        CALL 0 5 1\n',
}
# A blocking read of a serial line that stays silent (a pseudo-terminal nobody writes to), a blocking write
# into one that nobody reads, and a synchronous program that runs for a minute: each a wait like Wait.
silent_master, silent_line = pty.openpty()
full_master, full_line = pty.openpty()
LOOPS['serialread'] = ('.line 2\n        GETGLOBAL 0 "openserialport"\n        LOADCONST 1 #1\n'
                       '        LOADCONST 2 "%s"\n        CALL 0 3 1\n'
                       '        GETGLOBAL 0 "readserialdata"\n        LOADCONST 1 #1\n        LOADCONST 2 #10\n'
                       '        CALL 0 3 1\n' % os.ttyname(silent_line))
LOOPS['serialwrite'] = ('.line 2\n        GETGLOBAL 0 "openserialport"\n        LOADCONST 1 #1\n'
                        '        LOADCONST 2 "%s"\n        CALL 0 3 1\n'
                        '        GETGLOBAL 0 "writeserialdata"\n        LOADCONST 1 #1\n'
                        '        GETGLOBAL 2 "repeatstr"\n        LOADCONST 3 "x"\n        LOADCONST 4 #1000000\n'
                        '        CALL 2 3 2\n        CALL 0 3 1\n' % os.ttyname(full_line))
LOOPS['execute'] = ('.line 2\n        GETGLOBAL 0 "execute"\n        LOADCONST 1 "/bin/sleep 60"\n'
                    '        CALL 0 2 1\n')
with open('signalend.desc', 'w') as f:
    f.write('version 8 0\n')
for name, loop in LOOPS.items():
    with open('signalend-%s.qvs' % name, 'w') as f:
        f.write(PROLOGUE + loop + '        RETURN 0 1 0\n')
    subprocess.run([qvasm, '-a', 'signalend.desc', '-o', 'signalend-%s.qva' % name, 'signalend-%s.qvs' % name], check=True)

env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
env['QV_AUDIOSINK'] = 'null'


def clear(*names):
    for name in names:
        if os.path.lexists(name):
            os.remove(name)


def start(name):
    out = open('stdout.txt', 'w')
    run = subprocess.Popen([player, 'signalend-%s.qva' % name], env=env, stdout=out,
                           stderr=subprocess.DEVNULL)
    out.close()
    return run


def ready(run):
    deadline = time.monotonic() + 60
    while not os.path.exists('ready.txt') and run.poll() is None and time.monotonic() < deadline:
        time.sleep(0.02)
    return os.path.exists('ready.txt')


def read_children(pid):
    found = []
    for task in os.listdir('/proc/%d/task' % pid):
        with open('/proc/%d/task/%s/children' % (pid, task)) as f:
            found += [int(word) for word in f.read().split()]
    return found


def read(path):
    with open(path, 'rb') as f:
        return f.read()


failed = []
cases = [(signal.SIGINT, 'wait'), (signal.SIGTERM, 'wait'), (signal.SIGHUP, 'wait'),
         (signal.SIGTERM, 'waitevent'), (signal.SIGINT, 'lines'), (signal.SIGTERM, 'playanim'),
         (signal.SIGTERM, 'serialread'), (signal.SIGTERM, 'serialwrite'), (signal.SIGTERM, 'execute')]
for sig, loop in cases:
    case = '%s during %s' % (sig.name, loop)
    clear('line.txt', 'ready.txt', 'stdout.txt')
    run = start(loop)
    if not ready(run):
        run.kill()
        run.wait()
        failed.append('%s: the applet never got ready' % case)
        continue
    if loop in ('serialread', 'serialwrite', 'execute'):
        time.sleep(0.5)  # inside the command's wait by then
    children = read_children(run.pid)
    run.send_signal(sig)
    try:
        status = run.wait(timeout=20)
    except subprocess.TimeoutExpired:
        run.kill()
        run.wait()
        failed.append('%s: the player did not end' % case)
        continue
    finally:
        for child in children:
            try:
                os.kill(child, signal.SIGKILL)
            except ProcessLookupError:
                pass
    if status != 128 + sig:
        failed.append('%s: status %d, not %d' % (case, status, 128 + sig))
    said = read('stdout.txt')
    if b'QuarvellePlayer' not in said or b'before the signal\n' not in said:
        failed.append('%s: the output holds %r' % (case, said))
    if b'Error' in said:  # the interrupted wait is no failure of the command
        failed.append('%s: an error was reported: %r' % (case, said))
    if read('line.txt') != b'the line\n':
        failed.append('%s: the file holds %r' % (case, read('line.txt')))

# The file is a pipe kept full and never read: the shutdown hangs in its last write, where only the second
# signal can end it.
for sig in (signal.SIGINT, signal.SIGTERM):
    case = 'second %s' % sig.name
    clear('line.txt', 'ready.txt', 'stdout.txt')
    os.mkfifo('line.txt')
    reader = os.open('line.txt', os.O_RDONLY | os.O_NONBLOCK)
    writer = os.open('line.txt', os.O_WRONLY | os.O_NONBLOCK)
    fcntl.fcntl(writer, 1031, 4096)  # F_SETPIPE_SZ: the smallest pipe
    try:
        while True:
            os.write(writer, b'x' * 4096)
    except BlockingIOError:
        pass
    run = start('wait')
    if not ready(run):
        run.kill()
        run.wait()
        failed.append('%s: the applet never got ready' % case)
    else:
        run.send_signal(sig)
        try:
            run.wait(timeout=1)
            failed.append('%s: the shutdown did not hang in the full pipe (status %d)' % (case, run.returncode))
        except subprocess.TimeoutExpired:
            run.send_signal(sig)
            try:
                status = run.wait(timeout=20)
                if status != -sig:
                    failed.append('%s: status %d, not the death by the signal' % (case, status))
            except subprocess.TimeoutExpired:
                run.kill()
                run.wait()
                failed.append('%s: the second signal did not end the player' % case)
    os.close(writer)
    os.close(reader)
    os.remove('line.txt')

if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('every signal ended the run in order')
