#!/usr/bin/python3
# A display with "nohide" offers no minimise: its Motif hints take away the function and the title-bar
# button, and keep what the other flags leave ("noclose" takes away closing). A display without the flag,
# in the same run, keeps both. openbox itself lets every window be minimised whatever its hints say; the
# window managers that read the hints per function (most others) follow them.
# nohide.py QVASM PLAYER
import re
import subprocess
import sys

from playerwindow import Player, find_window, player_env

qvasm, player = sys.argv[1:3]
CASES = [  # display, title, flags, minimise offered, close offered
    (1, 'Plain', 0, True, True),
    (2, 'No hide', 0x20, False, True),
    (3, 'No hide or close', 0x4020, False, False),
]
with open('nohide.desc', 'w') as f:
    f.write('version 8 0\nobjects\n')
    for number, title, flags, _, _ in CASES:
        f.write('    display %d title "%s" x %d y 40 width 200 height 100 color 0x204060 flags %d\n    end\n'
                % (number, title, 40 + 260 * (number - 1), flags))
    f.write('end\n')
with open('nohide.qvs', 'w') as f:
    f.write('.source "@nohide.qvs"\n.line 1\n')
    f.write('        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "open"\n        CALL 0 2 1\n'
            'again:  GETGLOBAL 0 "waitevent"\n        CALL 0 1 1\n        JMP again\n'
            '        RETURN 0 1 0\n')
subprocess.run([qvasm, '-a', 'nohide.desc', '-o', 'nohide.qva', 'nohide.qvs'], check=True)

MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 0x1, 0x2
MWM_FUNC_ALL, MWM_FUNC_MINIMIZE, MWM_FUNC_CLOSE = 0x1, 0x8, 0x20
MWM_DECOR_ALL, MWM_DECOR_MINIMIZE = 0x1, 0x20


def motif_hints(window):
    out = subprocess.run(['xprop', '-id', window, '_MOTIF_WM_HINTS'], capture_output=True, text=True).stdout
    found = re.search(r'=\s*(\w+), (\w+), (\w+)', out)
    return out.strip(), tuple(int(v, 0) for v in found.groups()) if found else (0, 0, 0)


def offered(word, everything, bit):
    """Whether a Motif functions or decorations word offers bit: with its ALL bit set, the bits named are
    the ones taken away."""
    return bool(word & everything) != bool(word & bit)


failed = []
run = Player([player, '-quiet', 'nohide.qva'], env=player_env())
windows = [find_window(run, title) for _, title, _, _, _ in CASES]
if not all(windows) or not run.wait_output('open'):
    run.kill()
    print('the windows did not come up: %r' % windows)
    sys.exit(1)
for window, (_, title, _, minimise, close) in zip(windows, CASES):
    text, (flags, functions, decorations) = motif_hints(window)
    got = (not flags & MWM_HINTS_FUNCTIONS or offered(functions, MWM_FUNC_ALL, MWM_FUNC_MINIMIZE),
           not flags & MWM_HINTS_DECORATIONS or offered(decorations, MWM_DECOR_ALL, MWM_DECOR_MINIMIZE),
           not flags & MWM_HINTS_FUNCTIONS or offered(functions, MWM_FUNC_ALL, MWM_FUNC_CLOSE))
    if got != (minimise, minimise, close):
        failed.append('%s: (minimise, its button, close) offered %r, not %r; %s'
                      % (title, got, (minimise, minimise, close), text))
run.kill()
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('a "nohide" display offers no minimise')
