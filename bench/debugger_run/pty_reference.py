"""Drives a debugger directly through a pty with the commands a user types: break at a line, run to it,
then step over. Prints, for each run, the milliseconds from the start (the compile included, where the
language compiles) to the paused line shown, and those of each step until the next line is shown.

    pty_reference.py DEBUGGER FOLDER SOURCE LINE RUNS STEPS

SOURCE is a file name in FOLDER; the program's standard input is FOLDER/input.
"""
import os
import re
import subprocess
import sys
import time

import pexpect


def milliseconds_since(start):
    return (time.perf_counter() - start) * 1000


def spawn(command, arguments, folder, environment=None):
    child = pexpect.spawn(command, arguments, cwd=folder, env=environment, dimensions=(50, 1000),
                          encoding='utf-8', codec_errors='replace', timeout=120)
    child.delaybeforesend = None
    return child


def served(command, folder, pattern):
    """Starts a program that waits for a debugger, its input from the input file; returns it and the
    match of the first line of its standard error or output that matches the pattern."""
    with open(os.path.join(folder, 'input'), 'rb') as given:
        process = subprocess.Popen(command, cwd=folder, stdin=given, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
    for line in process.stdout:
        match = re.search(pattern, line)
        if match:
            return process, match
    raise RuntimeError('%s printed no address' % command[0])


class Session:
    """What each debugger needs: its start, prompt, commands, and what it prints at a stopped line."""

    def __init__(self, folder, source, line):
        self.folder, self.source, self.line = folder, source, line
        self.served = None

    def close(self, debugger):
        debugger.close(force=True)
        if self.served:
            self.served.kill()
            self.served.wait()


def compile_c(folder, source):
    compiler = 'c++' if source.endswith('.cpp') else 'cc'
    subprocess.run([compiler, '-g', '-O0', '-o', 'program', source], cwd=folder, check=True)


class Gdb(Session):
    prompt = r'\(gdb\) '

    def start(self):
        compile_c(self.folder, self.source)
        return spawn('gdb', ['-q', '--nx', '-iex', 'set debuginfod enabled off', '-iex', 'set style enabled off',
                             '-ex', 'set pagination off',
                             'program'], self.folder)

    def commands(self):
        return ['break %s:%d' % (self.source, self.line)], 'run < input', 'next'

    def shown(self, line):
        return r'[\r\n]%d\t' % line


class Lldb(Session):
    prompt = r'\(lldb\) '

    def start(self):
        compile_c(self.folder, self.source)
        environment = dict(os.environ, PATH='/usr/bin:' + os.environ.get('PATH', ''))
        return spawn('lldb', ['--no-use-colors', 'program'], self.folder, environment)

    def commands(self):
        return ['breakpoint set --file %s --line %d' % (self.source, self.line)], 'process launch -i input', \
            'thread step-over'

    def shown(self, line):
        return r'->\s+%d\s' % line


class Pdb(Session):
    prompt = r'\(Pdb\) '
    input_on_terminal = True

    def start(self):
        return spawn(sys.executable, ['-m', 'pdb', self.source], self.folder)

    def commands(self):
        return ['break %d' % self.line], 'continue', 'next'

    def shown(self, line):
        return r'\(%d\)total\(\)' % line


class Perl(Session):
    prompt = r'DB<+\d+>+ '
    input_on_terminal = True

    def start(self):
        return spawn('perl', ['-d', self.source], self.folder)

    def commands(self):
        return ['b %d' % self.line], 'c', 'n'

    def shown(self, line):
        return r':%d\):' % line


class Node(Session):
    prompt = r'debug> '

    def start(self):
        self.served, match = served(['node', '--inspect-brk=127.0.0.1:0', self.source], self.folder,
                                    r'Debugger listening on ws://([0-9.]+:[0-9]+)/')
        return spawn('node', ['inspect', match.group(1)], self.folder, dict(os.environ, NODE_DISABLE_COLORS='1'))

    def commands(self):
        return ["setBreakpoint('%s', %d)" % (self.source, self.line)], 'cont', 'next'

    def shown(self, line):
        return r'in \S*%s:%d\b' % (re.escape(self.source), line)


class Jdb(Session):
    prompt = r'(?m)^(> |\S+\[\d+\] )'

    def start(self):
        subprocess.run(['javac', '-g', '-d', 'classes', self.source], cwd=self.folder, check=True)
        main = os.path.splitext(self.source)[0]
        self.served, match = served(
            ['java', '-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=127.0.0.1:0', '-cp', 'classes',
             main], self.folder, r'address: (\d+)')
        return spawn('jdb', ['-connect', 'com.sun.jdi.SocketAttach:hostname=127.0.0.1,port=' + match.group(1),
                             '-sourcepath', '.'], self.folder)

    def commands(self):
        return ['stop at %s:%d' % (os.path.splitext(self.source)[0], self.line)], 'run', 'next'

    def shown(self, line):
        return r'line=%d ' % line


DEBUGGERS = {'gdb': Gdb, 'lldb': Lldb, 'pdb': Pdb, 'perl': Perl, 'node': Node, 'jdb': Jdb}


def main():
    name, folder, source, line, runs, steps = sys.argv[1:7]
    line, runs, steps = int(line), int(runs), int(steps)
    with open(os.path.join(folder, 'input')) as given:
        typed = given.readline().rstrip('\n')
    for _ in range(runs):
        session = DEBUGGERS[name](folder, source, line)
        start = time.perf_counter()
        debugger = session.start()
        setup, run, step = session.commands()
        debugger.expect(session.prompt)
        for command in setup:
            debugger.sendline(command)
            debugger.expect(session.prompt)
        debugger.sendline(run)
        if getattr(session, 'input_on_terminal', False):
            debugger.sendline(typed)
        debugger.expect(session.shown(line))
        debugger.expect(session.prompt)
        figures = [milliseconds_since(start)]
        for s in range(1, steps + 1):
            start = time.perf_counter()
            debugger.sendline(step)
            debugger.expect(session.shown(line + s))
            debugger.expect(session.prompt)
            figures.append(milliseconds_since(start))
        session.close(debugger)
        print(' '.join('%.2f' % figure for figure in figures), flush=True)


if __name__ == '__main__':
    main()
