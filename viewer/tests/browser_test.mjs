// ssfview's page in a real browser: playwright-core drives Debian's
// chromium, headless, against ssfview on 127.0.0.1 over the test sheets.
//
//   SSF_VIEWER=ssfview SSF_VIEWER_FIXTURES=viewer_fixtures \
//   SSF_VIEWER_ARTIFACTS=DIR node --test browser_test.mjs
//
// The screenshots land in SSF_VIEWER_ARTIFACTS.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, renameSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const WAIT_MS = 15000;
const ROW_H = 22;
const artifacts = process.env.SSF_VIEWER_ARTIFACTS;
const sheets = path.join(artifacts, 'sheets');

let browser;
let page;
let url;
const problems = [];  // console errors, page errors, dialogs
const servers = [];   // every server started, stopped at the end
const sheet = (name) => path.join(sheets, `${name}.ssf`);
const DESKTOP = { width: 1400, height: 900 };
const PHONE = { width: 390, height: 844 };

function startServer(files, options = []) {
  return new Promise((resolve, reject) => {
    const proc = spawn(process.env.SSF_VIEWER, ['--host', '127.0.0.1', '--port', '0', ...options, ...files],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
    const timer = setTimeout(() => reject(new Error('ssfview did not start')), WAIT_MS);
    readline.createInterface({ input: proc.stdout }).once('line', (line) => {
      clearTimeout(timer);
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line);
      if (!m) reject(new Error(`ssfview said: ${line}`));
      else {
        servers.push(proc);
        resolve({ proc, url: m[1] });
      }
    });
    proc.once('exit', (code) => reject(new Error(`ssfview exited with ${code}`)));
  });
}

// Waits until the cell shows text (loaded, not a placeholder).
async function expectCell(ref, text) {
  try {
    await page.waitForFunction(([r, t]) => {
      const box = document.querySelector(`.cell[data-ref="${r}"]`);
      return box && !box.classList.contains('loading') && box.textContent === t;
    }, [ref, text], { timeout: WAIT_MS });
  } catch (e) {
    const shown = await page.evaluate((r) => {
      const box = document.querySelector(`.cell[data-ref="${r}"]`);
      return box ? box.textContent : '(not in the DOM)';
    }, ref);
    assert.equal(shown, text, `cell ${ref}`);
  }
}

async function expectSelected(ref) {
  await page.waitForFunction((r) => document.querySelector('#position').textContent === r &&
      document.querySelector(`.cell.selected[data-ref="${r}"]`) !== null, ref, { timeout: WAIT_MS })
    .catch(async () => {
      assert.equal(await page.textContent('#position'), ref, 'selected cell');
    });
}

async function inspectorField(ref, field) {
  await page.waitForSelector(`#inspector[data-ref="${ref}"]`, { timeout: WAIT_MS });
  return page.textContent(`#inspector-fields dd[data-field="${field}"]`);
}

async function showFile(index) {
  await page.selectOption('#file-picker', String(index));
}

// A page of its own, its problems noted.
async function openPage(viewport, address) {
  const context = await browser.newContext({ viewport });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(address).origin });
  const opened = await context.newPage();
  opened.setDefaultTimeout(WAIT_MS);
  // A refused export (422) is an answer the page shows; chromium logs it.
  opened.on('console', (m) => {
    if (m.type() === 'error' && !/status of 422/.test(m.text())) problems.push(`console: ${m.text()}`);
  });
  opened.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  opened.on('dialog', (d) => { problems.push(`dialog: ${d.message()}`); d.dismiss(); });
  await opened.goto(address);
  return opened;
}

async function shot(name) {
  await page.screenshot({ path: path.join(artifacts, `${name}.png`) });
}

// The cell shows its text and lies wholly inside the grid's cell area.
async function expectVisible(ref, text) {
  await expectCell(ref, text);
  const where = await page.evaluate((r) => {
    const grid = document.getElementById('grid');
    const g = grid.getBoundingClientRect();
    const b = document.querySelector(`.cell[data-ref="${r}"]`).getBoundingClientRect();
    return {
      left: b.left - g.left, right: b.right - g.left, top: b.top - g.top, bottom: b.bottom - g.top,
      width: grid.clientWidth, height: grid.clientHeight,
      head: document.getElementById('rowhead').getBoundingClientRect().width,
    };
  }, ref);
  const inside = where.left >= where.head - 1 && where.right <= where.width + 1 &&
                 where.top >= 23 && where.bottom <= where.height + 1;
  assert.ok(inside, `${ref} lies in view: ${JSON.stringify(where)}`);
}

async function goTo(text) {
  await page.fill('#goto', text);
  await page.press('#goto', 'Enter');
}

async function press(...keys) {
  await page.focus('#grid');
  for (const key of keys) await page.keyboard.press(key);
}

async function statusText() {
  return page.textContent('#status-text');
}

async function scrollGrid(where) {
  await page.evaluate((w) => {
    const g = document.getElementById('grid');
    if (w.top !== undefined) g.scrollTop = w.top === 'end' ? g.scrollHeight : w.top;
    if (w.left !== undefined) g.scrollLeft = w.left === 'end' ? g.scrollWidth : w.left;
  }, where);
}

// The row count of an unknown sheet grows as the page scrolls down: to
// its last row by scrolling to the bottom until the cell shows.
async function scrollToBottomUntil(ref, text) {
  for (let i = 0; i < 12; i++) {
    await scrollGrid({ top: 'end' });
    // Either the cell shows, or the grid has learnt of more rows and the
    // bottom moved away.
    await page.waitForFunction((r) => {
      const g = document.getElementById('grid');
      return document.querySelector(`.cell[data-ref="${r}"]:not(.loading)`) ||
             g.scrollTop + g.clientHeight < g.scrollHeight - 2;
    }, ref, { timeout: WAIT_MS });
    if (await page.$(`.cell[data-ref="${ref}"]:not(.loading)`)) break;
  }
  await expectVisible(ref, text);
}

// Runs a test's body on a page of its own at each window size, `page`
// set to it.
async function atBothSizes(address, body) {
  const main = page;
  for (const [size, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
    page = await openPage(viewport, address);
    try {
      await body(size);
    } finally {
      await page.context().close();
      page = main;
    }
  }
}

const rowsInSight = () => page.evaluate((h) => Math.floor((document.getElementById('grid').clientHeight - 24) / h), ROW_H);

// The screen position of a cell's box, relative to the grid.
const boxOf = (ref) => page.evaluate((r) => {
  const g = document.getElementById('grid').getBoundingClientRect();
  const b = document.querySelector(`.cell[data-ref="${r}"]`).getBoundingClientRect();
  return { left: b.left - g.left, top: b.top - g.top, width: b.width, right: b.right - g.left };
}, ref);

const headBox = (name) => page.evaluate((n) => {
  const head = [...document.querySelectorAll('.col')].find((c) => c.textContent === n);
  const b = head.getBoundingClientRect();
  return { left: b.left, right: b.right, top: b.top, width: b.width, y: b.top + b.height / 2 };
}, name);

async function expectRange(text) {
  await page.waitForFunction((t) => document.getElementById('range-size').textContent === t, text)
    .catch(async () => assert.equal(await page.textContent('#range-size'), text, 'the selected range'));
}

async function expectSummary(text) {
  await page.waitForFunction((t) => document.getElementById('summary').textContent === t, text)
    .catch(async () => assert.equal(await page.textContent('#summary'), text, 'the summary'));
}

// Pages of what the browser would print (headless chromium has no print
// dialog: a PDF of the print media stands in for it).
async function printedPages() {
  const pdf = (await page.pdf()).toString('latin1');
  return (pdf.match(/\/Type\s*\/Page\b(?!s)/g) || []).length;
}

describe('ssfview in chromium', () => {
  before(async () => {
    mkdirSync(sheets, { recursive: true });
    execFileSync(process.env.SSF_VIEWER_FIXTURES, [sheets], { timeout: 120000 });
    copyFileSync(sheet('spill'), sheet('live'));
    const files = ['big', 'small', 'damaged', 'notenable', 'tall', 'wide', 'spill', 'live', 'narrowed', 'reach'].map(sheet);
    ({ url } = await startServer(files));
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
             '--disable-sync', '--no-first-run'],
    });
    page = await openPage(DESKTOP, url);
  });

  after(async () => {
    if (browser) await browser.close();
    // A sanitizer's report at exit ends a server badly.
    for (const proc of servers) {
      const ended = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal })));
      proc.kill('SIGTERM');
      assert.deepEqual(await ended, { code: 0, signal: null }, 'how ssfview ended');
    }
  });

  it('shows the first cells, with widths, alignment and only the visible window in the DOM', async () => {
    await expectCell('A1', 'R1');
    await expectCell('B1', '1');
    await expectCell('D2', '2,000');
    await expectCell('F1', '2023-03-17');
    const facts = await page.evaluate(() => {
      const a = document.querySelector('.cell[data-ref="A1"]');
      const d = document.querySelector('.cell[data-ref="D2"]');
      return {
        cells: document.querySelectorAll('.cell').length,
        rowsInDom: new Set([...document.querySelectorAll('.cell')].map((c) => c.dataset.row)).size,
        widthA: a.getBoundingClientRect().width,
        widthD: d.getBoundingClientRect().width,
        alignD: getComputedStyle(d).textAlign,
        alignA: getComputedStyle(a).textAlign,
        header: document.querySelector('.col').textContent,
      };
    });
    assert.ok(facts.rowsInDom < 60, `rows in the DOM: ${facts.rowsInDom}`);
    assert.ok(facts.cells < 60 * 6, `cells in the DOM: ${facts.cells}`);
    assert.ok(facts.widthD > facts.widthA, 'D (14 characters) is wider than A (8)');
    assert.equal(facts.alignD, 'right');
    assert.equal(facts.alignA, 'left');
    assert.equal(facts.header, 'A');
    await expectSelected('A1');
  });

  it('scrolls with the wheel and by the scroll bar to row 60000', async () => {
    await page.mouse.move(400, 300);
    await page.mouse.wheel(0, ROW_H * 200);
    await page.waitForFunction(() => document.querySelector('.rownum').textContent !== '1');
    await page.evaluate((h) => { document.getElementById('grid').scrollTop = 59999 * h; }, ROW_H);
    await expectCell('A60000', 'R60000');
    await expectCell('C60000', '15000.00');
    await expectCell('D60000', '60,000,000');
    await expectCell('F60000', '2023-03-16');
    const sticky = await page.evaluate(() => ({
      firstRow: document.querySelector('.rownum').textContent,
      colTop: document.querySelector('.col').getBoundingClientRect().top,
      gridTop: document.getElementById('grid').getBoundingClientRect().top,
    }));
    assert.equal(sticky.firstRow, '60000');
    assert.ok(Math.abs(sticky.colTop - sticky.gridTop) < 1, 'column letters stay on top');
  });

  it('goes to a cell typed in the box, and shows it in the inspector', async () => {
    await page.fill('#goto', 'c60000');
    await page.press('#goto', 'Enter');
    await expectSelected('C60000');
    await expectCell('C60000', '15000.00');
    assert.equal(await inspectorField('C60000', 'text'), '15000.00');
    assert.equal(await inspectorField('C60000', 'display'), '2 (fixed)');
    assert.equal(await inspectorField('C60000', 'stored'), '00000000004ccd40');
    await page.fill('#goto', 'B1200');
    await page.press('#goto', 'Enter');
    await expectSelected('B1200');
    await expectCell('B1200', '1200');
    await page.fill('#goto', 'nonsense!');
    await page.press('#goto', 'Enter');
    assert.match(await page.getAttribute('#goto', 'class'), /invalid/);
    await expectSelected('B1200');
  });

  it('moves as a spreadsheet does on the keyboard', async () => {
    await page.focus('#grid');
    await page.keyboard.press('Control+Home');
    await expectSelected('A1');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await expectSelected('B3');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowLeft');
    await expectSelected('A2');
    await page.keyboard.press('End');
    await expectSelected('F2');
    await page.keyboard.press('Home');
    await expectSelected('A2');
    const page1 = await page.evaluate(() => Math.floor((document.getElementById('grid').clientHeight - 24) / 22));
    await page.keyboard.press('PageDown');
    await expectSelected(`A${2 + page1}`);
    await page.keyboard.press('PageUp');
    await expectSelected('A2');
    await page.keyboard.press('Control+End');
    await expectSelected('F65535');
    await expectCell('F65535', '2030-02-22');
    await expectCell('A65535', 'R65535');
    await page.keyboard.press('ArrowDown');
    await expectSelected('F65535');
    await page.keyboard.press('Control+Home');
    await expectSelected('A1');
    await expectCell('A1', 'R1');
  });

  it('selects a cell with the mouse', async () => {
    await expectCell('C3', '0.75');
    await page.click('.cell[data-ref="C3"]');
    await expectSelected('C3');
    assert.equal(await inspectorField('C3', 'value'), '0.75');
  });

  it('shows text attributes, alignment, number formats and markup as text', async () => {
    await showFile(1);
    await expectCell('A2', '<img src=x onerror=alert(1)>');
    await expectCell('B2', '$1,234.50');
    await expectCell('C2', '12.5%');
    await expectCell('E2', '18:00:00');
    await expectCell('A5', 'caf\u00e9');
    const styles = await page.evaluate(() => {
      const style = (ref) => getComputedStyle(document.querySelector(`.cell[data-ref="${ref}"]`));
      return {
        bold: style('A1').fontWeight,
        italic: style('B1').fontStyle,
        underline: style('C1').textDecorationLine,
        centred: style('D1').textAlign,
        right: style('E1').textAlign,
        images: document.querySelectorAll('#grid img, #inspector img').length,
      };
    });
    assert.equal(styles.bold, '700');
    assert.equal(styles.italic, 'italic');
    assert.equal(styles.underline, 'underline');
    assert.equal(styles.centred, 'center');
    assert.equal(styles.right, 'right');
    assert.equal(styles.images, 0, 'no markup reached the DOM');
    await page.click('.cell[data-ref="A2"]');
    assert.equal(await inspectorField('A2', 'text'), '<img src=x onerror=alert(1)>');
    await page.click('.cell[data-ref="B2"]');
    assert.equal(await inspectorField('B2', 'display'), '3 (currency)');
    assert.equal(await inspectorField('B2', 'alignment'), '3 (right)');
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: path.join(artifacts, 'ssfview.png') });
  });

  it('inspects flags in hexadecimal, a date without a precision, and wraps texts between words', async () => {
    await showFile(1);
    await expectCell('C2', '12.5%');
    await page.click('.cell[data-ref="C2"]');
    assert.equal(await inspectorField('C2', 'flags'), '0x08 (percent)');
    assert.equal(await inspectorField('C2', 'precision'), '1');
    await page.click('.cell[data-ref="D2"]');
    assert.equal(await inspectorField('D2', 'meaning'), 'date');
    assert.equal(await page.$('#inspector-fields dd[data-field="precision"]'), null, 'a date has no precision');
    await page.click('.cell[data-ref="A1"]');
    assert.equal(await inspectorField('A1', 'attributes'), '0x01 (bold)');
    const wrap = await page.evaluate(() => {
      const style = (field) => getComputedStyle(document.querySelector(`#inspector-fields dd[data-field="${field}"]`));
      return { text: [style('text').wordBreak, style('text').overflowWrap], stored: style('stored').wordBreak };
    });
    assert.deepEqual(wrap, { text: ['normal', 'break-word'], stored: 'break-all' });
  });

  it('follows the dark colour scheme', async () => {
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await page.emulateMedia({ colorScheme: 'light' });
    const light = await background();
    await page.emulateMedia({ colorScheme: 'dark' });
    const dark = await background();
    assert.notEqual(light, dark);
    await page.screenshot({ path: path.join(artifacts, 'ssfview-dark.png') });
    await page.emulateMedia({ colorScheme: 'light' });
  });

  it('shows a damaged file with its error and what could be read', async () => {
    await showFile(2);
    await page.waitForSelector('#banner:not([hidden])');
    assert.match(await page.textContent('#banner'), /damaged: the data has no end record/);
    await expectCell('A1', 'R1');
    await page.fill('#goto', 'A180');
    await page.press('#goto', 'Enter');
    await expectCell('A180', 'R180');
  });

  it('shows why a file is not a sheet, and offers exports only for sheets', async () => {
    await showFile(3);
    await page.waitForFunction(() => /not an Enable SpreadSheet file/.test(document.querySelector('#banner').textContent));
    assert.equal(await page.isHidden('#view'), true);
    assert.equal(await page.isHidden('#export-csv'), true);
    await showFile(0);
    await expectCell('A1', 'R1');
    assert.match(await page.getAttribute('#export-csv', 'href'), /^\/api\/files\/0\/export\?format=csv$/);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#file-picker option').length), 10);
  });

  it('jumps past row 65,535 while the row count is unknown, and says where the data ends', async () => {
    await showFile(4);
    await expectCell('A1', 'b0r1');
    await goTo('A200000');
    await expectSelected('A200000');
    await expectVisible('A200000', 'b3r3395');
    await press('Control+End');
    await expectSelected('A458745');
    await expectVisible('A458745', 'b6r65535');
    const bar = await page.evaluate(() => {
      const g = document.getElementById('grid');
      return { top: g.scrollTop, client: g.clientHeight, height: g.scrollHeight };
    });
    assert.ok(bar.top + bar.client >= bar.height - 2, `the scroll bar is at the bottom: ${JSON.stringify(bar)}`);
    await page.mouse.move(400, 400);
    await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => document.querySelector('.rownum').textContent !== '', null);
    await page.waitForTimeout(200);
    const first = Number(await page.textContent('.rownum'));
    assert.ok(first > 458745 - 1000, `one wheel notch up from the end shows row ${first}`);
    await goTo('A9999999');
    await page.waitForFunction(() => /past the end of the data: the last row is 458,745/.test(
      document.getElementById('status-text').textContent));
    await expectSelected('A458745');
    await expectVisible('A458745', 'b6r65535');
    await shot('tall-past-end');
    await goTo('A65536');
    await expectVisible('A65536', 'b1r1');
  });

  it('reaches every row of seven full blocks, more than a browser scrolls in pixels', async () => {
    await showFile(4);
    await expectCell('A1', 'b0r1');
    await page.focus('#grid');
    await page.keyboard.press('Control+End');
    await expectSelected('A458745');
    await expectCell('A458745', 'b6r65535');
    const height = await page.evaluate(() => document.getElementById('grid').scrollHeight);
    assert.ok(height <= 8000000, `scroll height ${height}`);
    await page.fill('#goto', 'A200000');
    await page.press('#goto', 'Enter');
    await expectCell('A200000', 'b3r3395');
    await page.keyboard.press('ArrowDown');
    await expectSelected('A200001');
    await expectCell('A200001', 'b3r3396');
    await page.keyboard.press('PageUp');
    await page.keyboard.press('Control+Home');
    await expectCell('A1', 'b0r1');
    await page.evaluate(() => { const g = document.getElementById('grid'); g.scrollTop = g.scrollHeight; });
    await expectCell('A458745', 'b6r65535');
  });

  it('finds texts across blocks with Ctrl+F: next, previous, a count and highlights', async () => {
    await showFile(4);
    await expectCell('A1', 'b0r1');
    await press('Control+f');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'find');
    await page.keyboard.type('R65535');
    await page.keyboard.press('Enter');
    await expectSelected('A65535');
    await expectVisible('A65535', 'b0r65535');
    await page.waitForFunction(() => document.getElementById('find-count').textContent === '7 matches; A65535');
    assert.equal(await page.isVisible('.cell.current-match.match[data-ref="A65535"]'), true);
    await page.keyboard.press('Enter');
    await expectSelected('A131070');
    await expectVisible('A131070', 'b1r65535');
    await shot('find');
    await page.keyboard.press('Shift+Enter');
    await expectSelected('A65535');
    await page.click('#find-prev');
    await expectSelected('A458745');
    await page.waitForFunction(() => /A458745 \(wrapped\)$/.test(document.getElementById('find-count').textContent));
    await page.click('#find-next');
    await expectSelected('A65535');
    await page.fill('#find', 'b4r65535');
    await page.press('#find', 'Enter');
    await expectVisible('A327675', 'b4r65535');
    await page.waitForFunction(() => document.getElementById('find-count').textContent === '1 match; A327675');
    await page.fill('#find', 'nowhere');
    await page.press('#find', 'Enter');
    await page.waitForFunction(() => document.getElementById('find-count').textContent === 'no match for "nowhere"');
    await expectSelected('A327675');
    await page.fill('#find', '');
    await page.dispatchEvent('#find', 'input');
  });

  it('reaches every corner of a sheet wider than the window: scrolling, keys and go-to', async () => {
    await showFile(5);
    await expectVisible('A1', 'A1');
    await scrollGrid({ left: 'end' });
    await expectVisible('CV1', 'CV1');
    await scrollGrid({ top: 'end' });
    await scrollToBottomUntil('CV300', 'CV300');
    await shot('wide-scrolled-corner');
    await scrollGrid({ left: 0 });
    await expectVisible('A300', 'A300');
    await press('Control+Home');
    await expectVisible('A1', 'A1');
    await press('End');
    await expectSelected('CV1');
    await expectVisible('CV1', 'CV1');
    await press('Control+End');
    await expectSelected('CV300');
    await expectVisible('CV300', 'CV300');
    await press('Home');
    await expectVisible('A300', 'A300');
    for (const [ref, text] of [['CV1', 'CV1'], ['A1', 'A1'], ['CV300', 'CV300'], ['A300', 'A300'], ['BB150', 'BB150']]) {
      await goTo(ref);
      await expectSelected(ref);
      await expectVisible(ref, text);
    }
    await goTo('CV65535');
    await page.waitForFunction(() => /past the end of the data: the last row is 300/.test(
      document.getElementById('status-text').textContent));
    await expectVisible('CV300', 'CV300');
    await shot('wide-go-to-corner');
  });

  it('spills texts into empty neighbours and fits numbers to their columns', async () => {
    await showFile(6);
    await expectCell('A1', 'Office supplies, second quarter 2024');
    const facts = await page.evaluate(() => {
      const box = (ref) => document.querySelector(`.cell[data-ref="${ref}"]`);
      const rect = (ref) => box(ref).getBoundingClientRect();
      const head = (name) => [...document.querySelectorAll('.col')].find((c) => c.textContent === name).getBoundingClientRect();
      const fits = (ref) => box(ref).scrollWidth <= box(ref).clientWidth;
      return {
        a1: rect('A1').width, colA: head('A').width, a1Fits: fits('A1'),
        b2: rect('B2').width, colB: head('B').width,
        e3Left: rect('E3').left, colELeft: head('E').left, e3Fits: fits('E3'),
        a3: box('A3').textContent, a3Fits: fits('A3'),
        b3: box('B3').textContent, b3Fits: fits('B3'),
        c3: box('C3').textContent,
      };
    });
    assert.ok(facts.a1 > facts.colA * 3 && facts.a1Fits, `A1 spills to the right: ${JSON.stringify(facts)}`);
    assert.ok(Math.abs(facts.b2 - facts.colB) < 1, 'B2 stops at the number in C2');
    assert.ok(facts.e3Left < facts.colELeft - 10 && facts.e3Fits, 'the right-aligned E3 spills to the left');
    assert.match(facts.a3, /^3\.14\d*$/, 'a general number shows fewer decimals');
    assert.ok(facts.a3.length < '3.14159265358979'.length && facts.a3Fits);
    assert.equal(facts.b3, '1.23e+14', 'a general number too wide for its digits');
    assert.ok(facts.b3Fits);
    assert.match(facts.c3, /^#+$/, 'a fixed number too wide shows #');
    await shot('spill');
  });

  it('stops Ctrl+arrows at the edges of the data, and selects the data with Ctrl+A', async () => {
    await goTo('A5');
    await expectSelected('A5');
    for (const [key, ref] of [['Control+ArrowDown', 'A9'], ['Control+ArrowDown', 'A15'], ['Control+ArrowDown', 'A20'],
                              ['Control+ArrowUp', 'A15'], ['Control+ArrowUp', 'A9'], ['Control+ArrowUp', 'A5'],
                              ['Control+ArrowRight', 'D5'], ['Control+ArrowRight', 'H5'], ['Control+ArrowLeft', 'D5'],
                              ['Control+ArrowLeft', 'A5'], ['Tab', 'B5'], ['Enter', 'B6'], ['Shift+Tab', 'A6'],
                              ['Shift+Enter', 'A5']]) {
      await press(key);
      await expectSelected(ref);
    }
    await press('Control+a');
    await page.waitForFunction(() => document.getElementById('range-size').textContent === 'A1:H20 (20 x 8)');
    await expectSelected('A1');
  });

  it('copies a range as tab-separated shown values, selected by shift+click and shift+arrows', async () => {
    await page.click('.cell[data-ref="A5"]');
    await page.click('.cell[data-ref="C7"]', { modifiers: ['Shift'] });
    await page.waitForFunction(() => document.getElementById('range-size').textContent === 'A5:C7 (3 x 3)');
    assert.equal(await page.isVisible('#range'), true, 'the range is drawn');
    await shot('range');
    await press('Control+c');
    await page.waitForFunction(() => /^Copied A5:C7/.test(document.getElementById('status-text').textContent));
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied, 'a5\tB5\tC5\na6\t1.5\t2.00\na7\t"x\ty"\t-4\n');
    await page.click('.cell[data-ref="B2"]');
    await press('Shift+ArrowDown', 'Shift+ArrowRight');
    await expectSelected('C3');
    await page.waitForFunction(() => document.getElementById('range-size').textContent === 'B2:C3 (2 x 2)');
    await press('Control+c');
    await page.waitForFunction(() => /^Copied B2:C3/.test(document.getElementById('status-text').textContent));
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
                 'this text stops at C2\t7\n123456789012345\t1234567.50\n');
    // A quote alone makes a field quoted too, its quotes doubled.
    await page.click('.cell[data-ref="D7"]');
    await press('Control+c');
    await page.waitForFunction(() => /^Copied D7/.test(document.getElementById('status-text').textContent));
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '"say ""hi"""\n');
  });

  it('narrows numbers to their columns as the table does, from the one table of cases', async () => {
    const cases = readFileSync(process.env.SSF_NARROWED_NUMBERS, 'utf8').split('\n')
      .filter((line) => line && !line.startsWith('#')).map((line) => line.split('\t'));
    assert.ok(cases.length > 5);
    await showFile(8);
    const letters = (n) => (n > 26 ? letters(Math.floor((n - 1) / 26)) : '') + String.fromCharCode(65 + ((n - 1) % 26));
    for (const [i, [format, , value, width, shown]] of cases.entries()) {
      await expectCell(`${letters(i + 1)}1`, shown);
      assert.ok(shown.length <= Number(width), `${format} ${value} in ${width}`);
    }
  });

  it('gives assistive technology rows, cells and the selected cell, and counts columns in words', async () => {
    await showFile(0);
    await expectCell('B2', '2');
    await page.click('.cell[data-ref="B2"]');
    await expectSelected('B2');
    const facts = await page.evaluate(() => {
      const grid = document.getElementById('grid');
      const active = document.getElementById(grid.getAttribute('aria-activedescendant'));
      const row = active.parentElement;
      return {
        activeRole: active.getAttribute('role'), activeText: active.textContent,
        activeCol: active.getAttribute('aria-colindex'), selected: active.getAttribute('aria-selected'),
        rowRole: row.getAttribute('role'), rowIndex: row.getAttribute('aria-rowindex'),
        rowHeader: row.querySelector('[role=rowheader]').textContent,
        heads: [...document.querySelectorAll('#colhead [role=columnheader]')].slice(0, 2).map((h) => h.textContent),
        colcount: grid.getAttribute('aria-colcount'),
      };
    });
    assert.deepEqual(facts, {
      activeRole: 'gridcell', activeText: '2', activeCol: '3', selected: 'true',
      rowRole: 'row', rowIndex: '3', rowHeader: '2', heads: ['A', 'B'], colcount: '7',
    });
    assert.equal(await page.getByRole('gridcell', { name: 'R2', exact: true }).count(), 1);
    await showFile(4);
    assert.match(await page.textContent('#file-name'), /, 1 column$/);
  });

  it('names the file and cell in the address: reload, back, forward and a copied link go there', async () => {
    await showFile(0);
    await expectCell('A1', 'R1');
    await goTo('B1200');
    await expectVisible('B1200', '1200');
    assert.match(page.url(), /#file=0&cell=B1200$/);
    await goTo('D30000');
    await expectVisible('D30000', '30,000,000');
    await page.reload();
    await expectSelected('D30000');
    await expectVisible('D30000', '30,000,000');
    await page.goBack();
    await expectSelected('B1200');
    await expectVisible('B1200', '1200');
    await page.goForward();
    await expectSelected('D30000');
    const link = `${url}#file=5&cell=CU299`;
    const main = page;
    page = await openPage(DESKTOP, link);
    try {
      await expectSelected('CU299');
      await expectVisible('CU299', 'CU299');
      await shot('deep-link');
      // A link naming no served file, or no cell, says so.
      for (const [hash, said, at] of [
        ['#file=99&cell=B2', 'no file "99" is served', 'B2'],
        ['#file=1&cell=ZZZ9', '"ZZZ9" is not a cell of this sheet', 'A1'],
        ['#file=x', 'no file "x" is served', 'A1']]) {
        await page.goto(`${url}${hash}`);
        await page.waitForFunction((t) => document.getElementById('status-text').textContent.includes(t), said);
        await expectSelected(at);
      }
    } finally {
      await page.context().close();
      page = main;
    }
  });

  it('offers a damaged file\'s export as the salvaged part, and says it is partial', async () => {
    await showFile(2);
    await page.waitForSelector('#banner:not([hidden])');
    assert.equal(await page.textContent('#export-csv'), 'CSV (partial)');
    assert.match(await page.getAttribute('#export-csv', 'href'), /^\/api\/files\/2\/export\?format=csv&salvage=1$/);
    assert.match(await page.textContent('#export-note'), /only the cells before the damage/);
    assert.equal(await page.isVisible('#export-note'), true);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-csv')]);
    const lines = readFileSync(await download.path(), 'utf8').trim().split(/\r?\n/);
    assert.equal(lines.length, 180, 'the salvaged rows');
    assert.match(lines[179], /^R180,180,45(\.00)?$/);
    assert.match(await statusText(), /partial \(damaged\), only the cells that could be read/);
    await shot('damaged-export');
    const answers = await page.evaluate(async () => {
      const whole = await fetch('/api/files/2/export?format=csv');
      const part = await fetch('/api/files/2/export?format=csv&salvage=1');
      return { whole: whole.status, error: (await whole.json()).error.status, result: part.headers.get('X-SSF-Result') };
    });
    assert.deepEqual(answers, { whole: 422, error: 'damaged', result: 'damaged' });
    await showFile(0);
    assert.equal(await page.textContent('#export-csv'), 'CSV');
    assert.equal(await page.isVisible('#export-note'), false);
  });

  it('says when a work limit stopped a walk, and reads on when asked again', async () => {
    // Each walk goes at most 5,000 rows further; the three windows around
    // row 30,000 together reach at most 15,000 rows.
    const limited = await startServer([sheet('tall')], ['--max-cells', '5000']);
    const main = page;
    page = await openPage(DESKTOP, limited.url);
    const retryUntil = async (done) => {
      for (let i = 0; i < 15 && !(await done()); i++) {
        if (await page.isVisible('#status-action')) await page.click('#status-action');
        await page.waitForTimeout(100);
      }
    };
    try {
      await expectCell('A1', 'b0r1');
      await scrollGrid({ top: 29999 * ROW_H });
      await page.waitForSelector('.cell.limited[data-ref="A30000"]');
      assert.match(await statusText(), /A work limit stopped reading the rows from \d+.*: .*limit/);
      assert.equal(await page.isVisible('#status-action'), true);
      await page.click('.cell[data-ref="A30000"]');
      assert.match(await inspectorField('A30000', 'note'), /a work limit stopped the walk/);
      await shot('limit-grid');
      await retryUntil(() => page.$('.cell[data-ref="A30000"]:not(.limited):not(.loading)'));
      await expectCell('A30000', 'b0r30000');
      await goTo('A60000');
      await page.waitForFunction(() => /A work limit stopped the walk to row 60,000/.test(
        document.getElementById('status-text').textContent));
      await shot('limit-go-to');
      await retryUntil(async () => (await page.textContent('#position')) === 'A60000');
      await expectSelected('A60000');
      await expectVisible('A60000', 'b0r60000');
      // An export the limit stops is refused, and its readable part offered.
      await page.click('#export-csv');
      await page.waitForFunction(() => /The CSV export was refused: .*limit/.test(
        document.getElementById('status-text').textContent));
      assert.equal(await page.textContent('#status-action'), 'Export the part that can be read');
      await shot('limit-export-refused');
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#status-action')]);
      const lines = readFileSync(await download.path(), 'utf8').trim().split(/\r?\n/);
      assert.ok(lines.length > 100 && lines.length < 458745, `a part: ${lines.length} rows`);
      assert.equal(lines[0], 'b0r1');
      assert.match(await statusText(), /partial \(limit-reached\)/);
    } finally {
      await page.context().close();
      page = main;
    }
  });

  it('fits a phone: the toolbar wraps, every control is reachable, the inspector opens as a panel', async () => {
    const fresh = await startServer([sheet('tall'), sheet('wide'), sheet('spill')]);
    const main = page;
    page = await openPage(PHONE, fresh.url);
    try {
      await expectCell('A1', 'b0r1');
      const controls = ['#file-picker', '#goto', '#find', '#find-prev', '#find-next', '#export-csv', '#inspector-toggle'];
      const reach = await page.evaluate((ids) => ids.map((id) => {
        const el = document.querySelector(id);
        const r = el.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return { id, left: r.left, right: r.right, top: r.top, bottom: r.bottom, hit: hit === el || el.contains(hit) };
      }), controls);
      for (const r of reach) {
        assert.ok(r.left >= 0 && r.right <= 390 && r.top >= 0 && r.bottom <= 844 && r.hit, `reachable: ${JSON.stringify(r)}`);
      }
      const gridHeight = await page.evaluate(() => document.getElementById('grid').clientHeight);
      assert.ok(gridHeight > 400, `the grid keeps the screen: ${gridHeight}px`);
      assert.equal(await page.isVisible('#inspector'), false);
      await shot('phone');
      await page.click('#inspector-toggle');
      await page.waitForSelector('#inspector[data-ref="A1"]');
      assert.equal(await page.isVisible('#inspector'), true);
      assert.equal(await inspectorField('A1', 'text'), 'b0r1');
      await shot('phone-inspector');
      await page.click('#inspector-close');
      assert.equal(await page.isVisible('#inspector'), false);
      await scrollToBottomUntil('A458745', 'b6r65535');
      await press('Control+Home');
      await expectVisible('A1', 'b0r1');
      await press('Control+End');
      await expectVisible('A458745', 'b6r65535');
      for (const [ref, text] of [['A300000', 'b4r37860'], ['A1', 'b0r1'], ['A458745', 'b6r65535']]) {
        await goTo(ref);
        await expectVisible(ref, text);
      }
      await showFile(1);
      await scrollGrid({ left: 'end', top: 'end' });
      await scrollToBottomUntil('CV300', 'CV300');
      await press('Control+Home', 'End');
      await expectVisible('CV1', 'CV1');
      for (const ref of ['CV300', 'A1', 'CV1', 'A300']) {
        await goTo(ref);
        await expectVisible(ref, ref);
      }
      await shot('phone-wide');
    } finally {
      await page.context().close();
      page = main;
    }
  });

  it('shows the new contents of a file replaced while served', async () => {
    await showFile(7);
    await expectCell('A1', 'Office supplies, second quarter 2024');
    await expectCell('H5', 'H5');
    await shot('replaced-before');
    // As an editor saves: written under another name, then moved over.
    copyFileSync(sheet('blocks'), path.join(sheets, 'live.ssf.tmp'));
    renameSync(path.join(sheets, 'live.ssf.tmp'), sheet('live'));
    await press('ArrowDown');
    await page.waitForFunction(() => /The file changed on disk/.test(document.getElementById('status-text').textContent));
    await expectCell('A1', 'b0r1');
    await expectCell('A33', 'b1r1');
    assert.match(await page.textContent('#file-name'), /live\.ssf: 2,448 bytes, version 50, 3 columns/);
    assert.equal(await page.$('.cell[data-ref="H5"]'), null, 'the old columns are gone');
    await goTo('A120');
    await expectVisible('A120', 'b2r38');
    await shot('replaced-after');
  });

  it('prints what is in sight, or the selected range, as a table without the toolbar', async () => {
    await atBothSizes(`${url}#file=0&cell=A1`, async (size) => {
      await expectCell('A1', 'R1');
      assert.equal(await printedPages(), 1, `${size}: the rows in sight fit a page`);
      const sight = await rowsInSight();
      const printed = async () => {
        await page.emulateMedia({ media: 'print' });
        const facts = await page.evaluate(() => ({
          toolbar: getComputedStyle(document.querySelector('.toolbar')).display,
          grid: getComputedStyle(document.querySelector('.main')).display,
          caption: document.querySelector('#print caption').textContent,
          heads: [...document.querySelectorAll('#print thead th')].map((th) => th.textContent),
          rows: [...document.querySelectorAll('#print tbody tr')].map((tr) => [...tr.children].map((c) => c.textContent)),
        }));
        await page.emulateMedia({ media: null });
        return facts;
      };
      const inSight = await printed();
      assert.equal(inSight.toolbar, 'none');
      assert.equal(inSight.grid, 'none');
      assert.match(inSight.caption, new RegExp(`^big\\.ssf, A1:[A-F]${sight}$`));
      assert.deepEqual(inSight.rows[0].slice(0, 2), ['1', 'R1']);
      assert.equal(inSight.rows.length, sight);
      // A selection, read first where the cache does not hold it.
      await page.evaluate(() => { window.print = () => { document.body.dataset.printed = 'yes'; }; });
      for (const [range, rows, last] of [['B3:C9', 7, ['9', '9', '2.25']], ['A1:B400', 400, ['400', 'R400', '400']]]) {
        await goTo(range);
        await press('Control+p');
        await page.waitForFunction(() => document.body.dataset.printed === 'yes');
        await page.evaluate(() => { delete document.body.dataset.printed; });
        const pages = await printedPages();
        const facts = await printed();
        assert.equal(facts.caption, `big.ssf, ${range}`);
        assert.deepEqual(facts.heads, ['', ...range.replace(/\d/g, '').split(':')]);
        assert.equal(facts.rows.length, rows);
        assert.deepEqual(facts.rows[rows - 1], last);
        assert.ok(rows > 100 ? pages > 1 && pages < 20 : pages === 1, `${size}: ${range} on ${pages} pages`);
      }
    });
  });

  it('shows a text as far as it reaches, past the last column, and resizes columns by their letters', async () => {
    await atBothSizes(`${url}#file=9&cell=A1`, async (size) => {
      await expectCell('A1', 'a heading that runs on across a dozen narrow columns of the sheet, on and on, and further on still');
      const fits = (ref) => page.evaluate((r) => {
        const b = document.querySelector(`.cell[data-ref="${r}"]`);
        return b.scrollWidth <= b.clientWidth;
      }, ref);
      // Scrolled until A1 is nine columns out of sight, its text still shows.
      const columnPx = (await headBox('A')).width;
      await scrollGrid({ left: Math.round(columnPx * 9) });
      await page.waitForFunction(() => document.querySelector('.col').textContent !== 'A');
      await expectCell('A1', 'a heading that runs on across a dozen narrow columns of the sheet, on and on, and further on still');
      const a1 = await boxOf('A1');
      assert.ok(a1.left < 0 && a1.right > 60 && await fits('A1'), `${size}: A1 reaches into sight: ${JSON.stringify(a1)}`);
      // The note in the column before the last goes on past the sheet's end.
      await scrollGrid({ left: 'end' });
      await expectCell('AC2', 'a note in the column before the last, which reaches past the end of the sheet');
      assert.ok(await fits('AC2'), `${size}: the note is whole`);
      // The sheet's width grows once the drawing has measured the note:
      // scrolled to the end again after that, its end is in sight.
      const noteEnd = () => page.evaluate(() => {
        const g = document.getElementById('grid');
        g.scrollLeft = g.scrollWidth;
        const b = document.querySelector('.cell[data-ref="AC2"]').getBoundingClientRect();
        return { right: b.right - g.getBoundingClientRect().left, width: g.clientWidth };
      });
      let end = await noteEnd();
      for (let i = 0; i < 20 && end.right > end.width + 1; i++) {
        await page.waitForTimeout(50);
        end = await noteEnd();
      }
      assert.ok(end.right <= end.width + 1, `${size}: the note's end can be scrolled to: ${JSON.stringify(end)}`);
      await shot(`reach-${size}`);
      // Dragging B's right edge widens it; a double click fits it to B3.
      await scrollGrid({ left: 0 });
      await expectCell('B3', 'fit this column to me');
      const b = await headBox('B');
      await page.mouse.move(b.right - 1, b.y);
      await page.mouse.down();
      await page.mouse.move(b.right + 30, b.y, { steps: 3 });
      await page.mouse.up();
      // The letters are drawn again at the next frame.
      await page.waitForFunction((w) => {
        const head = [...document.querySelectorAll('.col')].find((c) => c.textContent === 'B');
        return Math.abs(head.getBoundingClientRect().width - w) <= 1;
      }, b.width + 31).catch(() => {});
      const wider = await headBox('B');
      assert.ok(Math.abs(wider.width - b.width - 31) <= 1, `${size}: B widened by the drag: ${b.width} -> ${wider.width}`);
      assert.ok(Math.abs((await headBox('C')).left - wider.right) <= 1, 'C moves with it');
      assert.equal(await fits('B3'), false);
      await page.mouse.dblclick(wider.right, wider.y);
      await page.waitForFunction((w) => {
        const box = document.querySelector('.cell[data-ref="B3"]');
        const head = [...document.querySelectorAll('.col')].find((c) => c.textContent === 'B');
        return box.scrollWidth <= box.clientWidth && head.getBoundingClientRect().width > w;
      }, wider.width);
      const fitted = await headBox('B');
      assert.ok(fitted.width > wider.width && fitted.width < wider.width * 3, `${size}: B fits B3: ${fitted.width}`);
      await expectSelected('A1');
    });
  });

  it('learns the row count after opening, so a first drag to the bottom reaches the last row', async () => {
    // A server of its own: no walk has reached the end of the sheet yet.
    const fresh = await startServer([sheet('tall')]);
    await atBothSizes(fresh.url, async (size) => {
      await expectCell('A1', 'b0r1');
      await page.waitForFunction(() => document.getElementById('grid').getAttribute('aria-rowcount') === '458746');
      await scrollGrid({ top: 'end' });
      await expectVisible('A458745', 'b6r65535');
      await shot(`row-count-${size}`);
    });
  });

  it('moves a page with Page Down and Page Up, the cursor keeping its row on the screen', async () => {
    await atBothSizes(`${url}#file=0&cell=A1`, async (size) => {
      await expectCell('A1', 'R1');
      const page1 = await rowsInSight();
      await press('ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown');
      await expectSelected('A5');
      const start = await boxOf('A5');
      for (const [key, ref, text] of [['PageDown', `A${5 + page1}`, `R${5 + page1}`],
                                      ['PageDown', `A${5 + 2 * page1}`, `R${5 + 2 * page1}`],
                                      ['PageUp', `A${5 + page1}`, `R${5 + page1}`]]) {
        await press(key);
        await expectSelected(ref);
        await expectCell(ref, text);
        assert.equal((await boxOf(ref)).top, start.top, `${size}: ${key} keeps the cursor's row on the screen`);
      }
    });
  });

  it('selects columns and rows by their letters and numbers, and with Ctrl+Space and Shift+Space', async () => {
    await atBothSizes(`${url}#file=0&cell=A1`, async (size) => {
      await expectCell('B7', '7');
      await page.waitForFunction(() => document.getElementById('grid').getAttribute('aria-rowcount') === '65536');
      const clickHead = async (selector, text, modifiers = []) => {
        const head = page.locator(selector, { hasText: new RegExp(`^${text}$`) }).first();
        await head.click({ modifiers, position: { x: 5, y: 5 } });
      };
      for (const [act, range] of [
        [() => clickHead('.col', 'C'), 'C1:C65535 (65,535 x 1)'],
        [() => clickHead('.col', 'B', ['Shift']), 'B1:C65535 (65,535 x 2)'],
        [() => clickHead('.rownum', '5'), 'A5:F5 (1 x 6)'],
        [() => clickHead('.rownum', '7', ['Shift']), 'A5:F7 (3 x 6)'],
        [async () => { await page.click('.cell[data-ref="B7"]'); await press('Control+Space'); }, 'B1:B65535 (65,535 x 1)'],
        [async () => { await page.click('.cell[data-ref="B7"]'); await press('Shift+ArrowDown', 'Shift+Space'); },
         'A7:F8 (2 x 6)']]) {
        await act();
        await expectRange(range);
      }
      await shot(`rows-selected-${size}`);
    });
  });

  it('scrolls on while a drag is past the edge of the grid', async () => {
    await atBothSizes(`${url}#file=0&cell=A1`, async (size) => {
      await expectCell('A2', 'R2');
      const page1 = await rowsInSight();
      const a2 = await page.locator('.cell[data-ref="A2"]').boundingBox();
      const grid = await page.locator('#grid').boundingBox();
      await page.mouse.move(a2.x + 5, a2.y + 5);
      await page.mouse.down();
      await page.mouse.move(a2.x + 5, grid.y + grid.height + 15, { steps: 2 });
      await page.waitForFunction((n) => Number(document.getElementById('position').textContent.slice(1)) > n, page1 * 2);
      await page.mouse.up();
      const row = Number((await page.textContent('#position')).slice(1));
      assert.match(await page.textContent('#range-size'), new RegExp(`^A2:A${row} `), size);
      assert.ok(await page.evaluate(() => document.getElementById('grid').scrollTop) > 0, `${size}: the grid scrolled`);
    });
  });

  it('goes to ranges, whole columns and rows, and $ references, and sums the range selected', async () => {
    await atBothSizes(`${url}#file=0&cell=A1`, async (size) => {
      await expectCell('A1', 'R1');
      await page.waitForFunction(() => document.getElementById('grid').getAttribute('aria-rowcount') === '65536');
      for (const [typed, at, range, summary] of [
        ['$B$2', 'B2', '', ''],
        ['B1:C4', 'B1', 'B1:C4 (4 x 2)', 'Count: 8  Sum: 12.5  Average: 1.5625'],
        ['$A$1:$B$2', 'A1', 'A1:B2 (2 x 2)', 'Count: 4  Sum: 3  Average: 1.5'],
        ['a1:a3', 'A1', 'A1:A3 (3 x 1)', 'Count: 3'],
        ['B:B', 'B1', 'B1:B65535 (65,535 x 1)', 'Count: 65,535  Sum: 2,147,450,880  Average: 32,768'],
        ['3:4', 'A3', 'A3:F4 (2 x 6)', 'Count: 10  Sum: 7,008.75  Average: 1,168.125'],
        ['B30000:B30001', 'B30000', 'B30000:B30001 (2 x 1)', 'Count: 2  Sum: 60,001  Average: 30,000.5']]) {
        await goTo(typed);
        await expectSelected(at);
        await expectRange(range);
        await expectSummary(summary);
      }
      await shot(`go-to-range-${size}`);
    });
  });

  it('closes and opens the inspector at every size', async () => {
    await atBothSizes(`${url}#file=0&cell=A1`, async (size) => {
      await expectCell('A1', 'R1');
      const open = size === 'desktop';
      assert.equal(await page.isVisible('#inspector'), open, `${size}: open at first`);
      assert.equal(await page.getAttribute('#inspector-toggle', 'aria-expanded'), String(open));
      if (!open) await page.click('#inspector-toggle');
      await page.waitForSelector('#inspector[data-ref="A1"]');
      const width = await page.evaluate(() => document.getElementById('grid').clientWidth);
      await page.click('#inspector-close');
      assert.equal(await page.isVisible('#inspector'), false);
      assert.equal(await page.getAttribute('#inspector-toggle', 'aria-expanded'), 'false');
      if (open) {
        assert.ok(await page.evaluate(() => document.getElementById('grid').clientWidth) > width, 'the grid takes the room');
        await expectVisible('A1', 'R1');
      }
      await page.click('#inspector-toggle');
      assert.equal(await page.isVisible('#inspector'), true);
    });
  });

  it('takes a find a work limit stopped up again on Retry, where it stopped', async () => {
    // Each walk goes at most 50,000 cells: row 60,000 is eight walks away.
    const limited = await startServer([sheet('big')], ['--max-cells', '50000']);
    await atBothSizes(limited.url, async (size) => {
      await expectCell('A1', 'R1');
      await page.fill('#find', 'R60000');
      await page.press('#find', 'Enter');
      let retries = 0;
      for (; retries < 30; retries++) {
        await page.waitForFunction(() => !document.getElementById('find-retry').hidden ||
                                         /; A60000$/.test(document.getElementById('find-count').textContent));
        if (await page.isHidden('#find-retry')) break;
        assert.match(await page.textContent('#find-count'), /^A work limit stopped the search/);
        await page.click('#find-retry');
      }
      assert.ok(retries > 3 && retries < 30, `${size}: found after ${retries} retries`);
      await expectSelected('A60000');
      await expectVisible('A60000', 'R60000');
    });
  });

  it('keeps frozen first rows and columns in sight while the rest scrolls under them', async () => {
    await atBothSizes(`${url}#file=0&cell=B2`, async (size) => {
      await expectCell('B2', '2');
      await page.click('#freeze');
      assert.equal(await page.getAttribute('#freeze', 'aria-pressed'), 'true');
      await scrollGrid({ top: 999 * ROW_H, left: 'end' });
      await expectCell('A1001', 'R1001');
      await expectCell('A1', 'R1');
      await expectCell('F1', '2023-03-17');
      const head = await page.evaluate(() => document.getElementById('rowhead').getBoundingClientRect().width);
      const at = async (ref) => {
        const b = await boxOf(ref);
        return [Math.round(b.left - head), Math.round(b.top)];
      };
      assert.deepEqual(await at('A1'), [0, 24], `${size}: the frozen corner`);
      assert.deepEqual(await at('A1001'), [0, 24 + ROW_H], `${size}: the first scrolled row under the frozen one`);
      assert.equal((await at('F1'))[1], 24, `${size}: the header row stays on top`);
      await shot(`frozen-${size}`);
      // Clicks and moves find the cells under the frozen ones.
      await page.click('.cell[data-ref="F1003"]');
      await expectSelected('F1003');
      await press('ArrowUp', 'ArrowUp', 'ArrowUp');
      await expectSelected('F1000');
      assert.equal((await at('F1000'))[1], 24 + ROW_H, `${size}: F1000 scrolls out from under row 1`);
      await page.click('.cell[data-ref="A1"]');
      await expectSelected('A1');
      await page.click('#freeze');
      assert.equal(await page.textContent('#freeze'), 'Freeze');
      await page.waitForFunction(() => !document.querySelector('.cell[data-ref="A1"]'));
    });
  });

  it('met no script error, no policy violation and no dialog', () => {
    assert.deepEqual(problems, []);
  });
});
