"""A connection to a running engine: commands one at a time or as pipelined
scripts, with the same rules and answers as quorvalctl."""

import math
import os
import re
import struct
import time

from . import frames as _frames
from . import ring as _ring
from .errors import (BadCommandError, CommandTimeout, ForeignRingError, NameTooLongError, NoEngineError,
                     QuorvalError, RingFormatError, UnknownCommandError)
from .kinds import KINDS

DEFAULT_TIMEOUT = 60.0  # seconds; as quorvalctl's --timeout default
MAX_SLEEP_MS = 3600 * 1000  # as quorvalctl's "sleep MS" bound


class Sleep:
    """A script's pause: `ms` milliseconds once every command before it is
    answered, before the next one is posted. Never sent to the engine."""

    __slots__ = ("ms",)

    def __init__(self, ms):
        if isinstance(ms, str):
            try:
                ms = float(ms)
            except ValueError:
                raise BadCommandError("sleep wants milliseconds, not %r" % ms) from None
        if isinstance(ms, bool) or not isinstance(ms, (int, float)) or not 0 <= ms <= MAX_SLEEP_MS:
            raise BadCommandError("sleep wants milliseconds from 0 to %d, not %r" % (MAX_SLEEP_MS, ms))
        self.ms = int(ms)

    def __eq__(self, other):
        return isinstance(other, Sleep) and other.ms == self.ms

    def __repr__(self):
        return "Sleep(%d)" % self.ms


def _item(command):
    """One entry of a script given as a list: a command tuple or ("sleep", ms)."""
    if isinstance(command, Sleep):
        return command
    if len(command) >= 1 and command[0] == "sleep":
        if len(command) != 2:
            raise BadCommandError("expected (\"sleep\", MS), got %r" % (command,))
        return Sleep(command[1])
    return encode(*command)


def _kind_byte(kind):
    if isinstance(kind, str):
        if kind in KINDS:
            return KINDS[kind]
        try:
            kind = int(kind, 10)
        except ValueError:
            raise BadCommandError("unknown kind %r" % kind) from None
    if isinstance(kind, bool) or not isinstance(kind, int):
        raise BadCommandError("a kind is a word or a number, not %r" % (kind,))
    # 99 marks a free slot: such a command would never run.
    if not 0 <= kind <= 255 or kind == _ring.SLOT_FREE:
        raise BadCommandError("kind %d is not 0 to 255 (99 excepted)" % kind)
    return kind


def _number(v):
    if isinstance(v, str):
        try:
            v = float(v)
        except ValueError:
            raise BadCommandError("%r is not a number" % v) from None
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        raise BadCommandError("%r is not a number" % (v,))
    try:
        f = struct.unpack("<f", struct.pack("<f", float(v)))[0]
    except (OverflowError, struct.error):
        f = math.inf
    # nan, inf and numbers beyond the float range name no slot and no value.
    if not math.isfinite(f):
        raise BadCommandError("%r is not a finite number" % (v,))
    return f


def encode(kind, name, *numbers):
    """(kind byte, name bytes, five floats) of one command; raises before
    anything is posted."""
    k = _kind_byte(kind)
    if not isinstance(name, str):
        raise BadCommandError("a command name is a string, not %r" % (name,))
    raw = name.encode("utf-8")
    if b"\0" in raw:
        raise BadCommandError("a command name holds no NUL character")
    if len(raw) > _ring.NAME_SIZE - 1:
        raise NameTooLongError("name %r is longer than %d characters" % (name, _ring.NAME_SIZE - 1))
    if len(numbers) > 5:
        raise BadCommandError("at most five numbers (index, p1 to p4), got %d" % len(numbers))
    values = [_number(v) for v in numbers] + [0.0] * (5 - len(numbers))
    return k, raw, values


def parse_script(text):
    """quorvalctl's script format: one command per line, KIND NAME [numbers],
    '#' starts a comment, "" is the empty name, "sleep MS" a pause (a Sleep).
    Raises on the first bad line."""
    commands = []
    for number, line in enumerate(text.splitlines(), 1):
        words = []
        for word in re.split(r"[ \t\r\n]+", line):
            if word.startswith("#"):
                break
            if word:
                words.append(word)
        if not words:
            continue
        if words[0] == "sleep":
            if len(words) != 2:
                raise BadCommandError("line %d: expected sleep MS" % number)
            try:
                commands.append(Sleep(words[1]))
            except BadCommandError as e:
                raise BadCommandError("line %d: %s" % (number, e)) from None
            continue
        if len(words) < 2 or len(words) > 7:
            raise BadCommandError("line %d: expected KIND NAME [INDEX [P1 [P2 [P3 [P4]]]]]" % number)
        name = "" if words[1] == '""' else words[1]
        try:
            commands.append(encode(words[0], name, *words[2:]))
        except BadCommandError as e:
            raise type(e)("line %d: %s" % (number, e)) from None
    return commands


def _trunc(v):
    """The result as the engine meant it: truncated toward zero, saturated."""
    if math.isnan(v):
        return 0
    if v >= 2147483647.0:
        return 2147483647
    if v <= -2147483648.0:
        return -2147483648
    return int(v)


class Connection:
    """An open ring. Commands go in one at a time (`command`, the named
    helpers) or as pipelined scripts (`script`)."""

    def __init__(self, ring_handle, name, timeout):
        self._ring = ring_handle
        self.ring = name
        self.timeout = timeout
        self._frames = None  # the frame channel, opened with the first frame()

    def close(self):
        if self._ring is not None:
            self._ring.close()
            self._ring = None
        if getattr(self, "_frames", None) is not None:
            self._frames.close()
            self._frames = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def _open(self):
        if self._ring is None:
            raise NoEngineError("the connection is closed")
        return self._ring

    def frame(self, depth=False, timeout=5.0):
        """The next frame the engine finishes, from its frame channel (no
        files): a numpy (height, width, 3) uint8 array, top row first, or
        with `depth` a pair (rgb, depth) with depth (height, width) float32;
        without numpy a `quorval.Frame` (width, height, rgb bytes, depth bytes
        or None, number). Raises NoEngineError, ForeignRingError or
        FrameTimeout."""
        try:
            return self._frame_reader().read(depth, timeout)
        except NoEngineError:
            self._drop_frames()
            raise

    def frames(self, depth=False, timeout=5.0, count=None):
        """Frames as they come, for recording: an iterator of `count` frames
        (or endless), each as frame() gives it and newer than the one before,
        the first finished after the call. While the caller works on one
        frame the engine is already asked for the next, so a caller that
        keeps up with the engine gets every frame it draws; one that falls
        behind gets the newest. Stop it with break."""
        try:
            for frame in self._frame_reader().stream(depth, timeout, count):
                yield frame
        except NoEngineError:
            self._drop_frames()
            raise

    def _frame_reader(self):
        if self._frames is None:
            self._frames = _frames.FrameReader(self.ring)
        return self._frames

    def _drop_frames(self):
        if self._frames is not None:
            self._frames.close()  # a later engine on this ring has a channel of its own
            self._frames = None

    def command(self, kind, name, *numbers):
        """Posts one command (kind as a word or number, then the index value
        and p1 to p4) and returns its integer result."""
        return self.script([(kind, name) + tuple(numbers)])[0]

    def script(self, commands):
        """Runs commands, pipelined: as many in the ring as its share (32
        slots) allows, results in script order. `commands` is quorvalctl
        script text or a list of (kind, name, *numbers) and ("sleep", ms).
        All are checked before the first is posted; a sleep waits until every
        command before it is answered, then `ms` milliseconds. The script
        stops at the first command the engine does not know
        (UnknownCommandError) and the ones after it do not run."""
        if isinstance(commands, str):
            encoded = parse_script(commands)
        else:
            encoded = [_item(c) for c in commands]
        r = self._open()
        if not r.engine_alive():
            raise NoEngineError("no engine running (the command ring %s was left by a stopped engine)" % self.ring)
        slot_of = []
        results = []
        try:
            return self._run(r, encoded, slot_of, results)
        except BaseException:
            # Interrupted (Ctrl-C, an error): the results in flight will not
            # be read, so their slots must not stay claimed by this process.
            self._give_up(slot_of, results)
            raise

    def _run(self, r, encoded, slot_of, results):
        n = len(encoded)
        pos = 0  # the next entry to post; sleeps are never in flight
        last_progress = time.monotonic()
        polls = 0
        while pos < n or len(results) < len(slot_of):
            progress = False
            while len(results) < len(slot_of):
                v = r.result(slot_of[len(results)])
                if v is None:
                    break
                r.release(slot_of[len(results)])
                results.append(_trunc(v))
                progress = True
            if pos == n and len(results) == len(slot_of):
                break
            if not r.active():
                # Answers that came just before the stop were read above.
                if len(results) < len(slot_of) and r.result(slot_of[len(results)]) is not None:
                    continue
                self._stopped(slot_of, results)
            while pos < n:
                item = encoded[pos]
                if isinstance(item, Sleep):
                    # A barrier: what ran before it has answered first.
                    if len(results) < len(slot_of):
                        break
                    time.sleep(item.ms / 1000.0)
                    pos += 1
                    progress = True
                    continue
                kind, name, values = item
                slot = r.post(kind, name, values)
                if slot is None:
                    break
                slot_of.append(slot)
                pos += 1
                progress = True
            if progress:
                last_progress = time.monotonic()
                continue
            polls += 1
            if polls % 100 == 0 and not r.engine_alive():
                self._give_up(slot_of, results)
                raise NoEngineError("the engine exited before answering")
            if time.monotonic() - last_progress >= self.timeout:
                unposted = sum(1 for item in encoded[pos:] if not isinstance(item, Sleep))
                self._timed_out(slot_of, results, unposted)
            time.sleep(0.001)
        return results

    def _give_up(self, slot_of, results):
        """Releases the claims of the commands whose results will not be
        read; only once, as the slots may go to other producers after it."""
        for s in slot_of[len(results):]:
            self._ring.release(s)
        del slot_of[len(results):]

    def _stopped(self, slot_of, results):
        r = self._ring
        if not r.engine_alive():
            self._give_up(slot_of, results)
            raise NoEngineError("the engine exited before answering")
        stopped = r.read_index()
        name = r.slot_name(stopped)
        answered = len(results)
        ours = answered < len(slot_of) and slot_of[answered] == stopped
        # Commands in flight behind the stopped one are taken back, so that
        # nothing of the script's rest runs after a resume.
        behind = slot_of[answered + 1:] if ours else slot_of[answered:]
        r.withdraw(behind)
        self._give_up(slot_of, results)
        where = "command %d of the script" % answered if ours else "another producer's command"
        raise UnknownCommandError(
            "the engine stopped at the unrecognised command <%s> (%s, slot %d); resume() skips it"
            % (name, where, stopped), self, name, stopped, answered if ours else None, list(results))

    def _timed_out(self, slot_of, results, unposted):
        answered, posted = len(results), len(slot_of)
        self._give_up(slot_of, results)
        if answered == posted:
            raise CommandTimeout("the command ring stayed full for %g s; command %d and the %d after it were "
                                 "not posted" % (self.timeout, posted, unposted - 1))
        raise CommandTimeout("no answer within %g s to command %d; it is still queued and will run when the "
                             "engine gets to it, and so will the %d posted after it (do not post them again); "
                             "%d later were not posted" % (self.timeout, answered, posted - answered - 1, unposted))

    def resume(self):
        """Skips the command the engine stopped at: its name, or None when
        the engine was not stopped."""
        got = self._open().resume()
        return None if got is None else got[1]

    def stopped(self):
        """True while the engine waits for a resume."""
        return not self._open().active()

    def dump(self):
        """The live scene as quorvalctl script text, as `quorvalctl --dump`
        gives it: the engine writes it into its data folder under a name of
        this process's own, which is read and removed. QuorvalError when the
        engine could not write it."""
        r = self._open()
        name = "qdump-%d" % os.getpid()
        if self.scene("dump:" + name, 1) != 1:
            raise QuorvalError("the engine could not write the scene into its data folder")
        pid = struct.unpack_from("<i", r.mem, _ring.OFF_PID)[0]
        path = os.path.join(_engine_data_folder(pid), name + ".txt")
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        except OSError as err:
            raise QuorvalError("cannot read the dump %s: %s" % (path, err.strerror)) from None
        try:
            size = os.fstat(fd).st_size
            if size > _DUMP_LIMIT:
                raise QuorvalError("the dump %s is larger than %d bytes" % (path, _DUMP_LIMIT))
            with os.fdopen(fd, "rb", closefd=False) as f:
                data = f.read(_DUMP_LIMIT + 1)
        finally:
            os.close(fd)
            try:
                os.unlink(path)
            except OSError:
                pass
        return data.decode("utf-8", errors="replace")


_DUMP_LIMIT = 1 << 30


def _engine_data_folder(pid):
    """The engine's --data folder, else "Data" beside its program."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = [a.decode(errors="surrogateescape") for a in f.read(1 << 20).split(b"\0")]
        for k in range(1, len(args) - 1):
            if args[k] == "--data" and args[k + 1]:
                folder = args[k + 1]
                if not folder.startswith("/"):
                    folder = os.path.join(os.readlink("/proc/%d/cwd" % pid), folder)
                return folder
        return os.path.join(os.path.dirname(os.readlink("/proc/%d/exe" % pid)), "Data")
    except OSError as err:
        raise NoEngineError("cannot find the engine's data folder: %s" % err.strerror) from None


def _helper(word, kind):
    def helper(self, name, *numbers):
        return self.command(kind, name, *numbers)

    helper.__name__ = word
    helper.__qualname__ = "Connection." + word
    helper.__doc__ = "Posts a %r command (kind %d): name, then the index value and p1 to p4." % (word, kind)
    return helper


for _word, _kind in KINDS.items():
    setattr(Connection, _word, _helper(_word, _kind))


def connect(ring=None, timeout=DEFAULT_TIMEOUT, wait=True):
    """Opens the ring of a running engine: `ring`, else QUORVAL_RING, else
    the per-user default (as quorvalctl). Waits up to `timeout` seconds for
    an engine that is still starting (no ring yet, one being set up, or one
    left by a stopped engine, which the next engine replaces); `wait=False`
    raises NoEngineError at once when none runs. `timeout` is then also each
    command's limit."""
    name = _ring.ring_name(ring)
    if name is None:
        raise BadCommandError("a ring name is a plain name of letters, digits, '.', '_' and '-' (at most 100)")
    deadline = time.monotonic() + timeout
    while True:
        status, handle = _ring.Ring.open(name)
        stale = False
        if status == _ring.OPENED:
            if handle.engine_alive():
                return Connection(handle, name, timeout)
            handle.close()
            status, stale = _ring.MISSING, True
        if status == _ring.FOREIGN:
            raise ForeignRingError("the command ring %s is not private to this user" % name)
        if status == _ring.BAD_FORMAT:
            raise RingFormatError("the command ring %s has another layout or format version than %d"
                                  % (name, _ring.VERSION))
        waitable = status == _ring.NOT_READY or wait
        if not waitable or time.monotonic() >= deadline:
            break
        time.sleep(0.02)
    if status == _ring.NOT_READY:
        raise CommandTimeout("timed out waiting for the engine to set up the command ring %s" % name)
    waited = "; waited %g s for one to start" % timeout if wait else ""
    if stale:
        raise NoEngineError("no engine running (the command ring %s was left by a stopped engine%s)" % (name, waited))
    raise NoEngineError("no engine running (no command ring %s%s)" % (name, waited))
