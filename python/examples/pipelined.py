#!/usr/bin/env python3
"""A script of many commands, pipelined as quorvalctl does: a ring of cubes,
then their positions read back."""
import sys

import quorval

with quorval.connect(sys.argv[1] if len(sys.argv) > 1 else None) as q:
    slots = q.script([("load", "cube")] * 12)
    places = []
    for k, s in enumerate(slots):
        places += [("object", "position", s, (k - 6) * 60, 0, 600), ("object", "active", s, 1)]
    q.script(places)
    print(q.script([("status", "cObjPX", s) for s in slots]))
    try:
        q.command("scene", "no-such-command")
    except quorval.UnknownCommandError as e:
        print("skipped", e.resume())
