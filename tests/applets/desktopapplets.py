#!/usr/bin/python3
# Every applet case on the desktop too, under one X server with a window manager (xvfb.sh -w):
#   desktopapplets.py QVASM PLAYER PLUGINS WINDOWSHOTS PAINTBEFORECLOSE SOURCE BINARY
# Each case runs headless, each window's view kept as it was when the window closed or hid, and through the
# GTK back end, each window's client area kept as the X server held it at that moment (windowshots.c). The
# two runs must agree: exit status, standard output (less the desktop's notes of frame waits under
# DEBUGDEVICE) and error, what the case's check printed, every file the applet wrote, and the pictures of
# the windows, in order, pixel for pixel. A case's `desktop` file marks what it cannot do on both
# (README.md). $QV_DESKTOP_CASES (a regular expression) picks cases; $QV_JOBS
# runs that many at once (default 2).
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import threading
import time

import numpy as np
from PIL import Image

qvasm, player, plugins, windowshots, paint, source, binary = sys.argv[1:8]
runner = os.path.join(source, 'runapplet.cmake')
DESKTOP_TURN = threading.Lock()
# What the runner and the player's harness leave beside the applet, and files only one back end writes.
HARNESS = {'stdout.txt', 'stderr.txt', 'status.txt', 'expectations.txt', 'check.txt', 'windowlog.txt',
           'applet.qva', 'applet.desc', 'applet.ini', 'quarvelle-player', 'shots', 'Plugins'}


def marks(case):
    """The case's `desktop` file: {'skip': reason}, {'differs': reason}, {'tolerance': 'N reason'},
    {'ignore': 'NAME reason'}."""
    found = {}
    path = os.path.join(source, case, 'desktop')
    if os.path.exists(path):
        for line in open(path, encoding='utf-8'):
            line = line.strip()
            if line and not line.startswith('#'):
                word, _, rest = line.partition(' ')
                found[word] = rest.strip()
    return found


def run(case, work, extra, platform):
    command = ['cmake', '-DCASE=' + os.path.join(source, case), '-DWORK=' + work, '-DQVASM=' + qvasm,
               '-DPLAYER=' + player, '-DPLUGINS=' + plugins] + extra + ['-P', runner]
    done = subprocess.run(command, capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, QV_PLATFORM=platform))
    return done.returncode, done.stdout + done.stderr


def read(path, mode='r'):
    if not os.path.exists(path):
        return None
    with open(path, mode) as f:
        return f.read()


# What the desktop back end says under DEBUGDEVICE of a window's wait for its frame, which headless has not.
FRAME_WAIT = re.compile(r'^Window ".*" (waited \d+ ms for its frame.*|has no frame to wait for)\n', re.M)


def output(work, name):
    """The run's file of that name; its standard output without the desktop's notes of frame waits."""
    text = read(os.path.join(work, name))
    return FRAME_WAIT.sub('', text) if text and name == 'stdout.txt' else text


def written(work):
    """The files the applet wrote (relative names), the harness's own left out."""
    names = []
    for folder, dirs, files in os.walk(work):
        relative = os.path.relpath(folder, work)
        if relative == '.':
            dirs[:] = [d for d in dirs if d not in HARNESS]
        for name in files:
            path = os.path.normpath(os.path.join(relative, name))
            # A peer's files (its port, its terminal's link) are its own, as are the difference pictures.
            if path not in HARNESS and not name.startswith(('diff-', 'peer-')):
                names.append(path)
    return sorted(names)


def pixels(path):
    return np.asarray(Image.open(path).convert('RGB')).astype(np.int16)


def compare_pictures(a, b, tolerance, diffpath):
    """'' when the two pictures agree within tolerance, else what differs (and a difference picture)."""
    if a.shape != b.shape:
        return 'size %dx%d on the desktop, %dx%d headless' % (b.shape[1], b.shape[0], a.shape[1], a.shape[0])
    delta = np.abs(a - b).max(axis=2)
    wrong = np.argwhere(delta > tolerance)
    if not len(wrong):
        return ''
    Image.fromarray(np.minimum(np.abs(a - b) * 8, 255).astype(np.uint8)).save(diffpath)
    (y0, x0), (y1, x1) = wrong.min(axis=0), wrong.max(axis=0)
    return '%d pixels differ (largest %d) within x %d..%d, y %d..%d; first at %d,%d: %s headless, %s on ' \
        'the desktop' % (len(wrong), delta.max(), x0, x1, y0, y1, wrong[0][1], wrong[0][0],
                     tuple(a[tuple(wrong[0])]), tuple(b[tuple(wrong[0])]))


def shots(work):
    listing = read(os.path.join(work, 'shots', 'shots.txt')) or ''
    return [line.split(' ', 2) + [''] * (3 - len(line.split(' ', 2))) for line in listing.splitlines()]


def compare_windows(headless, desktop, tolerance):
    found = []
    ours, theirs = shots(headless), shots(desktop)
    titles = lambda listing: [title for _, _, title in listing]
    if titles(ours) != titles(theirs):
        found.append('windows closed or hidden: %s headless, %s on the desktop'
                     % (titles(ours), titles(theirs)))
    for (name, _, title), (other, _, _) in zip(ours, theirs):
        a = pixels(os.path.join(headless, 'shots', name))
        b = pixels(os.path.join(desktop, 'shots', other))
        # A display with menus has its bar above the view on the desktop; headless it takes no room.
        if b.shape[1] == a.shape[1] and b.shape[0] > a.shape[0]:
            b = b[b.shape[0] - a.shape[0]:]
        diff = os.path.join(desktop, 'shots', 'diff-' + other.replace('.ppm', '.png'))
        text = compare_pictures(a, b, tolerance, diff)
        if text:
            found.append('window "%s" (%s, %s): %s' % (title, name, other, text))
    return found


def error_report(headless, desktop):
    """Whether the headless output is the desktop's plus the final error report, which the desktop shows in
    its error requester instead (and closing that requester was all the dialogs the desktop opened)."""
    dialogs = (read(os.path.join(desktop, 'shots', 'dialogs.txt')) or '').splitlines()
    a, b = output(headless, 'stdout.txt') or '', output(desktop, 'stdout.txt') or ''
    at = a.rfind('Error: ', 0, len(a))
    return bool(dialogs) and all(d.startswith('QuarvellePlayer: ') for d in dialogs) and at >= 0 and \
        (at == 0 or a[at - 1] == '\n') and a[:at] == b


def compare(case, headless, desktop, tolerance, ignored):
    found = []
    reported = error_report(headless, desktop)
    for name, what in (('status.txt', 'exit status'), ('stdout.txt', 'standard output'),
                       ('stderr.txt', 'standard error'), ('check.txt', "the check's output")):
        a, b = output(headless, name), output(desktop, name)
        if a != b and not (reported and name == 'stdout.txt'):
            found.append('%s: %r headless, %r on the desktop' % (what, a, b))
    ours = [name for name in written(headless) if name != ignored]
    theirs = [name for name in written(desktop) if name != ignored]
    if ours != theirs:
        found.append('files written: %s headless, %s on the desktop' % (ours, theirs))
    for name in set(ours) & set(theirs):
        a, b = os.path.join(headless, name), os.path.join(desktop, name)
        if read(a, 'rb') == read(b, 'rb'):
            continue
        text = 'differs'
        if name.lower().endswith(('.png', '.bmp', '.jpg', '.ppm', '.gif')):
            text = compare_pictures(pixels(a), pixels(b), tolerance, b + '-diff.png')
        if text:
            found.append('written file %s: %s' % (name, text))
    return found + compare_windows(headless, desktop, tolerance)


def one(case):
    start = time.monotonic()
    case, verdict, notes = judge(case)
    return case, verdict, notes, time.monotonic() - start


def judge(case):
    mark = marks(case)
    if 'skip' in mark:
        return case, 'skip', [mark['skip']]
    work = os.path.join(binary, case)
    shutil.rmtree(work, ignore_errors=True)
    headless, desktop = os.path.join(work, 'headless'), os.path.join(work, 'desktop')
    code, text = run(case, headless, ['-DSNAPSHOTS=ON'], 'headless')
    if code:
        return case, 'fail', ['the headless run fails its expectations:\n' + text]
    # One player at a time on the X server: the dialogs are answered with keys, which go where the focus is.
    with DESKTOP_TURN:
        code, text = run(case, desktop, ['-DDESKTOP=' + windowshots, '-DPAINT=' + paint], 'gtk')
    if code:
        return case, 'fail', ['the desktop run did not finish:\n' + text]
    found = compare(case, headless, desktop, int(mark.get('tolerance', '0').split()[0]),
                    (mark.get('ignore', '').split() or [None])[0])
    # Headless requesters answer at once; on the desktop they were answered as a user would.
    dialogs = read(os.path.join(desktop, 'shots', 'dialogs.txt'))
    asked = ['requesters answered (title: how): %s' % ', '.join(dialogs.splitlines())] if dialogs else []
    if 'differs' in mark:
        if found:
            return case, 'known', [mark['differs']] + found + asked
        return case, 'fail', ['agrees now, though marked as differing (%s): remove the mark'
                              % mark['differs']]
    return case, 'fail' if found else 'ok', found + asked


def main():
    pick = re.compile(os.environ.get('QV_DESKTOP_CASES', ''))
    cases = sorted(c for c in os.listdir(source)
                   if os.path.exists(os.path.join(source, c, 'applet.qvs')) and pick.search(c))
    jobs = int(os.environ.get('QV_JOBS', '2'))
    tally = {'ok': 0, 'skip': 0, 'known': 0, 'fail': 0}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for case, verdict, notes, seconds in pool.map(one, cases):
            tally[verdict] += 1
            label = {'ok': 'agrees', 'skip': 'not run on the desktop', 'known': 'KNOWN DIFFERENCE',
                     'fail': 'DIFFERS'}[verdict]
            print('%-28s %-24s %5.1f s' % (case, label, seconds), flush=True)
            for note in notes:
                print('    ' + note.replace('\n', '\n    '), flush=True)
    print('%d cases: %d agree, %d known differences, %d not run on the desktop, %d fail'
          % (len(cases), tally['ok'], tally['known'], tally['skip'], tally['fail']))
    return 1 if tally['fail'] else 0


sys.exit(main())
