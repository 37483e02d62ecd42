"""Turns pdb's "where" into the debugger JSON: innermost frame first, numbered from 0."""
import json
import re
import sys

FRAME = re.compile(r"^(>| ) (.+)\((\d+)\)(\S+)\(\)$")
frames = []
for line in sys.stdin.read().splitlines():
    match = FRAME.match(line.rstrip("\r"))
    if match:
        marker, file, line_number, name = match.groups()
        frames.append({"file": file, "line": int(line_number), "name": name, "current": marker == ">"})
frames.reverse()
# pdb's own frames and the "exec" of the program are no frames of the program.
frames = [frame for frame in frames if not frame["file"].startswith("<") and "/bdb.py" not in frame["file"]
          and "/pdb.py" not in frame["file"]]
for number, frame in enumerate(frames):
    frame["frame_number"] = str(number)
print(json.dumps(frames))
