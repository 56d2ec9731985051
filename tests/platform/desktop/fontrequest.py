#!/usr/bin/python3
# FontRequest through the player and its GTK module, under a window manager: the dialog comes up with the
# preselected font; Escape closes it with that font as the answer (a dialog closed without a choice reports
# its current font); a font searched for, selected and confirmed with Return is the answer, an italic face with
# slant 100 and an oblique one with 110; the player ends with status 0. The first dialog's picture is kept as fontrequest.png.
# fontrequest.py QVASM PLAYER
import subprocess
import sys

from playerwindow import Player, find_window, focus, gtk_complaints, player_env, wait_settled


def ask(line):
    return ('.line %d\n'
            '        GETGLOBAL 0 "fontrequest"\n        LOADCONST 1 "Pick a font"\n'
            '        LOADCONST 2 "DejaVu Sans"\n        LOADCONST 3 #12\n        CALL 0 4 2\n'
            '        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "font ["\n        GETTABLE 3 0 "family"\n'
            '        LOADCONST 4 "]"\n        CONCAT 2 2 4\n        GETTABLE 3 0 "size"\n'
            '        GETTABLE 4 0 "weight"\n        GETTABLE 5 0 "slant"\n        CALL 1 5 1\n' % line)


qvasm, player = sys.argv[1:3]
with open('fontrequest.desc', 'w') as f:
    f.write('version 8 0\nobjects\n    display 1 title "Fonts" width 320 height 240 color 0x204060\n'
            '    end\nend\n')
with open('fontrequest.qvs', 'w') as f:
    f.write('.source "@fontrequest.qvs"\n' + ask(1) + ask(2) + ask(3) + '        RETURN 0 1 0\n')
subprocess.run([qvasm, '-a', 'fontrequest.desc', '-o', 'fontrequest.qva', 'fontrequest.qvs'], check=True)

failed = []
run = Player([player, '-quiet', 'fontrequest.qva'], env=player_env())
dialog = find_window(run, 'Pick a font')
if not dialog:
    out, _ = run.kill()
    print('no font dialog came up: status %s, output %r' % (run.run.returncode, out))
    print('standard error:', run.errors())
    sys.exit(1)
focus(dialog)
# The search field's caret blinks: the picture is taken once it has stood still or after a while.
wait_settled(dialog, seconds=10)
subprocess.run(['import', '-window', dialog, 'fontrequest.png'])
subprocess.run(['xdotool', 'key', 'Escape'])
if not run.wait_output('font [DejaVu Sans] 12 80 0\n'):
    failed.append('Escape: output %r' % run.output())

def choose(face):
    dialog = find_window(run, 'Pick a font')
    if dialog:
        focus(dialog)
        # The search field has the focus; Down selects the first face that matches, Return confirms it.
        for keys in (['type', '--delay', '50', face], ['key', 'Down'], ['key', 'Return']):
            subprocess.run(['xdotool', 'sleep', '1'])
            subprocess.run(['xdotool'] + keys)


choose('DejaVu Serif Bold Italic')
if not run.wait_output('font [DejaVu Serif] 12 200 100\n'):
    failed.append('an italic face: output %r' % run.output())
choose('DejaVu Sans Oblique')
out, ended = run.finish()
if not ended or run.run.returncode != 0:
    failed.append('the player %s with status %s' % ('ended' if ended else 'did not end', run.run.returncode))
if 'font [DejaVu Sans] 12 80 110\n' not in out:
    failed.append('an oblique face: output %r' % out)
failed += gtk_complaints(run)
if failed:
    print('\n'.join(failed))
    print('standard error:', run.errors())
    sys.exit(1)
print('the font requester answers Escape and a chosen font')
