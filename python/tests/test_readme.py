"""The Python examples of the README and its guides, run as they stand: the numpy one, and the
collection upmixed on a local cluster of two workers."""

from __future__ import annotations

import os
import re
from pathlib import Path

import pytest
import soundfile

import sorvex
from conftest import programme, write_stereo

README = Path(__file__).resolve().parents[2] / "README.md"
# The guides under docs/ hold the longer examples, the cluster one among them.
GUIDES = sorted(README.parent.glob("docs/*.md"))


def example(holding: str) -> str:
    text = "".join(path.read_text() for path in [README, *GUIDES])
    blocks = re.findall(r"```python\n(.*?)```", text, re.DOTALL)
    found = [block for block in blocks if holding in block]
    assert len(found) == 1, f"one example of the README or its guides holds {holding!r}"
    return found[0]


def run_example(code: str, folder: Path, monkeypatch) -> None:
    monkeypatch.chdir(folder)
    exec(compile(code, str(README), "exec"), {"__name__": "__main__"})


def test_the_numpy_example(tmp_path, monkeypatch):
    write_stereo(tmp_path / "song.wav", programme(30000, 44100), 44100, "PCM_16")
    run_example(example("sorvex.upmix("), tmp_path, monkeypatch)
    info = soundfile.info(tmp_path / "song-7.1.wav")
    assert (info.channels, info.frames, info.samplerate) == (8, 30000, 44100)
    assert soundfile.info(tmp_path / "song-5.1.flac").channels == 6


def test_the_cluster_example_upmixes_a_folder(tmp_path, monkeypatch):
    pytest.importorskip("distributed")
    album = tmp_path / "album"
    album.mkdir()
    for n in range(4):
        soundfile.write(
            album / f"track{n}.flac", programme(20000, 48000, n), 48000, subtype="PCM_16"
        )
    run_example(example("LocalCluster"), tmp_path, monkeypatch)
    written = sorted(os.listdir(tmp_path / "upmixed"))
    assert written == [f"track{n}.wav" for n in range(4)]
    # Each is what upmix_file writes in this process.
    for n in range(4):
        alone = tmp_path / f"alone{n}.wav"
        sorvex.upmix_file(album / f"track{n}.flac", alone, layout="5.1")
        assert (tmp_path / "upmixed" / f"track{n}.wav").read_bytes() == alone.read_bytes()
