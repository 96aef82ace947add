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
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const WAIT_MS = 15000;
const ROW_H = 22;
const artifacts = process.env.SSF_VIEWER_ARTIFACTS;
const sheets = path.join(artifacts, 'sheets');

let server;
let browser;
let page;
let url;
const problems = [];  // console errors, page errors, dialogs

function startServer(files) {
  return new Promise((resolve, reject) => {
    const proc = spawn(process.env.SSF_VIEWER, ['--host', '127.0.0.1', '--port', '0', ...files],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
    const timer = setTimeout(() => reject(new Error('ssfview did not start')), WAIT_MS);
    readline.createInterface({ input: proc.stdout }).once('line', (line) => {
      clearTimeout(timer);
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line);
      if (!m) reject(new Error(`ssfview said: ${line}`)); else resolve({ proc, url: m[1] });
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

describe('ssfview in chromium', () => {
  before(async () => {
    mkdirSync(sheets, { recursive: true });
    execFileSync(process.env.SSF_VIEWER_FIXTURES, [sheets], { timeout: 120000 });
    const files = ['big', 'small', 'damaged', 'notenable', 'tall'].map((n) => path.join(sheets, `${n}.ssf`));
    ({ proc: server, url } = await startServer(files));
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
             '--disable-sync', '--no-first-run'],
    });
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    page = await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('dialog', (d) => { problems.push(`dialog: ${d.message()}`); d.dismiss(); });
    await page.goto(url);
  });

  after(async () => {
    if (browser) await browser.close();
    if (!server) return;
    // A sanitizer's report at exit ends the server badly.
    const ended = new Promise((resolve) => server.once('exit', (code, signal) => resolve({ code, signal })));
    server.kill('SIGTERM');
    assert.deepEqual(await ended, { code: 0, signal: null }, 'how ssfview ended');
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
    assert.equal(await page.evaluate(() => document.querySelectorAll('#file-picker option').length), 5);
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

  it('met no script error, no policy violation and no dialog', () => {
    assert.deepEqual(problems, []);
  });
});
