#!/usr/bin/python3
"""Renders drum loops at known tempi from the Hydrogen kits, for the tempo and onset bench.

Each loop is kick on 1 and 3, snare on 2 and 4 and closed hats on the eighths (the off-beat eighth
delayed by the swing), in one kit, written as 16-bit mono WAV at 44.1 kHz. Beside the loops
"loops.json" lists every file with its tempo, swing, bar count and the times of its hits (seconds;
hits that sound together count once), which is what the bench scores against.

Samples are decoded with sox, so every format a kit ships (WAV, AIFF, FLAC) is read the same way.

    /usr/bin/python3 bench/analysis/render_drum_loops.py OUTPUT_FOLDER
"""
import json
import os
import subprocess
import sys
import wave
import xml.etree.ElementTree as ET

import numpy as np

KITS_FOLDER = "/usr/share/hydrogen/data/drumkits"
KITS = ["BJA_Pacific", "ColomboAcousticDrumkit", "ForzeeStereo", "The Black Pearl 1.0",
        "Millo_MultiLayered2", "VariBreaks", "rumpf_kit_z01_h2", "HardElectro1"]
TEMPI = [60, 72, 80, 90, 100, 110, 120, 128, 140, 150, 160, 174, 180]
SWINGS = [0.5, 0.64]  # where the off-beat eighth falls, as a share of the beat: straight, swung
RATE = 44100


def local(tag):
    return tag.rsplit("}", 1)[-1]


def instruments(kit):
    """(name, first sample path) for every instrument of a kit, in the kit's order."""
    root = ET.parse(os.path.join(KITS_FOLDER, kit, "drumkit.xml")).getroot()
    out = []
    for element in root.iter():
        if local(element.tag) != "instrument":
            continue
        name, files = "", []
        for child in element.iter():
            if local(child.tag) == "name" and not name:
                name = (child.text or "").strip()
            elif local(child.tag) == "filename" and child.text:
                files.append(child.text.strip())
        if name and files:
            # The layers run soft to hard in most kits; the last is the firmest hit.
            out.append((name.lower(), os.path.join(KITS_FOLDER, kit, files[-1])))
    return out


def pick(kit):
    found = {}
    for name, path in instruments(kit):
        if "kick" not in found and ("kick" in name or "bass drum" in name or "bassdrum" in name):
            found["kick"] = path
        elif "snare" not in found and "snare" in name and "roll" not in name and "rim" not in name:
            found["snare"] = path
        elif "hat" not in found and ("closed" in name or " cl" in name) and ("hh" in name or "hat" in name):
            found["hat"] = path
    return found if len(found) == 3 else None


def decode(path):
    """The sample as mono float at RATE, its leading silence cut so a hit starts where it is placed."""
    raw = subprocess.run(["sox", path, "-t", "f32", "-e", "floating-point", "-c", "1", "-r", str(RATE), "-"],
                         check=True, capture_output=True).stdout
    x = np.frombuffer(raw, dtype=np.float32).astype(np.float64)
    peak = np.max(np.abs(x)) if x.size else 0
    if peak <= 0:
        raise ValueError(f"silent sample: {path}")
    first = int(np.argmax(np.abs(x) >= 0.05 * peak))
    x = x[max(0, first - int(0.001 * RATE)):]
    return x / peak


def hits(bpm, swing, bars):
    """(time in seconds, instrument, velocity) of every hit of the pattern."""
    beat = 60.0 / bpm
    out = []
    for bar in range(bars):
        for b in range(4):
            t = (bar * 4 + b) * beat
            out.append((t, "kick" if b % 2 == 0 else "snare", 1.0))
            out.append((t, "hat", 0.55))
            out.append((t + swing * beat, "hat", 0.4))
    return out


def render(samples, pattern, seconds):
    n = int(round(seconds * RATE))
    mix = np.zeros(n + RATE * 2)
    for t, name, velocity in pattern:
        start = int(round(t * RATE))
        sample = samples[name]
        end = min(len(mix), start + len(sample))
        mix[start:end] += velocity * sample[:end - start]
    mix = mix[:n]
    mix *= 0.9 / max(1e-9, np.max(np.abs(mix)))
    return mix


def write_wav(path, x):
    data = (np.clip(x, -1, 1) * 32767).round().astype("<i2").tobytes()
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    kits = []
    for kit in KITS:
        chosen = pick(kit) if os.path.isdir(os.path.join(KITS_FOLDER, kit)) else None
        if chosen:
            kits.append((kit, {name: decode(path) for name, path in chosen.items()}))
    if not kits:
        sys.exit("no usable Hydrogen kit under " + KITS_FOLDER)

    manifest = []
    index = 0
    for bpm in TEMPI:
        for swing in SWINGS:
            # Eight bars for most loops; every third one runs 24 bars, longer than the bar fit looks at
            # for the slow tempi.
            bars = 24 if index % 3 == 2 else 8
            kit, samples = kits[index % len(kits)]
            index += 1
            pattern = hits(bpm, swing, bars)
            seconds = bars * 4 * 60.0 / bpm
            name = f"loop_{bpm:03d}bpm_{'swing' if swing > 0.5 else 'straight'}_{bars}bars.wav"
            write_wav(os.path.join(folder, name), render(samples, pattern, seconds))
            onsets = sorted({round(t, 6) for t, _, _ in pattern if t < seconds})
            manifest.append({"file": name, "bpm": bpm, "swing": swing, "bars": bars, "kit": kit,
                             "seconds": seconds, "onsets": onsets})
    with open(os.path.join(folder, "loops.json"), "w") as out:
        json.dump(manifest, out, indent=1)
    print(f"{len(manifest)} loops from {len(kits)} kits in {folder}")


if __name__ == "__main__":
    main()
