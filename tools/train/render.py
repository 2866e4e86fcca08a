"""Renders the training and held-out sounds from Debian's sound packages.

Every sound is made at 48 kHz mono, then kept as a 16 kHz signal (for the category model) and as
the CLAP ears model's log-mel input (at two levels). Each job's clips are cached in the data
folder as one .npz file, so a second run only renders what is missing.

Sources:
  FluidSynth + four General MIDI sound fonts: programs note by note, and their drum kits
  FluidSynth + avldrums.lv2-soundfont: two recorded acoustic kits
  FluidSynth + csound-soundfont's variation banks: more instruments and sound effects
  freepats: GUS .pat patches, played by the small reader below
  hydrogen-drumkits: the kits' samples, named by their drumkit.xml
  espeak-ng: speech in several languages and voice variants
"""
import math
import os
import struct
import subprocess
import tempfile
import wave
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

import numpy as np

import augment
import frontend
import labels
import realistic
import synth

# General MIDI sound fonts: each plays every program with samples of its own, so a program held
# out is held out in all of them.
FONTS = {
    "fluid": "/usr/share/sounds/sf2/FluidR3_GM.sf2",             # fluid-soundfont-gm
    "timgm": "/usr/share/sounds/sf2/TimGM6mb.sf2",               # timgm6mb-soundfont
    "csound": "/usr/share/sounds/sf2/sf_GMbank.sf2",             # csound-soundfont
    "musescore": "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3",  # musescore-general-soundfont-small
}
# Recorded acoustic kits (avldrums.lv2-soundfont), one preset each on a melodic channel. Black
# Pearl is the kit held out of training (the Hydrogen kit of that name is its sibling).
AVL_KITS = {"Red_Zeppelin": "/usr/share/sounds/sf2/Red_Zeppelin_4_LV2.sf2",
            "Black_Pearl": "/usr/share/sounds/sf2/Black_Pearl_4_LV2.sf2"}
FREEPATS = Path("/usr/share/midi/freepats")
HYDROGEN = Path("/usr/share/hydrogen/data/drumkits")
RATE = 48000


# ---------------------------------------------------------------------------------------------
# Signal helpers

def _lowpass_taps():
    # Windowed-sinc low-pass for 48 kHz -> 16 kHz: cut-off 7.4 kHz, 191 taps, Blackman window.
    n = np.arange(191) - 95
    fc = 7400.0 / RATE
    h = 2 * fc * np.sinc(2 * fc * n) * np.blackman(191)
    return (h / h.sum()).astype(np.float64)


_TAPS = _lowpass_taps()


def to16k(x48):
    if SOURCES["version"] == "v1":
        y = np.convolve(x48.astype(np.float64), _TAPS, mode="full")[95:95 + len(x48)]
        return y[::3].astype(np.float32)
    # The same filter by FFT: a tenth of the time on seconds-long sounds.
    n = len(x48) + len(_TAPS) - 1
    size = 1 << int(np.ceil(np.log2(n)))
    y = np.fft.irfft(np.fft.rfft(x48.astype(np.float64), size) * np.fft.rfft(_TAPS, size), size)
    return y[95:95 + len(x48)][::3].astype(np.float32)


def trim(x, floor_db=-50.0, keep_s=0.02, min_s=0.08, max_s=None):
    """Cuts leading and trailing stretches quieter than floor_db below the peak."""
    peak = float(np.max(np.abs(x))) if len(x) else 0.0
    if peak <= 1e-6:
        return None
    loud = np.nonzero(np.abs(x) > peak * 10 ** (floor_db / 20))[0]
    start = max(0, loud[0] - int(0.002 * RATE))
    end = min(len(x), loud[-1] + int(keep_s * RATE))
    y = x[start:end]
    if max_s:
        y = y[:int(max_s * RATE)]
    if len(y) < min_s * RATE:
        return None
    return (y / peak).astype(np.float32)


def nearest_resample(x, rate, target):
    """The ears model input's resampling: output i takes input round(i (n - 1) / (C - 1))."""
    n = len(x)
    count = int(n * target / rate)
    if count == 0:
        return np.zeros(0, np.float32)
    idx = np.floor(np.arange(count) * (n - 1) / max(count - 1, 1) + 0.5).astype(np.int64)
    return x[np.minimum(n - 1, idx)]


def clip_record(x48, label, instrument, heldout, name, min_s=0.08, max_s=4.0):
    x = trim(x48, max_s=max_s, min_s=min_s)
    if x is None:
        return None
    clap = []
    for level in (0.7, 0.05):
        clap.append(frontend.log_mel_spectrogram(frontend.clap_input(x * level)))
    # As the program hears a 44.1 kHz file: mapped to 48 kHz by nearest sample.
    clap.append(frontend.log_mel_spectrogram(frontend.clap_input(nearest_resample(
        nearest_resample(x, RATE, 44100), 44100, RATE) * 0.3)))
    return {"label": labels.CATEGORIES.index(label), "instrument": instrument,
            "heldout": bool(heldout), "name": name, "a16": to16k(x),
            "clap": np.stack(clap).astype(np.float16)}


# The training set's version: "v1" is the rendered notes alone (the first shipped models), "v2"
# adds the recordings and made sounds of realistic.py and synth.py and augmented copies, "v3"
# adds synth.py's lead phrases and electric pianos and stk-demo's training instruments played
# again with their controls drawn at random. Set by render_all before the workers fork.
SOURCES = {"version": "v1"}


def records(x48, label, instrument, heldout, name, copies=None):
    """The clip of a sound and, in the v2 set, its augmented copies (training sounds only; the
    copies' chains are drawn from the sound's name, so each run makes the same ones). `copies`:
    how many; by default one for every fourth sound."""
    if SOURCES["version"] == "v1":
        c = clip_record(x48, label, instrument, heldout, name)
        return [c] if c else []
    c = clip_record(x48, label, instrument, heldout, name, min_s=0.015)
    if c is None:
        return []
    out = [c]
    if heldout:
        return out
    seed = zlib.crc32(name.encode())
    if copies is None:
        copies = 1 if seed % 4 == 0 else 0
    rng = np.random.default_rng(seed)
    x = trim(x48, max_s=4.0, min_s=0.015)
    musical = not (label.startswith("Drums") or label in ("Effects", "Vocals: Speech"))
    for k in range(copies):
        y = augment.augment(x, rng, musical=musical)
        a = clip_record(y, label, instrument, heldout, f"{name}~{k + 1}", min_s=0.015, max_s=3.0)
        if a:
            out.append(a)
    return out


def read_wav_mono(path):
    with wave.open(str(path), "rb") as w:
        ch, width, rate, n = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        data = w.readframes(n)
    assert width == 2, path
    x = np.frombuffer(data, dtype="<i2").astype(np.float32) / 32768.0
    return x.reshape(-1, ch).mean(axis=1), rate


def sox_read(path, rate=RATE):
    """Any file sox reads -> mono float32 at `rate`."""
    out = subprocess.run(["sox", "-V1", str(path), "-t", "raw", "-e", "floating-point", "-b", "32",
                          "-c", "1", "-r", str(rate), "-"], check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype="<f4").copy()


# ---------------------------------------------------------------------------------------------
# MIDI and FluidSynth

def _varlen(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(out))


def write_midi(path, events, end_s):
    """events: (time s, bytes). One track, 960 ticks a second (480 per quarter at 120 bpm)."""
    track = bytearray()
    track += b"\x00\xff\x51\x03\x07\xa1\x20"  # tempo 500,000 us per quarter
    last = 0
    for t, msg in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 == 0x90)):
        tick = int(round(t * 960))
        track += _varlen(tick - last) + msg
        last = tick
    end = int(round(end_s * 960))
    track += _varlen(max(0, end - last)) + b"\xff\x2f\x00"
    data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track
    Path(path).write_bytes(data)


def fluid_render(events, end_s, font):
    with tempfile.TemporaryDirectory() as tmp:
        mid, wav = Path(tmp) / "in.mid", Path(tmp) / "out.wav"
        write_midi(mid, events, end_s)
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-F", str(wav),
                        font, str(mid)], check=True, capture_output=True)
        x, rate = read_wav_mono(wav)
    assert rate == RATE
    return x


def note_plan(label, program, rng):
    lo, hi = labels.PROGRAM_RANGE.get(program, labels.PITCH_RANGE[label])
    pitches = np.linspace(lo, hi, 8).round().astype(int)
    plan = []
    for i, p in enumerate(pitches):
        for j, vel in enumerate((50, 85, 118)):
            dur = (0.35, 0.8, 1.4)[(i + j) % 3]
            p2 = int(np.clip(p + rng.integers(-2, 3), lo, hi))
            plan.append((p2, vel, dur))
    return plan


def job_font_program(arg):
    font, program = arg.split(":")
    program = int(program)
    label = labels.GM_PROGRAMS[program]
    rng = np.random.default_rng(1000 + program)
    plan = note_plan(label, program, rng)
    spacing = 4.0
    events = [(0.0, bytes([0xC0, program]))]
    for k, (p, vel, dur) in enumerate(plan):
        t = 0.5 + k * spacing
        events.append((t, bytes([0x90, p, vel])))
        events.append((t + dur, bytes([0x80, p, 0])))
    x = fluid_render(events, 0.5 + len(plan) * spacing + 1, FONTS[font])
    clips = []
    for k, (p, vel, dur) in enumerate(plan):
        s = int((0.5 + k * spacing) * RATE)
        seg = x[s:s + int((dur + 1.2) * RATE)]
        clips += records(seg, label, f"{font}:{program}", program in labels.HELD_OUT_GM,
                         f"{font}-{program:03d}-n{p}-v{vel}", copies=0)
    return clips


def job_csound_preset(arg):
    bank, program = (int(v) for v in arg.split(":"))
    label, held = labels.CSOUND_PRESETS[(bank, program)]
    rng = np.random.default_rng(3000 + bank * 128 + program)
    plan = note_plan(label, program if bank == 8 else -1, rng)
    spacing = 4.0
    events = [(0.0, bytes([0xB0, 0, bank])), (0.0, bytes([0xC0, program]))]
    for k, (p, vel, dur) in enumerate(plan):
        t = 0.5 + k * spacing
        events.append((t, bytes([0x90, p, vel])))
        events.append((t + dur, bytes([0x80, p, 0])))
    x = fluid_render(events, 0.5 + len(plan) * spacing + 1, FONTS["csound"])
    clips = []
    for k, (p, vel, dur) in enumerate(plan):
        s = int((0.5 + k * spacing) * RATE)
        clips += records(x[s:s + int((dur + 1.2) * RATE)], label, f"csound:{bank}:{program}", held,
                         f"csound-b{bank}-{program:03d}-n{p}-v{vel}", copies=0)
    return clips


def render_hits(font, channel_program, hits, key_labels, instrument, heldout, prefix, drum_channel=True):
    spacing = 3.0
    ch = 9 if drum_channel else 0
    events = [(0.0, bytes([0xC0 | ch, channel_program]))]
    for i, (k, v) in enumerate(hits):
        t = 0.5 + i * spacing
        events.append((t, bytes([0x90 | ch, k, v])))
        events.append((t + 0.3, bytes([0x80 | ch, k, 0])))
    x = fluid_render(events, 0.5 + len(hits) * spacing + 1, font)
    clips = []
    for i, (k, v) in enumerate(hits):
        s = int((0.5 + i * spacing) * RATE)
        clips += records(x[s:s + int(2.5 * RATE)], key_labels[k], instrument, heldout, f"{prefix}-k{k}-v{v}")
    return clips


def job_font_kit(arg):
    font, kit = arg.split(":")
    kit = int(kit)
    hits = [(k, v) for k in sorted(labels.GM_DRUMS) for v in (45, 85, 120)]
    return render_hits(FONTS[font], kit, hits, labels.GM_DRUMS, f"{font}kit:{kit}",
                       kit in labels.HELD_OUT_FLUID_KITS, f"{font}kit-{kit:03d}")


def job_avl_kit(name):
    hits = [(k, v) for k in sorted(labels.AVL_DRUMS) for v in (40, 70, 100, 127)]
    return render_hits(AVL_KITS[name], 0, hits, labels.AVL_DRUMS, f"avl:{name}",
                       name in labels.HELD_OUT_AVL_KITS, f"avl-{name}", drum_channel=False)


# ---------------------------------------------------------------------------------------------
# GUS patches (freepats)

def read_pat(path):
    """The waves of a GUS .pat file: dicts with the samples (float), rate, root/low/high
    frequencies (Hz), loop points (samples) and mode bits."""
    b = Path(path).read_bytes()
    if not b.startswith(b"GF1PATCH1"):
        raise ValueError(f"{path}: not a GUS patch")
    pos = 129 + 63
    samples = b[pos + 6]
    pos += 47
    waves = []
    for _ in range(samples):
        h = b[pos:pos + 96]
        size, loop_start, loop_end = struct.unpack_from("<III", h, 8)
        rate = struct.unpack_from("<H", h, 20)[0]
        low, high, root = struct.unpack_from("<III", h, 22)
        modes = h[55]
        pos += 96
        raw = b[pos:pos + size]
        pos += size
        sixteen = modes & 1
        unsigned = modes & 2
        if sixteen:
            x = np.frombuffer(raw[:len(raw) // 2 * 2], dtype="<u2" if unsigned else "<i2").astype(np.float32)
            if unsigned:
                x -= 32768
            x /= 32768
            loop_start //= 2
            loop_end //= 2
        else:
            x = np.frombuffer(raw, dtype=np.uint8 if unsigned else np.int8).astype(np.float32)
            if unsigned:
                x -= 128
            x /= 128
        waves.append({"x": x, "rate": rate, "low": low / 1000, "high": high / 1000,
                      "root": root / 1000, "loop": (loop_start, loop_end), "looping": bool(modes & 4)})
    return waves


def play_pat(waves, freq, velocity, dur, release=0.25):
    """One note at `freq` Hz, held `dur` s, at 48 kHz: the wave whose range holds the frequency,
    read at the pitch ratio by linear interpolation, looping while held, then faded out."""
    w = min(waves, key=lambda w: 0 if w["low"] <= freq <= w["high"] else
            abs(math.log(max(freq, 1) / max(w["root"], 1))))
    x = w["x"]
    step = (freq / w["root"] if w["root"] > 0 else 1.0) * w["rate"] / RATE
    total = int((dur + release) * RATE)
    pos = np.arange(total) * step
    ls, le = w["loop"]
    if w["looping"] and le > ls + 2 and le <= len(x):
        over = pos >= le
        pos[over] = ls + np.mod(pos[over] - ls, le - ls)
    else:
        pos = pos[pos < len(x) - 1]
    y = np.interp(pos, np.arange(len(x)), x).astype(np.float32)
    env = np.ones(len(y), dtype=np.float32)
    held = int(dur * RATE)
    if len(y) > held:
        t = np.arange(len(y) - held) / RATE
        env[held:] = np.exp(-t / (release / 5))
    return y * env * (velocity / 127.0)


def job_freepats_tone(path):
    program = int(Path(path).name[:3])
    label = labels.GM_PROGRAMS.get(program)
    if label is None:
        return []
    waves = read_pat(path)
    rng = np.random.default_rng(2000 + program)
    held = program in labels.HELD_OUT_GM or program in labels.HELD_OUT_FREEPATS_EXTRA
    clips = []
    for p, vel, dur in note_plan(label, program, rng):
        y = play_pat(waves, 440 * 2 ** ((p - 69) / 12), vel, dur)
        clips += records(y, label, f"freepats:{program}", held, f"freepats-{program:03d}-n{p}-v{vel}", copies=0)
    return clips


def job_freepats_drums(_):
    clips = []
    for path in sorted((FREEPATS / "Drum_000").glob("*.pat")):
        key = int(path.name[:3])
        label = labels.GM_DRUMS.get(key)
        if label is None:
            continue
        waves = read_pat(path)
        w = waves[0]
        for vel in (60, 100, 127):
            y = play_pat([w], w["root"] or 440, vel, len(w["x"]) / max(w["rate"], 1), release=0.05)
            clips += records(y, label, "freepats:drums", labels.HELD_OUT_FREEPATS_DRUMS,
                            f"freepats-drum-k{key}-v{vel}")
    return clips


# ---------------------------------------------------------------------------------------------
# Hydrogen drumkits

def _strip(tag):
    return tag.rsplit("}", 1)[-1]


def hydrogen_instruments(kit_dir):
    root = ET.parse(kit_dir / "drumkit.xml").getroot()
    out = []
    for inst in root.iter():
        if _strip(inst.tag) != "instrument":
            continue
        name = ""
        files = []
        for child in inst.iter():
            t = _strip(child.tag)
            if t == "name" and not name:
                name = (child.text or "").strip()
            elif t == "filename" and child.text:
                files.append(child.text.strip())
        out.append((name, files))
    return out


def job_hydrogen_kit(kit_dir):
    kit_dir = Path(kit_dir)
    kit = kit_dir.name
    clips = []
    seen = set()
    for name, files in hydrogen_instruments(kit_dir):
        label = labels.hydrogen_label(kit, name)
        if label is None:
            continue
        for f in files:
            path = kit_dir / f
            if f in seen or not path.exists():
                continue
            seen.add(f)
            try:
                x = sox_read(path)
            except subprocess.CalledProcessError:
                continue
            clips += records(x, label, f"hydrogen:{kit}", kit in labels.HELD_OUT_KITS,
                            f"hydrogen-{kit}-{Path(f).stem}")
    return clips


# ---------------------------------------------------------------------------------------------
# Speech

LANGUAGES = ["en-us", "en-gb", "de", "fr-fr", "es", "it", "pt", "nl", "pl", "sv", "cs", "fi",
             "hu", "ro", "el", "tr", "id", "da"]
VARIANTS = ["", "m1", "m2", "m3", "m4", "m5", "m7", "f1", "f2", "f3", "f4", "klatt", "croak"]
PHRASES = [
    "Hello there", "Turn it up a little", "One two three four", "Where is the studio",
    "Check the microphone", "This is a test", "Good morning everybody", "Play it again",
    "The sound is too loud", "Let us start the session", "Welcome back", "It is getting late",
    "Can you hear me now", "Seven eight nine", "Bring the volume down", "Take it from the top",
    "Thank you very much", "What time is it", "Record this part", "Stop right there",
    "Open the door please", "The weather is nice today", "Listen to this", "Yes of course",
]


def job_speech(lang):
    clips = []
    rng = np.random.default_rng(sum(map(ord, lang)))
    for vi, var in enumerate(VARIANTS):
        voice = lang + ("+" + var if var else "")
        held = lang in labels.HELD_OUT_LANGUAGES or var in labels.HELD_OUT_VARIANTS
        for k in range(5):
            text = PHRASES[(vi * 5 + k + len(lang)) % len(PHRASES)]
            speed = int(rng.integers(130, 200))
            pitch = int(rng.integers(25, 75))
            with tempfile.TemporaryDirectory() as tmp:
                wav = Path(tmp) / "s.wav"
                r = subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch),
                                    "-w", str(wav), text], capture_output=True)
                if r.returncode != 0 or not wav.exists():
                    continue
                x = sox_read(wav)
            clips += records(x, "Vocals: Speech", f"espeak:{lang}+{var}", held,
                            f"speech-{lang}-{var or 'default'}-{k}")
    return clips


# ---------------------------------------------------------------------------------------------
# The v2 set: recordings from the packages realistic.py names, stk-demo's instruments, synthetic
# speech, chords and strums from the fonts, and drum machine and synthesizer sounds (synth.py).

def read_opensfx(path):
    """The WAV files packed in OpenTTD's sound catalogue, as 48 kHz mono signals."""
    b = Path(path).read_bytes()
    out = []
    at = b.find(b"RIFF")
    while at >= 0:
        size = struct.unpack_from("<I", b, at + 4)[0] + 8
        with tempfile.TemporaryDirectory() as tmp:
            wav = Path(tmp) / "s.wav"
            wav.write_bytes(b[at:at + size])
            try:
                out.append(sox_read(wav))
            except subprocess.CalledProcessError:
                pass
        at = b.find(b"RIFF", at + size)
    return out


def job_real(key):
    _, _, _, label, held, _ = realistic.source(key)
    clips = []
    for path in realistic.source_files(key):
        try:
            signals = read_opensfx(path) if path.endswith(".cat") else [sox_read(path)]
        except subprocess.CalledProcessError:
            continue
        for i, x in enumerate(signals):
            name = f"{key}-{Path(path).stem}" + (f"-{i}" if len(signals) > 1 else "")
            clips += records(x, label, key, held, name, copies=2)
    return clips


def job_stk_drums(_):
    clips = []
    for fname, label in sorted(realistic.STK_DRUMS.items()):
        out = subprocess.run(["sox", "-V1", "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-B",
                              "-c", "1", str(Path(realistic.STK_RAW) / fname), "-t", "raw", "-e",
                              "floating-point", "-b", "32", "-r", str(RATE), "-"],
                             check=True, capture_output=True).stdout
        x = np.frombuffer(out, dtype="<f4").copy()
        clips += records(x, label, "stk-drums", True, f"stk-drums-{Path(fname).stem}")
    return clips


# The controls most of stk-demo's instruments read (reed stiffness, modulation index, vibrato or
# tremolo speed and depth, and so on: each instrument gives them its own meaning).
STK_CONTROLS = (1, 2, 4, 11)


def job_stk(instrument, varied=False):
    """stk-demo's instrument note by note; `varied`: 36 more notes at random pitches and
    velocities, each with its controls set at random first."""
    name, label, lo, hi, held = next(i for i in realistic.STK_INSTRUMENTS if i[0] == instrument)
    rng = np.random.default_rng(zlib.crc32(name.encode()) + (1 if varied else 0))
    plan = []
    if varied:
        for _ in range(36):
            plan.append((int(rng.integers(lo, hi + 1)), int(rng.integers(50, 127)), float(rng.uniform(0.3, 1.6))))
    else:
        for p in np.linspace(lo, hi, 12).round().astype(int):
            for vel in (70, 115):
                plan.append((int(p), vel, float(rng.uniform(0.3, 1.6))))
    spacing = 3.5
    lines = []
    last = 0.0
    for k, (p, vel, dur) in enumerate(plan):
        start = 0.3 + k * spacing
        if varied:
            for c in STK_CONTROLS:
                lines.append(f"ControlChange {start - last:.4f} 1 {c} {int(rng.integers(0, 128))}")
                last = start
        lines.append(f"NoteOn {start - last:.4f} 1 {p} {vel}")
        lines.append(f"NoteOff {dur:.4f} 1 {p} 64")
        last = start + dur
    with tempfile.TemporaryDirectory() as tmp:
        score, wav = Path(tmp) / "s.ski", Path(tmp) / "o.wav"
        score.write_text("\n".join(lines) + "\n")
        subprocess.run(["stk-demo", name, "-s", str(RATE), "-ow", str(wav), "-if", str(score)],
                       capture_output=True, timeout=300, cwd=tmp)
        if not wav.exists():
            return []
        x = sox_read(wav)
    clips = []
    for k, (p, vel, dur) in enumerate(plan):
        s = int((0.3 + k * spacing) * RATE)
        clips += records(x[s:s + int(min(dur + 1.5, spacing) * RATE)], label, f"stk:{name}", held,
                         f"stk-{name}-{'x' if varied else ''}n{p}-v{vel}" + (f"-{k}" if varied else ""),
                         copies=1 if varied else 2)
    return clips


def job_stk_varied(instrument):
    return job_stk(instrument, varied=True)


def job_tts(arg):
    engine, voice = arg.split(":")
    clips = []
    for k, text in enumerate(PHRASES):
        with tempfile.TemporaryDirectory() as tmp:
            wav = Path(tmp) / "s.wav"
            if engine == "flite":
                cmd = ["flite", "-voice", voice, "-t", text, "-o", str(wav)]
                r = subprocess.run(cmd, capture_output=True)
            else:
                (Path(tmp) / "t.txt").write_text(text + "\n")
                r = subprocess.run(["text2wave", "-eval", f"(voice_{voice})", "-o", str(wav),
                                    str(Path(tmp) / "t.txt")], capture_output=True)
            if r.returncode != 0 or not wav.exists():
                continue
            x = sox_read(wav)
        clips += records(x, "Vocals: Speech", f"{engine}:{voice}", voice == "slt", f"{engine}-{voice}-{k}",
                         copies=1)
    return clips


CHORD_SHAPES = {"guitar": [[0, 7, 12, 16, 19, 24], [0, 7, 12, 15, 19, 24], [0, 7, 12], [0, 7, 10, 16, 19],
                           [0, 4, 7, 12, 16], [0, 3, 7, 12, 15], [0, 5, 7, 12, 17]],
                "keys": [[0, 4, 7], [0, 3, 7], [0, 4, 7, 11], [0, 3, 7, 10], [0, 4, 7, 10], [0, 7, 12, 16],
                         [0, 5, 7], [-12, 0, 4, 7]]}


def job_chords(arg):
    """Chords on one program: strummed down or up with a spread of a few to 35 ms between
    strings (guitars), or struck together with a small spread (keys, strings, pads)."""
    font, program = arg.split(":")
    program = int(program)
    label = labels.GM_PROGRAMS[program]
    guitar = label.startswith("Guitar")
    rng = np.random.default_rng(zlib.crc32(arg.encode()))
    lo, hi = labels.PROGRAM_RANGE.get(program, labels.PITCH_RANGE[label])
    spacing = 4.0
    events = [(0.0, bytes([0xC0, program]))]
    plan = []
    for k in range(16):
        shape = CHORD_SHAPES["guitar" if guitar else "keys"][int(rng.integers(0, 7))]
        root = int(rng.integers(lo, max(lo + 1, hi - 12)))
        notes = [root + o for o in shape if lo - 12 <= root + o <= hi + 12]
        if guitar and rng.random() < 0.4:
            notes = notes[::-1]  # an up stroke
        spread = rng.uniform(0.008, 0.035) if guitar else rng.uniform(0.0, 0.012)
        vel = int(rng.integers(60, 125))
        dur = float(rng.uniform(0.5, 2.2))
        t0 = 0.5 + k * spacing
        for i, n in enumerate(notes):
            events.append((t0 + i * spread, bytes([0x90, n, max(1, vel - int(rng.integers(0, 20)))])))
            events.append((t0 + dur, bytes([0x80, n, 0])))
        plan.append((t0, dur, root))
    x = fluid_render(events, 0.5 + 16 * spacing + 1, FONTS[font])
    clips = []
    for k, (t0, dur, root) in enumerate(plan):
        s = int(t0 * RATE)
        clips += records(x[s:s + int((dur + 1.2) * RATE)], label, f"{font}:{program}",
                         program in labels.HELD_OUT_GM, f"chord-{font}-{program:03d}-{k}-r{root}", copies=1)
    return clips


SYNTH_BATCHES = 4


def job_drum_machine(batch):
    rng = np.random.default_rng(5000 + int(batch))
    clips = []
    for k in range(40):
        for voice in synth.DRUM_VOICES:
            x, label = voice(rng)
            clips += records(x, label, "synth:drum-machine", False, f"dm-{batch}-{voice.__name__}-{k}", copies=1)
    return clips


SYNTH_ROLES = {"bass": lambda rng: synth.synth_note(rng, "bass"), "lead": lambda rng: synth.synth_note(rng, "lead"),
               "pad": lambda rng: synth.synth_note(rng, "pad"), "phrase": synth.lead_phrase,
               "epiano": synth.electric_piano}


def job_synth(arg):
    role, batch = arg.split(":")
    rng = np.random.default_rng(6000 + 100 * list(SYNTH_ROLES).index(role) + int(batch))
    clips = []
    for k in range(80):
        x, label = SYNTH_ROLES[role](rng)
        clips += records(x, label, f"synth:{role}", False, f"synth-{role}-{batch}-{k}", copies=1)
    return clips


# ---------------------------------------------------------------------------------------------

def all_jobs():
    # The v2 set leaves out the MuseScore font's notes and kit: its instruments are largely
    # FluidR3's own samples, and the time goes to the recordings instead.
    fonts = [f for f in FONTS if SOURCES["version"] == "v1" or f != "musescore"]
    jobs = [("gm", f"{font}:{p}") for font in fonts for p in sorted(labels.GM_PROGRAMS)]
    jobs += [("gmkit", f"{font}:{k}") for font in fonts for k in labels.FLUID_KITS]
    jobs += [("avl", name) for name in AVL_KITS]
    jobs += [("csound", f"{b}:{p}") for b, p in sorted(labels.CSOUND_PRESETS)]
    jobs += [("freepats", str(p)) for p in sorted((FREEPATS / "Tone_000").glob("*.pat"))]
    jobs += [("freepatsdrums", "all")]
    jobs += [("hydrogen", str(d)) for d in sorted(HYDROGEN.iterdir()) if (d / "drumkit.xml").exists()]
    jobs += [("speech", lang) for lang in LANGUAGES]
    if SOURCES["version"] in ("v2", "v3"):
        jobs += [("real", s[0]) for s in realistic.REALISTIC_SOURCES]
        jobs += [("stkdrums", "all")]
        jobs += [("stk", i[0]) for i in realistic.STK_INSTRUMENTS]
        jobs += [("tts", f"flite:{v}") for v in realistic.FLITE_VOICES]
        jobs += [("tts", f"festival:{v}") for v in realistic.FESTIVAL_VOICES]
        jobs += [("chords", f"{f}:{p}") for f in ("fluid", "timgm", "csound") for p in realistic.CHORD_PROGRAMS]
        jobs += [("drummachine", str(b)) for b in range(SYNTH_BATCHES)]
        jobs += [("synth", f"{r}:{b}") for r in ("bass", "lead", "pad") for b in range(SYNTH_BATCHES)]
    if SOURCES["version"] == "v3":
        jobs += [("synth", f"{r}:{b}") for r in ("phrase", "epiano") for b in range(SYNTH_BATCHES)]
        jobs += [("stkvaried", i[0]) for i in realistic.STK_INSTRUMENTS if not i[4]]
    return jobs


RUNNERS = {"csound": job_csound_preset, "gm": job_font_program, "gmkit": job_font_kit, "avl": job_avl_kit, "freepats": job_freepats_tone,
           "freepatsdrums": job_freepats_drums, "hydrogen": job_hydrogen_kit, "speech": job_speech,
           "real": job_real, "stkdrums": job_stk_drums, "stk": job_stk, "tts": job_tts, "chords": job_chords,
           "drummachine": job_drum_machine, "synth": job_synth, "stkvaried": job_stk_varied}


def job_file(data_dir, kind, arg):
    key = f"{kind}-{Path(str(arg)).name}".replace(" ", "_")
    folder = "clips" if SOURCES["version"] == "v1" else "clips-v2"
    return Path(data_dir) / folder / f"{key}.npz"


def run_job(args):
    data_dir, kind, arg = args
    path = job_file(data_dir, kind, arg)
    if path.exists():
        return str(path)
    clips = RUNNERS[kind](arg)
    path.parent.mkdir(parents=True, exist_ok=True)
    tmp = path.with_suffix(".tmp.npz")
    np.savez(tmp, label=np.array([c["label"] for c in clips], dtype=np.int64),
             instrument=np.array([c["instrument"] for c in clips]),
             heldout=np.array([c["heldout"] for c in clips], dtype=bool),
             name=np.array([c["name"] for c in clips]),
             lengths=np.array([len(c["a16"]) for c in clips], dtype=np.int64),
             a16=np.concatenate([c["a16"] for c in clips]) if clips else np.zeros(0, np.float32),
             clap=np.stack([c["clap"] for c in clips]) if clips else np.zeros((0, 3, 100, 64), np.float16))
    os.replace(tmp, path)
    return str(path)


def render_all(data_dir, processes, version="v1"):
    import multiprocessing as mp
    SOURCES["version"] = version
    jobs = [(str(data_dir), k, a) for k, a in all_jobs()]
    # Long jobs first so the pool finishes together.
    order = {"hydrogen": 0, "csound": 3, "gmkit": 1, "avl": 1, "speech": 2, "gm": 3, "freepatsdrums": 4, "freepats": 5,
             "real": 0, "stk": 1, "stkvaried": 1, "synth": 1, "drummachine": 1, "tts": 2, "chords": 3, "stkdrums": 5}
    jobs.sort(key=lambda j: order[j[1]])
    with mp.get_context("fork").Pool(processes) as pool:
        files = list(pool.imap(run_job, jobs))
    return files


def load_all(files, with_clap=True):
    clips = {"label": [], "instrument": [], "heldout": [], "name": [], "a16": []}
    files = sorted(files)
    # The ears model's features are the bulk: filled into one array made once, not gathered and
    # joined (which would hold them twice).
    total = sum(len(np.load(f)["label"]) for f in files)
    clap = None
    at = 0
    for f in files:
        d = np.load(f)
        n = len(d["label"])
        if n == 0:
            continue
        offs = np.concatenate([[0], np.cumsum(d["lengths"])])
        a = d["a16"]
        clips["label"] += list(d["label"])
        clips["instrument"] += list(d["instrument"])
        clips["heldout"] += list(d["heldout"])
        clips["name"] += list(d["name"])
        clips["a16"] += [a[offs[i]:offs[i + 1]] for i in range(n)]
        if not with_clap:
            continue
        c = d["clap"]
        if clap is None:
            clap = np.empty((total,) + c.shape[1:], dtype=c.dtype)
        clap[at:at + n] = c
        at += n
    clips["clap"] = clap
    clips["label"] = np.array(clips["label"])
    clips["heldout"] = np.array(clips["heldout"])
    return clips
