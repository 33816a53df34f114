#!/usr/bin/env python3
"""Records 10 seconds of the demo room to an MP4 by piping frames from the
frame channel into the ffmpeg program (Debian's ffmpeg). Start the demo
first, e.g.

    ./build/bin/quorval --headless --size 640x400 --ring demo &
    python3 python/examples/record_video.py demo demo.mp4

Frames are taken as fast as the engine finishes them for 10 seconds of wall
time and stamped with the times they were taken, so the clip plays at the
speed the room ran at.
"""
import shutil
import subprocess
import sys
import time

import quorval

def size_of(frame):
    # numpy array, or bytes with width and height without numpy
    return (frame.shape[1], frame.shape[0]) if hasattr(frame, "shape") else (frame.width, frame.height)


ring = sys.argv[1] if len(sys.argv) > 1 else None
out = sys.argv[2] if len(sys.argv) > 2 else "demo.mp4"
if shutil.which("ffmpeg") is None:
    sys.exit("record_video.py: the ffmpeg program is not installed (Debian: apt-get install ffmpeg); nothing recorded")

with quorval.connect(ring) as q:
    first = quorval.frame(ring)
    width, height = size_of(first)
    fps = 25
    ffmpeg = subprocess.Popen(
        ["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "%dx%d" % (width, height),
         "-r", str(fps), "-i", "-", "-c:v", "libx264", "-pix_fmt", "yuv420p", out],
        stdin=subprocess.PIPE)
    start, written, frame = time.monotonic(), 0, first
    while True:
        now = time.monotonic() - start
        if now >= 10.0:
            break
        data = frame.tobytes() if hasattr(frame, "tobytes") else frame.rgb
        # Each clip frame shows the newest engine frame at its time: slow frames repeat, fast ones are skipped.
        while written < int(now * fps) + 1:
            ffmpeg.stdin.write(data)
            written += 1
        frame = q.frame()
        if size_of(frame) != (width, height):
            sys.exit("record_video.py: the window changed size while recording")
    # The clip's last stretch shows the frame that was newest when time ran out.
    data = frame.tobytes() if hasattr(frame, "tobytes") else frame.rgb
    while written < 10 * fps:
        ffmpeg.stdin.write(data)
        written += 1
    ffmpeg.stdin.close()
    if ffmpeg.wait() != 0:
        sys.exit("record_video.py: ffmpeg failed")
print("%d frames of %dx%d (10 s at %d fps) written to %s" % (written, width, height, fps, out))
