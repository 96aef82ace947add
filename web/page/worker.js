// The engine's worker: the page's files in the engine's file system, and
// each request of the page answered there, so that a huge or hostile
// file never holds up the page.  Follows the engine's script (SsfEngine)
// in one blob.
/* global SsfEngine */
'use strict';

// The work one request may do, as ssfview's defaults.
const MAX_CELLS = 100000000;
const MAX_SECONDS = 10;

let engine = null;
const served = [];  // id -> the name the engine opens
const ready = SsfEngine().then((m) => {
  engine = m;
  m.FS.mkdir('/in');
  m.FS.mkdir('/out');
  m.ccall('ssf_enter', 'number', ['string'], ['/in']);
});

const call = (name, types, args) => engine.ccall(name, 'string', types, args);

// Each file under its own name; a name met before goes into a folder of
// its own, so that the first keeps its plain name in messages.
function add(file) {
  let path = file.name.replace(/\//g, '_') || 'unnamed';
  if (served.includes(path)) {
    const folder = `${served.length}`;
    engine.FS.mkdir(`/in/${folder}`);
    path = `${folder}/${path}`;
  }
  // The file system keeps the bytes it was given, without a copy.
  engine.FS.writeFile(`/in/${path}`, new Uint8Array(file.bytes), { canOwn: true });
  served.push(path);
  engine.ccall('ssf_page_add', 'number', ['string', 'number', 'number'], [path, MAX_CELLS, MAX_SECONDS]);
}

const jsonAnswer = (status, body) => ({ status, headers: { 'Content-Type': 'application/json' }, body });
const errorAnswer = (status, name, message) => jsonAnswer(status, JSON.stringify({ error: { status: name, message } }));

// An export as ssfview answers it: the whole file converted, refused
// (422) when damaged or limited unless salvage=1, CSV with the formula
// guard unless guard=0.
function exportFile(id, query) {
  const params = new URLSearchParams(query);
  const path = served[Number(id)];
  if (path === undefined || !/^[0-9]{1,9}$/.test(id)) return errorAnswer(404, 'not-found', `no file with id ${id}`);
  const format = params.get('format') || 'csv';
  if (format !== 'csv') return errorAnswer(400, 'bad-request', 'format: csv');
  const salvage = params.get('salvage') === '1';
  const options = [`format=${format}`, `max-cells=${MAX_CELLS}`];
  if (salvage) options.push('salvage=1');
  if (params.get('guard') !== '0') options.push('formula-guard=1');
  const out = '/out/export';
  const answer = JSON.parse(call('ssf_convert', ['string', 'string', 'string'], [path, out, options.join('\n')]));
  const kept = engine.FS.analyzePath(out).exists;
  if (!kept || (answer.exitCode !== 0 && !salvage)) {
    if (kept) engine.FS.unlink(out);
    const status = answer.status === 'damaged' || answer.status === 'limit-reached' ? 422 : 500;
    return errorAnswer(status, answer.status, answer.message);
  }
  const bytes = engine.FS.readFile(out);
  engine.FS.unlink(out);
  const name = `${path.replace(/^.*\//, '').replace(/\.[^.]*$/, '')}.${format}`;
  return {
    status: 200,
    headers: {
      'Content-Type': 'text/csv; charset=utf-8',
      'Content-Disposition': `attachment; filename*=UTF-8''${encodeURIComponent(name)}`,
      'X-SSF-Result': answer.status,
    },
    body: bytes.buffer,
  };
}

self.onmessage = async (event) => {
  await ready;
  const { id, kind } = event.data;
  let answer;
  try {
    if (kind === 'add') {
      event.data.files.forEach(add);
      answer = { status: 200, headers: {}, body: '' };
    } else {
      const [path, query = ''] = event.data.url.split('?');
      const exported = /^\/api\/files\/([^/]*)\/export$/.exec(path);
      answer = exported ? exportFile(exported[1], query)
                        : JSON.parse(call('ssf_page_get', ['string', 'string'], [path, query]));
    }
  } catch (e) {
    answer = errorAnswer(500, 'error', `the engine failed: ${e && e.message ? e.message : e}`);
  }
  const transfer = answer.body instanceof ArrayBuffer ? [answer.body] : [];
  self.postMessage({ id, ...answer }, transfer);
};
