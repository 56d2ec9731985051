#!/usr/bin/python3
# Ctrl+C and SIGTERM end the player as they end any program, also while a sound plays through SDL's device
# (its dummy driver) and not only through the null sink: the same ends in both (130 and 143 in a shell).
# signals.py QVASM PLAYER
import math
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import wave

qvasm, player = sys.argv[1:3]
with wave.open('signals.wav', 'wb') as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(22050)
    w.writeframes(b''.join(struct.pack('<h', int(8000 * math.sin(i * 0.1))) for i in range(22050)))
with open('signals.desc', 'w') as f:
    f.write('version 8 0\nobjects\n    sample 1 name "signals.wav" link "signals.wav"\n    end\nend\n')
# Plays the sample in an endless loop, says so, and waits forever.
with open('signals.qvs', 'w') as f:
    f.write('.source "@signals.qvs"\n.line 1\n'
            '        GETGLOBAL 0 "playsample"\n        LOADCONST 1 #1\n        NEWTABLE 2 0 1\n'
            '        SETTABLE 2 "times" #0\n        CALL 0 3 1\n'
            '        GETGLOBAL 0 "consoleprint"\n        LOADCONST 1 "playing"\n'
            '        GETGLOBAL 2 "issampleplaying"\n        LOADCONST 3 #1\n        CALL 2 2 2\n'
            '        CALL 0 3 1\n'
            'again:  GETGLOBAL 0 "wait"\n        LOADCONST 1 #50\n        CALL 0 2 1\n        JMP again\n'
            '        RETURN 0 1 0\n')
subprocess.run([qvasm, '-a', 'signals.desc', '-o', 'signals.qva', 'signals.qvs'], check=True)

base = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QV_AUDIOSINK')}
sinks = {'null sink': dict(base, QV_AUDIOSINK='null'), 'SDL dummy driver': dict(base, SDL_AUDIODRIVER='dummy')}
failed = []
for sink, env in sinks.items():
    for sig in (signal.SIGINT, signal.SIGTERM):
        # A terminal as the output, which the player writes line by line, as to a user.
        master, slave = pty.openpty()
        run = subprocess.Popen([player, '-quiet', 'signals.qva'], env=env, stdout=slave)
        os.close(slave)
        said = b''
        while not said.endswith(b'\n') and select.select([master], [], [], 60)[0]:
            try:
                said += os.read(master, 256)
            except OSError:
                break
        if said.strip() != b'playing true':
            run.kill()
            run.wait()
            os.close(master)
            failed.append('%s: the applet said %r before %s' % (sink, said, sig.name))
            continue
        run.send_signal(sig)
        try:
            status = run.wait(timeout=20)
        except subprocess.TimeoutExpired:
            run.kill()
            run.wait()
            failed.append('%s: %s did not end the player' % (sink, sig.name))
            continue
        # Popen reports a death by a signal as its negated number; a shell says 128 + the number.
        if status not in (-sig, 128 + sig):
            failed.append('%s: %s ended the player with status %d' % (sink, sig.name, status))
        os.close(master)
if failed:
    print('\n'.join(failed))
    sys.exit(1)
print('every run ended by its signal')
