"""The command ring's shared-memory layout (docs/ring.md) and the low-level
steps on it: open, post under the lock, read a result, resume, withdraw."""

import errno
import fcntl
import mmap
import os
import re
import stat
import struct

MAGIC = 0x474E5251  # "QRNG"
VERSION = 3
SLOTS = 100
SLOT_SIZE = 44
NAME_SIZE = 23  # 22 bytes and the terminator
SLOT_FREE = 99
CLAIMS_PER_PRODUCER = 32  # slots one process may hold at a time

HEADER = struct.Struct("<IIIIiIB7xQ")  # magic version slotCount slotSize pid readIndex active startTime
HEADER_SIZE = 40
SLOTS_OFFSET = 40
CLAIMS_OFFSET = SLOTS_OFFSET + SLOTS * SLOT_SIZE  # 4440
CLAIM = struct.Struct("<iIQ")  # pid, reserved, startTime
CLAIM_SIZE = 16
RING_SIZE = CLAIMS_OFFSET + SLOTS * CLAIM_SIZE  # 6040

OFF_PID = 16
OFF_READ_INDEX = 20
OFF_ACTIVE = 24
OFF_START_TIME = 32

_BODY = struct.Struct("<23s5f")  # name, index value, p1..p4: bytes 1..43 of a slot
_NAME_OK = re.compile(r"[A-Za-z0-9._-]{1,100}")

OPENED, MISSING, FOREIGN, NOT_READY, BAD_FORMAT = range(5)


def ring_name(ring=None):
    """The ring's name with its leading '/': `ring`, else QUORVAL_RING, else
    the per-user default. None when the name is not a plain one."""
    name = ring if ring is not None else os.environ.get("QUORVAL_RING", "")
    if not name:
        return "/quorval-ring-%d" % os.getuid()
    if name.startswith("/"):
        name = name[1:]
    if not _NAME_OK.fullmatch(name) or set(name) == {"."}:
        return None
    return "/" + name


def process_start_time(pid):
    """Field 22 of /proc/PID/stat (clock ticks since boot), 0 when unknown."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            text = f.read()
    except OSError:
        return 0
    fields = text[text.rfind(b")") + 1:].split()
    try:
        return int(fields[19])
    except (IndexError, ValueError):
        return 0


def process_alive(pid, start_time=0):
    if pid <= 0:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    if start_time == 0:
        return True
    now = process_start_time(pid)
    return now == 0 or now == start_time


class Ring:
    """One mapping of the ring. Not for use from several threads at once."""

    def __init__(self, fd, memory):
        self.fd = fd
        self.mem = memory
        self.pid = os.getpid()
        self.start_time = process_start_time(self.pid)

    @staticmethod
    def open(name):
        """(status, Ring or None) for a name from ring_name()."""
        path = "/dev/shm" + name
        try:
            fd = os.open(path, os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC)
        except FileNotFoundError:
            return MISSING, None
        except PermissionError:
            return FOREIGN, None
        except OSError as e:
            if e.errno == errno.ELOOP:
                return FOREIGN, None
            raise
        try:
            st = os.fstat(fd)
            if st.st_uid != os.getuid() or st.st_mode & 0o077 or not stat.S_ISREG(st.st_mode):
                return FOREIGN, None
            if st.st_size < HEADER_SIZE:
                return NOT_READY, None
            header = os.pread(fd, HEADER_SIZE, 0)
            magic, version, count, size = struct.unpack_from("<IIII", header)
            if magic == 0:
                return NOT_READY, None
            if magic != MAGIC or version != VERSION or count != SLOTS or size != SLOT_SIZE:
                return BAD_FORMAT, None
            if st.st_size < RING_SIZE:
                return BAD_FORMAT, None
            memory = mmap.mmap(fd, RING_SIZE, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
        except BaseException:
            os.close(fd)
            raise
        return OPENED, Ring(fd, memory)

    def close(self):
        if self.mem is not None:
            self.mem.close()
            self.mem = None
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1

    # -- header ------------------------------------------------------------

    def read_index(self):
        return struct.unpack_from("<I", self.mem, OFF_READ_INDEX)[0] % SLOTS

    def active(self):
        return self.mem[OFF_ACTIVE] != 0

    def engine_alive(self):
        pid = struct.unpack_from("<i", self.mem, OFF_PID)[0]
        start = struct.unpack_from("<Q", self.mem, OFF_START_TIME)[0]
        return pid != 0 and process_alive(pid, start)

    # -- slots -------------------------------------------------------------

    def _kind(self, slot):
        return self.mem[SLOTS_OFFSET + slot * SLOT_SIZE]

    def slot_name(self, slot):
        at = SLOTS_OFFSET + slot * SLOT_SIZE + 1
        return bytes(self.mem[at:at + NAME_SIZE]).split(b"\0", 1)[0].decode("utf-8", "replace")

    def result(self, slot):
        """The slot's result once consumed, else None."""
        if self._kind(slot) != SLOT_FREE:
            return None
        return struct.unpack_from("<f", self.mem, SLOTS_OFFSET + slot * SLOT_SIZE + 24)[0]

    def _claim_held(self, slot):
        pid, _, start = CLAIM.unpack_from(self.mem, CLAIMS_OFFSET + slot * CLAIM_SIZE)
        return pid != 0 and process_alive(pid, start)

    def claims_held(self):
        """Slots this process holds: posted, or consumed with the result unread."""
        held = 0
        for i in range(SLOTS):
            pid, _, start = CLAIM.unpack_from(self.mem, CLAIMS_OFFSET + i * CLAIM_SIZE)
            held += pid == self.pid and start == self.start_time
        return held

    def _next_free(self):
        # After the last pending command from the read index on, the first
        # slot whose result no live producer still has to read: claimed ones
        # are stepped over (the engine steps over free slots too). The engine
        # moves the index before it frees a slot, and steps over free slots
        # only under the lock held here, so an unchanged index means the scan
        # saw one state.
        while True:
            r = self.read_index()
            last = -1
            for k in range(SLOTS):
                if self._kind((r + k) % SLOTS) != SLOT_FREE:
                    last = k
            found = None
            for k in range(last + 1, SLOTS):
                if not self._claim_held((r + k) % SLOTS):
                    found = (r + k) % SLOTS
                    break
            if self.read_index() == r:
                return found

    def post(self, kind, name, values, claim=True):
        """Writes one command; its slot, or None while the ring is full, the
        lock is busy or this process already holds its share of slots."""
        try:
            # Never waits: a producer stopped inside the lock must not hang this one.
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return None
        try:
            if claim and self.claims_held() >= CLAIMS_PER_PRODUCER:
                return None
            i = self._next_free()
            if i is None:
                return None
            at = CLAIMS_OFFSET + i * CLAIM_SIZE
            CLAIM.pack_into(self.mem, at, 0, 0, self.start_time if claim else 0)
            struct.pack_into("<i", self.mem, at, self.pid if claim else 0)
            base = SLOTS_OFFSET + i * SLOT_SIZE
            _BODY.pack_into(self.mem, base + 1, name, *values)
            self.mem[base] = kind  # last: the slot is pending from here on
            return i
        finally:
            fcntl.flock(self.fd, fcntl.LOCK_UN)

    def release(self, slot):
        struct.pack_into("<i", self.mem, CLAIMS_OFFSET + slot * CLAIM_SIZE, 0)

    def stopped_at(self, slot):
        return not self.active() and self.read_index() == slot

    def resume(self):
        """Empties the name of the slot the runner stopped at and sets it
        running again: (slot, skipped name), or None when it was running."""
        fcntl.flock(self.fd, fcntl.LOCK_EX)
        try:
            if self.active():
                return None
            r = self.read_index()
            skipped = ""
            base = SLOTS_OFFSET + r * SLOT_SIZE
            if self._kind(r) != SLOT_FREE:
                skipped = self.slot_name(r)
                self.mem[base + 1:base + 1 + NAME_SIZE] = bytes(NAME_SIZE)
            self.mem[OFF_ACTIVE] = 1
            return r, skipped
        finally:
            fcntl.flock(self.fd, fcntl.LOCK_UN)

    def withdraw(self, slots):
        """While the runner is stopped, empties the names of these pending
        slots (they then run as nothing) and releases their claims."""
        fcntl.flock(self.fd, fcntl.LOCK_EX)
        try:
            if self.active():
                return False
            for i in slots:
                if self._kind(i) == SLOT_FREE:
                    continue
                base = SLOTS_OFFSET + i * SLOT_SIZE
                self.mem[base + 1:base + 1 + NAME_SIZE] = bytes(NAME_SIZE)
                self.release(i)
            return True
        finally:
            fcntl.flock(self.fd, fcntl.LOCK_UN)
