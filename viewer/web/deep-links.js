// Deep links: the address names the file and the selected cell
// (#file=2&cell=B1200).  Jumps add a history entry, moves replace it,
// and back, forward and reload go where the address says.
import { events, refOf, state } from './sheet.js';

// {file, fileText, cell}: file the id named (null when none is, or the
// text is not an id), fileText what the address gave.
export function parseHash(hash = location.hash) {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  const fileText = params.get('file');
  const file = fileText !== null && /^\d{1,9}$/.test(fileText) ? Number(fileText) : null;
  return { file, fileText, cell: params.get('cell') };
}

export const linkFor = (fileId, ref) => `#file=${fileId}&cell=${ref}`;

function noteSelection(event) {
  if (!state.file || !state.file.served) return;
  const hash = linkFor(state.file.id, refOf(state.active.row, state.active.col));
  if (location.hash === hash) return;
  if (event.detail && event.detail.push) history.pushState(null, '', hash);
  else history.replaceState(null, '', hash);
}

export function bindLinks(follow) {
  events.addEventListener('select', noteSelection);
  window.addEventListener('popstate', () => follow(parseHash()));
}
