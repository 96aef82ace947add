// ssfview's page: a virtualised grid over the JSON API.
//
// Only the rows and columns in sight exist in the DOM; they are drawn
// again from a cache of windows at every scroll.  Windows are fetched in
// chunks of rows x columns, and the server answers each through its
// bookmarks.  Every text reaches the DOM through textContent.
'use strict';

(() => {
  const ROW_H = 22;            // px, as --row-h in app.css
  const HEAD_H = 24;           // the column letters
  const CHUNK_ROWS = 64;
  const CHUNK_COLS = 32;
  const CACHE_CHUNKS = 400;
  const UNKNOWN_ROWS = 65535;  // a block's rows, shown until the end is known
  const LAST_ROW = 4294967295; // asking for it walks to the end of the data
  const MAX_SCROLL_PX = 8000000;
  const INSPECT_DELAY_MS = 60;

  const $ = (id) => document.getElementById(id);
  const grid = $('grid');
  const view = $('view');
  const sizer = $('sizer');
  const cellsLayer = $('cells');
  const colHead = $('colhead');
  const rowHead = $('rowhead');
  const corner = $('corner');

  const state = {
    info: null,
    files: [],
    file: null,         // the entry of /api/files shown
    columns: [],        // {name, px, x}
    columnByName: new Map(),
    totalWidth: 0,
    rowExtent: 1,       // rows the grid offers
    rowCount: null,     // rows the data holds, once known
    rowHeadWidth: 64,
    charWidth: 7,
    cache: new Map(),   // chunk key -> chunk
    selected: { row: 1, col: 1 },
    generation: 0,      // bumps when another file is shown
    inspectSeq: 0,
    inspectTimer: 0,
    frame: 0,
    pinned: null,       // {scrollTop, row} the page scrolled to, when scaled
  };

  // ---- The API ----------------------------------------------------------

  async function api(path) {
    const response = await fetch(path, { headers: { Accept: 'application/json' } });
    let body = null;
    try {
      body = await response.json();
    } catch (e) {
      body = { error: { status: 'internal', message: 'the server sent no JSON' } };
    }
    return { ok: response.ok, status: response.status, body };
  }

  const fileUrl = (tail) => `/api/files/${state.file.id}/${tail}`;

  // ---- Columns and rows -------------------------------------------------

  function measureCharWidth() {
    const probe = document.createElement('span');
    probe.className = 'probe cell';
    probe.textContent = '0000000000';
    grid.appendChild(probe);
    const width = probe.getBoundingClientRect().width / 10;
    probe.remove();
    return width > 0 ? width : 7;
  }

  function layoutColumns(file) {
    const list = file.columns.length ? file.columns : [{ name: 'A', width: 9 }];
    let x = 0;
    state.columns = list.map((c) => {
      const px = c.width === 0 ? 12 : Math.round(c.width * state.charWidth + 9);
      const column = { name: c.name, px, x };
      x += px;
      return column;
    });
    state.totalWidth = x;
    state.columnByName = new Map(state.columns.map((c, i) => [c.name, i + 1]));
  }

  function setRowExtent(rows) {
    state.rowExtent = Math.max(1, rows);
    const digits = String(state.rowExtent).length;
    state.rowHeadWidth = Math.ceil(digits * state.charWidth + 18);
  }

  // Learns what a response says about the data's length.
  function learnRows(body) {
    if (typeof body.rowCount === 'number') {
      if (state.rowCount !== body.rowCount) {
        state.rowCount = body.rowCount;
        setRowExtent(body.rowCount);
        clampSelection();
      }
    } else if (typeof body.rowsSeen === 'number' && body.rowsSeen > state.rowExtent) {
      setRowExtent(body.rowsSeen);
    }
  }

  // Rows beyond what a browser can scroll in pixels are reached by
  // scaling: the scroll bar then maps onto rows, not pixels.
  function contentHeight() {
    return Math.min(HEAD_H + state.rowExtent * ROW_H, MAX_SCROLL_PX);
  }
  function scaled() {
    return HEAD_H + state.rowExtent * ROW_H > MAX_SCROLL_PX;
  }
  function visibleRows() {
    return Math.max(1, Math.floor((grid.clientHeight - HEAD_H) / ROW_H));
  }
  // The (fractional, 0-based) row at the top of the view.  Scaled, a
  // pixel covers several rows: the row the page scrolled to itself is
  // kept, so that moving the selection shows exactly the row asked for.
  function topRowAt(scrollTop) {
    if (!scaled()) return scrollTop / ROW_H;
    if (state.pinned && state.pinned.scrollTop === scrollTop) return state.pinned.row;
    const range = contentHeight() - grid.clientHeight;
    const rows = state.rowExtent - visibleRows();
    return range > 0 ? Math.min(rows, Math.floor((scrollTop / range) * rows)) : 0;
  }
  function scrollToRow(topRow) {
    if (!scaled()) {
      grid.scrollTop = topRow * ROW_H;
      return;
    }
    const range = contentHeight() - grid.clientHeight;
    const rows = state.rowExtent - visibleRows();
    const row = Math.max(0, Math.min(rows, topRow));
    grid.scrollTop = rows > 0 ? Math.round((row / rows) * range) : 0;
    state.pinned = { scrollTop: grid.scrollTop, row };
  }

  // The 0-based index of the column at x (pixels into the sheet).
  function columnAt(x) {
    const cols = state.columns;
    let lo = 0;
    let hi = cols.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (cols[mid].x <= x) lo = mid; else hi = mid - 1;
    }
    return lo;
  }

  // ---- The cache of windows ---------------------------------------------

  const chunkKey = (cr, cc) => `${cr}:${cc}`;

  function cellAt(row, col) {
    const chunk = state.cache.get(chunkKey(Math.floor((row - 1) / CHUNK_ROWS),
                                           Math.floor((col - 1) / CHUNK_COLS)));
    if (!chunk || !chunk.loaded) return undefined;
    const r = chunk.rows.get(row);
    return (r && r.get(col)) || null;
  }

  function fetchChunk(cr, cc) {
    const key = chunkKey(cr, cc);
    if (state.cache.has(key)) {
      const chunk = state.cache.get(key);
      state.cache.delete(key);       // most recently used goes last
      state.cache.set(key, chunk);
      return;
    }
    const chunk = { loaded: false, rows: new Map() };
    state.cache.set(key, chunk);
    while (state.cache.size > CACHE_CHUNKS) {
      state.cache.delete(state.cache.keys().next().value);
    }
    const start = cr * CHUNK_ROWS + 1;
    const first = cc * CHUNK_COLS + 1;
    const last = Math.min(first + CHUNK_COLS - 1, state.columns.length);
    const generation = state.generation;
    const columns = `${state.columns[first - 1].name}:${state.columns[last - 1].name}`;
    api(fileUrl(`rows?start=${start}&count=${CHUNK_ROWS}&columns=${columns}`))
      .then(({ ok, body }) => {
        if (generation !== state.generation) return;
        if (!ok) {
          state.cache.delete(key);
          showStatus((body.error && body.error.message) || 'the window could not be read', true);
          return;
        }
        for (const row of body.rows) {
          const cells = new Map();
          for (const cell of row.cells) cells.set(state.columnByName.get(cell.column), cell);
          chunk.rows.set(row.row, cells);
        }
        chunk.loaded = true;
        learnRows(body);
        if (body.error) showStatus(body.error.message, true);
        if (body.damage) showDamage(body.damage.message);
        scheduleRender();
      })
      .catch(() => {
        state.cache.delete(key);
        showStatus('the server cannot be reached', true);
      });
  }

  // ---- Drawing ----------------------------------------------------------

  function scheduleRender() {
    if (!state.frame) state.frame = requestAnimationFrame(render);
  }

  function makeBox(className, left, top, width, text) {
    const box = document.createElement('div');
    box.className = className;
    box.style.left = `${left}px`;
    box.style.top = `${top}px`;
    box.style.width = `${width}px`;
    if (text) box.textContent = text;
    return box;
  }

  function cellBox(row, col, left, top, width) {
    const ref = state.columns[col - 1].name + row;
    const cell = cellAt(row, col);
    const box = makeBox('cell', left, top, width, '');
    box.dataset.ref = ref;
    box.dataset.row = row;
    box.dataset.col = col;
    if (cell === undefined) {
      box.classList.add('loading');
    } else if (cell && cell.kind !== 'empty') {
      box.textContent = cell.text;
      box.classList.add(`align-${cell.alignment}`, `kind-${cell.kind}`);
      if (cell.attributes & 1) box.classList.add('bold');
      if (cell.attributes & 2) box.classList.add('italic');
      if (cell.attributes & 4) box.classList.add('underline');
    }
    if (row === state.selected.row && col === state.selected.col) box.classList.add('selected');
    return box;
  }

  function render() {
    state.frame = 0;
    if (!state.file || !state.file.served) return;
    const width = grid.clientWidth;
    const height = grid.clientHeight;
    const rowHeadW = state.rowHeadWidth;
    view.style.width = `${width}px`;
    view.style.height = `${height}px`;
    sizer.style.width = `${Math.max(0, rowHeadW + state.totalWidth - width)}px`;
    sizer.style.height = `${Math.max(0, contentHeight() - height)}px`;
    if (state.totalWidth + rowHeadW < width) sizer.style.width = '0px';

    const top = topRowAt(grid.scrollTop);
    const firstRow = Math.floor(top) + 1;
    const offsetY = scaled() ? 0 : (top - Math.floor(top)) * ROW_H;
    const rowsShown = Math.min(visibleRows() + 2, state.rowExtent - firstRow + 1);
    const left = grid.scrollLeft;
    const firstCol = columnAt(left) + 1;
    const lastCol = columnAt(left + width - rowHeadW) + 1;

    const cells = document.createDocumentFragment();
    const cols = document.createDocumentFragment();
    const rows = document.createDocumentFragment();
    for (let c = firstCol; c <= lastCol; c++) {
      const column = state.columns[c - 1];
      const x = rowHeadW + column.x - left;
      const head = makeBox('col', x, 0, column.px, column.name);
      if (c === state.selected.col) head.classList.add('active');
      cols.appendChild(head);
    }
    for (let i = 0; i < rowsShown; i++) {
      const row = firstRow + i;
      const y = HEAD_H + i * ROW_H - offsetY;
      const number = makeBox('rownum', 0, y, rowHeadW, String(row));
      if (row === state.selected.row) number.classList.add('active');
      rows.appendChild(number);
      for (let c = firstCol; c <= lastCol; c++) {
        const column = state.columns[c - 1];
        cells.appendChild(cellBox(row, c, rowHeadW + column.x - left, y, column.px));
      }
    }
    cellsLayer.replaceChildren(cells);
    colHead.replaceChildren(cols);
    rowHead.replaceChildren(rows);
    rowHead.style.width = `${rowHeadW}px`;
    corner.style.width = `${rowHeadW}px`;

    const lastRow = firstRow + rowsShown - 1;
    for (let cr = Math.floor((firstRow - 1) / CHUNK_ROWS); cr <= Math.floor((lastRow - 1) / CHUNK_ROWS); cr++) {
      for (let cc = Math.floor((firstCol - 1) / CHUNK_COLS); cc <= Math.floor((lastCol - 1) / CHUNK_COLS); cc++) {
        fetchChunk(cr, cc);
      }
    }
  }

  // ---- Selection and the keyboard ---------------------------------------

  function refOf(row, col) {
    return state.columns[col - 1].name + row;
  }

  function clampSelection() {
    const s = state.selected;
    s.row = Math.min(Math.max(1, s.row), state.rowExtent);
    s.col = Math.min(Math.max(1, s.col), state.columns.length);
  }

  // Scrolls as little as needed to bring the cell into view.
  function scrollIntoView(row, col) {
    const rows = visibleRows();
    const top = Math.floor(topRowAt(grid.scrollTop)) + 1;
    if (row < top) {
      scrollToRow(row - 1);
    } else if (row > top + rows - 1) {
      scrollToRow(row - rows);
    }
    const column = state.columns[col - 1];
    const viewWidth = grid.clientWidth - state.rowHeadWidth;
    if (column.x < grid.scrollLeft) {
      grid.scrollLeft = column.x;
    } else if (column.x + column.px > grid.scrollLeft + viewWidth) {
      grid.scrollLeft = Math.max(0, column.x + column.px - viewWidth);
    }
  }

  function select(row, col, options = {}) {
    state.selected = { row, col };
    clampSelection();
    const s = state.selected;
    if (options.center) {
      scrollToRow(Math.max(0, s.row - 1 - Math.floor(visibleRows() / 2)));
    }
    scrollIntoView(s.row, s.col);
    $('position').textContent = refOf(s.row, s.col);
    scheduleRender();
    scheduleInspect();
  }

  // Ctrl+End: the last row of the data, which may take a walk to learn.
  async function goToEnd(col) {
    if (state.rowCount === null) {
      showStatus('finding the last row...', false);
      const { ok, body } = await api(fileUrl(`rows?start=${LAST_ROW}&count=1&columns=A`));
      if (ok) learnRows(body);
      if (!ok || body.error) {
        showStatus((body.error && (body.error.message || body.error)) || 'the end was not found', true);
        return;
      }
      showStatus('', false);
    }
    select(Math.max(1, state.rowExtent), col);
  }

  function onKey(event) {
    if (!state.file || !state.file.served) return;
    const s = state.selected;
    const ctrl = event.ctrlKey || event.metaKey;
    const lastCol = state.columns.length;
    const page = visibleRows();
    const moves = {
      ArrowUp: () => select(ctrl ? 1 : s.row - 1, s.col),
      ArrowDown: () => (ctrl ? goToEnd(s.col) : select(s.row + 1, s.col)),
      ArrowLeft: () => select(s.row, ctrl ? 1 : s.col - 1),
      ArrowRight: () => select(s.row, ctrl ? lastCol : s.col + 1),
      PageUp: () => select(s.row - page, s.col),
      PageDown: () => select(s.row + page, s.col),
      Home: () => select(ctrl ? 1 : s.row, 1),
      End: () => (ctrl ? goToEnd(lastCol) : select(s.row, lastCol)),
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    move();
  }

  function onClick(event) {
    const box = event.target.closest('.cell');
    if (!box) return;
    grid.focus({ preventScroll: true });
    select(Number(box.dataset.row), Number(box.dataset.col));
  }

  // "B1200", "b1200", "1200" (this column) or "B" (this row).
  function parseGoTo(text) {
    const m = /^\s*([A-Za-z]{0,3})\s*([0-9]{0,10})\s*$/.exec(text);
    if (!m || (!m[1] && !m[2])) return null;
    const col = m[1] ? state.columnByName.get(m[1].toUpperCase()) : state.selected.col;
    const row = m[2] ? Number(m[2]) : state.selected.row;
    if (!col || row < 1) return null;
    return { row, col };
  }

  function onGoTo(event) {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    const input = event.target;
    const target = parseGoTo(input.value);
    if (!target) {
      input.classList.add('invalid');
      showStatus(`"${input.value}" is not a cell of this sheet (A1 to ${refOf(state.rowExtent, state.columns.length)})`, true);
      return;
    }
    input.classList.remove('invalid');
    if (state.rowCount === null && target.row > state.rowExtent) setRowExtent(target.row);
    if (state.rowCount !== null && target.row > state.rowCount) {
      showStatus(`row ${target.row} is past the last row, ${state.rowCount}`, true);
    } else {
      showStatus('', false);
    }
    select(target.row, target.col, { center: true });
    grid.focus({ preventScroll: true });
  }

  // ---- The inspector ----------------------------------------------------

  const ALIGNMENTS = { 1: 'left', 2: 'centred', 3: 'right' };
  const DISPLAYS = {
    0: 'general', 1: 'scientific', 2: 'fixed', 3: 'currency', 4: 'grouped', 6: 'date', 7: 'time',
  };

  function attributeNames(bits) {
    const names = [];
    if (bits & 1) names.push('bold');
    if (bits & 2) names.push('italic');
    if (bits & 4) names.push('underline');
    return names.length ? names.join(', ') : 'none';
  }

  function inspectorFields(cell) {
    const fields = [['kind', cell.kind]];
    if (cell.pastEnd) fields.push(['note', 'past the end of the data']);
    if (cell.kind !== 'empty' && !cell.pastEnd) {
      fields.push(['text', cell.text]);
      fields.push(['value', cell.value === null ? 'null' : String(cell.value)]);
      fields.push(['alignment', `${cell.alignment} (${ALIGNMENTS[cell.alignment] || '?'})`]);
      fields.push(['attributes', `${cell.attributes} (${attributeNames(cell.attributes)})`]);
    }
    if (cell.number) {
      const n = cell.number;
      fields.push(['display', `${n.display} (${DISPLAYS[n.display] || 'other'})`]);
      fields.push(['flags', `${n.flags}${n.percent ? ' (percent)' : ''}`]);
      fields.push(['precision', String(n.precision)]);
      fields.push(['meaning', n.meaning]);
      fields.push(['number', n.raw]);
      fields.push(['stored', n.stored]);
    }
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

  function showInspector(title, fields) {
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
  }

  function scheduleInspect() {
    clearTimeout(state.inspectTimer);
    state.inspectTimer = setTimeout(inspect, INSPECT_DELAY_MS);
  }

  async function inspect() {
    if (!state.file || !state.file.served) return;
    const seq = ++state.inspectSeq;
    const ref = refOf(state.selected.row, state.selected.col);
    const { ok, body } = await api(fileUrl(`cell?ref=${ref}`));
    if (seq !== state.inspectSeq) return;
    if (!ok) {
      showInspector(ref, [['error', (body.error && body.error.message) || 'unreadable']]);
      return;
    }
    showInspector(body.ref, inspectorFields(body));
    $('inspector').dataset.ref = body.ref;
  }

  // ---- Messages ---------------------------------------------------------

  function showStatus(text, isError) {
    const status = $('status');
    status.textContent = text;
    status.classList.toggle('error', Boolean(isError));
  }

  function showBanner(text, isError) {
    const banner = $('banner');
    banner.hidden = !text;
    banner.textContent = text || '';
    banner.classList.toggle('error', Boolean(isError));
  }

  function showDamage(message) {
    showBanner(`This file is damaged: ${message}\nShown: the cells that could be read before the damage.`, false);
  }

  // ---- Files ------------------------------------------------------------

  function describe(file) {
    const size = `${file.size.toLocaleString()} bytes`;
    const cols = `${file.columns.length} columns`;
    return file.served ? `${size}, version ${file.version}, ${cols}` : size;
  }

  function setExports(file) {
    const exports = (state.info && state.info.exports) || [];
    for (const format of ['csv', 'xlsx']) {
      const link = $(`export-${format}`);
      link.hidden = !file.served || !exports.includes(format);
      link.href = `/api/files/${file.id}/export?format=${format}`;
    }
  }

  function showFile(file) {
    state.generation++;
    state.file = file;
    state.cache.clear();
    state.rowCount = typeof file.rowCount === 'number' ? file.rowCount : null;
    $('file-name').textContent = `${file.name}: ${describe(file)}`;
    document.title = `${file.name} - ssfview`;
    setExports(file);
    showStatus('', false);
    $('goto').value = '';
    $('goto').classList.remove('invalid');
    cellsLayer.replaceChildren();
    colHead.replaceChildren();
    rowHead.replaceChildren();
    if (!file.served) {
      showBanner(`This file cannot be shown: ${file.error ? file.error.message : 'unreadable'}`, true);
      showInspector('Cell', []);
      view.hidden = true;
      return;
    }
    view.hidden = false;
    if (file.error) showDamage(file.error.message); else showBanner('', false);
    layoutColumns(file);
    setRowExtent(state.rowCount !== null ? state.rowCount : Math.max(UNKNOWN_ROWS, file.rowsSeen || 0));
    state.pinned = null;
    grid.scrollTop = 0;
    grid.scrollLeft = 0;
    select(1, 1);
    grid.focus({ preventScroll: true });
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
    picker.addEventListener('change', () => showFile(state.files[Number(picker.value)]));
  }

  async function start() {
    state.charWidth = measureCharWidth();
    const [info, files] = await Promise.all([api('/api/info'), api('/api/files')]);
    if (!info.ok || !files.ok) {
      showBanner('The server did not describe its files.', true);
      return;
    }
    state.info = info.body;
    state.files = files.body;
    if (!state.files.length) {
      showBanner('No files are served.', true);
      return;
    }
    fillPicker(state.files);
    grid.addEventListener('scroll', scheduleRender, { passive: true });
    grid.addEventListener('keydown', onKey);
    grid.addEventListener('mousedown', onClick);
    $('goto').addEventListener('keydown', onGoTo);
    window.addEventListener('resize', scheduleRender);
    showFile(state.files[0]);
  }

  start().catch(() => showBanner('The page could not start: the server cannot be reached.', true));
})();
