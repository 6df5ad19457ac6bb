#!/usr/bin/python3
"""Draws each channel's level over time: scripts/plot_levels.py FILE.wav OUT.png.

Reads the file in blocks (memory stays flat), measures the RMS level of every channel in 50 ms
windows and plots them in dBFS, one line per channel, named from the WAV channel mask, so it
shows where the sound went. Needs Debian's python3-matplotlib and python3-soundfile; installs
them when run as root and they are missing.
"""
import os
import struct
import subprocess
import sys

PACKAGES = ["python3-matplotlib", "python3-soundfile"]

try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np
    import soundfile as sf
except ImportError:
    if os.environ.get("SORVEX_PLOT_INSTALLED") or os.geteuid() != 0:
        sys.exit("plot_levels.py: needs " + " ".join(PACKAGES) + " (run as root to install)")
    subprocess.run(["apt-get", "install", "-y", "-qq"] + PACKAGES, check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    os.environ["SORVEX_PLOT_INSTALLED"] = "1"
    os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)

SPEAKERS = ["FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC", "SL", "SR", "TC", "TFL",
            "TFC", "TFR", "TBL", "TBC", "TBR"]
WINDOW_SECONDS = 0.05


def channel_mask(path):
    """dwChannelMask of a WAV/RF64 WAVE_FORMAT_EXTENSIBLE fmt chunk, or 0."""
    with open(path, "rb") as f:
        head = f.read(12)
        if len(head) < 12 or head[:4] not in (b"RIFF", b"RF64") or head[8:] != b"WAVE":
            return 0
        for _ in range(16):
            chunk = f.read(8)
            if len(chunk) < 8:
                return 0
            size = struct.unpack("<I", chunk[4:])[0]
            if chunk[:4] == b"fmt ":
                fmt = f.read(size)
                if size >= 40 and struct.unpack("<H", fmt[:2])[0] == 0xFFFE:
                    return struct.unpack("<I", fmt[20:24])[0]
                return 0
            f.seek(size + (size & 1), 1)
    return 0


def channel_names(path, channels):
    mask = channel_mask(path)
    names = [SPEAKERS[bit] for bit in range(len(SPEAKERS)) if mask & (1 << bit)]
    if len(names) != channels:
        names = ["Ch%d" % (c + 1) for c in range(channels)]
    return names


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: plot_levels.py FILE.wav OUT.png")
    path, out = sys.argv[1], sys.argv[2]
    info = sf.info(path)
    window = max(1, int(info.samplerate * WINDOW_SECONDS))
    levels = []
    for block in sf.blocks(path, blocksize=window, dtype="float64", always_2d=True):
        rms = np.sqrt(np.mean(block * block, axis=0))
        levels.append(20.0 * np.log10(np.maximum(rms, 1e-6)))
    levels = np.array(levels).reshape(-1, info.channels)
    times = np.arange(len(levels)) * window / info.samplerate

    fig, ax = plt.subplots(figsize=(12, 5))
    for c, name in enumerate(channel_names(path, info.channels)):
        ax.plot(times, levels[:, c], label=name, linewidth=1.0)
    ax.set_xlabel("time (s)")
    ax.set_ylabel("RMS level (dBFS, 50 ms windows)")
    ax.set_ylim(-80, 0)
    ax.set_title(os.path.basename(path))
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper right", ncol=info.channels)
    fig.tight_layout()
    fig.savefig(out, dpi=100)


if __name__ == "__main__":
    main()
