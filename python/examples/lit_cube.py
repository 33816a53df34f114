#!/usr/bin/env python3
"""An orange cube lit from above, on a dark blue background; saves the frame
as the next Data/screenN.png. Start an engine first, e.g.

    ./build/bin/quorval --headless --empty --ring cube &
    python3 python/examples/lit_cube.py cube
"""
import sys

import quorval

with quorval.connect(sys.argv[1] if len(sys.argv) > 1 else None) as q:
    # The camera at the origin looking down -z, a dark blue background.
    q.scene("position", 0, 0, 0)
    q.scene("rotation", 0, 0, 0)
    q.scene("color", 0, 0, 0.2)
    cube = q.load("cube")  # the object's slot
    q.object("diffuse", cube, 0.9, 0.4, 0.1)
    q.object("lighted", cube, 1)
    q.object("position", cube, 0, 0, 300)
    q.object("rotation", cube, 25, 35, 0)
    q.object("active", cube, 1)
    light = q.new("cLight", -1)  # a free-standing light
    q.light("position", light, 150, 150, 100)
    q.light("active", light, 1)
    q.scene("save")
    print("cube in slot %d, light %d; frame saved" % (cube, light))
