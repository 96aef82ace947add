// What the page knows of the sheet shown: its columns, how many rows the
// grid offers, the selection, and the events other parts listen to.

export const UNKNOWN_ROWS = 65535;    // rows offered past the furthest seen, until the end is known
export const LAST_ROW = 4294967295;   // asking for it walks to the end of the data

export const events = new EventTarget();
export const emit = (name, detail) => events.dispatchEvent(new CustomEvent(name, { detail }));

export const state = {
  info: null,          // /api/info
  files: [],
  file: null,          // the entry of /api/files shown
  columns: [],         // {name, px, x}
  columnByName: new Map(),
  totalWidth: 0,
  overhang: 0,         // px a text reaches past the last column, the furthest drawn
  rowExtent: 1,        // rows the grid offers
  rowCount: null,      // rows the data holds, once known
  rowsSeen: 0,         // the furthest row any walk has reached
  charWidth: 7,
  generation: 0,       // bumps when another file (or a new version of it) is shown
  anchor: { row: 1, col: 1 },   // where a range selection started
  active: { row: 1, col: 1 },   // the selected cell, the range's moving corner
  find: null,          // {query, match: {row, col} | null}
  frozen: { rows: 0, cols: 0 },  // the first rows and columns kept in sight
  damaged: false,
};

export function fileUrl(tail) {
  return `/api/files/${state.file.id}/${tail}`;
}

export const MIN_COLUMN_PX = 12;

function placeColumns() {
  let x = 0;
  for (const column of state.columns) {
    column.x = x;
    x += column.px;
  }
  state.totalWidth = x;
}

export function layoutColumns(file) {
  const list = file.columns.length ? file.columns : [{ name: 'A', width: 9 }];
  state.columns = list.map((c) => ({ name: c.name, px: Math.round(c.width * state.charWidth + 9), x: 0 }));
  placeColumns();
  state.overhang = 0;
  state.columnByName = new Map(state.columns.map((c, i) => [c.name, i + 1]));
}

// A column widened or narrowed by the user (by its letter's edge).
export function setColumnWidth(col, px) {
  state.columns[col - 1].px = Math.max(MIN_COLUMN_PX, Math.round(px));
  placeColumns();
  state.overhang = 0;
  emit('columns');
}

function setRowExtent(rows) {
  const extent = Math.max(1, rows);
  if (extent === state.rowExtent) return;
  state.rowExtent = extent;
  emit('extent');
}

// While the end is unknown the grid offers a block's rows past the
// furthest row seen, so that scrolling down keeps finding more.
function offeredRows() {
  if (state.rowCount !== null) return state.rowCount;
  return Math.max(UNKNOWN_ROWS, state.rowsSeen + UNKNOWN_ROWS);
}

// Keeps the first rows and columns in sight (none with 0, 0).
export function freeze(rows, cols) {
  state.frozen = { rows, cols };
  emit('frozen');
}

export function resetRows(file) {
  state.rowCount = typeof file.rowCount === 'number' ? file.rowCount : null;
  state.rowsSeen = file.rowsSeen || 0;
  state.rowExtent = offeredRows();
}

// Learns what an answer says about the data's length.
export function learnRows(body) {
  if (typeof body.rowCount === 'number') state.rowCount = body.rowCount;
  if (typeof body.rowsSeen === 'number') state.rowsSeen = Math.max(state.rowsSeen, body.rowsSeen);
  setRowExtent(offeredRows());
}

export const lastColumn = () => state.columns.length;
export const refOf = (row, col) => state.columns[col - 1].name + row;
export const clampRow = (row) => Math.min(Math.max(1, row), state.rowExtent);
export const clampCol = (col) => Math.min(Math.max(1, col), state.columns.length);

// "B1200", "b1200", "$B$1200", "1200" (this column) or "B" (this row).
export function parseRef(text, here = state.active) {
  const m = /^\s*\$?([A-Za-z]{0,3})\s*\$?([0-9]{0,10})\s*$/.exec(text || '');
  if (!m || (!m[1] && !m[2])) return null;
  const col = m[1] ? state.columnByName.get(m[1].toUpperCase()) : here.col;
  const row = m[2] ? Number(m[2]) : here.row;
  if (!col || row < 1 || row > LAST_ROW) return null;
  return { row, col };
}

// The last row a whole column reaches: the data's, or what the grid offers.
export const lastRowKnown = () => (state.rowCount !== null ? Math.max(1, state.rowCount) : state.rowExtent);

// A cell, or a range {from, to}: "B2:D5", "$B$2:$D$5", whole columns
// "B:D" or whole rows "3:7".  A single cell gives from and to alike.
export function parseRange(text) {
  const parts = String(text || '').split(':');
  if (parts.length === 1) {
    const cell = parseRef(parts[0]);
    return cell && { from: cell, to: cell };
  }
  if (parts.length !== 2) return null;
  const letters = parts.every((p) => /^\s*\$?[A-Za-z]{1,3}\s*$/.test(p));
  const digits = parts.every((p) => /^\s*\$?[0-9]{1,10}\s*$/.test(p));
  const [a, b] = parts.map((p) => parseRef(p, { row: 1, col: 1 }));
  if (!a || !b) return null;
  if (letters) return { from: { row: 1, col: a.col }, to: { row: lastRowKnown(), col: b.col } };
  if (digits) return { from: { row: a.row, col: 1 }, to: { row: b.row, col: state.columns.length } };
  return { from: a, to: b };
}

// The selected range, corners ordered.
export function selectionRange() {
  const a = state.anchor;
  const b = state.active;
  return {
    top: Math.min(a.row, b.row), bottom: Math.max(a.row, b.row),
    left: Math.min(a.col, b.col), right: Math.max(a.col, b.col),
  };
}

// The 0-based index of the column at x (pixels into the sheet).
export function columnAt(x) {
  const cols = state.columns;
  let lo = 0;
  let hi = cols.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (cols[mid].x <= x) lo = mid; else hi = mid - 1;
  }
  return lo;
}
