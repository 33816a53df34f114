"""Finished frames from the engine through its frame channel: shared memory
named after the command ring with "-frame" appended (docs/ring.md).

    rgb = q.frame()                      # numpy (height, width, 3) uint8
    rgb, depth = q.frame(depth=True)     # depth: (height, width) float32, 0 near .. 1 far

Without numpy a `Frame` with `width`, `height`, `rgb` (bytes, top row first,
3 bytes a pixel) and `depth` (bytes of 4-byte floats, top row first, or None).

The engine leaves each frame as its driver reads it back (BGRA, bottom row
first), so its frame pays only that copy; the turn to RGB rows top first
happens here, in the reader's process."""

import collections
import mmap
import os
import stat
import struct
import time

from . import ring as _ring
from .errors import ForeignRingError, NoEngineError, QuorvalError, RingFormatError

try:
    import numpy as _np
except ImportError:  # bytes with width and height instead
    _np = None

MAGIC = 0x4D524651  # "QFRM"
VERSION = 2
NONE = 0xFFFFFFFF
BGRA8 = 2
DEPTH_FLOAT = 1
DATA_START = 4096
MAX_SIDE = 16384
SUFFIX = "-frame"

# magic version pid latest startTime objectSize engineFrame wanted wantDepth
HEADER = struct.Struct("<IIiIQQQBB6x")
OFF_LATEST = 12
OFF_OBJECT_SIZE = 24
OFF_ENGINE_FRAME = 32
OFF_WANTED = 40
OFF_WANT_DEPTH = 41
SLOTS_OFFSET = 48
# sequence format frameNumber width height depthFormat reserved rgbOffset depthOffset
SLOT = struct.Struct("<IIQIIIIQQ16x")
SLOT_SIZE = 64

Frame = collections.namedtuple("Frame", "width height rgb depth number")


class FrameTimeout(QuorvalError, TimeoutError):
    """No frame came within the timeout (the engine may be stopped or busy)."""


def _open(name):
    path = "/dev/shm" + name + SUFFIX
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC)
    except FileNotFoundError:
        raise NoEngineError("no engine running (no frame channel %s%s)" % (name, SUFFIX)) from None
    except PermissionError:
        raise ForeignRingError("the frame channel %s%s belongs to another user" % (name, SUFFIX)) from None
    except OSError as e:
        raise ForeignRingError("the frame channel %s%s cannot be opened: %s" % (name, SUFFIX, e)) from None
    try:
        st = os.fstat(fd)
        if st.st_uid != os.getuid() or st.st_mode & 0o077 or not stat.S_ISREG(st.st_mode):
            raise ForeignRingError("the frame channel %s%s is not private to this user" % (name, SUFFIX))
        if st.st_size < DATA_START:
            raise NoEngineError("the frame channel %s%s is not set up" % (name, SUFFIX))
    except BaseException:
        os.close(fd)
        raise
    return fd


class FrameReader:
    """One open frame channel, kept mapped between frames (a Connection
    keeps one). Not for use from several threads at once."""

    def __init__(self, ring=None):
        self.name = _ring.ring_name(ring)
        if self.name is None:
            raise ValueError("a ring name is a plain name of letters, digits, '.', '_' and '-' (at most 100)")
        self.fd = _open(self.name)
        self.mem = None
        self.last = 0  # number of the last frame handed back
        try:
            size = os.fstat(self.fd).st_size
            self.mem = mmap.mmap(self.fd, size, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
            magic, version, _, _, self.start_time, _, _, _, _ = HEADER.unpack_from(self.mem, 0)
            if magic == 0:
                raise NoEngineError("the frame channel of %s is not set up" % self.name)
            if magic != MAGIC or version != VERSION:
                raise RingFormatError("the frame channel of %s has another format than %d" % (self.name, VERSION))
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.mem is not None:
            self.mem.close()
            self.mem = None
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1

    def read(self, depth=False, timeout=5.0, after=None, keep_asking=False):
        """The next frame the engine finishes after this call, or with
        `after` the first one numbered above it. `keep_asking` asks for the
        frame after it as soon as this one is copied, so the engine hands it
        out even when the caller comes back late (see `stream`)."""
        if self.mem is None:
            raise NoEngineError("the frame reader is closed")
        mem = self.mem
        asked = struct.unpack_from("<Q", mem, OFF_ENGINE_FRAME)[0] if after is None else after
        deadline = time.monotonic() + timeout
        pause = 0.0002
        while True:
            if not _ring.process_alive(struct.unpack_from("<i", mem, 8)[0], self.start_time):
                raise NoEngineError("no engine running (the frame channel of %s was left by a stopped engine)"
                                    % self.name)
            got = _try_copy(self.fd, mem, asked, depth)
            if isinstance(got, mmap.mmap):  # the object grew
                mem.close()
                self.mem = mem = got
                continue
            if got is not None:
                if keep_asking:
                    self._ask(depth)
                self.last = got.number
                return _result(got, depth)
            # Asked (again) only while no fitting frame is there: the engine may have taken
            # the request for another reader's frame, and a reader with its frame asks for no more.
            self._ask(depth)
            if time.monotonic() >= deadline:
                raise FrameTimeout("no frame from the engine on %s within %.1f s" % (self.name, timeout))
            time.sleep(pause)
            pause = min(pause * 2, 0.002)

    def _ask(self, depth):
        self.mem[OFF_WANTED] = 1
        if depth:
            self.mem[OFF_WANT_DEPTH] = 1

    def stream(self, depth=False, timeout=5.0, count=None):
        """Frames one after another, each newer than the one before, the
        first finished after the call: `count` of them, or for as long as
        the caller takes them. The engine is asked for the next frame while
        the caller works on this one, so a caller that keeps up misses none,
        and one that falls behind gets the newest."""
        after = None
        n = 0
        while count is None or n < count:
            frame = self.read(depth, timeout, after, keep_asking=True)
            after = self.last
            n += 1
            yield frame


def read_frame(ring=None, depth=False, timeout=5.0):
    """The next frame the engine on `ring` (as for connect()) finishes after
    this call, as described in the module's text."""
    reader = FrameReader(ring)
    try:
        return reader.read(depth, timeout)
    finally:
        reader.close()


def _try_copy(fd, mem, asked, depth):
    """A whole frame newer than `asked`, a new mapping when the object grew, or None."""
    latest = struct.unpack_from("<I", mem, OFF_LATEST)[0]
    if latest > 1:
        return None
    if struct.unpack_from("<Q", mem, OFF_OBJECT_SIZE)[0] > len(mem):
        size = os.fstat(fd).st_size
        return mmap.mmap(fd, size, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
    at = SLOTS_OFFSET + latest * SLOT_SIZE
    seq, fmt, number, w, h, depth_format, _, rgb_at, depth_at = SLOT.unpack_from(mem, at)
    if seq & 1 or number <= asked or fmt != BGRA8 or not (0 < w <= MAX_SIDE and 0 < h <= MAX_SIDE):
        return None
    if depth and depth_format != DEPTH_FLOAT:
        return None
    n = w * h
    if rgb_at < DATA_START or rgb_at + 4 * n > len(mem):
        return None
    if depth and (depth_at < DATA_START or depth_at + 4 * n > len(mem)):
        return None
    # Plain copies first, turned only once the copy is known to be whole:
    # the window the engine could write into is one memcpy long.
    bgra = mem[rgb_at:rgb_at + 4 * n]
    z = mem[depth_at:depth_at + 4 * n] if depth else None
    if struct.unpack_from("<I", mem, at)[0] != seq:
        return None  # the engine wrote the slot meanwhile: the copy may be torn
    return Frame(w, h, bgra, z, number)


def _turned_colours(bgra, w, h):
    """BGRA rows, bottom first, as RGB rows top first: a numpy array
    (h, w, 3), or bytes without numpy."""
    if _np is not None:
        # A channel at a time: numpy copies those strides several times
        # faster than one copy with a reversed channel axis.
        src = _np.frombuffer(bgra, dtype=_np.uint8).reshape(h, w, 4)[::-1]
        rgb = _np.empty((h, w, 3), dtype=_np.uint8)
        for c in range(3):
            rgb[:, :, c] = src[:, :, 2 - c]
        return rgb
    rgb = bytearray(3 * w * h)
    for c in range(3):
        rgb[c::3] = bgra[2 - c::4]
    row = 3 * w
    return b"".join(rgb[y * row:(y + 1) * row] for y in range(h - 1, -1, -1))


def _turned_depth(z, w, h):
    """Depth rows, bottom first, top first."""
    if _np is not None:
        return _np.frombuffer(z, dtype="<f4").reshape(h, w)[::-1].copy()
    row = 4 * w
    return b"".join(z[y * row:(y + 1) * row] for y in range(h - 1, -1, -1))


def _result(frame, depth):
    rgb = _turned_colours(frame.rgb, frame.width, frame.height)
    z = _turned_depth(frame.depth, frame.width, frame.height) if frame.depth is not None else None
    if _np is None:
        return frame._replace(rgb=rgb, depth=z)
    return (rgb, z) if depth else rgb
