// Reads a number and prints it doubled.
const n = parseInt(require('fs').readFileSync(0, 'utf8'), 10);
if (n >= 0) {
    console.log(`${n} * 2 = ${n * 2}`);
}
