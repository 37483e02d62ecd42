// Prints the grammar collection's own index as JSON, sorted by grammar name, so that the converter
// (written in C++) need not read JavaScript. Both of the collection's lists are printed: its grammars and
// its injection grammars (marked "injection"), which inject into the roots their "injectTo" names or
// come with the grammars of their "embeddedIn".
// Usage: node export_grammar_index.mjs <package folder>
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node export_grammar_index.mjs <tm-grammars folder>');
  process.exit(2);
}
const { grammars, injections = [] } = await import(pathToFileURL(path.join(folder, 'index.js')).href);
const keys = ['name', 'scopeName', 'displayName', 'aliases', 'embedded', 'embeddedIn', 'injectTo', 'license',
  'licenseUrl', 'source'];
const entry = (grammar) => Object.fromEntries(keys.filter((key) => grammar[key] !== undefined).map((key) => [key, grammar[key]]));
const entries = [
  ...grammars.map(entry),
  ...injections.map((grammar) => ({ ...entry(grammar), injection: true })),
].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
process.stdout.write(JSON.stringify(entries, null, 1) + '\n');
