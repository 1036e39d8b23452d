#!/usr/bin/env python3
"""Summarises a frame record written by the game (OSKA_FRAME_RECORD=file).

  tools/frame_stats.py RECORD [--area SUBSTRING] [--skip SECONDS] [--label TEXT]

Frames count from the first frame whose active area's path contains SUBSTRING
(any area when not given), after SKIP seconds more (the load settling), to the
end of the record. Prints one line of figures:

  fps            frames presented per second of wall time
  cpu_ms_frame   process CPU time per frame (all threads, the GL driver's too)
  cores          process CPU time over wall time
  worst_ms       the longest time between two presented frames
  p99_ms         the 99th percentile of those times
  game_real      game time (fixed steps x 16 ms) over wall time; 1.0 when the
                 simulation keeps up, less when frames take so long that the
                 four-step cap drops time
"""
import argparse
import sys

STEP_MS = 16.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--area", default="")
    parser.add_argument("--skip", type=float, default=3.0)
    parser.add_argument("--label", default="")
    args = parser.parse_args()

    frames = []  # (wall ms, cpu ms, steps)
    area = ""
    started_at = None
    with open(args.record) as f:
        for line in f:
            if line.startswith("# area "):
                area = line[len("# area "):].strip()
                continue
            if line.startswith("#") or not line.strip():
                continue
            wall, cpu, steps, _mode = line.split()
            wall = float(wall)
            if started_at is None:
                if args.area and args.area not in area:
                    continue
                started_at = wall
            if wall - started_at < args.skip * 1000.0:
                continue
            frames.append((wall, float(cpu), int(steps)))

    if len(frames) < 3:
        print(f"{args.label}: too few frames in the measured window ({len(frames)})", file=sys.stderr)
        return 1
    span = frames[-1][0] - frames[0][0]
    cpu = frames[-1][1] - frames[0][1]
    n = len(frames) - 1
    gaps = sorted(b[0] - a[0] for a, b in zip(frames, frames[1:]))
    steps = sum(f[2] for f in frames[1:])
    p99 = gaps[min(len(gaps) - 1, int(len(gaps) * 0.99))]
    print(f"{args.label:28s} fps {n * 1000.0 / span:6.1f}  cpu_ms_frame {cpu / n:6.1f}  cores {cpu / span:4.2f}  "
          f"worst_ms {gaps[-1]:6.1f}  p99_ms {p99:6.1f}  game_real {steps * STEP_MS / span:4.2f}  "
          f"({n} frames over {span / 1000.0:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
