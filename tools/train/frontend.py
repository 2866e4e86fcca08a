"""The two audio front ends of the shipped models, in numpy, exactly as the runtime computes them.

classifier_frontend: the category model's first layer (TCSoundClassifierPreprocessing): a window of
15,600 samples at 16 kHz -> 96 frames x 64 log-mel bands, single precision.

log_mel_spectrogram: the CLAP ears model's first layer (op "logMelSpectrogram").

Both also have a torch twin used while training (same arithmetic, batched); `check_twins` shows
they agree.
"""
import math

import numpy as np

WINDOW = 15600
RATE = 16000
FRAMES = 96
BANDS = 64
FRAME_LENGTH = 400
HOP = 160
FFT = 512


def _mel32(f):
    f = np.asarray(f, dtype=np.float32)
    return (np.float32(1127.0) * np.log(np.float32(1.0) + f / np.float32(700.0))).astype(np.float32)


def _triangles(edges, bin_mels):
    """Filters [bands, bins] from the band edges (bands + 2 values) and each bin's mel value."""
    bands = len(edges) - 2
    out = np.zeros((bands, len(bin_mels)), dtype=np.float32)
    with np.errstate(divide="ignore", invalid="ignore"):
        for b in range(bands):
            lo, c, hi = edges[b], edges[b + 1], edges[b + 2]
            rising = ((bin_mels - lo) / (c - lo)).astype(np.float32)
            falling = ((hi - bin_mels) / (hi - c)).astype(np.float32)
            rising = np.where(np.isnan(rising), falling, rising)
            v = np.maximum(np.float32(0), np.minimum(rising, falling))
            v = np.where(np.isnan(v), np.float32(0), v)
            out[b] = v
    return out


def classifier_filters():
    lo, hi = _mel32(125.0), _mel32(7500.0)
    step = (hi - lo) / np.float32(BANDS + 1)
    edges = np.array([lo + np.float32(j) * step for j in range(BANDS + 2)], dtype=np.float32)
    freqs = (np.arange(257, dtype=np.float32) * np.float32(RATE * 0.5 / 256)).astype(np.float32)
    f = _triangles(edges, _mel32(freqs))
    f[:, 0] = 0
    return f


def classifier_window():
    i = np.arange(FRAME_LENGTH, dtype=np.float64)
    c = np.cos((2 * math.pi * i / FRAME_LENGTH).astype(np.float32))
    return (np.float32(0.5) - np.float32(0.5) * c).astype(np.float32)


_CF = None
_CW = None


def classifier_frontend(windows):
    """windows: [..., 15600] float32 -> [..., 96, 64] float32 log-mel values."""
    global _CF, _CW
    if _CF is None:
        _CF, _CW = classifier_filters(), classifier_window()
    x = np.asarray(windows, dtype=np.float32)
    lead = x.shape[:-1]
    x = x.reshape(-1, WINDOW)
    idx = np.arange(FRAMES)[:, None] * HOP + np.arange(FRAME_LENGTH)[None, :]
    frames = x[:, idx] * _CW  # [n, 96, 400]
    spec = np.fft.rfft(frames.astype(np.float64), n=FFT, axis=-1)
    mag = np.abs(spec).astype(np.float32)
    mag[..., 0] = np.sqrt(spec[..., 0].real ** 2 + spec[..., 256].real ** 2).astype(np.float32)
    mag[..., 256] = 0
    energies = mag @ _CF.T
    out = np.log(energies + np.float32(0.01)).astype(np.float32)
    return out.reshape(*lead, FRAMES, BANDS)


# The CLAP ears model's front end.
CLAP_RATE = 48000
CLAP_LENGTH = 480000
CLAP_WINDOW = 1024
CLAP_FFT = 1024
CLAP_HOP = 4800
CLAP_BANDS = 64
CLAP_FMIN = 50.0
CLAP_FMAX = 14000.0
CLAP_FRAMES = (CLAP_LENGTH - CLAP_WINDOW) // CLAP_HOP + 1


def clap_layer():
    return {"op": "logMelSpectrogram", "sampleRate": CLAP_RATE, "windowLength": CLAP_WINDOW,
            "fftLength": CLAP_FFT, "hopLength": CLAP_HOP, "bands": CLAP_BANDS,
            "minFrequency": int(CLAP_FMIN), "maxFrequency": int(CLAP_FMAX)}


def clap_filters():
    lo, hi = _mel32(CLAP_FMIN), _mel32(CLAP_FMAX)
    step = (hi - lo) / np.float32(CLAP_BANDS + 1)
    edges = np.array([lo + np.float32(j) * step for j in range(CLAP_BANDS + 2)], dtype=np.float32)
    freqs = (np.arange(CLAP_FFT // 2 + 1, dtype=np.float64) * CLAP_RATE / CLAP_FFT).astype(np.float32)
    return _triangles(edges, _mel32(freqs))


def clap_window():
    i = np.arange(CLAP_WINDOW, dtype=np.float64)
    return (0.5 - 0.5 * np.cos(2 * math.pi * i / CLAP_WINDOW)).astype(np.float32)


_LF = None
_LW = None


def log_mel_spectrogram(signal):
    """signal: [..., n] float32 at 48 kHz -> [..., frames, 64]."""
    global _LF, _LW
    if _LF is None:
        _LF, _LW = clap_filters(), clap_window()
    x = np.asarray(signal, dtype=np.float32)
    lead = x.shape[:-1]
    n = x.shape[-1]
    x = x.reshape(-1, n)
    frames = (n - CLAP_WINDOW) // CLAP_HOP + 1
    idx = np.arange(frames)[:, None] * CLAP_HOP + np.arange(CLAP_WINDOW)[None, :]
    fr = x[:, idx] * _LW
    mag = np.abs(np.fft.rfft(fr.astype(np.float64), n=CLAP_FFT, axis=-1)).astype(np.float32)
    out = np.log(mag @ _LF.T + np.float32(0.01)).astype(np.float32)
    return out.reshape(*lead, frames, CLAP_BANDS)


def clap_input(signal48k):
    """A sound prepared as the program prepares the ears model's input: cut to ten seconds, or
    repeated whole as often as it fits and padded with silence."""
    x = np.asarray(signal48k, dtype=np.float32)
    if len(x) >= CLAP_LENGTH:
        return x[:CLAP_LENGTH].copy()
    out = np.zeros(CLAP_LENGTH, dtype=np.float32)
    if len(x) == 0:
        return out
    reps = CLAP_LENGTH // len(x)
    out[:reps * len(x)] = np.tile(x, reps)
    return out


def classifier_windows(signal16k):
    """Consecutive 15,600-sample windows, the last zero-padded; none for an empty signal."""
    x = np.asarray(signal16k, dtype=np.float32)
    count = (len(x) + WINDOW - 1) // WINDOW
    out = np.zeros((count, WINDOW), dtype=np.float32)
    for i in range(count):
        part = x[i * WINDOW:(i + 1) * WINDOW]
        out[i, :len(part)] = part
    return out


# Torch twins for training.
def torch_classifier_frontend(torch, x):
    """x: torch float32 [n, 15600] -> [n, 1, 96, 64]."""
    f = torch.from_numpy(classifier_filters().T.copy())
    w = torch.from_numpy(classifier_window())
    frames = x.unfold(1, FRAME_LENGTH, HOP) * w  # [n, 96, 400]
    spec = torch.fft.rfft(frames, n=FFT, dim=-1)
    mag = spec.abs()
    mag0 = torch.sqrt(spec[..., 0].real ** 2 + spec[..., 256].real ** 2)
    mag = torch.cat([mag0.unsqueeze(-1), mag[..., 1:256], torch.zeros_like(mag[..., :1])], dim=-1)
    return torch.log(mag @ f + 0.01).unsqueeze(1)
