// The reference side of run.sh: tokenizes a file with vscode-textmate over the same grammars and prints
// the same run format as qv_grammar_tool ("tokens"), or the throughput of line-by-line tokenizing ("time").
//
//   node reference.mjs <node_modules> tokens <scope name> <file>
//   node reference.mjs <node_modules> time <scope name> <file> <repeat>

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [modules, mode, scopeName, file, repeatText] = process.argv.slice(2);
const require = createRequire(path.join(modules, 'x.js'));
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const grammarFolder = path.join(modules, 'tm-grammars', 'grammars');
const byScope = new Map();
for (const name of fs.readdirSync(grammarFolder)) {
    if (!name.endsWith('.json'))
        continue;
    const text = fs.readFileSync(path.join(grammarFolder, name), 'utf8');
    const grammar = JSON.parse(text);
    if (grammar.scopeName)
        byScope.set(grammar.scopeName, { text, name, grammar });
}
// Injection grammars apply to the grammars the collection's index names for them.
const { grammars: metadata } = await import(path.join(modules, 'tm-grammars', 'index.js'));
const injections = new Map();
for (const entry of metadata)
    for (const target of entry.injectTo ?? [])
        (injections.get(target) ?? injections.set(target, []).get(target)).push(entry.scopeName);

if (mode === 'injections') {
    // Every injection grammar reachable from the root grammar's list.
    console.log((injections.get(scopeName) ?? []).join(','));
    process.exit(0);
}

const wasm = fs.readFileSync(path.join(modules, 'vscode-oniguruma', 'release', 'onig.wasm')).buffer;
await oniguruma.loadWASM(wasm);
const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
        createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
        createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (name) => {
        const entry = byScope.get(name);
        return entry ? vsctm.parseRawGrammar(entry.text, entry.name) : null;
    },
    getInjections: (name) => injections.get(name) ?? [],
});
const grammar = await registry.loadGrammar(scopeName);
const lines = fs.readFileSync(file, 'utf8').split('\n');

function tokenizeAll() {
    let state = vsctm.INITIAL;
    const result = [];
    for (const line of lines) {
        const r = grammar.tokenizeLine(line, state, 0);
        state = r.ruleStack;
        result.push(r.tokens);
    }
    return result;
}

if (mode === 'tokens') {
    const out = [];
    tokenizeAll().forEach((tokens, lineNumber) => {
        let previous = null;
        for (const token of tokens) {
            const end = Math.min(token.endIndex, lines[lineNumber].length);
            if (end <= token.startIndex)
                continue;
            const scopes = token.scopes.join(' ');
            if (previous && previous.scopes === scopes && previous.end === token.startIndex) {
                previous.end = end;
                continue;
            }
            if (previous)
                out.push(`${lineNumber}\t${previous.start}\t${previous.end}\t${previous.scopes}`);
            previous = { start: token.startIndex, end, scopes };
        }
        if (previous)
            out.push(`${lineNumber}\t${previous.start}\t${previous.end}\t${previous.scopes}`);
    });
    process.stdout.write(out.join('\n') + '\n');
} else {
    const repeat = Number(repeatText ?? 5);
    tokenizeAll();
    const bytes = Buffer.byteLength(lines.join('\n'), 'utf8');
    const start = process.hrtime.bigint();
    for (let i = 0; i < repeat; ++i)
        tokenizeAll();
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    console.log(`${(bytes * repeat / 1e6 / seconds).toFixed(2)} MB/s`);
}
