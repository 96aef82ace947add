// Opening files: a picker, a folder's picker, or files dropped anywhere on
// the page (several at once).  A folder's files come as ssfcat
// --recursive takes a directory's: each directory's entries by name,
// depth first (and the engine keeps only those that are sheets).  The viewer starts over the first files opened; nothing is
// read over the network, and nothing leaves the machine.
/* global openFiles, startViewer */
'use strict';

(function bindOpening() {
  const panel = document.createElement('div');
  panel.className = 'banner';
  panel.id = 'open-panel';
  // A file input in its label.
  const picker = (id, text, folder) => {
    const label = document.createElement('label');
    label.textContent = text;
    const input = document.createElement('input');
    input.type = 'file';
    input.id = id;
    if (folder) input.webkitdirectory = true;
    else input.multiple = true;
    label.appendChild(input);
    return [label, input];
  };
  const [label, input] = picker('open-files', 'Open Enable SpreadSheet files: ', false);
  const [folderLabel, folderInput] = picker('open-folder', ' or a folder: ', true);
  const note = document.createElement('span');
  note.id = 'open-note';
  note.textContent = ' or drop files on this page. They are read here, in this browser, and go nowhere.';
  panel.append(label, folderLabel, note);
  document.body.insertBefore(panel, document.querySelector('main'));

  let started = false;
  async function open(files) {
    if (!files || !files.length) return;
    if (started) {
      note.textContent = ' Reload the page to open other files.';
      panel.hidden = false;
      return;
    }
    started = true;
    panel.hidden = true;
    await openFiles(files);
    startViewer();
  }
  input.addEventListener('change', () => open(input.files));
  const segments = (f) => f.webkitRelativePath.split('/');
  const byPath = (a, b) => {
    const [x, y] = [segments(a), segments(b)];
    for (let i = 0; i < Math.min(x.length, y.length); ++i) {
      if (x[i] !== y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return x.length - y.length;
  };
  folderInput.addEventListener('change', () => open([...folderInput.files].sort(byPath)));
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    open(e.dataTransfer && e.dataTransfer.files);
  });
})();
