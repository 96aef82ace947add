// The page's data without a server: every request the viewer's modules
// make goes to the engine's worker instead of over the network (the
// build gives each module this pageFetch as its fetch).  A request the
// worker does not answer in time stops the worker, which starts afresh
// with the files it had, and the request fails with a message; so does
// one the user stops (the Stop button shows while the engine works).  The
// page's address may set the work one request may do, as ssfview's
// options do: ssfview.html?max-cells=N&max-seconds=S.
/* global ENGINE_WORKER_SOURCE */
'use strict';

const WORKER_PATIENCE_MS = 30000;  // beyond the engine's own 10 s per request

let worker = null;
let adding = Promise.resolve();  // the files' move into the worker last started
let nextId = 1;
const waiting = new Map();  // id -> {resolve, timer}
const opened = [];          // the File of every file opened, for a fresh worker
const BUSY_AFTER_MS = 300;  // a request that takes longer shows Stop
const limits = Object.fromEntries(['max-cells', 'max-seconds']
  .map((name) => [name, new URLSearchParams(location.search).get(name)])
  .filter(([, value]) => value !== null && /^[0-9]+(\.[0-9]+)?$/.test(value))
  .map(([name, value]) => [name, Number(value)]));

// "working..." and Stop, while a request waits on the engine.
const busy = document.createElement('div');
busy.className = 'banner';
busy.id = 'engine-busy';
busy.hidden = true;
busy.textContent = 'The engine is working... ';
const stopButton = document.createElement('button');
stopButton.className = 'button';
stopButton.id = 'engine-stop';
stopButton.type = 'button';
stopButton.textContent = 'Stop';
stopButton.addEventListener('click', () => stopWorker('stopped: the engine was stopped before it answered'));
busy.appendChild(stopButton);
document.body.insertBefore(busy, document.querySelector('main'));
let busyTimer = null;
function showBusy() {
  if (!waiting.size) {
    clearTimeout(busyTimer);
    busyTimer = null;
    busy.hidden = true;
  } else if (busyTimer === null && busy.hidden) {
    busyTimer = setTimeout(() => {
      busyTimer = null;
      busy.hidden = !waiting.size;
    }, BUSY_AFTER_MS);
  }
}

function startWorker() {
  const source = new Blob([ENGINE_WORKER_SOURCE], { type: 'text/javascript' });
  const url = URL.createObjectURL(source);
  worker = new Worker(url);
  URL.revokeObjectURL(url);
  worker.onmessage = (event) => {
    const entry = waiting.get(event.data.id);
    if (!entry) return;
    waiting.delete(event.data.id);
    clearTimeout(entry.timer);
    showBusy();
    entry.resolve(event.data);
  };
  // Every request waits for the files to be in the fresh worker.
  adding = opened.length ? send(worker, opened) : Promise.resolve();
}

// Each file's name, its path within a folder opened (webkitRelativePath,
// empty for a file opened by itself) and its bytes.
const readFiles = (files) => Promise.all([...files].map(async (f) => (
  { name: f.name, folderPath: f.webkitRelativePath || '', bytes: await f.arrayBuffer() })));

// The files' bytes to the worker, moved rather than copied.
async function send(to, files) {
  const read = await readFiles(files);
  to.postMessage({ id: 0, kind: 'add', files: read, limits }, read.map((f) => f.bytes));
}

function stopWorker(reason) {
  worker.terminate();
  const stopped = [...waiting.values()];
  waiting.clear();
  showBusy();
  startWorker();
  for (const entry of stopped) {
    clearTimeout(entry.timer);
    entry.resolve({ status: 503, headers: { 'Content-Type': 'application/json' },
                    body: JSON.stringify({ error: { status: 'interrupted', message: reason } }) });
  }
}

function ask(message, transfer = []) {
  if (!worker) startWorker();
  const id = nextId++;
  return new Promise((resolve) => {
    const timer = setTimeout(() => stopWorker(
      `the engine took longer than ${WORKER_PATIENCE_MS / 1000} seconds and was stopped`), WORKER_PATIENCE_MS);
    waiting.set(id, { resolve, timer });
    showBusy();
    const to = worker;
    // A worker stopped meanwhile has answered this request already.
    adding.then(() => { if (worker === to) to.postMessage({ id, ...message }, transfer); });
  });
}

// Opens the files (File objects) in the engine, in order.
async function openFiles(files) {
  const read = await readFiles(files);
  // A worker started now would be sent these files, and ask sends them.
  if (!worker) startWorker();
  opened.push(...files);
  await ask({ kind: 'add', files: read, limits }, read.map((f) => f.bytes));
}

// fetch's shape over the worker: a Response for a URL of the viewer's API.
async function pageFetch(url, init = {}) {
  const signal = init.signal;
  const aborted = () => new DOMException('The request was aborted', 'AbortError');
  if (signal && signal.aborted) throw aborted();
  const answer = ask({ kind: 'get', url: String(url) });
  const settled = signal
    ? await Promise.race([answer, new Promise((_, reject) => signal.addEventListener('abort', () => reject(aborted()), { once: true }))])
    : await answer;
  // What the engine said of an export it made, in a header as ASCII.
  const headers = settled.report ? { ...settled.headers, 'X-SSF-Report': encodeURIComponent(settled.report) }
                                 : settled.headers;
  return new Response(settled.body, { status: settled.status, headers });
}
