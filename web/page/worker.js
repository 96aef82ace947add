// The engine's worker: the page's files in the engine's file system, and
// each request of the page answered there, so that a huge or hostile
// file never holds up the page.  Follows the engine's script (SsfEngine)
// in one blob.
/* global SsfEngine */
'use strict';

// The work one request may do, as ssfview's defaults unless the page
// says otherwise.
const limits = { 'max-cells': 100000000, 'max-seconds': 10 };

let engine = null;
const served = [];  // id -> the name the engine opens
const ready = SsfEngine().then((m) => {
  engine = m;
  m.FS.mkdir('/in');
  m.FS.mkdir('/out');
  m.ccall('ssf_enter', 'number', ['string'], ['/in']);
});

const call = (name, types, args) => engine.ccall(name, 'string', types, args);

// Each file under its own name, a folder's under its path in the folder;
// a name met before goes into a folder of its own, so that the first
// keeps its plain name in messages.  Of a folder, only the files the
// module takes for sheets are served, as ssfcat --recursive takes them.
function add(file) {
  const parts = file.folderPath.split('/').filter((p) => p && p !== '.' && p !== '..');
  let path = parts.length ? parts.join('/') : file.name.replace(/\//g, '_') || 'unnamed';
  if (served.includes(path)) path = `${served.length}/${path}`;
  const folders = path.split('/').slice(0, -1);
  for (let i = 1; i <= folders.length; ++i) {
    const dir = `/in/${folders.slice(0, i).join('/')}`;
    if (!engine.FS.analyzePath(dir).exists) engine.FS.mkdir(dir);
  }
  // The file system keeps the bytes it was given, without a copy.
  engine.FS.writeFile(`/in/${path}`, new Uint8Array(file.bytes), { canOwn: true });
  if (parts.length && JSON.parse(call('ssf_describe', ['string', 'string'], [path, ''])).status === 'not-enable') {
    engine.FS.unlink(`/in/${path}`);
    return;
  }
  served.push(path);
  engine.ccall('ssf_page_add', 'number', ['string', 'number', 'number'],
               [path, limits['max-cells'], limits['max-seconds']]);
}

// An export the engine made, moved out as the answer's body; what the
// engine said of it stays as the report.  What its output device holds
// is taken after every request, so a refused export leaves nothing there.
function takeOutput(answer) {
  const written = engine.takeOutput();
  const output = answer.headers['X-SSF-Output'];
  if (!output) return answer;
  delete answer.headers['X-SSF-Output'];
  if (output === engine.outputDevice) return { ...answer, report: answer.body, body: written };
  const bytes = engine.FS.readFile(output);
  engine.FS.unlink(output);
  return { ...answer, report: answer.body, body: bytes.buffer };
}

self.onmessage = async (event) => {
  await ready;
  const { id, kind } = event.data;
  let answer;
  try {
    if (kind === 'add') {
      Object.assign(limits, event.data.limits);
      event.data.files.forEach(add);
      answer = { status: 200, headers: {}, body: '' };
    } else {
      const [path, query = ''] = event.data.url.split('?');
      answer = takeOutput(JSON.parse(call('ssf_page_get', ['string', 'string'], [path, query])));
    }
  } catch (e) {
    const message = `the engine failed: ${e && e.message ? e.message : e}`;
    answer = { status: 500, headers: { 'Content-Type': 'application/json' },
               body: JSON.stringify({ error: { status: 'error', message } }) };
  }
  const transfer = answer.body instanceof ArrayBuffer ? [answer.body] : [];
  self.postMessage({ id, ...answer }, transfer);
};
