#!/usr/bin/python3
# Script finalisers ("__gc" of the test plug-in vmlib's counters) at the player's close and in chains, the
# runtime's own stream finalisers, and the last error around finalisers, each with the real player:
# - a command in a finaliser that runs at the close gives what it gives while the script runs (the same call
#   made from the main chunk is the reference), the run ends with status 0 and its output is all there;
# - the run ended by End or an error inside a command that runs script code (ForEach, a time-out, an options
#   table's __index) still runs the finalisers, which write to a file the script opened;
# - a finaliser that feeds itself (it makes a new finalisable counter and garbage enough to collect) gives the
#   script back and ends on Ctrl+C or End;
# - FileLines and DirectoryItems loops abandoned by the thousand under `ulimit -n 256` never fail;
# - GetLastError after a failing command reads that command's error, not a finaliser's.
# finalizersatclose.py QVASM PLAYER VMLIB
import os
import pty
import resource
import select
import shutil
import signal
import subprocess
import sys

qvasm, player, vmlib = sys.argv[1:4]
work = os.path.abspath('finalizersatclose')
shutil.rmtree(work, ignore_errors=True)
os.makedirs(os.path.join(work, 'Plugins'))
shutil.copy(vmlib, os.path.join(work, 'Plugins', 'vmlib.qvp'))
# A hard link: the player finds its plug-in folder through /proc/self/exe, which resolves a symbolic link.
here = os.path.join(work, 'quarvelle-player')
try:
    os.link(player, here)
except OSError:
    shutil.copy(player, here)
env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
env['QV_AUDIOSINK'] = 'null'
failed = []


def assemble(name, text):
    with open(os.path.join(work, name + '.qvs'), 'w') as f:
        f.write(text)
    subprocess.run([qvasm, '-f', 'qva', '-o', name + '.qva', name + '.qvs'], cwd=work, check=True)
    return name + '.qva'


def run(name, text, files=None, limit=None, timeout=120):
    applet = assemble(name, text)
    for path in files or []:
        if os.path.exists(os.path.join(work, path)):
            os.remove(os.path.join(work, path))

    def limited():
        if limit:
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    try:
        p = subprocess.run([here, '-quiet', applet], cwd=work, env=env, capture_output=True, text=True,
                           timeout=timeout, preexec_fn=limited)
    except subprocess.TimeoutExpired:
        return None, '', ''
    return p.returncode, p.stdout, p.stderr


# ---- Script pieces ----

def value(reg, v):
    """Loads an argument into reg: a number, a string, a list of numbers (a table of them from index 0),
    'nop' (a function doing nothing) or ('table', field) (a table whose field is that function)."""
    if isinstance(v, list):
        return 'NEWTABLE %d %d 0\n' % (reg, len(v)) + ''.join(
            'SETTABLE %d #%d #%d\n' % (reg, i, x) for i, x in enumerate(v))
    if isinstance(v, tuple):
        return 'NEWTABLE %d 0 1\nCLOSURE 40 nop\nSETTABLE %d "%s" 40\n' % (reg, reg, v[1])
    if v == 'nop':
        return 'CLOSURE %d nop\n' % reg
    if isinstance(v, str):
        return 'LOADCONST %d "%s"\n' % (reg, v)
    return 'LOADCONST %d #%s\n' % (reg, v)


def calls(steps):
    """Each step (command, args...) by TRYCALL; prints "fin" and the codes."""
    text = 'GETGLOBAL 20 "debugprint"\nLOADCONST 21 "fin"\n'
    for i, (command, *args) in enumerate(steps):
        text += 'GETGLOBAL 1 "%s"\n' % command
        for k, a in enumerate(args):
            text += value(2 + k, a)
        text += 'TRYCALL 1 %d 2\nMOVE %d 1 0\n' % (len(args) + 1, 22 + i)
    return text + 'CALL 20 %d 1\n' % (len(steps) + 2)


NOP = '.function nop\n.line 1\nRETURN 0 1 0\n.end\n'
LOADVMLIB = 'GETGLOBAL 0 "loadplugin"\nLOADCONST 1 "vmlib"\nCALL 0 2 1\n'
# mt = GetMetaTable(NewCounter()); mt.__gc = fin  (that counter is unreached at once)
SETFINALISER = ('GETGLOBAL 0 "getmetatable"\nGETGLOBAL 1 "newcounter"\nCALL 1 1 2\nCALL 0 2 2\n'
                'CLOSURE 1 fin\nSETTABLE 0 "__gc" 1\n')


def printing(text):
    return 'GETGLOBAL 0 "debugprint"\nLOADCONST 1 "%s"\nCALL 0 2 1\n' % text


# ---- 1. A command in a finaliser at the close ----

# The commands that crashed or misbehaved there once their library was freed, with arguments that work in a
# headless run.
CLOSECASES = [
    [('checkevent',)],
    [('settimeout', 1, 'nop', 5), ('waitevent',)],
    [('box', 0, 0, 10, 10, 255)],
    [('circle', 20, 20, 8, 255)],
    [('ellipse', 20, 20, 8, 4, 255)],
    [('arc', 20, 20, 8, 8, 0, 90, 255)],
    [('textwidth', 'some text')],
    [('loadsample', 1, '/nonexistent.wav')],
    [('createbrush', 1, 16, 16)],
    [('setinterval', 1, 'nop', 1000)],
    [('installeventhandler', ('table', 'onkeydown'))],
    [('createsample', 1, [0, 40, 80, 40, 0, -40, -80, -40], 8000), ('playsample', 1)],
    [('startpath', 1)],
    [('createudpobject', 1)],
    [('openfile', 1, 'written.txt', 1006), ('writeline', 1, 'line'), ('closefile', 1)],
]

for steps in CLOSECASES:
    fin = '.function fin\n.params 1\n.line 1\n' + calls(steps) + 'RETURN 0 1 0\n' + NOP + '.end\n'
    name = steps[0][0]
    # During the run: the main chunk calls the finaliser itself (the reference).
    ran = run(name + '-run', '.source "@run.qvs"\n' + fin + '.line 2\nCLOSURE 0 fin\nCALL 0 1 1\n' +
              printing('normal end') + 'RETURN 0 1 0\n')
    closed = run(name + '-close', '.source "@close.qvs"\n' + fin + '.line 2\n' + LOADVMLIB + SETFINALISER +
                 printing('normal end') + 'RETURN 0 1 0\n')
    if ran[0] != 0 or not ran[1].startswith('fin '):
        failed.append('%s while the script runs: status %s, output %r %r' % (name, ran[0], ran[1], ran[2]))
        continue
    expected = 'normal end\n' + ran[1].splitlines()[0] + '\n'
    if closed[0] != 0 or closed[1] != expected:
        failed.append('%s in a finaliser at the close: status %s, output %r (expected %r) %s' %
                      (name, closed[0], closed[1], expected, closed[2][-2000:]))

# A finaliser's error at the close, after a run that ended well, is reported and fails the run.
code, out, err = run('failing', '.source "@failing.qvs"\n.function fin\n.params 1\n.line 1\n'
                     'GETGLOBAL 1 "closefile"\nLOADCONST 2 #9\nCALL 1 2 1\nRETURN 0 1 0\n.end\n.line 2\n' +
                     LOADVMLIB + SETFINALISER + printing('normal end') + 'RETURN 0 1 0\n')
if code != 1 or out != 'normal end\nError: Could not find file handle 9!\n':
    failed.append('an error in a finaliser at the close: status %s, output %r %s' % (code, out, err[-2000:]))

# ---- 2. The run ended inside a command: the finalisers still run ----

# fin writes "fin" to file 1, which the main chunk opened; the callback makes five unreached counters,
# collects, and ends the run.
FILEFIN = ('.function fin\n.params 1\n.line 1\nGETGLOBAL 1 "writeline"\nLOADCONST 2 #1\nLOADCONST 3 "fin"\n'
           'CALL 1 3 1\nRETURN 0 1 0\n.end\n')
ENDS = {
    'End': ('GETGLOBAL 1 "end"\nLOADCONST 2 #3\nCALL 1 2 1\n', 3, ''),
    'an error': ('GETGLOBAL 1 "closefile"\nLOADCONST 2 #9\nCALL 1 2 1\n', 1,
                 'Error: Could not find file handle 9!\n'),
}
ROUTES = {
    'ForEach': 'GETGLOBAL 0 "pack"\nLOADCONST 1 #1\nCALL 0 2 2\nGETGLOBAL 1 "foreach"\nMOVE 2 0 0\n'
               'CLOSURE 3 callback\nCALL 1 3 1\n',
    'a time-out': 'GETGLOBAL 0 "settimeout"\nLOADCONST 1 #1\nCLOSURE 2 callback\nLOADCONST 3 #1\n'
                  'CALL 0 4 1\nagain: GETGLOBAL 0 "waitevent"\nCALL 0 1 1\nJMP again\n',
    'an options __index': 'NEWTABLE 0 0 0\nNEWTABLE 1 0 1\nCLOSURE 2 callback\nSETTABLE 1 "__index" 2\n'
                          'GETGLOBAL 2 "setmetatable"\nMOVE 3 0 0\nMOVE 4 1 0\nCALL 2 3 1\n'
                          'GETGLOBAL 1 "textout"\nLOADCONST 2 #0\nLOADCONST 3 #0\nLOADCONST 4 "text"\n'
                          'MOVE 5 0 0\nCALL 1 5 1\n',
}
for route, body in ROUTES.items():
    for how, (ending, status, said) in ENDS.items():
        callback = ('.function callback\n.line 3\nLOADCONST 0 #0\nLOADCONST 1 #5\nLOADCONST 2 #1\nJMP made\n'
                    'make: GETGLOBAL 4 "newcounter"\nCALL 4 1 1\nmade: FORLOOP 0 make\n'
                    'GETGLOBAL 1 "collectgarbage"\nCALL 1 1 1\n' + ending + 'RETURN 0 1 0\n.end\n')
        text = ('.source "@ended.qvs"\n' + FILEFIN + callback + '.line 2\n' + LOADVMLIB +
                'GETGLOBAL 0 "openfile"\nLOADCONST 1 #1\nLOADCONST 2 "fin.txt"\nLOADCONST 3 #1006\n'
                'CALL 0 4 1\n' + SETFINALISER + body + 'RETURN 0 1 0\n')
        code, out, err = run('ended', text, files=['fin.txt'])
        try:
            with open(os.path.join(work, 'fin.txt')) as f:
                lines = f.read().split()
        except OSError:
            lines = []
        # The five counters of the callback and the one that only carried the metatable.
        if code != status or lines != ['fin'] * 6 or out != said:
            failed.append('%s in %s: status %s (expected %d), %d finaliser lines, output %r %s' %
                          (how, route, code, status, len(lines), out, err[-2000:]))

# ---- 3. A finaliser that feeds itself ----

CHAIN = ('.function fin\n.params 1\n.line 1\nGETGLOBAL 1 "runs"\nADD 1 1 #1\nSETGLOBAL 1 "runs"\n'
         'GETGLOBAL 2 "newcounter"\nCALL 2 1 1\nNEWTABLE 2 0 0\nLOADCONST 3 #1\nLOADCONST 4 #2000\n'
         'LOADCONST 5 #1\nJMP filled\nfill: LOADCONST 8 "x"\nMOVE 9 3 0\nMOVE 10 1 0\nCONCAT 7 8 10\n'
         'SETTABLE 2 3 7\nfilled: FORLOOP 3 fill\nRETURN 0 1 0\n.end\n')
CHAINMAIN = ('.line 2\n' + LOADVMLIB + 'LOADCONST 0 #0\nSETGLOBAL 0 "runs"\n' + SETFINALISER +
             'GETGLOBAL 0 "newcounter"\nCALL 0 1 1\nGETGLOBAL 0 "collectgarbage"\nLOADCONST 1 #0\nCALL 0 2 1\n'
             + printing('after collect'))
# Ended by End: the close finalises what waits, not what its finalisers make.
code, out, err = run('chain-end', '.source "@chain.qvs"\n' + CHAIN + CHAINMAIN +
                     'GETGLOBAL 0 "end"\nCALL 0 1 1\nRETURN 0 1 0\n', timeout=60)
if code != 0 or out != 'after collect\n':
    failed.append('a chain ended by End: status %s, output %r %s' % (code, out, err[-2000:]))


def interrupted(name):
    """Runs an applet with a terminal as its output and sends SIGINT once it said a line, and once more when
    that did not end it: what it said and its status."""
    master, slave = pty.openpty()
    p = subprocess.Popen([here, '-quiet', name], cwd=work, env=env, stdout=slave)
    os.close(slave)
    said = b''
    while not said.endswith(b'\n') and select.select([master], [], [], 30)[0]:
        try:
            said += os.read(master, 256)
        except OSError:
            break
    p.send_signal(signal.SIGINT)
    try:
        status = p.wait(timeout=5)
    except subprocess.TimeoutExpired:
        # The signal came before the close began (the run ended by it): the next one ends the finalisers.
        p.send_signal(signal.SIGINT)
        try:
            status = p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            status = p.wait()
    os.close(master)
    return said, status


# Ended by Ctrl+C while the main chunk loops and the chain goes on beside it.
said, status = interrupted(assemble('chain-signal', '.source "@chain.qvs"\n' + CHAIN + CHAINMAIN +
                                    '.line 3\nloop: JMP loop\nRETURN 0 1 0\n'))
if said != b'after collect\r\n' or status != 130:
    failed.append('a chain ended by Ctrl+C: said %r, status %d' % (said, status))
# A finaliser at the close that never ends: Ctrl+C ends it and the shutdown goes on (130, not a death by the
# signal).
said, status = interrupted(assemble('endless', '.source "@endless.qvs"\n.function fin\n.params 1\n.line 1\n'
                                    'loop: JMP loop\nRETURN 0 1 0\n.end\n.line 2\n' + LOADVMLIB + SETFINALISER +
                                    printing('normal end') + 'RETURN 0 1 0\n'))
if said != b'normal end\r\n' or status != 130:
    failed.append('an endless finaliser at the close and Ctrl+C: said %r, status %d' % (said, status))

# ---- 4. Abandoned streams by the thousand ----

with open(os.path.join(work, 'small.txt'), 'w') as f:
    f.write('one line\n')
os.makedirs(os.path.join(work, 'folder'), exist_ok=True)
# cb(k, v): try c = FileLines("small.txt"), the loop abandoned; a failure counted.
LINES = ('.source "@lines.qvs"\n.function cb\n.params 2\n.line 1\nGETGLOBAL 2 "filelines"\n'
         'LOADCONST 3 "small.txt"\nTRYCALL 2 2 2\nEQ 1 2 #0\nJMP ok\nGETGLOBAL 3 "fails"\nADD 3 3 #1\n'
         'SETGLOBAL 3 "fails"\nok: RETURN 0 1 0\n.end\n.line 2\nLOADCONST 0 #0\nSETGLOBAL 0 "fails"\n'
         'NEWTABLE 0 0 0\nLOADCONST 1 #0\nLOADCONST 2 #100000\nLOADCONST 3 #1\nJMP filled\n'
         'fill: SETTABLE 0 1 1\nfilled: FORLOOP 1 fill\nGETGLOBAL 1 "foreach"\nMOVE 2 0 0\nCLOSURE 3 cb\n'
         'CALL 1 3 1\nGETGLOBAL 1 "debugprint"\nLOADCONST 2 "failures"\nGETGLOBAL 3 "fails"\nCALL 1 3 1\n'
         'RETURN 0 1 0\n')
# At the top level, with a large table alive: collections follow memory, and the loops allocate too little
# to make one before the descriptors run out.
ITEMS = ('.source "@items.qvs"\n.line 1\nNEWTABLE 10 0 0\nLOADCONST 11 #0\nLOADCONST 12 #200000\n'
         'LOADCONST 13 #1\nJMP filled\nfill: SETTABLE 10 11 11\nfilled: FORLOOP 11 fill\nSETGLOBAL 10 "big"\n'
         'LOADCONST 0 #0\nLOADCONST 1 #0\nLOADCONST 2 #5000\nLOADCONST 3 #1\n'
         'JMP counted\nnext: GETGLOBAL 5 "directoryitems"\nLOADCONST 6 "folder"\nTRYCALL 5 2 2\nEQ 1 5 #0\n'
         'JMP counted\nADD 0 0 #1\ncounted: FORLOOP 1 next\nGETGLOBAL 1 "debugprint"\nLOADCONST 2 "failures"\n'
         'MOVE 3 0 0\nCALL 1 3 1\nRETURN 0 1 0\n')
STREAMS = {'100,000 abandoned FileLines in a ForEach callback': ('lines', LINES),
           '5,000 abandoned DirectoryItems at the top level': ('items', ITEMS)}
for what, (name, text) in STREAMS.items():
    code, out, err = run(name, text, limit=256, timeout=300)
    if code != 0 or out != 'failures 0\n':
        failed.append('%s: status %s, output %r %s' % (what, code, out, err[-2000:]))

# ---- 5. The last error around a finaliser ----

# ExitOnError(0); a waiting finaliser fails with CloseFile(9) (1179); the callback of vmlib's Apply collects
# (the finaliser waits for Apply) and then fails with LoadSample of a missing file (1045), recorded only; the
# finaliser runs before the next instruction, GetLastError's.
LASTERROR = ('.source "@lasterror.qvs"\n.function fin\n.params 1\n.line 1\nGETGLOBAL 1 "closefile"\n'
             'LOADCONST 2 #9\nCALL 1 2 1\nRETURN 0 1 0\n.end\n'
             '.function inside\n.params 1\n.line 2\nGETGLOBAL 1 "collectgarbage"\nLOADCONST 2 #0\nCALL 1 2 1\n'
             'GETGLOBAL 1 "loadsample"\nLOADCONST 2 #1\nLOADCONST 3 "/nonexistent.wav"\nCALL 1 3 1\n'
             'RETURN 0 1 0\n.end\n'
             '.line 3\n' + LOADVMLIB + 'GETGLOBAL 0 "exitonerror"\nLOADCONST 1 #0\nCALL 0 2 1\n' +
             SETFINALISER + 'GETGLOBAL 0 "apply"\nCLOSURE 1 inside\nLOADCONST 2 #0\nCALL 0 3 1\n'
             'GETGLOBAL 0 "debugprint"\nLOADCONST 1 "last error"\nGETGLOBAL 2 "getlasterror"\nCALL 2 1 2\n'
             'CALL 0 3 1\nRETURN 0 1 0\n')
code, out, err = run('lasterror', LASTERROR)
if code != 0 or out != 'last error 1045\n':
    failed.append('GetLastError after a finaliser: status %s, output %r %s' % (code, out, err[-2000:]))

if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('every finaliser case as expected')
