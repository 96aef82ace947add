// The inspector: everything the module delivered for the selected cell.
import { api, errorOf, isLimit } from './api.js';
import { events, fileUrl, refOf, state } from './sheet.js';

const INSPECT_DELAY_MS = 60;
const ALIGNMENTS = { 1: 'left', 2: 'centred', 3: 'right' };
const DISPLAYS = {
  0: 'general', 1: 'scientific', 2: 'fixed', 3: 'currency', 4: 'grouped', 6: 'date', 7: 'time',
};
const $ = (id) => document.getElementById(id);

let seq = 0;
let timer = 0;

function attributeNames(bits) {
  const names = [];
  if (bits & 1) names.push('bold');
  if (bits & 2) names.push('italic');
  if (bits & 4) names.push('underline');
  return names.length ? names.join(', ') : 'none';
}

const hex = (n, digits) => `0x${n.toString(16).padStart(digits, '0')}`;

function numberFields(n) {
  const fields = [
    ['display', `${n.display} (${DISPLAYS[n.display] || 'other'})`],
    ['flags', `${hex(n.flags, 2)}${n.percent ? ' (percent)' : ''}`],
  ];
  // A date or time has a sub-format, not decimals.
  if (n.meaning === 'number') fields.push(['precision', String(n.precision)]);
  fields.push(['meaning', n.meaning], ['number', n.raw], ['stored', n.stored]);
  return fields;
}

function inspectorFields(cell, error) {
  // A cell a limit kept out of reach has no kind.
  const fields = [['kind', cell.kind || 'not read']];
  if (isLimit(error)) fields.push(['note', `a work limit stopped the walk before this cell: ${error.message}`]);
  else if (cell.pastEnd) fields.push(['note', 'past the end of the data']);
  if (cell.kind && cell.kind !== 'empty' && !cell.pastEnd) {
    fields.push(['text', cell.text]);
    fields.push(['value', cell.value === null ? 'null' : String(cell.value)]);
    fields.push(['alignment', `${cell.alignment} (${ALIGNMENTS[cell.alignment] || '?'})`]);
    fields.push(['attributes', `${hex(cell.attributes, 2)} (${attributeNames(cell.attributes)})`]);
  }
  if (cell.number) fields.push(...numberFields(cell.number));
  if (cell.stored) {
    fields.push(['length', String(cell.stored.length)]);
    fields.push(['stored', cell.stored.hex]);
  }
  if (cell.block !== undefined) {
    fields.push(['block', String(cell.block)]);
    fields.push(['block row', String(cell.blockRow)]);
  }
  return fields;
}

export function showInspector(title, fields, retry = null) {
  $('inspector-title').textContent = title;
  const list = document.createDocumentFragment();
  for (const [name, value] of fields) {
    const dt = document.createElement('dt');
    dt.textContent = name;
    const dd = document.createElement('dd');
    dd.textContent = value;
    dd.dataset.field = name.replace(/ /g, '-');
    list.append(dt, dd);
  }
  $('inspector-fields').replaceChildren(list);
  const button = $('inspector-retry');
  button.hidden = !retry;
  button.onclick = retry;
}

async function inspect() {
  if (!state.file || !state.file.served) return;
  const mine = ++seq;
  const ref = refOf(state.active.row, state.active.col);
  let answer;
  try {
    answer = await api(fileUrl(`cell?ref=${ref}`));
  } catch (e) {
    answer = { ok: false, body: { error: 'the server cannot be reached' } };
  }
  if (mine !== seq) return;
  const { ok, body } = answer;
  const error = errorOf(body);
  $('inspector').dataset.ref = ref;
  if (!ok) {
    showInspector(ref, [['error', error ? error.message : 'unreadable']], inspect);
    return;
  }
  showInspector(body.ref, inspectorFields(body, error), isLimit(error) ? inspect : null);
}

export function scheduleInspect() {
  clearTimeout(timer);
  timer = setTimeout(inspect, INSPECT_DELAY_MS);
}

// At phone width (as app.css has it) the inspector is a panel the user
// opens; on a desktop a column the user may close.
const phone = matchMedia('(max-width: 720px)');
const isOpen = () => (phone.matches ? document.body.classList.contains('inspector-open')
                                    : !document.body.classList.contains('inspector-closed'));

function setOpen(open) {
  if (phone.matches) document.body.classList.toggle('inspector-open', open);
  else document.body.classList.toggle('inspector-closed', !open);
  $('inspector-toggle').setAttribute('aria-expanded', String(isOpen()));
  events.dispatchEvent(new CustomEvent('layout'));
}

export function bindInspector() {
  events.addEventListener('select', scheduleInspect);
  $('inspector-toggle').addEventListener('click', () => setOpen(!isOpen()));
  $('inspector-close').addEventListener('click', () => setOpen(false));
  phone.addEventListener('change', () => setOpen(isOpen()));
  setOpen(isOpen());
}
