// The host adapters against stand-ins of the host APIs they call (no Adobe application runs
// here): the CEP adapter with a recording `__adobe_cep__`, its ExtendScript with File, Folder,
// app and BridgeTalk backed by a temporary folder, and the UXP adapter with recording
// `photoshop` and `uxp` modules. The stand-ins implement exactly the calls the adapters'
// headers list.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import vm from 'node:vm';
import { panelDir, sha, windowWith } from './harness.mjs';

const SHA = sha('a');
// Values made inside the stand-in realms, as plain values of this one for comparing.
const plain = (v) => JSON.parse(JSON.stringify(v));

describe('CEP adapter', () => {
  function cepWindow(answer = 'ok') {
    const scripts = [];
    const win = windowWith(['hosts/cep.js'], (w) => {
      w.__adobe_cep__ = { evalScript(script, done) { scripts.push(script); setTimeout(() => done(answer), 0); } };
    });
    return { host: win.VelmoraHost, scripts, win };
  }

  test('the script names the file in literals ExtendScript reads back exactly', async () => {
    const { host, scripts } = cepWindow();
    const file = { path: '/Users/a "b"\\c\u2028d\u2029e/ünï', fileName: "it's.svg", sha256: SHA, format: 'SVG', name: 'x' };
    await host.place(file);
    assert.equal(scripts.length, 1);
    const args = [];
    vm.runInNewContext(scripts[0], { velmoraImport: (...a) => args.push(...a) });
    assert.deepEqual(args, [file.path, file.fileName, SHA]);
    assert.equal(host.placeLabel, 'Importieren');
  });

  const answers = [
    ['ok', null],
    ['missing', { code: 'missing' }],
    ['no-project', { message: 'Es ist kein Projekt geöffnet' }],
    ['error:Datei ist beschädigt', { message: 'Datei ist beschädigt' }],
    ['EvalScript error.', { message: 'Das Skript des Programms lief nicht' }],
  ];
  for (const [answer, failure] of answers) {
    test(`the answer ${JSON.stringify(answer)}`, async () => {
      const { host } = cepWindow(answer);
      const placing = host.place({ path: '/x', fileName: 'x.png', sha256: SHA, format: 'PNG', name: 'x' });
      if (!failure) return assert.equal(await placing, undefined);
      await assert.rejects(placing, (e) => Object.entries(failure).every(([k, v]) => e[k] === v));
    });
  }

  test('previews: SVG through CEP file access, raster images left to the panel', () => {
    const { host, win } = cepWindow();
    const file = { path: '/lib/x', fileName: 'x.svg', sha256: SHA, format: 'SVG', name: 'x' };
    assert.equal(host.previewUrl(file), null, 'no file access: no preview');
    const reads = [];
    win.cep = { encoding: { Base64: 'Base64' }, fs: { readFile: (p, enc) => { reads.push([p, enc]); return { err: 0, data: 'PHN2Zy8+' }; } } };
    assert.equal(host.previewUrl(file), 'data:image/svg+xml;base64,PHN2Zy8+');
    assert.deepEqual(reads, [['/lib/x', 'Base64']]);
    win.cep.fs.readFile = () => ({ err: 3 });
    assert.equal(host.previewUrl(file), null);
    assert.equal(host.previewUrl({ ...file, format: 'PNG' }), undefined);
  });

  test('outside CEP no adapter is defined', () => {
    assert.equal(windowWith(['hosts/cep.js']).VelmoraHost, undefined);
  });
});

describe('CEP ExtendScript', () => {
  // File, Folder, app and BridgeTalk as far as cep.jsx uses them, on a real folder.
  function extendScript(appName, { project = true } = {}) {
    const root = mkdtempSync(join(tmpdir(), 'velmora-jsx-'));
    const calls = [];
    class File {
      constructor(p) { this.fsName = p; }
      get exists() { return existsSync(this.fsName); }
      get length() { return statSync(this.fsName).size; }
      copy(to) { copyFileSync(this.fsName, to); calls.push(['copy', to]); return true; }
    }
    class Folder {
      constructor(p) { this.fsName = p; }
      get exists() { return existsSync(this.fsName); }
      create() { mkdirSync(this.fsName); return true; }  // one level, as ExtendScript's
    }
    Folder.userData = new Folder(join(root, 'userData'));
    mkdirSync(Folder.userData.fsName);
    const app = {
      project: project ? {
        importFile: (options) => calls.push(['importFile', options.file.fsName]),
        importFiles: (paths, quiet, bin, stills) => { calls.push(['importFiles', paths, quiet, bin, stills]); return true; },
        getInsertionBin: () => 'bin',
      } : null,
      beginUndoGroup: (n) => calls.push(['begin', n]),
      endUndoGroup: () => calls.push(['end']),
      newProject: () => calls.push(['newProject']),
    };
    function ImportOptions(file) { this.file = file; }
    const context = vm.createContext({ File, Folder, app, ImportOptions, BridgeTalk: { appName } });
    vm.runInContext(readFileSync(join(panelDir, 'hosts', 'cep.jsx'), 'utf8'), context);
    return { root, calls, run: (...args) => context.velmoraImport(...args), done: () => rmSync(root, { recursive: true, force: true }) };
  }

  const hosts = [
    ['aftereffects', (copy) => [['begin', 'Velmora: Asset importieren'], ['importFile', copy], ['end']]],
    ['premierepro', (copy) => [['importFiles', [copy], true, 'bin', false]]],
  ];
  for (const [appName, imports] of hosts) {
    test(`${appName}: imports a named copy, made once`, () => {
      const js = extendScript(appName);
      try {
        const source = join(js.root, SHA);
        writeFileSync(source, 'PNGDATA');
        const copy = join(js.root, 'userData', 'Velmora', 'Placed', SHA, 'logo.png');
        assert.equal(js.run(source, 'logo.png', SHA), 'ok');
        assert.equal(readFileSync(copy, 'utf8'), 'PNGDATA');
        assert.deepEqual(plain(js.calls), [['copy', copy], ...imports(copy)]);
        js.calls.length = 0;
        assert.equal(js.run(source, 'logo.png', SHA), 'ok');
        assert.deepEqual(plain(js.calls), imports(copy), 'the copy is reused');
        assert.equal(js.run(join(js.root, 'gone'), 'logo.png', SHA), 'missing');
      } finally {
        js.done();
      }
    });
  }

  test('Premiere Pro without a project, and an unknown application', () => {
    for (const [appName, options, answer] of [
      ['premierepro', { project: false }, 'no-project'],
      ['photoshop', {}, 'error:Unbekanntes Programm photoshop'],
    ]) {
      const js = extendScript(appName, options);
      try {
        writeFileSync(join(js.root, SHA), 'x');
        assert.equal(js.run(join(js.root, SHA), 'x.png', SHA), answer);
      } finally {
        js.done();
      }
    }
  });
});

describe('UXP adapter', () => {
  // The parts of `uxp` and `photoshop` the adapter calls, with an in-memory file system.
  function uxpWindow({ documents = 0, files = {} } = {}) {
    const calls = [];
    const folder = (name) => ({
      name, isFolder: true, entries: {},
      async getEntry(n) { if (!this.entries[n]) throw new Error('no such entry'); return this.entries[n]; },
      async createFolder(n) { calls.push(['createFolder', n]); return (this.entries[n] = folder(n)); },
    });
    const file = (name, bytes) => ({
      name, bytes,
      async copyTo(dest, options) { calls.push(['copyTo', dest.name, options]); return (dest.entries[name] = file(name, bytes)); },
      async moveTo(dest, options) {
        calls.push(['moveTo', dest.name, options]);
        for (const [k, v] of Object.entries(dest.entries)) if (v === this) delete dest.entries[k];
        this.name = options.newName;
        dest.entries[options.newName] = this;
      },
      async getMetadata() { return { size: bytes.length }; },
      async read() { return new Uint8Array(bytes).buffer; },
    });
    const data = folder('data');
    const fs = {
      async getEntryWithUrl(url) {
        calls.push(['getEntryWithUrl', url]);
        const path = url.slice('file:'.length);
        if (!files[path]) throw new Error('not found');
        return file(path.split('/').pop(), files[path]);
      },
      async getDataFolder() { return data; },
      createSessionToken: (f) => `token:${f.name}`,
    };
    const photoshop = {
      app: { documents: { length: documents }, open: async (f) => calls.push(['open', f.name]) },
      core: { executeAsModal: async (fn, options) => { calls.push(['modal', options.commandName]); await fn(); } },
      action: { batchPlay: async (descriptors, options) => calls.push(['batchPlay', descriptors, options]) },
    };
    const uxp = { storage: { localFileSystem: fs, formats: { binary: 'binary' } } };
    const win = windowWith(['hosts/uxp.js'], (w) => {
      w.require = (name) => ({ photoshop, uxp })[name];
    });
    return { host: win.VelmoraHost, calls, data, win };
  }

  const PATH = `/Users/u/Velmora/Library/content/aa/${SHA}`;
  const FILE = { path: PATH, fileName: 'Wortmarke.svg', sha256: SHA, format: 'SVG', name: 'Wortmarke' };

  test('no document open: opens a named copy of the library file', async () => {
    const { host, calls, data } = uxpWindow({ files: { [PATH]: [60, 115] } });
    await host.place(FILE);
    assert.deepEqual(plain(calls), [
      ['getEntryWithUrl', `file:${PATH}`],
      ['createFolder', 'Placed'],
      ['createFolder', SHA],
      ['copyTo', SHA, { overwrite: true }],
      ['moveTo', SHA, { newName: 'Wortmarke.svg', overwrite: true }],
      ['modal', 'Velmora: Asset platzieren'],
      ['open', 'Wortmarke.svg'],
    ]);
    assert.deepEqual(Object.keys(data.entries.Placed.entries[SHA].entries), ['Wortmarke.svg']);
  });

  test('a document open: places the copy, made once, into it', async () => {
    const { host, calls } = uxpWindow({ documents: 1, files: { [PATH]: [1] } });
    await host.place(FILE);
    calls.length = 0;
    await host.place(FILE);
    assert.deepEqual(plain(calls), [
      ['getEntryWithUrl', `file:${PATH}`],
      ['modal', 'Velmora: Asset platzieren'],
      ['batchPlay', [{ _obj: 'placeEvent', null: { _path: 'token:Wortmarke.svg', _kind: 'local' }, linked: false }], {}],
    ]);
  });

  test('a missing library file rejects as missing; previews are data URLs of small files', async () => {
    const { host } = uxpWindow({ files: { [PATH]: [60, 115, 118, 103, 47, 62] } });
    await assert.rejects(host.place({ ...FILE, path: '/gone' }), (e) => e.code === 'missing');
    assert.equal(await host.previewUrl(FILE), 'data:image/svg+xml;base64,PHN2Zy8+');
    assert.equal(await host.previewUrl({ ...FILE, format: 'WOFF2' }), null);
    await assert.rejects(host.previewUrl({ ...FILE, path: '/gone' }));
  });

  test('the colour copy goes to UXP clipboard', async () => {
    const { host, win } = uxpWindow();
    const written = [];
    Object.defineProperty(win.navigator, 'clipboard', { value: { setContent: async (c) => written.push(c) } });
    await host.copyText('#2563EB');
    assert.deepEqual(plain(written), [{ 'text/plain': '#2563EB' }]);
  });

  test('outside UXP no adapter is defined', () => {
    assert.equal(windowWith(['hosts/uxp.js']).VelmoraHost, undefined);
  });
});
