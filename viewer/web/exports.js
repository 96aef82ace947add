// The export buttons.  An export is fetched before it is saved, so that
// a refusal (a damaged file, a work limit) is said on the page, with the
// part that could be read offered instead and said to be partial.  A
// file known to be damaged offers that part straight away.  A backend
// that says exportAll offers every file at once as one ZIP archive.
import { errorOf } from './api.js';
import { showStatus } from './messages.js';
import { state } from './sheet.js';

const $ = (id) => document.getElementById(id);
const FORMATS = { csv: 'CSV', tsv: 'TSV', jsonl: 'JSON Lines', html: 'HTML', xlsx: 'XLSX' };
const ALL = 'all';  // the file of an export of every file

export function exportUrl(file, format, salvage) {
  const what = file === ALL ? '/api/export' : `/api/files/${file.id}/export`;
  return `${what}?format=${format}${salvage ? '&salvage=1' : ''}`;
}

// The download's name from Content-Disposition, filename* first.
function fileNameOf(headers, fallback) {
  const disposition = headers.get('Content-Disposition') || '';
  const extended = /filename\*=UTF-8''([^;]+)/i.exec(disposition);
  if (extended) {
    try {
      return decodeURIComponent(extended[1]);
    } catch (e) { /* the plain name below */ }
  }
  const plain = /filename="([^"]+)"/i.exec(disposition);
  return plain ? plain[1] : fallback;
}

function save(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The files an export of every file left out, with why, from the report
// of what became of each ({"files": [{"entry", "message"}]}).
function leftOut(headers) {
  try {
    const report = JSON.parse(decodeURIComponent(headers.get('X-SSF-Report') || ''));
    return report.files.filter((f) => !f.entry).map((f) => f.message);
  } catch (e) {
    return ['the files that could not be read whole'];
  }
}

async function runExport(file, format, salvage) {
  const label = file === ALL ? `a ZIP of ${FORMATS[format]}` : FORMATS[format];
  const name = file === ALL ? 'every file' : file.name;
  showStatus(`exporting ${name} as ${label}${salvage ? ' (the part that could be read)' : ''}...`);
  let response;
  try {
    response = await fetch(exportUrl(file, format, salvage));
  } catch (e) {
    showStatus('the server cannot be reached', true);
    return;
  }
  if (!response.ok) {
    let body = null;
    try {
      body = await response.json();
    } catch (e) { /* said below */ }
    const error = errorOf(body) || { status: String(response.status), message: 'the export failed' };
    const partial = !salvage && (error.status === 'damaged' || error.status === 'limit-reached');
    showStatus(`The ${label} export was refused: ${error.message}`, true,
               partial ? { label: `Export the part that can be read`, run: () => runExport(file, format, true) } : null);
    return;
  }
  const result = response.headers.get('X-SSF-Result') || 'ok';
  save(await response.blob(), fileNameOf(response.headers, `export.${format}`));
  const partial = file === ALL ? `left out: ${leftOut(response.headers).join('; ')}` : 'only the cells that could be read';
  showStatus(result === 'ok' ? `Exported ${name} as ${label}.`
                             : `Exported ${name} as ${label}: partial (${result}), ${partial}.`,
             result !== 'ok');
}

export function setExports(file) {
  const available = (state.info && state.info.exports) || [];
  const damaged = file.served && state.damaged;
  for (const [format, label] of Object.entries(FORMATS)) {
    const link = $(`export-${format}`);
    link.hidden = !file.served || !available.includes(format);
    link.href = exportUrl(file, format, damaged);
    link.textContent = damaged ? `${label} (partial)` : label;
    link.title = damaged
      ? `The file is damaged: this ${label} holds only the cells read before the damage`
      : `The whole file as ${label}`;
    link.onclick = (event) => {
      event.preventDefault();
      runExport(file, format, damaged);
    };
  }
  const all = $('export-all');
  const allFormat = $('export-all-format');
  all.hidden = allFormat.hidden = !(state.info && state.info.exportAll);
  if (!all.hidden && !allFormat.options.length) {
    for (const format of available) {
      const option = document.createElement('option');
      option.value = format;
      option.textContent = `ZIP of ${FORMATS[format] || format}`;
      allFormat.appendChild(option);
    }
  }
  all.onclick = () => runExport(ALL, allFormat.value, false);
  const note = $('export-note');
  note.hidden = !damaged;
  note.textContent = damaged ? 'damaged file: exports hold only the cells before the damage' : '';
}
