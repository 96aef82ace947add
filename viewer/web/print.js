// Printing: what is in sight, or the selected range, as one table with
// its column letters and row numbers (repeated on every printed page);
// the grid, the toolbar and the inspector are screen-only.  Ctrl+P reads
// a selection that is not all in the cache before printing; the
// browser's own Print prints what the cache holds (what is in sight is
// always there).
import { cachedRange, LIMITED, readRows } from './cache.js';
import { inSight } from './grid.js';
import { showStatus } from './messages.js';
import { refOf, selectionRange, state } from './sheet.js';

const MAX_PRINT_CELLS = 100000;   // about 1,500 printed pages
const $ = (id) => document.getElementById(id);

// The range a print shows: the selection when it is more than one cell.
function printedRange() {
  const r = selectionRange();
  return r.top === r.bottom && r.left === r.right ? inSight() : r;
}

function headCell(tag, text) {
  const cell = document.createElement(tag);
  cell.textContent = text;
  return cell;
}

// Fills the print table from rows[i][j] (a compact cell, null or
// undefined) for the range r.
function fill(r, rows) {
  const table = document.createElement('table');
  const caption = document.createElement('caption');
  caption.textContent = `${state.file.name}, ${refOf(r.top, r.left)}:${refOf(r.bottom, r.right)}`;
  const head = document.createElement('thead');
  const letters = document.createElement('tr');
  letters.appendChild(headCell('th', ''));
  for (let c = r.left; c <= r.right; c++) letters.appendChild(headCell('th', state.columns[c - 1].name));
  head.appendChild(letters);
  const body = document.createElement('tbody');
  rows.forEach((line, i) => {
    const tr = document.createElement('tr');
    tr.appendChild(headCell('th', String(r.top + i)));
    for (const cell of line) {
      const td = document.createElement('td');
      if (cell && cell !== LIMITED) {
        const [text, , alignment, attributes, kind] = cell;
        td.textContent = text;
        td.className = `align-${alignment} kind-${kind}`;
        if (attributes & 1) td.classList.add('bold');
        if (attributes & 2) td.classList.add('italic');
        if (attributes & 4) td.classList.add('underline');
      }
      tr.appendChild(td);
    }
    body.appendChild(tr);
  });
  table.append(caption, head, body);
  $('print').replaceChildren(table);
  $('print').dataset.range = `${refOf(r.top, r.left)}:${refOf(r.bottom, r.right)}`;
}

const complete = (rows) => rows.every((line) => line.every((cell) => cell !== undefined));

function tooLarge(r) {
  return (r.bottom - r.top + 1) * (r.right - r.left + 1) > MAX_PRINT_CELLS;
}

const nameOf = (r) => `${state.generation}:${refOf(r.top, r.left)}:${refOf(r.bottom, r.right)}`;
let prepared = '';   // the range Ctrl+P read for printing

// The browser's Print: what Ctrl+P prepared, else the selection when the
// cache holds all of it, else what is in sight.
function beforePrint() {
  if (!state.file || !state.file.served) return;
  let r = printedRange();
  if (prepared === nameOf(r)) return;
  let rows = tooLarge(r) ? null : cachedRange(r);
  if (!rows || !complete(rows)) {
    r = inSight();
    rows = cachedRange(r);
  }
  fill(r, rows);
  prepared = '';
}

// Ctrl+P: reads the range, then prints it.
export async function printSheet() {
  if (!state.file || !state.file.served) return;
  const r = printedRange();
  if (tooLarge(r)) {
    const cells = (r.bottom - r.top + 1) * (r.right - r.left + 1);
    showStatus(`A print takes at most ${MAX_PRINT_CELLS.toLocaleString()} cells; this selection has ${cells.toLocaleString()}.`, true);
    return;
  }
  const generation = state.generation;
  let rows = cachedRange(r);
  if (!complete(rows)) {
    showStatus('reading the cells to print...');
    rows = [];
    try {
      await readRows(r.top, r.bottom, r.left, r.right, (row, line) => { rows.push(line); });
    } catch (e) {
      showStatus(`The print could not read the cells: ${e.message}`, true);
      return;
    }
    if (generation !== state.generation) return;
    showStatus('');
  }
  fill({ ...r, bottom: Math.max(r.top, r.top + rows.length - 1) }, rows);
  prepared = nameOf(r);
  window.print();
}

export function bindPrint() {
  window.addEventListener('beforeprint', beforePrint);
}
