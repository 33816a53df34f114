"""Drive a running Quorval engine through its command ring.

    import quorval
    with quorval.connect() as q:
        slot = q.load("cube")
        q.object("position", slot, 0, 0, 300)
        q.scene("save")
"""

from .client import Connection, Sleep, connect, encode, parse_script
from .errors import (BadCommandError, CommandTimeout, ForeignRingError, NameTooLongError, NoEngineError,
                     QuorvalError, RingFormatError, UnknownCommandError)
from .frames import Frame, FrameTimeout
from .frames import read_frame as frame
from .kinds import KINDS
from .ring import VERSION as RING_VERSION

__all__ = [
    "connect", "Connection", "Sleep", "encode", "parse_script", "KINDS", "RING_VERSION", "QuorvalError",
    "NoEngineError", "ForeignRingError", "RingFormatError", "CommandTimeout", "BadCommandError",
    "NameTooLongError", "UnknownCommandError", "frame", "Frame", "FrameTimeout",
]
