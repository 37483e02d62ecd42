'use strict';
// The editor's debugger client for Node.js: it attaches to the program's inspector (the address is the
// first argument), reads one command per line and prints "(node) " while the program is paused.
// Usage: node qvnode.js <ws://127.0.0.1:port/id>
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const readline = require('readline');
const { pathToFileURL } = require('url');

const PROMPT = '(node) ';
let socket = null;
let nextId = 1;
const pending = new Map();
let paused = null; // the Debugger.paused parameters
let selectedFrame = 0;
const breakpoints = new Map(); // "file:line" -> { id, temporary }
const scripts = new Map(); // script id -> URL: the call frames of a pause may leave their URL empty
let busy = false;
const queue = [];

// ---- A small WebSocket client (text frames, client side masked)

function connect(address) {
  return new Promise((resolve, reject) => {
    const url = new URL(address);
    const request = http.request({
      host: url.hostname, port: url.port, path: url.pathname,
      headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
                 'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64') },
    });
    request.on('upgrade', (response, upgraded, head) => {
      let buffer = head;
      upgraded.on('data', (data) => {
        buffer = Buffer.concat([buffer, data]);
        buffer = readFrames(buffer);
      });
      upgraded.on('close', ended);
      upgraded.on('error', ended);
      resolve(upgraded);
    });
    request.on('error', reject);
    request.end();
  });
}

let fragments = [];
function readFrames(buffer) {
  for (;;) {
    if (buffer.length < 2) return buffer;
    const fin = (buffer[0] & 0x80) !== 0;
    const opcode = buffer[0] & 0x0f;
    let length = buffer[1] & 0x7f;
    let offset = 2;
    if (length === 126) {
      if (buffer.length < 4) return buffer;
      length = buffer.readUInt16BE(2);
      offset = 4;
    } else if (length === 127) {
      if (buffer.length < 10) return buffer;
      length = Number(buffer.readBigUInt64BE(2));
      offset = 10;
    }
    if (buffer.length < offset + length) return buffer;
    const payload = buffer.subarray(offset, offset + length);
    buffer = buffer.subarray(offset + length);
    if (opcode === 0x8) ended();
    if (opcode === 0x1 || opcode === 0x0) {
      fragments.push(payload);
      if (fin) {
        const text = Buffer.concat(fragments).toString('utf8');
        fragments = [];
        received(JSON.parse(text));
      }
    }
  }
}

function sendFrame(text) {
  const payload = Buffer.from(text, 'utf8');
  const mask = crypto.randomBytes(4);
  let header;
  if (payload.length < 126) {
    header = Buffer.from([0x81, 0x80 | payload.length]);
  } else if (payload.length < 65536) {
    header = Buffer.alloc(4);
    header[0] = 0x81; header[1] = 0x80 | 126; header.writeUInt16BE(payload.length, 2);
  } else {
    header = Buffer.alloc(10);
    header[0] = 0x81; header[1] = 0x80 | 127; header.writeBigUInt64BE(BigInt(payload.length), 2);
  }
  const masked = Buffer.alloc(payload.length);
  for (let i = 0; i < payload.length; i++) masked[i] = payload[i] ^ mask[i % 4];
  socket.write(Buffer.concat([header, mask, masked]));
}

function call(method, params = {}) {
  const id = nextId++;
  sendFrame(JSON.stringify({ id, method, params }));
  return new Promise((resolve) => pending.set(id, resolve));
}

// ---- Events

function received(message) {
  if (message.id !== undefined) {
    const resolve = pending.get(message.id);
    pending.delete(message.id);
    if (resolve) resolve(message.error ? { error: message.error } : message.result);
    return;
  }
  if (message.method === 'Debugger.scriptParsed') {
    scripts.set(message.params.scriptId, message.params.url);
  } else if (message.method === 'Debugger.paused') {
    paused = message.params;
    for (const frame of paused.callFrames) {
      if (!frame.url) frame.url = scripts.get(frame.location.scriptId) || '';
    }
    selectedFrame = 0;
    for (const hit of paused.hitBreakpoints || []) {
      for (const [key, breakpoint] of breakpoints) {
        if (breakpoint.id === hit && breakpoint.temporary) {
          breakpoints.delete(key);
          call('Debugger.removeBreakpoint', { breakpointId: hit });
        }
      }
    }
    const frame = paused.callFrames[0];
    if (frame) {
      const file = frame.url.startsWith('file:') ? new URL(frame.url).pathname : frame.url;
      process.stdout.write(`Paused in ${frame.functionName || '(anonymous)'} at ${decodeURIComponent(file)}:` +
                           `${frame.location.lineNumber + 1}\n`);
    }
    if (!busy) process.stdout.write(PROMPT);
  } else if (message.method === 'Debugger.resumed') {
    paused = null;
  } else if (message.method === 'Runtime.executionContextDestroyed') {
    ended();
  }
}

let didEnd = false;
function ended() {
  if (didEnd) return;
  didEnd = true;
  process.stdout.write('\nProgram ended.\n');
  setTimeout(() => process.exit(0), 100);
}

// ---- Commands

function argument(text) {
  try { return JSON.parse(text); } catch (error) { return null; }
}

function frameFile(frame) {
  return frame.url.startsWith('file:') ? decodeURIComponent(new URL(frame.url).pathname) : frame.url;
}

// The variables file of this run, only inside the private QV_TMPDIR.
function variablesFile() {
  const folder = process.env.QV_TMPDIR || '';
  const run = process.env.QV_RUNID || '';
  if (!/^[0-9]+$/.test(run) || !folder) return null;
  const status = fs.lstatSync(folder, { throwIfNoEntry: false });
  if (!status || !status.isDirectory() || status.uid !== process.getuid() || (status.mode & 0o777) !== 0o700) return null;
  return path.join(folder, `node_debug_vars_${run}.json`);
}

// The members of an object; with a call frame, the variables of one of its scopes, each read anew in
// the frame (a pause's scope objects keep the values the pause began with, not those set since).
async function items(objectId, depth, frame) {
  const result = await call('Runtime.getProperties', { objectId, ownProperties: true, generatePreview: false });
  const list = [];
  for (const property of (result && result.result) || []) {
    let remote = property.value;
    if (frame && /^[A-Za-z_$][\w$]*$/.test(property.name)) {
      const current = await call('Debugger.evaluateOnCallFrame',
        { callFrameId: frame.callFrameId, expression: property.name, silent: true });
      if (current && current.result && !current.exceptionDetails) remote = current.result;
    }
    if (!remote) continue;
    list.push(await item(property.name, remote, depth, property.enumerable === false ? -1 : 0));
  }
  return list;
}

async function item(name, remote, depth, priority) {
  const value = Object.assign({}, remote);
  const container = remote.type === 'object' && remote.objectId && remote.subtype !== 'null' &&
                    remote.subtype !== 'date' && remote.subtype !== 'regexp';
  if (container) {
    value.shouldRecurse = true;
    if (depth > 0) {
      value.value = await items(remote.objectId, depth - 1);
    } else if (remote.subtype === 'array') {
      // Only index-named members of an array are listed, so no placeholder member stands in for them.
      delete value.shouldRecurse;
    } else {
      value.value = [{ name: '...', value: { type: 'undefined' } }];
    }
  }
  return { name, priority, kind: 'variable', value };
}

const commands = {
  async where() {
    if (!paused) return 'The program is running.';
    const frames = paused.callFrames.map((f) => ({ functionName: f.functionName, url: f.url, location: f.location }));
    const text = paused.callFrames.map((f, i) =>
      `#${i} ${f.functionName || '(anonymous)'} ${frameFile(f)}:${f.location.lineNumber + 1}:${f.location.columnNumber + 1}`)
      .join('\n');
    return 'backtrace:' + Buffer.from(JSON.stringify([frames, text])).toString('base64');
  },
  async vars(text) {
    const depth = Math.max(0, parseInt(text, 10) || 0);
    const file = variablesFile();
    if (!file) return 'QV_TMPDIR is not a private folder of this user.';
    const list = [];
    const frame = paused && paused.callFrames[selectedFrame];
    for (const scope of (frame && frame.scopeChain) || []) {
      if (scope.type === 'global' || !scope.object.objectId) continue;
      for (const entry of await items(scope.object.objectId, depth, frame)) {
        if (scope.type === 'local' || scope.type === 'block') entry.kind = 'variable';
        else entry.kind = scope.type;
        list.push(entry);
      }
    }
    const temporary = `${file}.${process.pid}.tmp`;
    fs.writeFileSync(temporary, JSON.stringify(list), { mode: 0o600 });
    fs.renameSync(temporary, file);
    return `${list.length} variables`;
  },
  async cont() { paused = null; await call('Debugger.resume'); return null; },
  async next() { paused = null; await call('Debugger.stepOver'); return null; },
  async step() { paused = null; await call('Debugger.stepInto'); return null; },
  async out() { paused = null; await call('Debugger.stepOut'); return null; },
  async pause() { await call('Debugger.pause'); return null; },
  async frame(text) {
    const number = parseInt(text, 10);
    if (paused && number >= 0 && number < paused.callFrames.length) selectedFrame = number;
    return `frame ${selectedFrame}`;
  },
  async break(text) {
    const [file, line, temporary] = argument(text) || [];
    if (!file || !(line > 0)) return 'Usage: break ["file", line, temporary]';
    await commands.clear(JSON.stringify([file, line]));
    const result = await call('Debugger.setBreakpointByUrl',
      { url: pathToFileURL(file).href, lineNumber: line - 1 });
    if (!result || result.error) return `Cannot set a breakpoint at ${file}:${line}`;
    breakpoints.set(`${file}:${line}`, { id: result.breakpointId, temporary: temporary === 1 });
    return `Breakpoint set at ${file}:${line}`;
  },
  async clear(text) {
    const [file, line] = argument(text) || [];
    const breakpoint = breakpoints.get(`${file}:${line}`);
    if (!breakpoint) return null;
    breakpoints.delete(`${file}:${line}`);
    await call('Debugger.removeBreakpoint', { breakpointId: breakpoint.id });
    return `Breakpoint cleared at ${file}:${line}`;
  },
  async print(text) {
    const [expression] = argument(text) || [];
    return evaluate(expression);
  },
  async set(text) {
    const [expression, value] = argument(text) || [];
    if (!expression || !value) return null;
    const frame = paused && paused.callFrames[selectedFrame];
    // A variable of a scope is set in the scope itself: the scopes of a pause do not see assignments
    // made by evaluating.
    if (frame && /^[A-Za-z_$][\w$]*$/.test(expression)) {
      const computed = await call('Debugger.evaluateOnCallFrame', { callFrameId: frame.callFrameId, expression: value });
      if (!computed || computed.error || computed.exceptionDetails) return 'Error: cannot evaluate the new value.';
      const remote = computed.result;
      const newValue = remote.objectId ? { objectId: remote.objectId }
        : remote.unserializableValue !== undefined ? { unserializableValue: remote.unserializableValue }
        : { value: remote.value };
      for (let scopeNumber = 0; scopeNumber < frame.scopeChain.length; scopeNumber++) {
        const scope = frame.scopeChain[scopeNumber];
        if (scope.type === 'global' || !scope.object.objectId) continue;
        const properties = await call('Runtime.getProperties', { objectId: scope.object.objectId, ownProperties: true });
        if (!((properties && properties.result) || []).some((property) => property.name === expression)) continue;
        const result = await call('Debugger.setVariableValue',
          { scopeNumber, variableName: expression, newValue, callFrameId: frame.callFrameId });
        return result && result.error ? `Error: ${result.error.message}` : (remote.description || String(remote.value));
      }
    }
    return evaluate(`${expression} = ${value}`);
  },
};

async function evaluate(expression) {
  const frame = paused && paused.callFrames[selectedFrame];
  if (!frame || !expression) return null;
  const result = await call('Debugger.evaluateOnCallFrame', { callFrameId: frame.callFrameId, expression });
  if (!result || result.error) return 'Cannot evaluate the expression.';
  if (result.exceptionDetails) return `Error: ${result.result.description || result.exceptionDetails.text}`;
  const remote = result.result;
  return remote.description !== undefined ? remote.description : JSON.stringify(remote.value);
}

async function run(line) {
  const [, name, rest] = /^\s*(\S*)\s*(.*)$/.exec(line);
  if (!name) return;
  const command = Object.prototype.hasOwnProperty.call(commands, name) ? commands[name] : null;
  const answer = command ? await command(rest) : `Unknown command: ${name}`;
  if (answer) process.stdout.write(answer + '\n');
}

async function drain() {
  if (busy) return;
  busy = true;
  while (queue.length) {
    try {
      await run(queue.shift());
    } catch (error) {
      process.stdout.write(`Error: ${error.message}\n`);
    }
    if (paused) process.stdout.write(PROMPT);
  }
  busy = false;
}

async function main() {
  socket = await connect(process.argv[2]);
  await call('Runtime.enable');
  await call('Debugger.enable');
  // Commands are read once the debugger can take them.
  const input = readline.createInterface({ input: process.stdin, terminal: false });
  input.on('line', (line) => { queue.push(line); drain(); });
  await call('Runtime.runIfWaitingForDebugger');
}

main().catch((error) => {
  process.stdout.write(`Cannot attach to the program: ${error.message}\n`);
  process.exit(57);
});
