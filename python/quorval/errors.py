"""What can go wrong talking to an engine."""


class QuorvalError(Exception):
    """Every error of this package."""


class NoEngineError(QuorvalError):
    """No engine runs on the ring, or it exited before answering."""


class ForeignRingError(QuorvalError):
    """The ring belongs to another user or is readable by others."""


class RingFormatError(QuorvalError):
    """The ring has another layout or format version than this client."""


class CommandTimeout(QuorvalError, TimeoutError):
    """No answer in time. The command is still queued and runs once the
    engine gets to it: do not post it again."""


class BadCommandError(QuorvalError, ValueError):
    """A command that cannot be posted: unknown kind word, more than five
    numbers, a number that is not a finite float."""


class NameTooLongError(BadCommandError):
    """A command name longer than 22 bytes (UTF-8)."""


class UnknownCommandError(QuorvalError):
    """The engine stopped at a command it did not recognise and prints
    "script error". It takes no command until resumed: `resume()` skips the
    stopped command. The script's commands after it were taken back.

    Attributes: `name` (the stopped command), `slot`, `index` (its position
    in the script, or None when another producer posted it) and `results`
    (the answers read before the stop, in script order)."""

    def __init__(self, message, connection, name, slot, index, results):
        super().__init__(message)
        self.connection = connection
        self.name = name
        self.slot = slot
        self.index = index
        self.results = results

    def resume(self):
        """Skips the stopped command; the engine runs again."""
        return self.connection.resume()
