// Builds the viewer's page for use without a server: one HTML file that
// holds the viewer's modules, its style, the engine's worker and the
// engine itself, under a Content-Security-Policy that allows no network
// connection at all.  One file because Chromium runs no module script
// and fetches nothing from file://: the modules are joined into one
// classic script here (each in a function of its own, its imports bound
// from the modules before it), and the worker is made from a blob.
//
//   node build_page.mjs ENGINE_JS VIEWER_WEB_DIR PAGE_DIR OUTPUT_HTML
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [engineJs, viewerDir, pageDir, output] = process.argv.slice(2);
const read = (path) => readFileSync(path, 'utf8');

// The viewer's modules in an order where each follows what it imports.
const IMPORT = /^import\s*\{([^}]*)\}\s*from\s*'\.\/([a-z-]+)\.js';\s*$/gm;
const EXPORT = /^export\s+(?:async\s+)?(?:function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)/gm;
const order = [];
const sources = new Map();
// Imports are bound once, when a module's function runs, so two modules
// that import each other cannot be joined: refused by name.
const visiting = new Set();
function visit(name) {
  if (visiting.has(name)) throw new Error(`${name}.js: imports form a cycle this build cannot join`);
  if (sources.has(name)) return;
  visiting.add(name);
  const text = read(join(viewerDir, `${name}.js`));
  sources.set(name, text);
  for (const m of text.matchAll(IMPORT)) visit(m[2]);
  visiting.delete(name);
  order.push(name);
}
visit('app');
for (const [name, text] of sources) {
  const rest = text.replace(IMPORT, '');
  if (/^\s*(import|export)\b/m.test(rest.replace(EXPORT, ''))) throw new Error(`${name}.js: an import or export this build does not join`);
}
const moduleVar = (name) => `module_${name.replace(/-/g, '_')}`;
function wrap(name) {
  const text = sources.get(name);
  const imports = [...text.matchAll(IMPORT)].map((m) => {
    const names = m[1].split(',').map((s) => s.trim()).filter(Boolean)
      .map((s) => s.replace(/^(\S+)\s+as\s+(\S+)$/, '$1: $2'));
    return `const { ${names.join(', ')} } = ${moduleVar(m[2])};`;
  });
  const exported = [...text.matchAll(EXPORT)].map((m) => m[1]);
  const body = text.replace(IMPORT, '').replace(/^export\s+/gm, '');
  return `${imports.join('\n')}\n// ---- ${name}.js\n${body}\nreturn { ${exported.join(', ')} };`;
}
const modules = order.map((name) => name === 'app'
  // The viewer itself starts once files are open.
  ? `function startViewer() {\nconst fetch = pageFetch;\n${wrap(name)}\n}`
  : `const ${moduleVar(name)} = (() => {\nconst fetch = pageFetch;\n${wrap(name)}\n})();`);

const engine = read(engineJs);
const worker = `${engine}\n${read(join(pageDir, 'worker.js'))}`;
const script = [
  `'use strict';`,
  `const ENGINE_WORKER_SOURCE = ${JSON.stringify(worker)};`,
  read(join(pageDir, 'backend.js')),
  ...modules,
  read(join(pageDir, 'open.js')),
].join('\n').replace(/<\/(script)/gi, '<\\/$1');
const hash = createHash('sha256').update(script).digest('base64');

// No network at all: nothing may be fetched, connected to or sent.  The
// one script is allowed by its hash; the worker comes from a blob, and
// compiling the engine's WebAssembly needs wasm-unsafe-eval.
const policy = [
  "default-src 'none'",
  `script-src 'sha256-${hash}' 'wasm-unsafe-eval'`,
  'worker-src blob:',
  "style-src 'unsafe-inline'",
  'img-src data:',
  "connect-src 'none'",
  "form-action 'none'",
  "base-uri 'none'",
].join('; ');

const favicon = `data:image/svg+xml;base64,${Buffer.from(read(join(viewerDir, 'favicon.svg'))).toString('base64')}`;
let html = read(join(viewerDir, 'index.html'));
const replace = (pattern, by) => {
  if (!pattern.test(html)) throw new Error(`index.html: no ${pattern}`);
  html = html.replace(pattern, () => by);
};
replace(/<meta charset="utf-8">/, `<meta charset="utf-8">\n<meta http-equiv="Content-Security-Policy" content="${policy}">`);
replace(/<link rel="icon" href="[^"]*"/, `<link rel="icon" href="${favicon}"`);
replace(/<link rel="stylesheet" href="[^"]*">/, `<style>\n${read(join(viewerDir, 'app.css'))}\n</style>`);
replace(/<script type="module" src="[^"]*"><\/script>\n/, '');
replace(/<\/body>/, `<script>${script}</script>\n</body>`);
writeFileSync(output, html);
console.log(`${output}: ${html.length} bytes`);
