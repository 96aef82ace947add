// Selection, the keyboard and the mouse: moves as a spreadsheet makes
// them, ranges, copying a range, and jumps to a cell.  Every shortcut of
// the page is bound here: the grid's in onKey, the page-wide ones (Find)
// in onPageKey.
import { api, errorOf, isLimit } from './api.js';
import { readRows, windowUrl } from './cache.js';
import { openFind } from './find.js';
import {
  cellFromPoint, fitColumn, grid, HEAD_H, headAt, pageRows, ROW_H, rowHeadWidth, scheduleRender, scrollIntoView, scrollToRow, topRow, visibleRows,
} from './grid.js';
import { showStatus } from './messages.js';
import { printSheet } from './print.js';
import {
  LAST_ROW, clampCol, clampRow, emit, freeze, lastRowKnown, learnRows, parseRange, refOf, selectionRange, setColumnWidth,
  state,
} from './sheet.js';

const MAX_COPY_CELLS = 500000;
const $ = (id) => document.getElementById(id);

// Moves the selection; `extend` keeps the range's anchor, `anchor` sets
// it.
export function select(row, col, options = {}) {
  state.active = { row: clampRow(row), col: clampCol(col) };
  if (options.anchor) state.anchor = { row: clampRow(options.anchor.row), col: clampCol(options.anchor.col) };
  else if (!options.extend) state.anchor = { ...state.active };
  const s = state.active;
  if (options.center) scrollToRow(s.row - 1 - Math.floor(visibleRows() / 2));
  if (options.scroll !== false) scrollIntoView(s.row, s.col);
  const r = selectionRange();
  $('position').textContent = refOf(s.row, s.col);
  $('range-size').textContent = r.top === r.bottom && r.left === r.right
    ? '' : `${refOf(r.top, r.left)}:${refOf(r.bottom, r.right)} (${(r.bottom - r.top + 1).toLocaleString()} x ${r.right - r.left + 1})`;
  scheduleRender();
  emit('select', { push: Boolean(options.push) });
}

function limitAction(error, what, retry) {
  showStatus(`A work limit stopped ${what}: ${error.message}`, true, { label: 'Retry', run: retry });
}

// Learns the last row when it is not known yet; false if that failed.
async function knowEnd(retry) {
  if (state.rowCount !== null) return true;
  const generation = state.generation;
  showStatus('finding the last row...');
  const { ok, body } = await api(windowUrl(LAST_ROW, 1, 1, 1));
  if (generation !== state.generation) return false;
  learnRows(body);
  const error = errorOf(body);
  if (isLimit(error)) {
    limitAction(error, `the walk to the last row at row ${state.rowsSeen.toLocaleString()}`, retry);
    return false;
  }
  if (!ok || state.rowCount === null) {
    showStatus(error ? error.message : 'the end was not found', true);
    return false;
  }
  showStatus('');
  return true;
}

// Goes to a cell anywhere: a row past those seen is looked for first,
// and a row past the data says where the data ends.
export async function jumpTo(row, col, options = {}) {
  const generation = state.generation;
  const retry = () => jumpTo(row, col, options);
  if (state.rowCount === null && row > state.rowsSeen) {
    showStatus(`looking for row ${row.toLocaleString()}...`);
    const { ok, body } = await api(windowUrl(row, 1, col, col));
    if (generation !== state.generation) return;
    learnRows(body);
    const error = errorOf(body);
    if (isLimit(error)) {
      limitAction(error, `the walk to row ${row.toLocaleString()} at row ${state.rowsSeen.toLocaleString()}`, retry);
      return;
    }
    if (!ok) {
      showStatus(error ? error.message : `row ${row} could not be read`, true);
      return;
    }
  }
  if (state.rowCount !== null && row > state.rowCount) {
    showStatus(`Row ${row.toLocaleString()} is past the end of the data: the last row is ${state.rowCount.toLocaleString()}.`, true);
    row = Math.max(1, state.rowCount);
  } else if (!options.keepStatus) {
    showStatus('');
  }
  select(row, col, { center: true, push: options.push, anchor: options.anchor });
}

// Whole columns (the cursor at the top of the first) or whole rows (at
// the start of the first), the view left where it is.
function selectColumns(from, to) {
  select(1, from, { anchor: { row: lastRowKnown(), col: to }, scroll: false });
}
function selectRows(from, to) {
  select(from, 1, { anchor: { row: to, col: state.columns.length }, scroll: false });
}

// Keeps the first rows and columns in sight, or none; the button says
// which.
export function setFreeze(rows, cols) {
  freeze(rows, cols);
  const on = rows > 0 || cols > 0;
  $('freeze').setAttribute('aria-pressed', String(on));
  $('freeze').textContent = on ? 'Unfreeze' : 'Freeze';
}

// Freezes the rows above and the columns left of the selected cell (the
// first row, at A1), or unfreezes.
function toggleFreeze() {
  const { row, col } = state.active;
  if (state.frozen.rows || state.frozen.cols) setFreeze(0, 0);
  else if (row === 1 && col === 1) setFreeze(1, 0);
  else setFreeze(row - 1, col - 1);
  grid.focus({ preventScroll: true });
}

// Page Up/Down: the view moves a page and the cursor with it, keeping
// its row on the screen.
function page(direction, extend) {
  const rows = pageRows() * direction;
  scrollToRow(topRow() - 1 + rows);
  select(state.active.row + rows, state.active.col, { extend });
}

// Finds where Ctrl+arrow stops, fed the positions beyond the selected
// cell in order: the end of the run of filled cells it is in, else the
// next filled cell, else the last position fed.
class EdgeWalk {
  constructor(fromFilled) {
    this.fromFilled = fromFilled;
    this.inRun = null;
    this.last = null;
    this.found = null;
  }

  // True once the stop is known.
  step(pos, filled) {
    if (this.inRun === null) this.inRun = this.fromFilled && filled;
    if (this.inRun ? !filled : filled) {
      this.found = this.inRun ? this.last : pos;
      return true;
    }
    this.last = pos;
    return false;
  }

  stop() {
    return this.found !== null ? this.found : this.last;
  }
}

const filled = (cell) => Boolean(cell);

async function rowEdge(row, col, step) {
  const cells = [];
  await readRows(row, row, 1, state.columns.length, (r, line) => { cells.push(...line); });
  if (!cells.length) return col;
  const walk = new EdgeWalk(filled(cells[col - 1]));
  for (let c = col + step; c >= 1 && c <= state.columns.length; c += step) {
    if (walk.step(c, filled(cells[c - 1]))) break;
  }
  return walk.stop() || col;
}

async function columnEdge(row, col, step) {
  let here = null;
  await readRows(row, row, col, col, (r, line) => { here = line[0]; });
  const walk = new EdgeWalk(filled(here));
  const feed = (r, line) => !walk.step(r, filled(line[0]));
  if (step > 0) {
    await readRows(row + 1, state.rowCount !== null ? state.rowCount : LAST_ROW, col, col, feed);
  } else {
    const size = (state.info && state.info.maxRows) || 1000;
    for (let end = row - 1; end >= 1 && walk.found === null; end -= size) {
      const lines = [];
      await readRows(Math.max(1, end - size + 1), end, col, col, (r, line) => { lines.push([r, line]); });
      for (let i = lines.length - 1; i >= 0; i--) if (!feed(...lines[i])) break;
    }
  }
  return walk.stop() || row;
}

// Ctrl+arrow: to the edge of the data, as spreadsheets go.
async function toEdge(dRow, dCol, extend) {
  const { row, col } = state.active;
  const generation = state.generation;
  showStatus('looking for the edge of the data...');
  try {
    const target = dCol ? { row, col: await rowEdge(row, col, dCol) }
                        : { row: await columnEdge(row, col, dRow), col };
    if (generation !== state.generation) return;
    showStatus('');
    select(target.row, target.col, { extend });
  } catch (e) {
    if (generation !== state.generation) return;
    if (e.limit) limitAction(e.error, `the look for the edge at row ${e.row.toLocaleString()}`, () => toEdge(dRow, dCol, extend));
    else showStatus(e.message, true);
  }
}

async function toEnd(col, extend) {
  if (await knowEnd(() => toEnd(col, extend))) select(Math.max(1, state.rowCount), col, { extend });
}

async function selectAll() {
  if (!(await knowEnd(selectAll))) return;
  state.anchor = { row: Math.max(1, state.rowCount), col: state.columns.length };
  select(1, 1, { extend: true });
}

// A cell's shown text as a field of tab-separated text.
function tsvField(cell) {
  const text = cell ? String(cell[0]) : '';
  return /[\t\n\r"]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

async function writeClipboard(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (e) {
    const area = document.createElement('textarea');
    area.value = text;
    document.body.appendChild(area);
    area.select();
    const done = document.execCommand('copy');
    area.remove();
    grid.focus({ preventScroll: true });
    return done;
  }
}

// Copies the selection as tab-separated text, values as shown.
export async function copySelection() {
  const r = selectionRange();
  const cells = (r.bottom - r.top + 1) * (r.right - r.left + 1);
  if (cells > MAX_COPY_CELLS) {
    showStatus(`A copy takes at most ${MAX_COPY_CELLS.toLocaleString()} cells; this selection has ${cells.toLocaleString()}.`, true);
    return;
  }
  showStatus(`copying ${cells.toLocaleString()} cells...`);
  const lines = [];
  try {
    await readRows(r.top, r.bottom, r.left, r.right, (row, line) => { lines.push(line.map(tsvField).join('\t')); });
  } catch (e) {
    if (e.limit) limitAction(e.error, `the copy at row ${e.row.toLocaleString()}`, copySelection);
    else showStatus(e.message, true);
    return;
  }
  const ok = await writeClipboard(lines.join('\n') + '\n');
  showStatus(ok ? `Copied ${refOf(r.top, r.left)}:${refOf(r.bottom, r.right)} (${lines.length.toLocaleString()} rows).`
                : 'The clipboard refused the copy.', !ok);
}

function onKey(event) {
  if (!state.file || !state.file.served) return;
  const s = state.active;
  const ctrl = event.ctrlKey || event.metaKey;
  const extend = event.shiftKey;
  const last = state.columns.length;
  const move = (row, col) => () => select(row, col, { extend });
  const plain = {
    ArrowUp: ctrl ? () => toEdge(-1, 0, extend) : move(s.row - 1, s.col),
    ArrowDown: ctrl ? () => toEdge(1, 0, extend) : move(s.row + 1, s.col),
    ArrowLeft: ctrl ? () => toEdge(0, -1, extend) : move(s.row, s.col - 1),
    ArrowRight: ctrl ? () => toEdge(0, 1, extend) : move(s.row, s.col + 1),
    PageUp: () => page(-1, extend),
    PageDown: () => page(1, extend),
    Home: ctrl ? move(1, 1) : move(s.row, 1),
    End: ctrl ? () => toEnd(last, extend) : move(s.row, last),
    Tab: () => select(s.row, s.col + (extend ? -1 : 1)),
    Enter: () => select(s.row + (extend ? -1 : 1), s.col),
    Escape: () => select(s.row, s.col),
  };
  const r = selectionRange();
  // Shift+Space: the selection's rows; Ctrl+Space: its columns.
  if (event.key === ' ' && (extend !== ctrl)) {
    event.preventDefault();
    if (extend) selectRows(r.top, r.bottom); else selectColumns(r.left, r.right);
    return;
  }
  const withCtrl = { a: selectAll, c: copySelection };
  const action = ctrl && !event.altKey && withCtrl[event.key.toLowerCase()] && !extend
    ? withCtrl[event.key.toLowerCase()] : plain[event.key];
  if (!action) return;
  event.preventDefault();
  action();
}

// How far past the grid's cell area a point is, in rows and columns
// (0 inside): a drag there scrolls on.
function pastEdge(clientX, clientY) {
  const box = grid.getBoundingClientRect();
  const bottom = box.top + grid.clientHeight;
  const right = box.left + grid.clientWidth;
  const top = box.top + HEAD_H;
  const rows = clientY > bottom ? Math.ceil((clientY - bottom) / ROW_H)
    : clientY < top ? -Math.ceil((top - clientY) / ROW_H) : 0;
  const cols = clientX > right ? 1 : clientX < box.left + rowHeadWidth() ? -1 : 0;
  return { rows, cols };
}

// Follows the pointer while a button is held; `over` is called on every
// move, and while the pointer is past the edge, on every frame.
function track(over, done = () => {}) {
  let frame = 0;
  let last = null;
  const tick = () => {
    frame = 0;
    if (!last) return;
    const edge = pastEdge(last.clientX, last.clientY);
    over(last, edge);
    if (edge.rows || edge.cols) frame = requestAnimationFrame(tick);
  };
  const move = (e) => {
    last = { clientX: e.clientX, clientY: e.clientY };
    cancelAnimationFrame(frame);
    tick();
  };
  const up = () => {
    last = null;
    cancelAnimationFrame(frame);
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
    done();
  };
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', up);
}

// Dragging a letter's edge resizes its column.
function resizeColumn(col, event) {
  const startX = event.clientX;
  const startPx = state.columns[col - 1].px;
  document.body.classList.add('resizing');
  track((p) => setColumnWidth(col, startPx + p.clientX - startX), () => document.body.classList.remove('resizing'));
}

function onMouseDown(event) {
  if (event.button !== 0) return;
  const head = headAt(event.clientX, event.clientY);
  const cell = head ? null : cellFromPoint(event.clientX, event.clientY);
  if (!head && !cell) return;
  event.preventDefault();
  grid.focus({ preventScroll: true });
  if (head && head.edge) {
    resizeColumn(head.col, event);
    return;
  }
  if (head) {
    // A letter or number selects its column or row; Shift or a drag
    // over others extends it.
    const from = head.col ? (event.shiftKey ? state.anchor.col : head.col)
                          : (event.shiftKey ? state.anchor.row : head.row);
    const pick = (to) => (head.col ? selectColumns(from, to) : selectRows(from, to));
    pick(head.col || head.row);
    track((p) => {
      const over = headAt(p.clientX, p.clientY);
      if (over && !over.edge && Boolean(over.col) === Boolean(head.col)) pick(over.col || over.row);
    });
    return;
  }
  select(cell.row, cell.col, { extend: event.shiftKey });
  track((p, edge) => {
    const over = cellFromPoint(p.clientX, p.clientY);
    const a = state.active;
    const target = edge.rows || edge.cols
      ? { row: edge.rows ? a.row + edge.rows : (over ? over.row : a.row),
          col: edge.cols ? a.col + edge.cols : (over ? over.col : a.col) }
      : over;
    if (target && (target.row !== a.row || target.col !== a.col)) select(target.row, target.col, { extend: true });
  });
}

// A double click on a letter's edge fits the column to its texts.
function onDoubleClick(event) {
  const head = headAt(event.clientX, event.clientY);
  if (head && head.edge) {
    event.preventDefault();
    fitColumn(head.col);
  }
}

// The pointer shows where a letter's edge can be dragged.
function onHover(event) {
  const head = event.buttons ? null : headAt(event.clientX, event.clientY);
  grid.classList.toggle('over-edge', Boolean(head && head.edge));
}

function onGoTo(event) {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  const input = event.target;
  const target = parseRange(input.value);
  if (!target) {
    input.classList.add('invalid');
    showStatus(`"${input.value}" is not a cell or range of this sheet (A1 to ${refOf(state.rowExtent, state.columns.length)})`, true);
    return;
  }
  input.classList.remove('invalid');
  grid.focus({ preventScroll: true });
  jumpTo(target.from.row, target.from.col, { push: true, anchor: target.to });
}

// Shortcuts wherever the focus is: Ctrl+F (Cmd+F) opens Find, Ctrl+P
// prints what is in sight or the selection.
function onPageKey(event) {
  const ctrl = event.ctrlKey || event.metaKey;
  if (!ctrl || event.shiftKey || event.altKey) return;
  const action = { f: openFind, p: printSheet }[event.key.toLowerCase()];
  if (!action) return;
  event.preventDefault();
  action();
}

export function bindKeys() {
  document.addEventListener('keydown', onPageKey);
  grid.addEventListener('keydown', onKey);
  grid.addEventListener('mousedown', onMouseDown);
  grid.addEventListener('dblclick', onDoubleClick);
  grid.addEventListener('mousemove', onHover);
  $('goto').addEventListener('keydown', onGoTo);
  $('freeze').addEventListener('click', toggleFreeze);
}
