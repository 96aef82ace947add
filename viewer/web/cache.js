// The data window cache: the sheet read in chunks of rows x columns,
// fetched in order of need (the chunks in view, then those ahead of the
// scroll), requests the view has left behind aborted, and a bounded
// number of chunks kept.
import { api, errorOf, isAbort, isLimit } from './api.js';
import { LAST_ROW, emit, fileUrl, learnRows, state } from './sheet.js';

const CHUNK_ROWS = 128;
const CHUNK_COLS = 32;
const CACHE_CHUNKS = 320;
const MAX_IN_FLIGHT = 6;         // as many as a browser opens to one server
const FRAME_MS = 1000 / 60;
const LOOKAHEAD_MS = 500;        // how far ahead of a moving view to read
const MAX_AHEAD_CHUNKS = 40;
const SLACK = 0.02;              // how far a frame's rows may stray from the speed's
export const LIMITED = Symbol('limited');  // a work limit stopped the read here

const chunks = new Map();        // key -> chunk, least recently wanted first
let inFlight = 0;
let wanted = [];                 // keys in the order they are needed
let latencyMs = 50;              // how long an answer takes, on average

const keyOf = (cr, cc) => `${cr}:${cc}`;

// A compact cell is [text, value, alignment, attributes, kind], then
// for a number too wide for its column what the column shows; the object
// shape is read into the same form.
function compactCell(cell) {
  if (cell === null || Array.isArray(cell)) return cell;
  if (!cell || cell.kind === 'empty') return null;
  const compact = [cell.text, cell.value, cell.alignment, cell.attributes, cell.kind];
  if (cell.narrowed !== undefined) compact.push(cell.narrowed);
  return compact;
}

// The answer's rows as a map from row to its cells, column first..last.
function decodeRows(body, first, last) {
  const rows = new Map();
  for (const row of body.rows || []) {
    const cells = new Array(last - first + 1).fill(null);
    row.cells.forEach((cell, i) => {
      const col = Array.isArray(cell) || cell === null ? first + i : state.columnByName.get(cell.column);
      if (col >= first && col <= last) cells[col - first] = compactCell(cell);
    });
    rows.set(row.row, cells);
  }
  return rows;
}

export function windowUrl(start, count, first, last) {
  const columns = `${state.columns[first - 1].name}:${state.columns[last - 1].name}`;
  return fileUrl(`rows?start=${start}&count=${count}&columns=${columns}&shape=arrays`);
}

// The cell as read: undefined while unread, LIMITED where a limit
// stopped the read, null for an empty position, else a compact cell.
export function cellAt(row, col) {
  const chunk = chunks.get(keyOf(Math.floor((row - 1) / CHUNK_ROWS), Math.floor((col - 1) / CHUNK_COLS)));
  if (!chunk || chunk.status === 'queued' || chunk.status === 'loading') return undefined;
  if (chunk.status === 'limited' && row >= chunk.limitedFrom) return LIMITED;
  const cells = chunk.rows.get(row);
  return cells ? cells[col - chunk.first] : null;
}

function newChunk(cr, cc) {
  const first = cc * CHUNK_COLS + 1;
  return {
    cr, cc, first,
    last: Math.min(first + CHUNK_COLS - 1, state.columns.length),
    start: cr * CHUNK_ROWS + 1,
    status: 'queued', rows: new Map(), limitedFrom: 0, controller: null,
  };
}

function settle(chunk, body) {
  chunk.rows = decodeRows(body, chunk.first, chunk.last);
  learnRows(body);
  const error = errorOf(body);
  if (isLimit(error)) {
    // The last row delivered may be cut short: it is read again.
    const delivered = [...chunk.rows.keys()];
    chunk.limitedFrom = delivered.length ? delivered[delivered.length - 1] : chunk.start;
    chunk.status = 'limited';
    emit('limit', { error, from: chunk.limitedFrom, to: chunk.start + CHUNK_ROWS - 1 });
  } else {
    chunk.status = 'loaded';
    if (error && error.status !== 'damaged') emit('problem', error);
  }
  if (body.damage) emit('damage', errorOf({ error: body.damage }).message);
}

// Drops a chunk unless another has taken its place.
function forget(chunk) {
  const key = keyOf(chunk.cr, chunk.cc);
  if (chunks.get(key) === chunk) chunks.delete(key);
}

async function load(chunk, generation) {
  const begun = performance.now();
  chunk.status = 'loading';
  chunk.controller = new AbortController();
  inFlight++;
  try {
    const { ok, status, body } = await api(windowUrl(chunk.start, CHUNK_ROWS, chunk.first, chunk.last),
                                           { signal: chunk.controller.signal });
    if (generation !== state.generation) return;
    const error = errorOf(body);
    if (!ok) {
      forget(chunk);
      if (!error || error.status !== 'file-changed') {
        emit('problem', { status: String(status), message: error ? error.message : 'the window could not be read' });
      }
      return;
    }
    latencyMs = 0.8 * latencyMs + 0.2 * (performance.now() - begun);
    settle(chunk, body);
    emit('loaded');
  } catch (e) {
    if (generation !== state.generation) return;
    forget(chunk);
    if (!isAbort(e)) emit('problem', { status: 'unreachable', message: 'the server cannot be reached' });
  } finally {
    chunk.controller = null;
    if (generation === state.generation) {
      inFlight--;
      pump();
    }
  }
}

function pump() {
  const generation = state.generation;
  for (const key of wanted) {
    if (inFlight >= MAX_IN_FLIGHT) return;
    const chunk = chunks.get(key);
    if (chunk && chunk.status === 'queued') load(chunk, generation);
  }
}

// The chunks a view needs, in order: those in sight, those beside it
// that may spill into it, then those the view will show in the coming frames if it keeps its speed, then one chunk
// on either side.
function chunksFor(view) {
  const keys = [];
  const seen = new Set();
  const lastChunkRow = Math.floor((state.rowExtent - 1) / CHUNK_ROWS);
  const lastChunkCol = Math.floor((state.columns.length - 1) / CHUNK_COLS);
  const c0 = Math.floor((view.firstCol - 1) / CHUNK_COLS);
  const c1 = Math.floor((view.lastCol - 1) / CHUNK_COLS);
  const add = (cr, cc) => {
    if (cr < 0 || cr > lastChunkRow || cc < 0 || cc > lastChunkCol) return;
    const key = keyOf(cr, cc);
    if (!seen.has(key)) {
      seen.add(key);
      keys.push(key);
    }
  };
  const addRows = (top, bottom, from = c0, to = c1) => {
    for (let cr = Math.floor((top - 1) / CHUNK_ROWS); cr <= Math.floor((bottom - 1) / CHUNK_ROWS); cr++) {
      for (let cc = from; cc <= to; cc++) add(cr, cc);
    }
  };
  const height = view.lastRow - view.firstRow;
  const clamp = (row) => Math.min(Math.max(1, Math.round(row)), state.rowExtent);
  const frameMs = Math.max(FRAME_MS, view.frameMs || FRAME_MS);
  const step = view.rowStep || 0;  // rows a frame
  // A view that shows other rows every frame has left the rows in sight
  // before an answer could come: the rows it will reach come first.
  const racing = Math.abs(step) > height;
  if (!racing) addRows(view.firstRow, view.lastRow);
  // Cells beside the view whose text may spill into it.
  for (const { row, col } of view.unread || []) {
    add(Math.floor((row - 1) / CHUNK_ROWS), Math.floor((col - 1) / CHUNK_COLS));
  }
  const start = keys.length;
  const frames = Math.floor(LOOKAHEAD_MS / frameMs);
  for (let k = racing ? Math.max(1, Math.ceil(latencyMs / frameMs)) : 1;
       k <= frames && keys.length - start < MAX_AHEAD_CHUNKS; k++) {
    const top = view.firstRow + step * k;
    const slack = Math.abs(step) * k * SLACK;  // frames do not all move alike
    addRows(clamp(top - slack), clamp(top + height + slack));
  }
  if (racing) return keys;
  if (view.colSpeed > 0) addRows(view.firstRow, view.lastRow, c1 + 1, c1 + 1);
  if (view.colSpeed < 0) addRows(view.firstRow, view.lastRow, c0 - 1, c0 - 1);
  addRows(clamp(view.lastRow + 1), clamp(view.lastRow + CHUNK_ROWS));
  addRows(clamp(view.firstRow - CHUNK_ROWS), clamp(view.firstRow - 1));
  return keys;
}

// True for a chunk the view has left behind: above it while it moves
// down (below while it moves up), or far from it either way.
function leftBehind(chunk, view) {
  const top = chunk.start;
  const bottom = chunk.start + CHUNK_ROWS - 1;
  const reach = Math.max(CHUNK_ROWS, Math.abs(view.rowSpeed) * LOOKAHEAD_MS) + CHUNK_ROWS;
  if (view.rowSpeed > 0 && bottom < view.firstRow) return true;
  if (view.rowSpeed < 0 && top > view.lastRow) return true;
  const cols = chunk.last < view.firstCol - CHUNK_COLS || chunk.first > view.lastCol + CHUNK_COLS;
  return cols || bottom < view.firstRow - reach || top > view.lastRow + reach;
}

// Asks for what the view needs; aborts what it has left behind.
export function plan(view) {
  wanted = chunksFor(view);
  const keep = new Set(wanted);
  for (const [key, chunk] of chunks) {
    if (keep.has(key)) continue;
    if (chunk.status === 'queued') chunks.delete(key);
    else if (chunk.status === 'loading' && leftBehind(chunk, view)) {
      chunk.controller.abort();
      chunks.delete(key);
    }
  }
  for (const key of wanted) {
    let chunk = chunks.get(key);
    if (chunk) chunks.delete(key);  // most recently wanted goes last
    else {
      const [cr, cc] = key.split(':').map(Number);
      chunk = newChunk(cr, cc);
    }
    chunks.set(key, chunk);
  }
  for (const [key, chunk] of chunks) {
    if (chunks.size <= CACHE_CHUNKS) break;
    if (!keep.has(key) && chunk.status !== 'loading') chunks.delete(key);
  }
  pump();
}

// Forgets every chunk (another file, or the file changed).
export function clear() {
  for (const chunk of chunks.values()) if (chunk.controller) chunk.controller.abort();
  chunks.clear();
  wanted = [];
  inFlight = 0;
}

// Reads again what a work limit stopped.
export function retryLimited() {
  for (const [key, chunk] of chunks) if (chunk.status === 'limited') chunks.delete(key);
  emit('loaded');
}

// Reads rows top..bottom of columns left..right straight from the
// server, in windows as large as it allows, calling visit(row, cells)
// for each row delivered in order (missing rows are empty); stops when
// visit returns false, the data ends, or a limit stops a window (then
// throws an error with .limit set).
export async function readRows(top, bottom, left, right, visit) {
  const width = right - left + 1;
  const maxRows = Math.max(1, Math.min((state.info && state.info.maxRows) || 1000,
                                       Math.floor(((state.info && state.info.maxCells) || 262144) / width)));
  for (let start = top; start <= bottom; start += maxRows) {
    const count = Math.min(maxRows, bottom - start + 1);
    const { ok, body } = await api(windowUrl(start, count, left, right));
    const error = errorOf(body);
    if (!ok) throw Object.assign(new Error(error ? error.message : 'the rows could not be read'), { error });
    learnRows(body);
    const rows = decodeRows(body, left, right);
    const end = state.rowCount !== null ? Math.min(start + count - 1, state.rowCount) : start + count - 1;
    const read = isLimit(error) ? Math.max(start - 1, ...[...rows.keys()].slice(0, -1)) : end;
    for (let row = start; row <= read; row++) {
      if (visit(row, rows.get(row) || new Array(width).fill(null)) === false) return;
    }
    if (isLimit(error)) throw Object.assign(new Error(error.message), { error, limit: true, row: read + 1 });
    if (body.ended || (state.rowCount !== null && end >= state.rowCount)) return;
  }
}

// Walks to the end of the data once a file is shown, so that the scroll
// bar spans the whole sheet from the start; a work limit (or any failure)
// leaves the count to the walks the view makes.
export async function learnRowCount() {
  if (state.rowCount !== null) return;
  const generation = state.generation;
  let answer;
  try {
    answer = await api(windowUrl(LAST_ROW, 1, 1, 1));
  } catch (e) {
    return;
  }
  if (generation === state.generation && answer.ok) learnRows(answer.body);
}

// The cells of a range as the cache holds them, row by row (undefined
// where not read yet).
export function cachedRange(r) {
  const rows = [];
  for (let row = r.top; row <= r.bottom; row++) {
    const line = [];
    for (let c = r.left; c <= r.right; c++) line.push(cellAt(row, c));
    rows.push(line);
  }
  return rows;
}

// Visits every cell of column `col` the cache holds.
export function forCachedCells(col, visit) {
  const cc = Math.floor((col - 1) / CHUNK_COLS);
  for (const chunk of chunks.values()) {
    if (chunk.cc !== cc || chunk.status === 'queued' || chunk.status === 'loading') continue;
    for (const cells of chunk.rows.values()) {
      const cell = cells[col - chunk.first];
      if (cell) visit(cell);
    }
  }
}
