// Find: the server searches the whole sheet, streaming, from the
// selected cell; the page shows the match, the count, and highlights
// the matches in sight.  A search a work limit stopped is taken up again
// on Retry where it stopped, with its query and starting cell.
import { api, errorOf, isLimit } from './api.js';
import { scheduleRender } from './grid.js';
import { fileUrl, parseRef, refOf, state } from './sheet.js';

const $ = (id) => document.getElementById(id);
let seq = 0;

function say(text, isError = false, retry = null) {
  const out = $('find-count');
  out.textContent = text;
  out.classList.toggle('error', isError);
  const button = $('find-retry');
  button.hidden = !retry;
  button.onclick = retry;
}

// `resumed`: {query, from, progress} of a search a limit stopped.
export async function find(direction, resumed = null) {
  const query = resumed ? resumed.query : $('find').value;
  if (!query.trim()) {
    state.find = null;
    say('');
    scheduleRender();
    return;
  }
  const mine = ++seq;
  const generation = state.generation;
  const from = resumed ? resumed.from : refOf(state.active.row, state.active.col);
  state.find = { query, match: null };
  scheduleRender();
  say('searching...');
  const q = encodeURIComponent(query);
  let answer;
  try {
    const resume = resumed ? `&resume=${encodeURIComponent(resumed.progress)}` : '';
    answer = await api(fileUrl(`find?q=${q}&from=${from}&direction=${direction}${resume}`));
  } catch (e) {
    answer = { ok: false, body: { error: 'the server cannot be reached' } };
  }
  if (mine !== seq || generation !== state.generation) return;
  const { ok, body } = answer;
  const error = errorOf(body);
  if (!ok || (error && !isLimit(error))) {
    say(error ? error.message : 'the search failed', true);
    return;
  }
  if (isLimit(error) && !body.match) {
    const progress = body.resume;
    say(`A work limit stopped the search: ${error.message}`, true,
        () => find(direction, progress ? { query, from, progress } : null));
    return;
  }
  if (!body.match) {
    say(`no match for "${query}"`, true);
    return;
  }
  const target = parseRef(body.match.ref);
  state.find = { query, match: target };
  const count = typeof body.count === 'number' ? `${body.count.toLocaleString()} ${body.count === 1 ? 'match' : 'matches'}` : 'matches';
  say(`${count}; ${body.match.ref}${body.wrapped ? ' (wrapped)' : ''}`);
  moveTo(target.row, target.col, { push: true });
}

function onFindKey(event) {
  if (event.key === 'Enter') {
    event.preventDefault();
    find(event.shiftKey ? 'previous' : 'next');
  } else if (event.key === 'Escape') {
    event.preventDefault();
    document.getElementById('grid').focus({ preventScroll: true });
  }
}

export function openFind() {
  const input = $('find');
  input.focus();
  input.select();
}

export function resetFind() {
  seq++;
  state.find = null;
  say('');
}

// The cursor's mover comes from the keyboard's module, which imports
// this one (Ctrl+F): handed in, so the modules depend one way.
let moveTo = () => {};

export function bindFind(jumpTo) {
  moveTo = jumpTo;
  $('find').addEventListener('keydown', onFindKey);
  $('find').addEventListener('input', () => {
    if (!$('find').value) resetFind();
    scheduleRender();
  });
  $('find-next').addEventListener('click', () => find('next'));
  $('find-prev').addEventListener('click', () => find('previous'));
}
