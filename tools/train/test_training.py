#!/usr/bin/python3
"""Checks of the training scripts' own parts: /usr/bin/python3 -m unittest tools/train/test_training.py"""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import numpy as np  # noqa: E402

import augment  # noqa: E402
import evaluate  # noqa: E402
import labels  # noqa: E402
import realistic  # noqa: E402
import synth  # noqa: E402


class Sources(unittest.TestCase):
    def test_every_source_is_a_known_category_with_files_of_its_own_package_only(self):
        keys = [s[0] for s in realistic.REALISTIC_SOURCES]
        self.assertEqual(len(keys), len(set(keys)))
        for key, package, pattern, label, _, excluded in realistic.REALISTIC_SOURCES:
            self.assertIn(label, labels.CATEGORIES)
            files = realistic.source_files(key)
            self.assertTrue(files, key)
            self.assertLessEqual(len(files), realistic.MAX_FILES)
            owned = set(realistic.package_files(package))
            for f in files:
                self.assertIn(f, owned)
                self.assertNotIn(f.rsplit("/", 1)[-1], excluded)

    def test_a_pattern_does_not_reach_into_subfolders(self):
        # The wesnoth horn calls (brass, held out) sit below the effects folder.
        effects = realistic.source_files("wesnoth-sounds")
        self.assertFalse([f for f in effects if "horn-signals" in f])
        self.assertTrue(realistic.source_files("wesnoth-horns"))

    def test_each_kind_of_source_has_held_out_members_and_training_members(self):
        for label in ("Vocals: Speech", "Effects"):
            held = {s[4] for s in realistic.REALISTIC_SOURCES if s[3] == label}
            self.assertEqual(held, {True, False}, label)


class Augmentation(unittest.TestCase):
    def setUp(self):
        t = np.arange(augment.RATE) / augment.RATE
        self.tone = (0.5 * np.sin(2 * np.pi * 220 * t) * np.exp(-3 * t)).astype(np.float32)

    def test_the_same_seed_makes_the_same_copy(self):
        for seed in range(6):
            a = augment.augment(self.tone, np.random.default_rng(seed))
            b = augment.augment(self.tone, np.random.default_rng(seed))
            np.testing.assert_array_equal(a, b)
            self.assertEqual(a.dtype, np.float32)
            self.assertTrue(np.all(np.isfinite(a)))
            self.assertGreater(np.max(np.abs(a)), 1e-3)

    def test_each_step_keeps_a_usable_sound(self):
        rng = np.random.default_rng(1)
        for step in (augment.reverb, augment.equalise, augment.dynamics, augment.background, augment.lofi,
                     augment.codec, augment.cut):
            y = step(self.tone, rng)
            self.assertTrue(np.all(np.isfinite(y)), step.__name__)
            self.assertGreater(len(y), augment.RATE // 6, step.__name__)
            self.assertGreater(np.max(np.abs(y)), 0.01, step.__name__)

    def test_codec_round_trip_keeps_the_sound_in_place(self):
        y = augment.codec(self.tone, np.random.default_rng(3))
        # Encoders pad the start; the tone is still there and no longer than the padding.
        self.assertLess(abs(len(y) - len(self.tone)), augment.RATE // 10)
        self.assertGreater(np.corrcoef(np.abs(np.fft.rfft(y[:len(self.tone)] if len(y) >= len(self.tone) else
                                                          np.pad(y, (0, len(self.tone) - len(y))))),
                                       np.abs(np.fft.rfft(self.tone)))[0, 1], 0.8)


class MadeSounds(unittest.TestCase):
    def test_drum_voices_and_synth_notes_are_normalised_sounds_of_their_category(self):
        rng = np.random.default_rng(0)
        got = set()
        for voice in synth.DRUM_VOICES:
            x, label = voice(rng)
            got.add(label)
            self.assertAlmostEqual(float(np.max(np.abs(x))), 1.0, places=4)
            self.assertGreater(len(x), synth.RATE // 20)
        self.assertEqual(got, {"Drums: Kick", "Drums: Snare", "Drums: Tom", "Drums: Hi-Hat", "Drums: Clap",
                               "Drums: Percussion"})
        for role, want in (("bass", "Bass: Synthesizer"), ("lead", "Synth: Lead"), ("pad", "Pad")):
            x, label = synth.synth_note(rng, role)
            self.assertEqual(label, want)
            self.assertTrue(np.all(np.isfinite(x)))
        for make, want in ((synth.lead_phrase, "Synth: Lead"), (synth.electric_piano, "Keys: Electric Piano")):
            for _ in range(4):
                x, label = make(rng)
                self.assertEqual(label, want)
                self.assertTrue(np.all(np.isfinite(x)))
                self.assertAlmostEqual(float(np.max(np.abs(x))), 1.0, places=4)
                self.assertGreater(len(x), synth.RATE // 5)


class Evaluation(unittest.TestCase):
    def test_held_out_sets_split_rendered_notes_from_realistic_sources(self):
        clips = {"heldout": np.array([True, True, True, False]),
                 "instrument": ["fluid:25", "klettres-it", "fluid:25", "klettres-de"],
                 "name": ["fluid-025-n60-v85", "klettres-it-a", "chord-fluid-025-0-r40", "klettres-de-a"]}
        sets = evaluate.held_out_sets(clips)
        self.assertEqual(list(sets["rendered"]), [0])
        self.assertEqual(list(sets["realistic"]), [1, 2])

    def test_report_counts_group_and_category_per_source(self):
        kick, snare, speech = (labels.CATEGORIES.index(c) for c in ("Drums: Kick", "Drums: Snare", "Vocals: Speech"))
        probs = np.eye(len(labels.CATEGORIES))[[kick, kick, speech, kick]]
        truth = np.array([kick, snare, speech, speech])
        text = evaluate.report("t", probs, truth, ["a", "a", "b", "b"])
        self.assertIn("t: 4 files, group 75.0%, category 50.0%", text)
        self.assertRegex(text, r"a\s+2\s+group 100.0%\s+category  50.0%")
        self.assertRegex(text, r"b\s+2\s+group  50.0%\s+category  50.0%")

    def test_an_exported_network_loads_back_with_the_same_answers(self):
        import torch
        import export
        import train
        for arch, blocks in train.ARCHITECTURES.items():
            net = settled_network(blocks, seed=0)
            tensors, metadata = train.export_category(net, "2026-01-01T00:00:00Z")
            with tempfile.TemporaryDirectory() as tmp:
                export.write_model(Path(tmp) / "m.mlmodelc", tensors, metadata)
                back = evaluate.model_from_export(Path(tmp) / "m.mlmodelc", train.ConvNet)
            x = torch.randn(3, 1, 96, 64)
            with torch.no_grad():
                torch.testing.assert_close(back(x), net(x), msg=arch)

    def test_a_larger_network_started_from_a_smaller_one_keeps_its_answers(self):
        import torch
        import train
        small = settled_network(train.CATEGORY_BLOCKS, seed=1)
        x = torch.randn(4, 1, 96, 64)
        for arch in ("wide", "deep", "broad"):
            big = train.ConvNet(train.ARCHITECTURES[arch], len(labels.CATEGORIES))
            self.assertEqual(train.start_from(big, small), train.FINE_TUNE_LR)
            big.eval()
            with torch.no_grad():
                torch.testing.assert_close(big(x), small(x), atol=1e-3, rtol=1e-3, msg=arch)


def settled_network(blocks, seed):
    """A category network in eval mode whose batch norms hold statistics other than the defaults."""
    import torch
    import train
    torch.manual_seed(seed)
    net = train.ConvNet(blocks, len(labels.CATEGORIES))
    net.eval()
    with torch.no_grad():
        for bn in [net.bn0, *net.bns]:
            bn.running_mean.uniform_(-0.5, 0.5)
            bn.running_var.uniform_(0.5, 2)
    return net

if __name__ == "__main__":
    unittest.main()
