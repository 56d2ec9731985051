#!/usr/bin/python3
# Without a sound device, sound goes to the null sink: an MP4 with a sound track plays to its end and a
# sample ends, whether SDL finds no device or its module is missing; the console says so once (DEBUGDEVICE).
# nosounddevice.py QVASM PLAYER FFMPEG_MODULE SAMPLE
import os
import shutil
import subprocess
import sys

qvasm, player, ffmpegmodule, sample = sys.argv[1:5]


def end_handler(name, line, said):
    """A handler that says its end and counts it."""
    return ('.function %s\n    .params 1\n    .linedefined %d\n.line %d\n'
            '        GETGLOBAL 1 "consoleprint"\n        LOADCONST 2 "%s"\n        CALL 1 2 1\n'
            '        GETGLOBAL 1 "ends"\n        ADD 1 1 #1\n        SETGLOBAL 1 "ends"\n'
            '        RETURN 0 1 0\n.end\n' % (name, line, line + 1, said))


ENDHANDLERS = end_handler('onvideo', 10, 'video end') + '\n' + end_handler('onsample', 20, 'sample end')

subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=gray:size=32x24:rate=10:duration=1',
                '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=1', '-c:v', 'mpeg4',
                '-c:a', 'aac', '-shortest', 'tone.mp4'], check=True)
with open('nodevice.desc', 'w') as f:
    f.write('version 8 0\n')
# Plays the video and the sample, and waits until both said they ended.
with open('nodevice.qvs', 'w') as f:
    f.write('''.source "@nodevice.qvs"
.line 1
        LOADCONST 0 #0
        SETGLOBAL 0 "ends"
        NEWTABLE 0 0 2
        CLOSURE 1 onvideo
        SETTABLE 0 "onvideoend" 1
        CLOSURE 1 onsample
        SETTABLE 0 "onsampleend" 1
        GETGLOBAL 1 "installeventhandler"
        MOVE 2 0 0
        CALL 1 2 1
        GETGLOBAL 0 "openvideo"
        LOADCONST 1 #1
        LOADCONST 2 "tone.mp4"
        CALL 0 3 1
        GETGLOBAL 0 "playvideo"
        LOADCONST 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "loadsample"
        LOADCONST 1 #1
        LOADCONST 2 "%s"
        CALL 0 3 1
        GETGLOBAL 0 "playsample"
        LOADCONST 1 #1
        CALL 0 2 1
.line 2
loop:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        GETGLOBAL 0 "ends"
        EQ 0 0 #2
        JMP loop
        RETURN 0 1 0

%s''' % (sample, ENDHANDLERS))
subprocess.run([qvasm, '-a', 'nodevice.desc', '-o', 'nodevice.qva', 'nodevice.qvs'], check=True)

# A module folder that has every module but SDL's.
if os.path.isdir('nosdl'):
    shutil.rmtree('nosdl')
os.mkdir('nosdl')
os.symlink(ffmpegmodule, os.path.join('nosdl', os.path.basename(ffmpegmodule)))

base = {k: v for k, v in os.environ.items()
        if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QV_AUDIOSINK', 'QV_MODULE_PATH', 'SDL_AUDIODRIVER')}
NULLSINK = 'No sound device: sound goes to the null sink'
cases = {
    'SDL opens no device': (dict(base, SDL_AUDIODRIVER='nonsense'), NULLSINK),
    'SDL module missing': (dict(base, QV_MODULE_PATH='nosdl'),
                           'Module quarvelle-sdl.so (the audio device and the joysticks) not loaded'),
}
failed = []
for case, (env, said) in cases.items():
    try:
        run = subprocess.run([player, '-quiet', '-debugdevice', 'console', 'nodevice.qva'], env=env,
                             capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        failed.append('%s: the player did not end' % case)
        continue
    lines = run.stdout.splitlines()
    if run.returncode != 0:
        failed.append('%s: status %d, output %r' % (case, run.returncode, run.stdout))
    elif sorted(line for line in lines if line.endswith(' end')) != ['sample end', 'video end']:
        failed.append('%s: the ends said were %r' % (case, lines))
    elif sum(line.startswith(said) for line in lines) != 1 or \
            (said != NULLSINK and any(line.startswith(NULLSINK) for line in lines)):
        failed.append('%s: not said once that %r: %r' % (case, said, lines))
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('sound without a device went to the null sink')
