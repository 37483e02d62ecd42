"""Runs a program under a pseudo-terminal, as the debugger scripts do, and writes the raw transcript.

Usage: pty_run.py PROMPT_REGEX COMMAND... -- PROGRAM ARGS...
Waits for the prompt before typing each command, then reads for two more seconds.
"""
import os
import pty
import re
import select
import sys
import time

prompt = re.compile(sys.argv[1].encode())
split = sys.argv.index("--")
commands, argv = sys.argv[2:split], sys.argv[split + 1:]
pid, fd = pty.fork()
if pid == 0:
    os.execvp(argv[0], argv)
out = b""


def read_until(pattern, timeout):
    global out
    start, end = len(out), time.time() + timeout
    while time.time() < end:
        if select.select([fd], [], [], 0.2)[0]:
            try:
                data = os.read(fd, 65536)
            except OSError:
                return
            if not data:
                return
            out += data
            if pattern is not None and pattern.search(out, start):
                return


for command in commands:
    read_until(prompt, 30)
    os.write(fd, command.encode() + b"\n")
read_until(None, 2)
sys.stdout.buffer.write(out)
