"""A connection to a running engine: commands one at a time or as pipelined
scripts, with the same rules and answers as quorvalctl."""

import math
import re
import struct
import time

from . import frames as _frames
from . import ring as _ring
from .errors import (BadCommandError, CommandTimeout, ForeignRingError, NameTooLongError, NoEngineError,
                     RingFormatError, UnknownCommandError)
from .kinds import KINDS

DEFAULT_TIMEOUT = 60.0  # seconds; as quorvalctl's --timeout default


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
    '#' starts a comment, "" is the empty name. Raises on the first bad line."""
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
        if self._frames is None:
            self._frames = _frames.FrameReader(self.ring)
        try:
            return self._frames.read(depth, timeout)
        except NoEngineError:
            self._frames.close()  # a later engine on this ring has a channel of its own
            self._frames = None
            raise

    def command(self, kind, name, *numbers):
        """Posts one command (kind as a word or number, then the index value
        and p1 to p4) and returns its integer result."""
        return self.script([(kind, name) + tuple(numbers)])[0]

    def script(self, commands):
        """Runs commands, pipelined: as many in the ring as it has room for,
        results in script order. `commands` is quorvalctl script text or a
        list of (kind, name, *numbers). All are checked before the first is
        posted; the script stops at the first command the engine does not
        know (UnknownCommandError) and the ones after it do not run."""
        if isinstance(commands, str):
            encoded = parse_script(commands)
        else:
            encoded = [encode(*c) for c in commands]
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
        last_progress = time.monotonic()
        polls = 0
        while len(results) < n:
            progress = False
            while len(results) < len(slot_of):
                v = r.result(slot_of[len(results)])
                if v is None:
                    break
                r.release(slot_of[len(results)])
                results.append(_trunc(v))
                progress = True
            if len(results) == n:
                break
            if not r.active():
                # Answers that came just before the stop were read above.
                if len(results) < len(slot_of) and r.result(slot_of[len(results)]) is not None:
                    continue
                self._stopped(slot_of, results)
            while len(slot_of) < n:
                kind, name, values = encoded[len(slot_of)]
                slot = r.post(kind, name, values)
                if slot is None:
                    break
                slot_of.append(slot)
                progress = True
            if progress:
                last_progress = time.monotonic()
                continue
            polls += 1
            if polls % 100 == 0 and not r.engine_alive():
                self._give_up(slot_of, results)
                raise NoEngineError("the engine exited before answering")
            if time.monotonic() - last_progress >= self.timeout:
                self._timed_out(slot_of, results, n)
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

    def _timed_out(self, slot_of, results, n):
        answered, posted = len(results), len(slot_of)
        self._give_up(slot_of, results)
        if answered == posted:
            raise CommandTimeout("the command ring stayed full for %g s; command %d and the %d after it were "
                                 "not posted" % (self.timeout, posted, n - posted - 1))
        raise CommandTimeout("no answer within %g s to command %d; it is still queued and will run when the "
                             "engine gets to it, and so will the %d posted after it (do not post them again); "
                             "%d later were not posted" % (self.timeout, answered, posted - answered - 1, n - posted))

    def resume(self):
        """Skips the command the engine stopped at: its name, or None when
        the engine was not stopped."""
        got = self._open().resume()
        return None if got is None else got[1]

    def stopped(self):
        """True while the engine waits for a resume."""
        return not self._open().active()


def _helper(word, kind):
    def helper(self, name, *numbers):
        return self.command(kind, name, *numbers)

    helper.__name__ = word
    helper.__qualname__ = "Connection." + word
    helper.__doc__ = "Posts a %r command (kind %d): name, then the index value and p1 to p4." % (word, kind)
    return helper


for _word, _kind in KINDS.items():
    setattr(Connection, _word, _helper(_word, _kind))


def connect(ring=None, timeout=DEFAULT_TIMEOUT):
    """Opens the ring of a running engine: `ring`, else QUORVAL_RING, else
    the per-user default (as quorvalctl). Waits up to `timeout` seconds for
    an engine that is still setting its ring up."""
    name = ring_name = _ring.ring_name(ring)
    if ring_name is None:
        raise BadCommandError("a ring name is a plain name of letters, digits, '.', '_' and '-' (at most 100)")
    deadline = time.monotonic() + timeout
    while True:
        status, handle = _ring.Ring.open(name)
        if status == _ring.OPENED:
            break
        if status == _ring.MISSING:
            raise NoEngineError("no engine running (no command ring %s)" % name)
        if status == _ring.FOREIGN:
            raise ForeignRingError("the command ring %s is not private to this user" % name)
        if status == _ring.BAD_FORMAT:
            raise RingFormatError("the command ring %s has another layout or format version than %d"
                                  % (name, _ring.VERSION))
        if time.monotonic() >= deadline:
            raise CommandTimeout("timed out waiting for the engine to set up the command ring %s" % name)
        time.sleep(0.01)
    if not handle.engine_alive():
        handle.close()
        raise NoEngineError("no engine running (the command ring %s was left by a stopped engine)" % name)
    return Connection(handle, name, timeout)
