#!/usr/bin/python3
# A display with "nohide" offers no minimise, one with "noclose" no close: their Motif hints name what the
# window keeps (moving always, sizing and maximising when sizeable), in the form without ALL that every
# manager reads, and a borderless window keeps no decorations. The manager's own account of what each window
# allows (_NET_WM_ALLOWED_ACTIONS) follows: fluxbox drops minimise and close; openbox keeps both for any
# hint (its choice), but drops moving or sizing a window that does not name them, so they must be named.
# A "noclose" display takes no close request, as the close button may stay whatever the hints say.
# nohide.py QVASM PLAYER (under xvfb.sh -w; $QV_WINDOW_MANAGER names the manager)
import os
import re
import subprocess
import sys

from playerwindow import (Player, close_request, find_window, frame_extents, player_env, script_call,
                          wait_for_end)

qvasm, player = sys.argv[1:3]
manager = os.environ.get('QV_WINDOW_MANAGER', 'openbox')
BORDERLESS, SIZEABLE, NOHIDE, NOCLOSE = 0x1, 0x2, 0x20, 0x4000
CASES = [  # title, display flags
    ('Plain', SIZEABLE),
    ('No hide', SIZEABLE | NOHIDE),
    ('No close', SIZEABLE | NOCLOSE),
    ('No hide or close', SIZEABLE | NOHIDE | NOCLOSE),
    ('Borderless no hide', BORDERLESS | SIZEABLE | NOHIDE),
    ('Borderless no close', BORDERLESS | NOCLOSE),
    ('Fixed no hide', NOHIDE),
    ('Fixed no close', NOCLOSE),
]
with open('nohide.desc', 'w') as f:
    f.write('version 8 0\nobjects\n')
    for number, (title, flags) in enumerate(CASES, 1):
        f.write('    display %d title "%s" x %d y %d width 200 height 100 color 0x204060 flags %d\n    end\n'
                % (number, title, 40 + 260 * ((number - 1) % 4), 40 + 200 * ((number - 1) // 4), flags))
    f.write('end\n')
# A close request that reaches the first display prints its number and ends the program; one that reaches
# another display ends it silently (the handler is the first display's).
with open('nohide.qvs', 'w') as f:
    f.write('.source "@nohide.qvs"\n.line 1\n'
            '        NEWTABLE 0 0 1\n        CLOSURE 1 onclose\n        SETTABLE 0 "closewindow" 1\n'
            '        GETGLOBAL 1 "installeventhandler"\n        MOVE 2 0 0\n        CALL 1 2 1\n'
            + script_call('consoleprint', '"open"') +
            'again:  GETGLOBAL 0 "waitevent"\n        CALL 0 1 1\n        JMP again\n        RETURN 0 1 0\n\n'
            '.function onclose\n    .params 1\n    .linedefined 10\n.line 11\n'
            '        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "closed"\n        GETTABLE 3 0 "id"\n'
            '        CALL 1 3 1\n' + script_call('end', '#0') + '        RETURN 0 1 0\n.end\n')
subprocess.run([qvasm, '-a', 'nohide.desc', '-o', 'nohide.qva', 'nohide.qvs'], check=True)

MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 0x1, 0x2
MWM_FUNC_ALL, MWM_FUNC_RESIZE, MWM_FUNC_MOVE, MWM_FUNC_MINIMIZE, MWM_FUNC_CLOSE = 0x1, 0x2, 0x4, 0x8, 0x20
MWM_DECOR_ALL, MWM_DECOR_TITLE, MWM_DECOR_MINIMIZE = 0x1, 0x8, 0x20


def motif_hints(window):
    out = subprocess.run(['xprop', '-id', window, '_MOTIF_WM_HINTS'], capture_output=True, text=True).stdout
    found = re.search(r'=\s*(\w+), (\w+), (\w+)', out)
    return tuple(int(v, 0) for v in found.groups()) if found else (0, 0, 0)


def allowed(window):
    out = subprocess.run(['xprop', '-id', window, '_NET_WM_ALLOWED_ACTIONS'], capture_output=True,
                         text=True).stdout
    return set(re.findall(r'_NET_WM_ACTION_(\w+)', out))


def faults(window, flags):
    """What the window offers against what its flags allow."""
    found = []
    minimise, close = not flags & NOHIDE, not flags & NOCLOSE
    sizeable, borderless = bool(flags & SIZEABLE), bool(flags & BORDERLESS)
    hints, functions, decorations = motif_hints(window)
    if minimise and close and not borderless:
        if hints:
            found.append('Motif hints (%#x, %#x, %#x) on a window that keeps everything'
                         % (hints, functions, decorations))
    elif not (hints & MWM_HINTS_FUNCTIONS) or functions & MWM_FUNC_ALL:
        found.append('the Motif functions (%#x, %#x) do not name what the window keeps' % (hints, functions))
    else:
        named = (bool(functions & MWM_FUNC_MINIMIZE), bool(functions & MWM_FUNC_CLOSE),
                 bool(functions & MWM_FUNC_MOVE), bool(functions & MWM_FUNC_RESIZE))
        if named != (minimise, close, True, sizeable):
            found.append('the Motif functions %#x name (minimise, close, move, resize) %r'
                         % (functions, named))
    if borderless and (not hints & MWM_HINTS_DECORATIONS or decorations):
        found.append('a borderless window has the Motif decorations (%#x, %#x)' % (hints, decorations))
    if not borderless and not minimise and (not hints & MWM_HINTS_DECORATIONS or
                                            decorations & (MWM_DECOR_ALL | MWM_DECOR_MINIMIZE) or
                                            not decorations & MWM_DECOR_TITLE):
        found.append('the Motif decorations (%#x, %#x) keep a minimise button or drop the title'
                     % (hints, decorations))
    actions = allowed(window)
    expected = {'MOVE': True, 'RESIZE': sizeable}
    if manager == 'fluxbox':
        expected.update(MINIMIZE=minimise, CLOSE=close)
    for action, wanted in expected.items():
        if (action in actions) != wanted:
            found.append('%s %s %s' % (manager, 'refuses' if wanted else 'allows', action))
    extents = frame_extents(window)
    if borderless and extents != (0, 0, 0, 0) or not borderless and not (extents and extents[2] > 0):
        found.append('frame %r' % (extents,))
    return found


failed = []
run = Player([player, '-quiet', 'nohide.qva'], env=player_env())
windows = [find_window(run, title) for title, _ in CASES]
if not all(windows) or not run.wait_output('open'):
    run.kill()
    print('the windows did not come up: %r' % windows)
    sys.exit(1)
for window, (title, flags) in zip(windows, CASES):
    failed += ['%s: %s' % (title, text) for text in faults(window, flags)]
# The requests come in order: the "noclose" displays' ones first, then the plain display's, which ends it.
for window, (_, flags) in zip(windows, CASES):
    if flags & NOCLOSE:
        close_request(window)
close_request(windows[0])
wait_for_end(run)
if run.output().split() != ['open', 'closed', '1']:
    failed.append('a "noclose" display took a close request: the program printed %r' % run.output())
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('"nohide" and "noclose" displays offer what they keep under %s' % manager)
