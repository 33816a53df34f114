"""The command kinds: the word a script uses and the kind byte the engine's
dispatcher selects its handler by. The named helpers of a connection are made
from this table, and a test holds it against the dispatcher and quorvalctl."""

KINDS = {
    "scene": 0,
    "object": 1,
    "texgfx": 2,
    "water": 3,
    "particle": 4,
    "flare": 5,
    "light": 6,
    "skybox": 7,
    "framer": 8,
    "deform": 9,
    "radio": 10,
    "bloom": 11,
    "blur": 12,
    "shadow": 13,
    "csg": 14,
    "fluid": 15,
    "glow": 16,
    "load": 50,
    "delete": 51,
    "new": 52,
    "status": 53,
}
