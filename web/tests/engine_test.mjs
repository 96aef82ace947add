// The engine in WebAssembly against the native ssfcat: for samples,
// generated sheets, files that are not sheets and damaged or mutated
// copies, every byte format's output, the exit code and the message must
// be the same.  Both sides write through -o (the engine to its in-memory
// file system), so a failed document keeps or drops its output alike.
//
//   node engine_test.mjs ENGINE_JS NATIVE_BIN_DIR SOURCE_DIR
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, readdirSync, existsSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [enginePath, binDir, sourceDir] = process.argv.slice(2);
if (!sourceDir) {
  console.error('usage: node engine_test.mjs ENGINE_JS NATIVE_BIN_DIR SOURCE_DIR');
  process.exit(2);
}
const require = createRequire(import.meta.url);
const engine = await require(enginePath)();
const work = mkdtempSync(join(tmpdir(), 'ssf-engine-'));

// The inputs, all in work/ so that both sides name them alike.
function ssfgen(name, args) {
  const r = spawnSync(join(binDir, 'ssfgen'), [...args, '-o', join(work, name)]);
  if (r.status !== 0) throw new Error(`ssfgen ${args.join(' ')}: ${r.stderr}`);
  return name;
}
const samples = readdirSync(join(sourceDir, 'samples')).filter((n) => n.endsWith('.ssf'));
for (const n of samples) writeFileSync(join(work, n), readFileSync(join(sourceDir, 'samples', n)));
const generated = [
  ssfgen('numbers.ssf', ['--rows', '3000', '--cols', '12', '--mix', 'numbers', '--seed', '7']),
  ssfgen('mixed.ssf', ['--rows', '800', '--cols', '40', '--mix', 'mixed', '--seed', '3']),
  ssfgen('dates.ssf', ['--rows', '500', '--cols', '8', '--mix', 'dates', '--seed', '5']),
  ssfgen('text-early.ssf', ['--rows', '400', '--cols', '9', '--mix', 'text', '--layout', 'early']),
  ssfgen('wide.ssf', ['--rows', '30', '--cols', '1020', '--mix', 'mixed']),
  ssfgen('tall.ssf', ['--rows', '65535', '--cols', '2', '--mix', 'numbers']),
];
writeFileSync(join(work, 'notes.txt'), 'not a sheet at all\n');
writeFileSync(join(work, 'empty.ssf'), '');

// Damaged copies: cut short at several points, and bytes flipped at
// positions a seeded generator picks.
const hostile = [];
let seed = 12345;
const next = () => (seed = (seed * 1103515245 + 12345) >>> 0);
for (const base of ['showcase.ssf', 'mixed.ssf']) {
  const bytes = readFileSync(join(work, base));
  for (const fraction of [0.05, 0.3, 0.5, 0.9, 0.999]) {
    const name = `cut-${Math.round(fraction * 1000)}-${base}`;
    writeFileSync(join(work, name), bytes.subarray(0, Math.floor(bytes.length * fraction)));
    hostile.push(name);
  }
  for (let i = 0; i < 12; ++i) {
    const copy = Buffer.from(bytes);
    const flips = 1 + (next() % 6);
    for (let j = 0; j < flips; ++j) copy[next() % Math.min(copy.length, 4096)] ^= 1 << (next() % 8);
    const name = `flip-${i}-${base}`;
    writeFileSync(join(work, name), copy);
    hostile.push(name);
  }
}

engine.FS.mkdir('/in');
engine.FS.mkdir('/out');
const mounted = new Set();
function mount(name) {
  if (mounted.has(name) || !existsSync(join(work, name))) return;
  engine.FS.writeFile(`/in/${name}`, readFileSync(join(work, name)));
  mounted.add(name);
}
engine.ccall('ssf_enter', 'number', ['string'], ['/in']);

// Options as the engine takes them ("key=value" lines) and as ssfcat does.
function flags(options) {
  const args = [];
  for (const [k, v] of Object.entries(options)) args.push(...(v === '1' ? [`--${k}`] : [`--${k}`, v]));
  return args;
}

let failures = 0;
let checks = 0;
function check(name, options) {
  mount(name);
  ++checks;
  const label = `${name} ${flags(options).join(' ')}`;
  const nativeOut = join(work, 'native.out');
  rmSync(nativeOut, { force: true });
  const r = spawnSync(join(binDir, 'ssfcat'), [...flags(options), '-o', nativeOut, '--no-progress', name],
                      { cwd: work });
  const lines = Object.entries(options).map(([k, v]) => `${k}=${v}`).join('\n');
  const answer = JSON.parse(engine.ccall('ssf_convert', 'string', ['string', 'string', 'string'],
                                         [name, '/out/engine.out', lines]));
  const problems = [];
  if (answer.exitCode !== r.status) problems.push(`exit ${answer.exitCode}, ssfcat ${r.status}`);
  const stderr = r.stderr.toString();
  if (answer.message && !stderr.includes(answer.message))
    problems.push(`message "${answer.message}" not in ssfcat's "${stderr.trim()}"`);
  const engineHas = engine.FS.analyzePath('/out/engine.out').exists;
  if (engineHas !== existsSync(nativeOut)) {
    problems.push(`output kept: engine ${engineHas}, ssfcat ${existsSync(nativeOut)}`);
  } else if (engineHas) {
    const mine = Buffer.from(engine.FS.readFile('/out/engine.out'));
    const theirs = readFileSync(nativeOut);
    if (!mine.equals(theirs)) {
      let at = 0;
      while (at < mine.length && mine[at] === theirs[at]) ++at;
      problems.push(`bytes differ at ${at} (engine ${mine.length}, ssfcat ${theirs.length}): ` +
                    `${JSON.stringify(mine.subarray(at, at + 40).toString())} vs ` +
                    `${JSON.stringify(theirs.subarray(at, at + 40).toString())}`);
    }
    engine.FS.unlink('/out/engine.out');
  }
  if (problems.length) {
    ++failures;
    console.log(`FAIL ${label}: ${problems.join('; ')}`);
  }
}

const formats = [
  { format: 'csv' },
  { format: 'csv', header: '1', crlf: '1' },
  { format: 'tsv' },
  { format: 'jsonl' },
  { format: 'jsonl', lossless: '1' },
  { format: 'html' },
  { format: 'table' },
  { format: 'csv', encoding: 'utf-8', trim: '1' },
  { format: 'csv', columns: 'B:D', rows: '2:40' },
  { format: 'jsonl', encoding: 'bytes' },
];
for (const name of [...samples, ...generated]) for (const o of formats) check(name, o);
for (const name of ['notes.txt', 'empty.ssf', 'missing.ssf']) check(name, { format: 'csv' });
for (const name of hostile) {
  check(name, { format: 'csv' });
  check(name, { format: 'csv', salvage: '1' });
  check(name, { format: 'jsonl', lossless: '1', salvage: '1' });
  check(name, { format: 'table', salvage: '1' });
}
// A work limit stops both alike, and a salvaged read keeps what it read.
check('mixed.ssf', { format: 'csv', 'max-cells': '1000' });
check('mixed.ssf', { format: 'csv', 'max-cells': '1000', salvage: '1' });
// Through the output device, as the page exports: the same bytes, kept
// alike, and nothing of the output left in the engine's file system.
async function checkDevice(name, options) {
  mount(name);
  ++checks;
  const lines = Object.entries(options).map(([k, v]) => `${k}=${v}`).join('\n');
  const convert = (out) => JSON.parse(engine.ccall('ssf_convert', 'string', ['string', 'string', 'string'],
                                                   [name, out, lines]));
  const toFile = convert('/out/engine.out');
  const fileKept = engine.FS.analyzePath('/out/engine.out').exists;
  const toDevice = convert(engine.outputDevice);
  const bytes = Buffer.from(await engine.takeOutput().arrayBuffer());
  const problems = [];
  if (toDevice.kept !== fileKept) problems.push(`kept: device ${toDevice.kept}, file ${fileKept}`);
  if (fileKept && !bytes.equals(Buffer.from(engine.FS.readFile('/out/engine.out'))))
    problems.push(`the device's ${bytes.length} bytes differ from the file's`);
  if (toDevice.exitCode !== toFile.exitCode) problems.push(`exit ${toDevice.exitCode}, to a file ${toFile.exitCode}`);
  if (fileKept) engine.FS.unlink('/out/engine.out');
  if (engine.FS.readdir('/out').length !== 2) problems.push(`left in /out: ${engine.FS.readdir('/out')}`);
  if (problems.length) {
    ++failures;
    console.log(`FAIL ${name} ${flags(options).join(' ')} to the output device: ${problems.join('; ')}`);
  }
}
for (const name of ['showcase.ssf', 'mixed.ssf', 'tall.ssf', 'empty.ssf', 'missing.ssf', ...hostile.slice(0, 8)]) {
  await checkDevice(name, { format: 'csv', 'formula-guard': '1' });
  await checkDevice(name, { format: 'jsonl', salvage: '1' });
}
if ((await engine.takeOutput().arrayBuffer()).byteLength !== 0) {
  ++failures;
  console.log('FAIL a take after a take holds bytes');
}

// The description ssfcat --info gives, but no digest: the engine has no
// libcrypto (a file that does not open has no size either, which only
// the digest's read gives).
for (const name of [...samples, ...generated, 'notes.txt', 'empty.ssf', 'missing.ssf', ...hostile]) {
  mount(name);
  ++checks;
  const r = spawnSync(join(binDir, 'ssfcat'), ['--info', '--format', 'jsonl', name], { cwd: work });
  const expected = JSON.parse(r.stdout.toString());
  expected.sha256 = null;
  if (!('version' in expected)) delete expected.size;
  const described = engine.ccall('ssf_info', 'string', ['string', 'string'], [name, '']);
  if (described.trimEnd() !== JSON.stringify(expected)) {
    ++failures;
    console.log(`FAIL ssf_info ${name}: ${described.slice(-300)}, ssfcat's ${JSON.stringify(expected).slice(-300)}`);
  }
}

// An option the engine does not know is refused.
const refused = JSON.parse(engine.ccall('ssf_convert', 'string', ['string', 'string', 'string'],
                                        ['showcase.ssf', '/out/x', 'colour=blue']));
if (refused.exitCode !== 2) {
  ++failures;
  console.log(`FAIL an unknown option: ${JSON.stringify(refused)}`);
}
// The description matches the file's.
const described = JSON.parse(engine.ccall('ssf_describe', 'string', ['string', 'string'], ['wide.ssf', '']));
if (described.exitCode !== 0 || described.columns.length !== 1020 || described.columns[1019].name !== 'AMF') {
  ++failures;
  console.log(`FAIL the description of wide.ssf: ${JSON.stringify(described).slice(0, 200)}`);
}

rmSync(work, { recursive: true, force: true });
if (failures) console.log(`engine_test: ${failures} of ${checks} conversions differ from ssfcat's`);
process.exit(failures ? 1 : 0);
