#!/usr/bin/env python3
"""Writes the connect sound: two soft rising sine tones, 16-bit mono WAV.

Run from the repository root:  python3 Orvel/sound/make_connect_sound.py
The output is committed under Orvel/resources/sounds/, so the build needs no Python.
"""
import math
import struct
import sys
import wave

RATE = 22050
# (start s, frequency Hz, length s, peak) - a rising fifth, the second note a little quieter.
NOTES = [(0.00, 659.25, 0.30, 0.32), (0.14, 987.77, 0.42, 0.26)]
LENGTH = 0.60
ATTACK = 0.012


def envelope(t, length):
    # A short linear attack, then an exponential fade that reaches silence at the note's end.
    if t < ATTACK:
        return t / ATTACK
    fade = math.exp(-5.0 * (t - ATTACK) / length)
    tail = max(0.0, 1.0 - t / length)
    return fade * tail


def main(path):
    frames = int(RATE * LENGTH)
    samples = [0.0] * frames
    for start, freq, length, peak in NOTES:
        first = int(start * RATE)
        for i in range(int(length * RATE)):
            if first + i >= frames:
                break
            t = i / RATE
            # A touch of the octave above softens the pure sine into a bell-like tone.
            tone = math.sin(2 * math.pi * freq * t) + 0.15 * math.sin(4 * math.pi * freq * t)
            samples[first + i] += peak * envelope(t, length) * tone
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Orvel/resources/sounds/ConnectSound.wav")
