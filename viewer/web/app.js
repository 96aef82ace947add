// ssfview's page: a virtualised grid over the JSON API, in modules:
// sheet (what is known of the sheet), cache (the data windows), grid
// (drawing), keyboard (selection, moves, copy), inspector, find,
// exports, links and printing.  Every text reaches the DOM through textContent.
import { api, errorOf, watchAnswers } from './api.js';
import { clear as clearCache, learnRowCount, retryLimited } from './cache.js';
import { setExports } from './exports.js';
import { bindFind, resetFind } from './find.js';
import { clearGrid, grid, scheduleRender, scrollToTop, syncSize } from './grid.js';
import { bindInspector, showInspector } from './inspector.js';
import { bindKeys, jumpTo, select, setFreeze } from './keyboard.js';
import { bindLinks, parseHash } from './deep-links.js';
import { showBanner, showDamage, showStatus } from './messages.js';
import { bindPrint } from './print.js';
import { bindSummary } from './summary.js';
import { events, layoutColumns, parseRef, resetRows, state } from './sheet.js';

const $ = (id) => document.getElementById(id);
const view = $('view');

function measureCharWidth() {
  const probe = document.createElement('span');
  probe.className = 'probe cell';
  probe.textContent = '0000000000';
  grid.appendChild(probe);
  const width = probe.getBoundingClientRect().width / 10;
  probe.remove();
  return width > 0 ? width : 7;
}

function describe(file) {
  const size = `${file.size.toLocaleString()} bytes`;
  const n = file.columns.length;
  const cols = `${n.toLocaleString()} ${n === 1 ? 'column' : 'columns'}`;
  return file.served ? `${size}, version ${file.version}, ${cols}` : size;
}

// Shows a file, at a cell when one is named.
function showFile(file, cell = null, push = false) {
  state.generation++;
  state.file = file;
  state.damaged = Boolean(file.served && file.error);
  clearCache();
  resetFind();
  $('file-picker').value = String(state.files.indexOf(file));
  $('file-name').textContent = `${file.name}: ${describe(file)}`;
  document.title = `${file.name} - ssfview`;
  setExports(file);
  showStatus('');
  $('goto').value = '';
  $('goto').classList.remove('invalid');
  clearGrid();
  if (!file.served) {
    showBanner(`This file cannot be shown: ${file.error ? file.error.message : 'unreadable'}`, true);
    showInspector('Cell', []);
    view.hidden = true;
    return;
  }
  view.hidden = false;
  if (file.error) showDamage(file.error.message); else showBanner('', false);
  layoutColumns(file);
  resetRows(file);
  setFreeze(0, 0);
  scrollToTop();
  syncSize();
  const target = cell && parseRef(cell, { row: 1, col: 1 });
  if (target) jumpTo(target.row, target.col, { push });
  else select(1, 1, { push });
  grid.focus({ preventScroll: true });
  // Asked once the first drawing has asked for its windows: a backend
  // of one worker answers in turn, and the first screen comes first.
  requestAnimationFrame(() => setTimeout(learnRowCount, 0));
}

// Goes where a link says: its file, then its cell.  A link naming no
// served file or no cell of the sheet says so, and shows what it can.
function follow(link) {
  const named = state.files.find((f) => f.id === link.file);
  const file = named || state.files[0];
  const problems = [];
  if (link.fileText !== null && !named) problems.push(`no file "${shorten(link.fileText)}" is served`);
  if (file !== state.file) {
    showFile(file, link.cell);
  } else {
    const target = link.cell && parseRef(link.cell, state.active);
    if (target && state.file.served) jumpTo(target.row, target.col);
  }
  if (link.cell && file.served && !parseRef(link.cell, state.active)) {
    problems.push(`"${shorten(link.cell)}" is not a cell of this sheet`);
  }
  if (problems.length) showStatus(`The link could not be followed: ${problems.join('; ')}.`, true);
}

const shorten = (text) => (text.length > 40 ? `${text.slice(0, 40)}...` : text);

// The file on disk changed: its new description, and its cells afresh.
let reloading = false;
async function reloadFile() {
  if (reloading) return;
  reloading = true;
  const id = state.file.id;
  let answer;
  try {
    answer = await api('/api/files');
  } finally {
    reloading = false;
  }
  const { ok, body } = answer;
  if (!ok) return;
  state.files = body;
  fillPicker(body);
  const file = body.find((f) => f.id === id) || body[0];
  const cell = `${state.columns[state.active.col - 1] ? state.columns[state.active.col - 1].name : 'A'}${state.active.row}`;
  showFile(file, cell);
  showStatus('The file changed on disk: shown afresh.');
}

function fillPicker(files) {
  const picker = $('file-picker');
  const options = document.createDocumentFragment();
  files.forEach((file, i) => {
    const option = document.createElement('option');
    option.value = String(i);
    option.textContent = file.served && !file.error ? file.name : `${file.name} (${file.error ? file.error.status : 'error'})`;
    options.appendChild(option);
  });
  picker.replaceChildren(options);
  $('picker').hidden = files.length < 2;
}

// An answer about other contents than those shown (another revision of
// the file, or a read the change cut short) shows the file afresh.
function watchRevision(body) {
  if (!body || !state.file || reloading) return;
  const error = errorOf(body);
  const revision = body.revision;
  const other = typeof revision === 'number' && typeof state.file.revision === 'number' &&
                revision !== state.file.revision && (body.file === undefined || body.file === state.file.id);
  if (other || (error && error.status === 'file-changed')) {
    state.generation++;
    reloadFile();
  }
}

function listen() {
  watchAnswers(watchRevision);
  events.addEventListener('loaded', scheduleRender);
  let limitedFrom = null;  // the first row a limit stopped, until Retry
  events.addEventListener('limit', (e) => {
    const { error, from } = e.detail;
    limitedFrom = limitedFrom === null ? from : Math.min(limitedFrom, from);
    showStatus(`A work limit stopped reading the rows from ${limitedFrom.toLocaleString()}: ${error.message}`, true, {
      label: 'Retry',
      run: () => {
        limitedFrom = null;
        showStatus('');
        retryLimited();
      },
    });
  });
  events.addEventListener('problem', (e) => showStatus(e.detail.message, true));
  events.addEventListener('damage', (e) => {
    if (!state.damaged) {
      state.damaged = true;
      setExports(state.file);
    }
    showDamage(e.detail);
  });
  $('file-picker').addEventListener('change', () => showFile(state.files[Number($('file-picker').value)], null, true));
  grid.addEventListener('scroll', scheduleRender, { passive: true });
  window.addEventListener('resize', scheduleRender);
  events.addEventListener('layout', scheduleRender);
}

async function start() {
  state.charWidth = measureCharWidth();
  const [info, files] = await Promise.all([api('/api/info'), api('/api/files')]);
  if (!info.ok || !files.ok) {
    const error = errorOf(info.body) || errorOf(files.body);
    showBanner(`The server did not describe its files${error ? `: ${error.message}` : '.'}`, true);
    return;
  }
  state.info = info.body;
  state.files = files.body;
  if (!state.files.length) {
    showBanner('No files are served.', true);
    return;
  }
  fillPicker(state.files);
  listen();
  bindKeys();
  bindInspector();
  bindFind(jumpTo);
  bindLinks(follow);
  bindPrint();
  bindSummary();
  follow(parseHash());
}

start().catch(() => showBanner('The page could not start: the server cannot be reached.', true));
