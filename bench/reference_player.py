#!/usr/bin/python3
"""The program a user would otherwise write for this job, to measure Tavrino against: pyserial reads
the port, pygame plays the sounds, all loaded before the first byte, a newer sound cutting off the
older. Run it in the folder of sounds: reference_player.py DEVICE"""

import os
import sys

os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
import pygame  # noqa: E402
import serial  # noqa: E402

pygame.mixer.init()  # its defaults, as such a script would have them: 44.1 kHz, 16 bits, 512 frames
sounds = {}
for code in "abcdefghijklmnopqrstuvwxyz0123456789":
    if os.path.isfile(code + ".wav"):
        sounds[code] = pygame.mixer.Sound(code + ".wav")

port = serial.Serial(sys.argv[1], 2400, bytesize=8, parity="N", stopbits=1, dsrdtr=False, rtscts=False)
while True:
    text = port.read(max(1, port.in_waiting)).decode("latin-1")
    sound = sounds.get(text)
    if sound:
        pygame.mixer.stop()
        sound.play()
