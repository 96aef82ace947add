// The viewer's API answered by the engine, beside ssfview's answers to
// the same requests in the same order over the same files: status and
// body must be the same bytes (a window's walk, its bookmarks, row
// counts, damage, errors and refusals).
//
//   node page_api_test.mjs ENGINE_JS NATIVE_BIN_DIR SOURCE_DIR
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [enginePath, binDir, sourceDir] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const engine = await require(enginePath)();
const work = mkdtempSync(join(tmpdir(), 'ssf-page-api-'));

function ssfgen(name, args) {
  const r = spawnSync(join(binDir, 'ssfgen'), [...args, '-o', join(work, name)]);
  if (r.status !== 0) throw new Error(`ssfgen: ${r.stderr}`);
}
writeFileSync(join(work, 'showcase.ssf'), readFileSync(join(sourceDir, 'samples', 'showcase.ssf')));
ssfgen('mixed.ssf', ['--rows', '800', '--cols', '40', '--seed', '3']);
ssfgen('tall.ssf', ['--rows', '65535', '--cols', '3', '--mix', 'numbers']);
writeFileSync(join(work, 'notes.txt'), 'not a sheet at all\n');
const mixed = readFileSync(join(work, 'mixed.ssf'));
writeFileSync(join(work, 'cut.ssf'), mixed.subarray(0, mixed.length >> 1));
const files = ['showcase.ssf', 'mixed.ssf', 'notes.txt', 'cut.ssf', 'tall.ssf'];

// The engine serves them from its own file system, by the same names.
engine.FS.mkdir('/in');
for (const name of files) engine.FS.writeFile(`/in/${name}`, readFileSync(join(work, name)));
engine.ccall('ssf_enter', 'number', ['string'], ['/in']);
for (const name of files)
  engine.ccall('ssf_page_add', 'number', ['string', 'number', 'number'], [name, 100000000, 10]);

const server = spawn(join(binDir, 'ssfview'), ['--host', '127.0.0.1', '--port', '0', ...files],
                     { cwd: work, stdio: ['ignore', 'pipe', 'inherit'] });
const base = await new Promise((resolve, reject) => {
  let seen = '';
  server.stdout.on('data', (chunk) => {
    seen += chunk;
    const m = /listening on (http:\S+)/.exec(seen);
    if (m) resolve(m[1].replace(/\/$/, ''));
  });
  server.on('exit', () => reject(new Error('ssfview did not start')));
});

const requests = [
  '/api/files',
  '/api/files/0/rows?start=1&count=20',
  '/api/files/0/rows?count=5&shape=arrays&header=1',
  '/api/files/1/rows?start=700&count=100&columns=B:F',
  '/api/files/1/rows?start=790&count=50',
  '/api/files/1/cell?ref=C12',
  '/api/files/1/cell?ref=Z9999',
  '/api/files/0/find?q=total',
  '/api/files/0/find?q=e&from=B5&direction=previous',
  '/api/files/1/find?q=Invoice',
  '/api/files/2/rows',
  '/api/files/3/rows?start=1&count=200&shape=arrays',
  '/api/files/3/rows?start=300&count=200',
  '/api/files/4/rows?start=65000&count=600&shape=arrays',
  '/api/files/4/rows?start=32000&count=10',
  '/api/files/9/rows',
  '/api/files/0/rows?bogus=1',
  '/api/files/0/rows?count=5000',
  '/api/files/0/rows?start=0',
  '/api/files/0/cell?ref=ZZZZ1',
  '/api/files/0/find?q=',
  '/api/files/0/find?q=a&q=b',
  '/api/files/0/find?q=%41%20b+c',
  '/api/nothing',
  '/api/files',
];

let failures = 0;
for (const request of requests) {
  const response = await fetch(base + request);
  const theirs = await response.text();
  const [path, query = ''] = request.split('?');
  const mine = JSON.parse(engine.ccall('ssf_page_get', 'string', ['string', 'string'], [path, query]));
  const problems = [];
  if (mine.status !== response.status) problems.push(`status ${mine.status}, ssfview ${response.status}`);
  if (mine.body !== theirs) problems.push(`body\n  engine  ${mine.body.slice(0, 400)}\n  ssfview ${theirs.slice(0, 400)}`);
  if (problems.length) {
    ++failures;
    console.log(`FAIL ${request}: ${problems.join('; ')}`);
  }
}
const info = JSON.parse(JSON.parse(engine.ccall('ssf_page_get', 'string', ['string', 'string'], ['/api/info', ''])).body);
// The page exports the byte formats but the terminal's, and every file at once.
if (info.exports.join() !== 'csv,tsv,jsonl,html' || !info.exportAll || info.maxRows !== 1000) {
  ++failures;
  console.log(`FAIL /api/info: ${JSON.stringify(info)}`);
}

server.kill();
rmSync(work, { recursive: true, force: true });
if (failures) console.log(`page_api_test: ${failures} answers differ from ssfview's`);
process.exit(failures ? 1 : 0);
