// Opening files: a picker, or files dropped anywhere on the page (several
// at once).  The viewer starts over the first files opened; nothing is
// read over the network, and nothing leaves the machine.
/* global openFiles, startViewer */
'use strict';

(function bindOpening() {
  const panel = document.createElement('div');
  panel.className = 'banner';
  panel.id = 'open-panel';
  const label = document.createElement('label');
  label.textContent = 'Open Enable SpreadSheet files: ';
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  input.id = 'open-files';
  label.appendChild(input);
  const note = document.createElement('span');
  note.id = 'open-note';
  note.textContent = ' or drop them on this page. They are read here, in this browser, and go nowhere.';
  panel.append(label, note);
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
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    open(e.dataTransfer && e.dataTransfer.files);
  });
})();
