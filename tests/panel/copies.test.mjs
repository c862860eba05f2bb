// Each plug-in folder is its manifest, which keeps the plug-in's identity and asks for no more
// than the panel needs, and the files the build copied from the panel's one source
// (cmake/adobe_panels.cmake).
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { test } from 'node:test';
import { panelDir, top } from './harness.mjs';

const adobe = join(top, 'adobe');
const copies = JSON.parse(readFileSync(join(panelDir, 'copies.json'), 'utf8'));
const MANIFESTS = { 'photoshop-uxp': ['manifest.json'], 'after-effects-cep': ['CSXS/manifest.xml'], 'premiere-cep': ['CSXS/manifest.xml'] };

function filesIn(dir) {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => relative(dir, join(e.parentPath ?? e.path, e.name)))
    .sort();
}

test('after the build every plug-in folder holds its manifest and copies of the panel source', () => {
  assert.deepEqual(Object.keys(copies).sort(), Object.keys(MANIFESTS).sort());
  for (const [plugin, files] of Object.entries(copies)) {
    assert.deepEqual(filesIn(join(adobe, plugin)), [...MANIFESTS[plugin], ...Object.keys(files)].sort(), plugin);
    for (const [name, source] of Object.entries(files)) {
      const copy = readFileSync(join(adobe, plugin, name), 'utf8');
      assert.ok(copy === readFileSync(join(panelDir, source), 'utf8'),
        `adobe/${plugin}/${name} differs from adobe/panel/${source}: build first`);
    }
  }
});

test('the UXP manifest keeps its identity and reaches the bridge only', () => {
  const m = JSON.parse(readFileSync(join(adobe, 'photoshop-uxp', 'manifest.json'), 'utf8'));
  assert.equal(m.id, 'cloud.velmora.photoshop');
  assert.equal(m.main, 'index.html');
  assert.deepEqual(m.requiredPermissions, {
    network: { domains: ['ws://127.0.0.1:31893'] },
    localFileSystem: 'fullAccess',  // the library's files, by path
    clipboard: 'readAndWrite',      // the colour copy
  });
});

test('the CEP manifests keep their identity, load the ExtendScript and widen nothing but file access', () => {
  for (const [plugin, id] of [['after-effects-cep', 'cloud.velmora.aftereffects'], ['premiere-cep', 'cloud.velmora.premiere']]) {
    const xml = readFileSync(join(adobe, plugin, 'CSXS', 'manifest.xml'), 'utf8');
    assert.match(xml, new RegExp(`ExtensionBundleId="${id.replace(/\./g, '\\.')}"`), plugin);
    assert.match(xml, /<MainPath>\.\/index\.html<\/MainPath>/, plugin);
    assert.match(xml, /<ScriptPath>\.\/host\.jsx<\/ScriptPath>/, plugin);
    const params = [...xml.matchAll(/<Parameter>([^<]*)<\/Parameter>/g)].map((m) => m[1]);
    assert.deepEqual(params, ['--allow-file-access-from-files'], plugin);
  }
});
