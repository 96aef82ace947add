// Deep links: the address names the file and the selected cell
// (#file=2&cell=B1200).  Jumps add a history entry, moves replace it,
// and back, forward and reload go where the address says.
import { events, refOf, state } from './sheet.js';

export function parseHash(hash = location.hash) {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  const file = params.has('file') && /^\d+$/.test(params.get('file')) ? Number(params.get('file')) : null;
  return { file, cell: params.get('cell') };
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
