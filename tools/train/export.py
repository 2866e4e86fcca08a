"""Writes a compiled model folder (weights.bin in the TLMW format + metadata.json) and runs an
exported model in plain numpy, layer by layer, as the program's runtime does."""
import json
import struct
from pathlib import Path

import numpy as np

import frontend


def write_weights(path, tensors):
    out = bytearray(b"TLMW")
    out += struct.pack("<II", 1, len(tensors))
    for name in sorted(tensors):
        t = np.ascontiguousarray(tensors[name], dtype="<f4")
        nb = name.encode("utf-8")
        assert 1 <= len(nb) <= 256
        out += struct.pack("<I", len(nb)) + nb
        out += struct.pack("<I", t.ndim) + b"".join(struct.pack("<I", d) for d in t.shape)
        out += t.tobytes()
    Path(path).write_bytes(bytes(out))


def read_weights(path):
    b = Path(path).read_bytes()
    assert b[:4] == b"TLMW"
    version, count = struct.unpack_from("<II", b, 4)
    pos = 12
    tensors = {}
    for _ in range(count):
        (n,) = struct.unpack_from("<I", b, pos)
        pos += 4
        name = b[pos:pos + n].decode()
        pos += n
        (rank,) = struct.unpack_from("<I", b, pos)
        pos += 4
        shape = struct.unpack_from("<" + "I" * rank, b, pos)
        pos += 4 * rank
        size = int(np.prod(shape)) if rank else 1
        tensors[name] = np.frombuffer(b, dtype="<f4", count=size, offset=pos).reshape(shape)
        pos += 4 * size
    assert pos == len(b)
    return tensors


def write_model(folder, tensors, metadata):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    write_weights(folder / "weights.bin", tensors)
    (folder / "metadata.json").write_text(json.dumps(metadata, indent=1) + "\n")


def _conv2d(x, w, b, stride, padding):
    cin, h, wd = x.shape
    cout, _, kh, kw = w.shape
    xp = np.pad(x, ((0, 0), (padding, padding), (padding, padding)))
    oh = (h + 2 * padding - kh) // stride + 1
    ow = (wd + 2 * padding - kw) // stride + 1
    cols = np.empty((cin, kh, kw, oh, ow), dtype=np.float32)
    for i in range(kh):
        for j in range(kw):
            cols[:, i, j] = xp[:, i:i + stride * (oh - 1) + 1:stride, j:j + stride * (ow - 1) + 1:stride]
    y = w.reshape(cout, -1) @ cols.reshape(-1, oh * ow)
    if b is not None:
        y += b[:, None]
    return y.reshape(cout, oh, ow).astype(np.float32)


def _pool2d(x, size, stride, kind):
    c, h, w = x.shape
    oh, ow = (h - size) // stride + 1, (w - size) // stride + 1
    parts = [x[:, i:i + stride * (oh - 1) + 1:stride, j:j + stride * (ow - 1) + 1:stride]
             for i in range(size) for j in range(size)]
    s = np.stack(parts)
    return (s.max(axis=0) if kind == "max" else s.mean(axis=0)).astype(np.float32)


def numpy_forward(metadata, tensors, audio):
    """Runs the layer list on one input; returns {output name: values}."""
    x = np.asarray(audio, dtype=np.float32).reshape(metadata["input"]["shape"])
    outputs = {}
    for layer in metadata["layers"]:
        op = layer["op"]
        t = lambda key: tensors[layer[key]] if key in layer else None  # noqa: E731
        if op == "custom":
            assert layer["className"] == "TCSoundClassifierPreprocessing"
            x = frontend.classifier_frontend(x.reshape(-1))[None]
        elif op == "logMelSpectrogram":
            x = frontend.log_mel_spectrogram(x.reshape(-1))[None]
        elif op == "batchNorm":
            eps = layer.get("epsilon", 1e-5)
            scale = t("gamma") / np.sqrt(t("variance") + np.float32(eps))
            shift = t("beta") - t("mean") * scale
            x = (x * scale.reshape(-1, *([1] * (x.ndim - 1))) + shift.reshape(-1, *([1] * (x.ndim - 1)))).astype(np.float32)
        elif op == "conv2d":
            x = _conv2d(x, t("weight"), t("bias"), layer.get("stride", 1), layer.get("padding", 0))
        elif op == "relu":
            x = np.maximum(x, 0)
        elif op in ("maxPool2d", "averagePool2d"):
            x = _pool2d(x, layer["size"], layer.get("stride", layer["size"]), op[:3])
        elif op == "globalAveragePool":
            x = x.reshape(x.shape[0], -1).mean(axis=1)
        elif op == "dense":
            x = x @ t("weight").T + (t("bias") if "bias" in layer else 0)
        elif op == "softmax":
            e = np.exp(x - x.max(axis=-1, keepdims=True))
            x = e / e.sum(axis=-1, keepdims=True)
        elif op == "reshape":
            x = x.reshape(layer["shape"])
        elif op == "output":
            outputs[layer["name"]] = np.array(x, dtype=np.float32)
        else:
            raise ValueError(op)
    return outputs
