// The status bar's summary of a selected range: how many cells hold
// something, and the sum and average of its numbers (dates and times
// are not summed).  A range the cache holds is summed at once; a larger
// one is read from the server after the selection has settled.
import { cachedRange, readRows } from './cache.js';
import { events, selectionRange, state } from './sheet.js';

const MAX_SUMMARY_CELLS = 500000;
const SETTLE_MS = 120;            // a range still moving is not read yet
const $ = (id) => document.getElementById(id);

let seq = 0;
let timer = 0;

function say(text) {
  $('summary').textContent = text;
}

function tally() {
  return { count: 0, numbers: 0, sum: 0 };
}

function add(t, cell) {
  if (!cell || typeof cell === 'symbol') return;
  t.count++;
  if (cell[4] === 'number' && typeof cell[1] === 'number') {
    t.numbers++;
    t.sum += cell[1];
  }
}

const shown = (n) => n.toLocaleString(undefined, { maximumSignificantDigits: 15 });

function report(t) {
  const parts = [`Count: ${t.count.toLocaleString()}`];
  if (t.numbers) parts.push(`Sum: ${shown(t.sum)}`, `Average: ${shown(t.sum / t.numbers)}`);
  say(parts.join('  '));
}

async function summarise() {
  const mine = ++seq;
  clearTimeout(timer);
  const r = selectionRange();
  const cells = (r.bottom - r.top + 1) * (r.right - r.left + 1);
  if (!state.file || !state.file.served || cells === 1) {
    say('');
    return;
  }
  if (cells > MAX_SUMMARY_CELLS) {
    say(`Count, sum: at most ${MAX_SUMMARY_CELLS.toLocaleString()} cells`);
    return;
  }
  const held = cachedRange(r);
  if (held.every((line) => line.every((cell) => cell !== undefined))) {
    const t = tally();
    for (const line of held) for (const cell of line) add(t, cell);
    report(t);
    return;
  }
  say('Count: ...');
  timer = setTimeout(async () => {
    const t = tally();
    try {
      await readRows(r.top, r.bottom, r.left, r.right, (row, line) => {
        if (mine !== seq) return false;
        for (const cell of line) add(t, cell);
        return true;
      });
    } catch (e) {
      if (mine === seq) say(`Count, sum: ${e.message}`);
      return;
    }
    if (mine === seq) report(t);
  }, SETTLE_MS);
}

export function bindSummary() {
  events.addEventListener('select', summarise);
}
