// The grid: only the rows and columns in sight exist in the DOM, drawn
// again from the cache at every scroll.  Frozen first rows and columns
// stay put: the scrolled rows and columns slide under them, so the scroll
// arithmetic is that of a grid without them.  Texts spill into empty
// neighbours, numbers too wide for their column show what the server
// says the column shows, and the selection and find matches are drawn
// over the cells.
import { cellAt, forCachedCells, LIMITED, plan } from './cache.js';
import { columnAt, events, selectionRange, setColumnWidth, state } from './sheet.js';

export const ROW_H = 22;              // px, as --row-h in app.css
export const HEAD_H = 24;             // the column letters
const MAX_SCROLL_PX = 8000000;        // beyond, the scroll bar maps onto rows
const CELL_PAD = 9;                   // the padding and the border of a cell
const EDGE_PX = 4;                    // how near a letter's edge a press resizes its column
const ACTIVE_ID = 'active-cell';      // the selected cell's box

const $ = (id) => document.getElementById(id);
export const grid = $('grid');
const view = $('view');
const sizer = $('sizer');
const cellsLayer = $('cells');
const colHead = $('colhead');
const rowHead = $('rowhead');
const corner = $('corner');
const rangeBox = $('range');
const cursorBox = $('cursor');

const REST_MS = 150;                  // no scroll for this long: the view has stopped
let frame = 0;
let restTimer = 0;
let pinned = null;
let wasScaled = false;     // {scrollTop, row} the page scrolled to, when scaled
let drawn = { firstRow: 1, offsetY: 0, topRow: 0, lastRow: 1, firstCol: 1, lastCol: 1 };
const motion = {
  time: 0, top: 0, left: 0, rowSpeed: 0, rowStep: 0, colSpeed: 0, lastRows: 0, lastStep: 0, lastPx: 0,
  frameMs: 1000 / 60, jumped: true,
};

export const rowHeadWidth = () => Math.ceil(String(state.rowExtent).length * state.charWidth + 18);

// ---- Geometry -------------------------------------------------------

function contentHeight() {
  return Math.min(HEAD_H + state.rowExtent * ROW_H, MAX_SCROLL_PX);
}
function scaled() {
  return HEAD_H + state.rowExtent * ROW_H > MAX_SCROLL_PX;
}
export function visibleRows() {
  return Math.max(1, Math.floor((grid.clientHeight - HEAD_H) / ROW_H));
}
export function visibleWidth() {
  return grid.clientWidth - rowHeadWidth();
}

// The (fractional, 0-based) row at the top of the view.  Scaled, a pixel
// covers several rows: the row the page scrolled to itself is kept, so
// that moving the selection shows exactly the row asked for.
function topRowAt(scrollTop) {
  if (!scaled()) return scrollTop / ROW_H;
  if (pinned && pinned.scrollTop === scrollTop) return pinned.row;
  const range = contentHeight() - grid.clientHeight;
  const rows = state.rowExtent - visibleRows();
  return range > 0 ? Math.max(0, Math.min(rows, Math.floor((scrollTop / range) * rows))) : 0;
}

// The sizer makes the page scroll as far as the sheet reaches: the view
// above it is sticky and as large as the grid's client area, so the
// scroll width is the sizer's own width and the scroll height the view's
// plus the sizer's.
let sized = '';
export function syncSize() {
  const width = grid.clientWidth;
  const height = grid.clientHeight;
  const sizes = [width, height, rowHeadWidth() + state.totalWidth + state.overhang,
                 Math.max(0, contentHeight() - height)];
  wasScaled = scaled();
  if (sizes.join() === sized) return;
  sized = sizes.join();
  view.style.width = `${sizes[0]}px`;
  view.style.height = `${sizes[1]}px`;
  sizer.style.width = `${sizes[2]}px`;
  sizer.style.height = `${sizes[3]}px`;
}

export function scrollToRow(topRow) {
  syncSize();
  motion.jumped = true;
  const rows = Math.max(0, state.rowExtent - visibleRows());
  const row = Math.max(0, Math.min(rows, topRow));
  if (!scaled()) {
    grid.scrollTop = row * ROW_H;
    pinned = null;
    return;
  }
  const range = contentHeight() - grid.clientHeight;
  grid.scrollTop = rows > 0 ? Math.round((row / rows) * range) : 0;
  pinned = { scrollTop: grid.scrollTop, row };
}

// The frozen rows and columns, as many as leave one row and one column
// to scroll, and the frozen columns' width.
function frozenRows() {
  return Math.max(0, Math.min(state.frozen.rows, visibleRows() - 1, state.rowExtent - 1));
}
function frozenCols() {
  let n = Math.min(state.frozen.cols, state.columns.length - 1);
  while (n > 0 && state.columns[n - 1].x + state.columns[n - 1].px > visibleWidth() / 2) n--;
  return n;
}
// The rows a page moves: those that scroll.
export const pageRows = () => Math.max(1, visibleRows() - frozenRows());
const frozenWidth = (fc) => (fc ? state.columns[fc - 1].x + state.columns[fc - 1].px : 0);

// The cells in sight, as a range.
export const inSight = () => ({ top: drawn.firstRow, bottom: drawn.lastRow, left: drawn.firstCol, right: drawn.lastCol });

export const topRow = () => Math.floor(topRowAt(grid.scrollTop)) + 1;

// Scrolls as little as needed to bring the cell into view.
export function scrollIntoView(row, col) {
  syncSize();
  const rows = visibleRows();
  const top = topRow();
  const fr = frozenRows();
  if (row > fr && row < top + fr) scrollToRow(row - fr - 1);
  else if (row > top + rows - 1) scrollToRow(row - rows);
  const fc = frozenCols();
  if (col <= fc) return;
  const column = state.columns[col - 1];
  const width = visibleWidth();
  const frozenW = frozenWidth(fc);
  if (column.x - frozenW < grid.scrollLeft) {
    grid.scrollLeft = column.x - frozenW;
  } else if (column.x + column.px > grid.scrollLeft + width) {
    grid.scrollLeft = Math.min(column.x - frozenW, column.x + column.px - width);
  }
}

export function scrollToTop() {
  pinned = null;
  // Kept by a new extent that comes before the next drawing.
  drawn = { ...drawn, firstRow: 1, offsetY: 0, topRow: 0 };
  grid.scrollTop = 0;
  grid.scrollLeft = 0;
  motion.jumped = true;
}

// A new row extent moves the scale of a scaled grid: the top row stays.
// That is the row last scrolled to where no drawing has come since (a
// jump whose answer is awaited while the row count arrives).
events.addEventListener('extent', () => {
  const before = wasScaled;
  let top = drawn.topRow;
  if (pinned && pinned.scrollTop === grid.scrollTop) top = pinned.row;
  else if (!before) top = grid.scrollTop / ROW_H;
  syncSize();
  if (before || wasScaled) scrollToRow(top);
  scheduleRender();
});

// The row at y (pixels below the column letters) and the sheet's x at x
// (pixels right of the row numbers), frozen ones where they lie.
function rowAtY(y) {
  const slot = Math.floor(y / ROW_H);
  if (slot < frozenRows()) return slot + 1;
  return Math.min(drawn.firstRow + Math.floor((y + drawn.offsetY) / ROW_H), state.rowExtent);
}
function sheetX(x) {
  return x < frozenWidth(frozenCols()) ? x : x + grid.scrollLeft;
}

// The cell under a point of the page, or null over the headings.
export function cellFromPoint(clientX, clientY) {
  const box = grid.getBoundingClientRect();
  const x = clientX - box.left;
  const y = clientY - box.top;
  const headW = rowHeadWidth();
  if (x < headW || y < HEAD_H || x >= grid.clientWidth || y >= grid.clientHeight) return null;
  return { row: rowAtY(y - HEAD_H), col: columnAt(sheetX(x - headW)) + 1 };
}

// What a point of the page is over among the headings: a column letter
// ({col}), the edge between two letters ({col, edge}: the column left of
// it), a row number ({row}), or null.
export function headAt(clientX, clientY) {
  const box = grid.getBoundingClientRect();
  const x = clientX - box.left;
  const y = clientY - box.top;
  const headW = rowHeadWidth();
  if (x < 0 || y < 0 || x >= grid.clientWidth || y >= grid.clientHeight) return null;
  if (y < HEAD_H && x >= headW) {
    const at = sheetX(x - headW);
    const col = columnAt(at) + 1;
    const column = state.columns[col - 1];
    if (Math.abs(at - (column.x + column.px)) <= EDGE_PX) return { col, edge: true };
    if (col > 1 && at - column.x <= EDGE_PX) return { col: col - 1, edge: true };
    return at < column.x + column.px ? { col } : null;
  }
  if (x < headW && y >= HEAD_H) return { row: rowAtY(y - HEAD_H) };
  return null;
}

// New column widths move everything right of them.
events.addEventListener('frozen', () => {
  syncSize();
  scheduleRender();
});
events.addEventListener('columns', () => {
  syncSize();
  scheduleRender();
});

// ---- Fitting texts and numbers --------------------------------------

const measureCtx = document.createElement('canvas').getContext('2d');
const widths = [new Map(), new Map(), new Map(), new Map()];  // by bold and italic
let baseFont = '';

function textWidth(text, attributes) {
  const cache = widths[attributes & 3];
  let w = cache.get(text);
  if (w === undefined) {
    if (!baseFont) {
      // The shorthand reads empty when a font variant is set: built from its parts.
      const style = getComputedStyle(grid);
      baseFont = `${style.fontSize} ${style.fontFamily}`;
    }
    const weight = attributes & 1 ? 'bold ' : '';
    const slant = attributes & 2 ? 'italic ' : '';
    measureCtx.font = `${slant}${weight}${baseFont}`;
    w = measureCtx.measureText(text).width;
    if (cache.size > 20000) cache.clear();
    cache.set(text, w);
  }
  return w;
}

// Fits a column to the widest text of it read so far.
export function fitColumn(col) {
  let widest = 0;
  forCachedCells(col, (cell) => { widest = Math.max(widest, textWidth(cell[0], cell[3])); });
  if (widest > 0) setColumnWidth(col, Math.ceil(widest + CELL_PAD + 1));
}

// The columns a text at `col` covers: itself and the empty neighbours
// its text spills into, on the side its alignment points; past the last
// column it goes on, `overhang` pixels beyond the sheet.
function spillSpan(row, col, text, attributes, alignment) {
  const need = textWidth(text, attributes) + CELL_PAD;
  let width = state.columns[col - 1].px;
  let first = col;
  let last = col;
  const free = (c) => c >= 1 && c <= state.columns.length && cellAt(row, c) === null;
  let right = alignment !== 3;
  let left = alignment === 2 || alignment === 3;
  while (width < need && (right || left)) {
    if (right && free(last + 1)) width += state.columns[++last - 1].px; else right = false;
    if (width >= need) break;
    if (left && free(first - 1)) width += state.columns[--first - 1].px; else left = false;
  }
  const overhang = alignment !== 3 && last === state.columns.length && width < need ? Math.ceil(need - width) : 0;
  return { first, last, overhang };
}

// ---- Drawing --------------------------------------------------------

export function scheduleRender() {
  if (!frame) frame = requestAnimationFrame(render);
}

function makeBox(className, left, top, width, text) {
  const box = document.createElement('div');
  box.className = className;
  box.style.left = `${left}px`;
  box.style.top = `${top}px`;
  box.style.width = `${width}px`;
  if (text) box.textContent = text;
  return box;
}

function isMatch(text) {
  const find = state.find;
  return Boolean(find && find.query && text && text.toLowerCase().includes(find.query.toLowerCase()));
}

function styleCell(box, cell) {
  const [text, , alignment, attributes, kind] = cell;
  box.classList.add(`align-${alignment}`, `kind-${kind}`);
  if (attributes & 1) box.classList.add('bold');
  if (attributes & 2) box.classList.add('italic');
  if (attributes & 4) box.classList.add('underline');
  if (isMatch(text)) box.classList.add('match');
}

// One cell's box; a text's box spans the columns it spills into.
function cellBox(row, col, y, pane, span, frozenRow) {
  const left = pane.left;
  const cell = cellAt(row, col);
  const first = span ? span.first : col;
  const last = span ? span.last : col;
  const x = rowHeadWidth() + state.columns[first - 1].x - left;
  const c = state.columns[last - 1];
  const overhang = span ? span.overhang : 0;
  const box = makeBox('cell', x, y, c.x + c.px - state.columns[first - 1].x + overhang, '');
  box.setAttribute('role', 'gridcell');
  box.setAttribute('aria-colindex', String(col + 1));
  box.dataset.ref = state.columns[col - 1].name + row;
  box.dataset.row = row;
  box.dataset.col = col;
  if (cell === undefined) box.classList.add('loading');
  else if (cell === LIMITED) {
    box.classList.add('limited');
    box.title = 'not read: a work limit stopped the walk';
  } else if (cell) {
    styleCell(box, cell);
    // A number too wide for its column comes with what the column shows
    // (the library's rule, as the table narrows it).
    const [text, , , , kind, narrowed] = cell;
    box.textContent = kind === 'number' && narrowed !== undefined ? narrowed : text;
    if (first !== last || overhang) box.classList.add('spill');
  }
  if (pane.frozen || frozenRow) box.classList.add('frozen');
  const find = state.find;
  if (find && find.match && find.match.row === row && find.match.col === col) box.classList.add('current-match');
  if (row === state.active.row && col === state.active.col) {
    box.classList.add('selected');
    box.id = ACTIVE_ID;
    box.setAttribute('aria-selected', 'true');
  }
  return box;
}

// The nearest cell with contents beyond the columns in sight, from
// `from` stepping by `step`: only it can spill into sight, over the empty
// ones between.  A column not read yet is noted in `unread`, to be read.
function nearestFilled(row, from, step, pane, unread) {
  for (let c = from; c >= pane.min && c <= pane.max; c += step) {
    const cell = cellAt(row, c);
    if (cell === undefined) {
      unread.push({ row, col: c });
      return 0;
    }
    if (cell !== null) return cell === LIMITED ? 0 : c;
  }
  return 0;
}

// A row of the grid as assistive technology reads it: its number (the
// row header) and its cells, pane by pane (the frozen columns last, over
// the scrolled ones); the boxes inside are placed on the layer.  Returns
// how far a text reaches past the last column, in pixels.
function drawRow(row, y, panes, number, layer, unread, frozenRow) {
  const out = document.createElement('div');
  out.setAttribute('role', 'row');
  out.setAttribute('aria-rowindex', String(row + 1));
  out.appendChild(number);
  layer.appendChild(out);
  let overhang = 0;
  for (const pane of panes) {
    const { first, last } = pane;
    const origins = [nearestFilled(row, first - 1, -1, pane, unread), nearestFilled(row, last + 1, 1, pane, unread)];
    for (let c = first; c <= last; c++) origins.push(c);
    const spills = new Map();
    for (const c of origins) {
      const cell = c ? cellAt(row, c) : null;
      if (!cell || cell === LIMITED || cell[4] !== 'text') continue;
      const span = spillSpan(row, c, cell[0], cell[3], cell[2]);
      overhang = Math.max(overhang, span.overhang);
      if ((span.first === span.last && !span.overhang) || span.last < first || span.first > last) continue;
      spills.set(c, span);
    }
    for (let c = first; c <= last; c++) {
      if (!spills.has(c)) out.appendChild(cellBox(row, c, y, pane, null, frozenRow));
    }
    // Drawn last, over the empty cells they cover.
    for (const [c, span] of spills) out.appendChild(cellBox(row, c, y, pane, span, frozenRow));
  }
  return overhang;
}

// The view's speed in rows (and pixels) per millisecond: only a speed
// kept over two frames counts, so that a jump reads none ahead.
function steady(previous, now) {
  return previous !== 0 && Math.sign(previous) === Math.sign(now) &&
         Math.abs(now) <= 2 * Math.abs(previous) && Math.abs(previous) <= 2 * Math.abs(now);
}

function noteMotion(top, left) {
  const now = performance.now();
  const dt = now - motion.time;
  const fresh = motion.jumped || dt > 250 || dt <= 0;
  const rows = fresh ? 0 : (top - motion.top) / dt;
  const px = fresh ? 0 : (left - motion.left) / dt;
  const step = fresh ? 0 : top - motion.top;
  motion.rowSpeed = steady(motion.lastRows, rows) ? 0.6 * rows + 0.4 * motion.lastRows : 0;
  motion.rowStep = steady(motion.lastStep, step) ? step : 0;
  motion.colSpeed = steady(motion.lastPx, px) ? px : 0;
  if (!fresh) motion.frameMs = 0.8 * motion.frameMs + 0.2 * dt;
  Object.assign(motion, { time: now, top, left, lastRows: rows, lastStep: step, lastPx: px, jumped: false });
}

// The part of [a, b] in sight: the frozen ones (1..frozen) and the
// scrolled ones (from..to) lie side by side on the screen.
function shownSpan(a, b, frozen, from, to) {
  const parts = [];
  if (a <= frozen) parts.push([a, Math.min(b, frozen)]);
  if (Math.max(a, from) <= Math.min(b, to)) parts.push([Math.max(a, from), Math.min(b, to)]);
  return parts.length ? [parts[0][0], parts[parts.length - 1][1]] : null;
}

// Places a box over rows top..bottom and columns first..last, or hides
// it when none of them is in sight.
function placeBox(box, r, v) {
  const rows = shownSpan(r.top, r.bottom, v.fr, v.firstRow + v.fr, v.lastShown);
  const cols = shownSpan(r.left, r.right, v.fc, v.firstCol, v.lastCol);
  box.hidden = !rows || !cols;
  if (box.hidden) return;
  const rowY = (row) => HEAD_H + (row <= v.fr ? (row - 1) * ROW_H : (row - v.firstRow) * ROW_H - v.offsetY);
  const colX = (col) => v.rowHeadW + state.columns[col - 1].x - (col <= v.fc ? 0 : v.left);
  const b = state.columns[cols[1] - 1];
  box.style.left = `${colX(cols[0])}px`;
  box.style.width = `${colX(cols[1]) + b.px - colX(cols[0])}px`;
  box.style.top = `${rowY(rows[0])}px`;
  box.style.height = `${rowY(rows[1]) + ROW_H - rowY(rows[0])}px`;
}

// The range's tint and the selected cell's frame, over the cells (and
// over any text spilling across them).
function drawSelection(v) {
  const { row, col } = state.active;
  placeBox(cursorBox, { top: row, bottom: row, left: col, right: col }, v);
  const r = selectionRange();
  if (r.top === r.bottom && r.left === r.right) rangeBox.hidden = true;
  else placeBox(rangeBox, r, v);
}

export function render() {
  frame = 0;
  if (!state.file || !state.file.served) return;
  syncSize();
  const width = grid.clientWidth;
  const rowHeadW = rowHeadWidth();
  const top = topRowAt(grid.scrollTop);
  const firstRow = Math.floor(top) + 1;
  const offsetY = scaled() ? 0 : (top - Math.floor(top)) * ROW_H;
  const rowsShown = Math.max(0, Math.min(visibleRows() + 2, state.rowExtent - firstRow + 1));
  const left = grid.scrollLeft;
  const fr = Math.min(frozenRows(), rowsShown);
  const fc = frozenCols();
  const firstCol = Math.max(fc + 1, columnAt(left + frozenWidth(fc)) + 1);
  const lastCol = Math.max(firstCol, columnAt(left + width - rowHeadW) + 1);
  const panes = [{ first: firstCol, last: lastCol, left, min: fc + 1, max: state.columns.length }];
  if (fc) panes.push({ first: 1, last: fc, left: 0, min: 1, max: fc, frozen: true });
  const lastInSight = Math.max(firstRow, Math.min(firstRow + visibleRows() - 1, state.rowExtent));
  drawn = { firstRow, offsetY, topRow: top, lastRow: lastInSight, firstCol, lastCol };
  noteMotion(top, left);

  const range = selectionRange();
  const unread = [];
  let overhang = 0;
  const cells = document.createDocumentFragment();
  const cols = document.createDocumentFragment();
  for (const pane of panes) {
    for (let c = pane.first; c <= pane.last; c++) {
      const column = state.columns[c - 1];
      const head = makeBox('col', rowHeadW + column.x - pane.left, 0, column.px, column.name);
      head.setAttribute('role', 'columnheader');
      head.setAttribute('aria-colindex', String(c + 1));
      if (c >= range.left && c <= range.right) head.classList.add('active');
      if (pane.frozen) head.classList.add('frozen');
      cols.appendChild(head);
      if (pane.frozen) for (let i = fr; i < rowsShown; i += 64) unread.push({ row: firstRow + i, col: c });
    }
  }
  // The scrolled rows first, the frozen ones over them.
  for (let i = fr; i < rowsShown + fr; i++) {
    const frozenRow = i >= rowsShown;
    const row = frozenRow ? i - rowsShown + 1 : firstRow + i;
    const y = frozenRow ? HEAD_H + (row - 1) * ROW_H : HEAD_H + i * ROW_H - offsetY;
    const number = makeBox(frozenRow ? 'rownum frozen' : 'rownum', 0, y, rowHeadW, String(row));
    number.setAttribute('role', 'rowheader');
    number.setAttribute('aria-colindex', '1');
    if (row >= range.top && row <= range.bottom) number.classList.add('active');
    if (frozenRow) for (let c = firstCol; c <= lastCol; c += 16) unread.push({ row, col: c });
    overhang = Math.max(overhang, drawRow(row, y, panes, number, cells, unread, frozenRow));
  }
  cellsLayer.replaceChildren(cells);
  colHead.replaceChildren(cols);
  describeGrid();
  if (rowHead.style.width !== `${rowHeadW}px`) {
    rowHead.style.width = `${rowHeadW}px`;
    corner.style.width = `${rowHeadW}px`;
  }
  drawSelection({ fr, fc, firstRow, lastShown: firstRow + rowsShown - 1, firstCol, lastCol, offsetY, left, rowHeadW });

  // A text reaching past the last column widens the sheet to show it.
  if (overhang > state.overhang) {
    state.overhang = overhang;
    syncSize();
  }
  plan({
    firstRow, lastRow: Math.max(firstRow, firstRow + rowsShown - 1), firstCol, lastCol, unread,
    rowSpeed: motion.rowSpeed, rowStep: motion.rowStep, colSpeed: motion.colSpeed, frameMs: motion.frameMs,
  });
  // A moving view reads ahead of itself: once it stops, what is in sight.
  clearTimeout(restTimer);
  if (motion.rowSpeed || motion.colSpeed) restTimer = setTimeout(scheduleRender, REST_MS);
}

// The grid's size and its selected cell, for assistive technology: the
// column letters are row 1 and the row numbers column 1.
function describeGrid() {
  grid.setAttribute('aria-rowcount', String(state.rowCount !== null ? state.rowCount + 1 : -1));
  grid.setAttribute('aria-colcount', String(state.columns.length + 1));
  if (document.getElementById(ACTIVE_ID)) grid.setAttribute('aria-activedescendant', ACTIVE_ID);
  else grid.removeAttribute('aria-activedescendant');
}

export function clearGrid() {
  cellsLayer.replaceChildren();
  colHead.replaceChildren();
  rowHead.replaceChildren();
  rangeBox.hidden = true;
  cursorBox.hidden = true;
}
