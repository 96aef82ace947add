// The export buttons: whole-file exports, or, for a damaged file, the
// salvaged part, said to be partial.
import { state } from './sheet.js';

const $ = (id) => document.getElementById(id);
const FORMATS = { csv: 'CSV', xlsx: 'XLSX' };

export function exportUrl(file, format, salvage) {
  return `/api/files/${file.id}/export?format=${format}${salvage ? '&salvage=1' : ''}`;
}

export function setExports(file) {
  const available = (state.info && state.info.exports) || [];
  const damaged = file.served && state.damaged;
  for (const [format, label] of Object.entries(FORMATS)) {
    const link = $(`export-${format}`);
    link.hidden = !file.served || !available.includes(format);
    link.href = exportUrl(file, format, false);
    link.textContent = damaged ? `${label} (partial)` : label;
    link.title = damaged
      ? `The file is damaged: this ${label} holds only the cells read before the damage`
      : `The whole file as ${label}`;
  }
  const note = $('export-note');
  note.hidden = !damaged;
  note.textContent = damaged ? 'damaged file: exports hold only the cells before the damage' : '';
}
