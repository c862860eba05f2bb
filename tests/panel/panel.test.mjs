// The panel against a fake bridge and a recording host adapter: the greeting, the counts,
// clients and assets, the search, copying and placing, reconnecting, and frames it must pass
// over. The fake answers like the real bridge; tests/e2e/panels.test.mjs runs the real one.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { FakeBridge, WELCOME, asset, client, openPanel, recordingHost, sha, windowWith } from './harness.mjs';

const VOLT = 'c-volt';
function library() {
  return {
    clients: [
      client(VOLT, 'Volt Fitness', { asset_count: 3, brand_color: '#2563EB' }),
      client('c-nord', 'Nordlys Coffee', { asset_count: 0 }),
    ],
    assets: {
      [VOLT]: {
        logo: [asset('a-logo', 'volt-logo.png', 'PNG', sha('b')), asset('a-mark', 'Wortmarke', 'SVG', sha('c'), { sub_kind: 'primary' })],
        font: [asset('a-font', 'Volt Sans.woff2', 'WOFF2', sha('d'))],
      },
    },
    hits: (q) => (q.startsWith('no') ? [
      { client_id: 'c-nord', id: 'c-nord', kind: 'client', label: 'Nordlys Coffee', sub: null, swatch: null },
      { client_id: VOLT, id: 'col-1', kind: 'color', label: 'Nordic Blue', sub: '#2563EB', swatch: '#2563EB' },
      { client_id: VOLT, id: 'a-mark', kind: 'asset', label: 'Wortmarke', sub: 'logo', swatch: null },
    ] : []),
  };
}

const clientRows = (p) => p.texts('.client-name');

describe('connection', () => {
  test('greeted, the panel shows the counts and the clients', async () => {
    const bridge = new FakeBridge(library());
    const p = await openPanel(bridge);
    assert.equal(p.status(), 'Verbunden');
    assert.equal(p.$('#counts').textContent, '2 Kunden · 3 Assets');
    assert.deepEqual(clientRows(p), ['Volt Fitness', 'Nordlys Coffee']);
    assert.deepEqual(p.texts('.client-count'), ['3 Assets', '0 Assets']);
    assert.deepEqual(bridge.requests.map((r) => r.type), ['library-info', 'list-clients']);
    p.panel.stop();
  });

  const greetings = [
    ['another format version', { ...WELCOME, formatVersion: 2 }],
    ['another SDK', { ...WELCOME, sdk: 'OTHER_v1' }],
    ['a reply in place of the greeting', { clients: [], type: 'clients' }],
  ];
  for (const [name, greeting] of greetings) {
    test(`a greeting with ${name} is shown and nothing is asked`, async () => {
      const bridge = new FakeBridge(library());
      bridge.greeting = greeting;
      const p = await openPanel(bridge);
      assert.equal(p.status(), 'Diese Velmora-Version passt nicht zu diesem Plug-in');
      assert.deepEqual(bridge.requests, []);
      assert.equal(bridge.socket.closed, true);
      bridge.greeting = WELCOME;  // Velmora was updated
      await p.tick(3000);
      assert.equal(p.status(), 'Verbunden');
      assert.deepEqual(clientRows(p), ['Volt Fitness', 'Nordlys Coffee']);
      p.panel.stop();
    });
  }

  test('while Velmora is closed the panel says so, tries every 3 s, and reloads once back', async () => {
    const bridge = new FakeBridge(library());
    const p = await openPanel(bridge);
    await p.click('.client');
    assert.equal(p.texts('.asset-name').length, 3);

    const shown = [];
    new p.window.MutationObserver(() => shown.push(p.status())).observe(p.$('#status'), { childList: true, characterData: true, subtree: true });
    bridge.refuse = true;
    bridge.socket.drop();
    await p.tick(0);
    assert.equal(p.status(), 'Velmora ist nicht geöffnet');
    assert.equal(p.texts('.asset-name').length, 3, 'what was shown stays');
    await p.tick(2999);
    assert.equal(bridge.sockets.length, 1);
    await p.tick(1);
    assert.equal(bridge.sockets.length, 2);
    await p.tick(3000);
    assert.equal(bridge.sockets.length, 3);
    assert.ok(shown.every((s) => s === 'Velmora ist nicht geöffnet'), `the line stays: ${shown}`);

    bridge.refuse = false;
    bridge.library.assets[VOLT].icon = [asset('a-icon', 'pfeil.svg', 'SVG', sha('e'))];
    bridge.requests = [];
    await p.tick(3000);
    assert.equal(p.status(), 'Verbunden');
    assert.deepEqual(bridge.requests.map((r) => r.type), ['library-info', 'list-clients', 'list-assets', 'list-assets', 'list-assets']);
    assert.deepEqual(p.texts('.asset-name'), ['volt-logo.png', 'Wortmarke', 'Volt Sans.woff2', 'pfeil.svg']);
    assert.equal(p.$('#counts').textContent, '2 Kunden · 4 Assets');
    p.panel.stop();
    await p.tick(10_000);
    assert.equal(bridge.sockets.length, 4, 'stopped: no further attempts');
  });

  test('Velmora closed before a reply came: the section waits and fills once reconnected', async () => {
    const bridge = new FakeBridge(library());
    const p = await openPanel(bridge);
    bridge.on['list-assets'] = 'drop';
    await p.click('.client');
    assert.equal(p.status(), 'Velmora ist nicht geöffnet');
    assert.deepEqual(p.texts('.group .empty'), ['Wartet auf Velmora…', 'Wartet auf Velmora…', 'Wartet auf Velmora…']);
    delete bridge.on['list-assets'];
    await p.tick(3000);
    assert.deepEqual(p.texts('.group-title'), ['Logos', 'Schriften']);
    assert.deepEqual(p.texts('.asset-name'), ['volt-logo.png', 'Wortmarke', 'Volt Sans.woff2']);
    p.panel.stop();
  });
});

describe('what the bridge sends', () => {
  const frames = [
    ['a text that is not JSON', '{"type":', 'Eine unlesbare Nachricht von Velmora wurde übergangen.'],
    ['a JSON array', '[{"type":"clients"}]', 'Eine unlesbare Nachricht von Velmora wurde übergangen.'],
    ['an object without a type', '{"clients":[]}', 'Eine unlesbare Nachricht von Velmora wurde übergangen.'],
    ['an unknown type', '{"type":"surprise"}', 'Eine unbekannte Nachricht von Velmora wurde übergangen.'],
    ['a reply nobody asked for', '{"assets":[],"type":"assets"}', 'Eine unbekannte Nachricht von Velmora wurde übergangen.'],
  ];
  for (const [name, frame, text] of frames) {
    test(`${name} is passed over with a line, and the next reply is used`, async () => {
      const bridge = new FakeBridge(library());
      const p = await openPanel(bridge);
      bridge.socket.deliver(frame);
      assert.equal(p.line(), text);
      await p.click('.client');
      assert.deepEqual(p.texts('.asset-name'), ['volt-logo.png', 'Wortmarke', 'Volt Sans.woff2']);
      p.panel.stop();
    });
  }

  test('a request the bridge leaves unanswered fails alone; the replies after it keep their places', async () => {
    const bridge = new FakeBridge(library());
    bridge.on['list-clients'] = [];
    const p = await openPanel(bridge);
    assert.equal(p.$('#content').textContent, 'Die Kunden konnten nicht geladen werden.');
    assert.equal(p.$('#counts').textContent, '2 Kunden · 3 Assets');

    delete bridge.on['list-clients'];
    bridge.on['list-assets'] = (req) => (req.kind === 'logo' ? [] : bridge.reply(req));
    await p.type('no');
    await p.tick(200);
    await p.click('.hit[data-kind="asset"]');
    assert.deepEqual(p.texts('.group-title'), ['Logos', 'Schriften']);
    assert.equal(p.$('.group[data-kind="logo"]').textContent, 'LogosDie Logos konnten nicht geladen werden.');
    assert.deepEqual(p.texts('.asset-name'), ['Volt Sans.woff2'], 'the fonts reply is not taken for the logos');
    p.panel.stop();
  });

  test('replies of the wrong shape and unreadable items are passed over with a line', async () => {
    const bridge = new FakeBridge(library());
    bridge.on['list-clients'] = [{ clients: { not: 'a list' }, type: 'clients' }];
    const p = await openPanel(bridge);
    assert.equal(p.$('#content').textContent, 'Die Kunden konnten nicht geladen werden.');
    assert.equal(p.line(), 'Eine unlesbare Nachricht von Velmora wurde übergangen.');

    bridge.library.assets[VOLT].logo.push(
      asset('a-web', 'web.png', 'PNG', sha('f'), { file_url: 'https://example.com/x.png' }),
      asset('a-bad', 'bad.png', 'PNG', 'not-a-digest'),
      { id: 'a-half', name: 'half' },
    );
    delete bridge.on['list-clients'];
    await p.type('no');
    await p.tick(200);
    await p.click('.hit[data-kind="client"]', 0);
    await p.click('.back');
    await p.click('.client');
    assert.deepEqual(p.texts('.asset-name'), ['volt-logo.png', 'Wortmarke', 'Volt Sans.woff2']);
    assert.equal(p.line(), 'Einige Einträge von Velmora waren unlesbar und werden nicht gezeigt.');
    p.panel.stop();
  });

  test('names, colours and swatches from the bridge never become markup or styles beyond a colour', async () => {
    const lib = library();
    lib.clients[1] = client('c-x', '<img src=x onerror="window.hacked=1">', { brand_color: 'red;background:url(http://x)' });
    lib.hits = () => [{ client_id: 'c-x', id: 'col', kind: 'color', label: '<b>Blau</b>', sub: '#123456', swatch: 'url(javascript:1)' }];
    const p = await openPanel(new FakeBridge(lib));
    assert.deepEqual(clientRows(p), ['Volt Fitness', '<img src=x onerror="window.hacked=1">']);
    assert.equal(p.root.querySelectorAll('img, b').length, 0);
    const dots = [...p.root.querySelectorAll('.dot')].map((d) => d.style.backgroundColor);
    assert.deepEqual(dots, ['rgb(37, 99, 235)', '']);
    await p.type('b');
    await p.tick(200);
    assert.equal(p.$('.hit-label').textContent, '<b>Blau</b>');
    assert.equal(p.$('.swatch').style.backgroundColor, '');
    assert.equal(p.window.hacked, undefined);
    p.panel.stop();
  });
});

describe('a client and its assets', () => {
  test('grouped by kind with name and format; logos and icons can be placed, fonts not', async () => {
    const p = await openPanel(new FakeBridge(library()));
    await p.click('.client');
    assert.equal(p.$('.client-title').textContent, 'Volt Fitness');
    assert.deepEqual(p.texts('.group-title'), ['Logos', 'Schriften']);
    assert.deepEqual(p.texts('.asset-meta'), ['PNG', 'SVG · primary', 'WOFF2']);
    assert.equal(p.root.querySelectorAll('.group[data-kind="logo"] .place').length, 2);
    assert.equal(p.root.querySelectorAll('.group[data-kind="font"] .place').length, 0);
    await p.click('.back');
    await p.click('.client', 1);
    assert.deepEqual(p.texts('.groups > :not([style*="none"])'), ['Dieser Kunde hat noch keine Assets.']);
    p.panel.stop();
  });

  test('placing hands the adapter the file from file_url; a missing file or a failure says so', async () => {
    const host = recordingHost();
    const p = await openPanel(new FakeBridge(library()), host);
    await p.click('.client');
    await p.click('.place', 1);
    assert.deepEqual(host.placed, [{
      path: `/home/u/Velmora/Library/content/cc/${sha('c')}`, fileName: 'Wortmarke.svg', sha256: sha('c'), format: 'SVG', name: 'Wortmarke',
    }]);
    assert.equal(p.line(), '„Wortmarke“ platziert');

    host.placeAnswer = () => { throw Object.assign(new Error('missing'), { code: 'missing' }); };
    await p.click('.place', 0);
    assert.equal(p.line(), 'Die Datei von „volt-logo.png“ fehlt in der Bibliothek.');
    host.placeAnswer = () => { throw new Error('Kein Dokument geöffnet'); };
    await p.click('.place', 0);
    assert.equal(p.line(), '„volt-logo.png“ konnte nicht platziert werden: Kein Dokument geöffnet');
    assert.equal(p.$('.place').disabled, false, 'the panel stays usable');
    p.panel.stop();
  });

  test('a preview replaces the format badge once it loads; the default shows raster files only', async () => {
    const host = recordingHost();
    delete host.previewUrl;
    const p = await openPanel(new FakeBridge(library()), host);
    await p.click('.client');
    // jsdom loads no images: the badges stay, and the request for a preview is what counts.
    assert.deepEqual(p.texts('.badge'), ['PNG', 'SVG', 'WOFF']);
    p.panel.stop();

    const asked = [];
    host.previewUrl = (file) => { asked.push(file.format); return 'javascript:alert(1)'; };
    const q = await openPanel(new FakeBridge(library()), host);
    await q.click('.client');
    assert.deepEqual(asked, ['PNG', 'SVG'], 'fonts are not asked for');
    assert.equal(q.root.querySelectorAll('img').length, 0, 'a URL of another scheme is not used');
    q.panel.stop();
  });
});

describe('search', () => {
  test('waits for a pause in typing and keeps one search in flight', async () => {
    const bridge = new FakeBridge(library());
    const p = await openPanel(bridge);
    bridge.requests = [];
    await p.type('n');
    await p.type('no');
    await p.tick(199);
    assert.deepEqual(bridge.requests, []);
    const held = [];
    bridge.on.search = (req) => { held.push(req); return []; };
    await p.tick(1);
    bridge.on.search = undefined;
    assert.deepEqual(bridge.requests, [{ type: 'search', q: 'no' }]);
    // The first search is lost (no reply): typing meanwhile asks once more, for the last text.
    await p.type('nor');
    await p.tick(200);
    await p.type('nord');
    await p.tick(200);
    assert.deepEqual(bridge.requests.map((r) => r.q), ['no', 'nor', 'nord']);
    assert.deepEqual(p.texts('.hit-label'), ['Nordlys Coffee', 'Nordic Blue', 'Wortmarke']);
    assert.deepEqual(p.texts('.hit-kind'), ['Kunde', 'Farbe', 'Asset']);
    await p.type('  ');
    assert.deepEqual(clientRows(p), ['Volt Fitness', 'Nordlys Coffee'], 'a blank query shows the clients again');
    p.panel.stop();
  });

  test('a colour hit shows its swatch and copies its hex; client and asset hits open the client', async () => {
    const p = await openPanel(new FakeBridge(library()));
    await p.type('nord');
    await p.tick(200);
    assert.equal(p.$('.hit[data-kind="color"] .swatch').style.backgroundColor, 'rgb(37, 99, 235)');
    await p.click('.hit[data-kind="color"]');
    assert.deepEqual(p.host.copied, ['#2563EB']);
    assert.equal(p.line(), '#2563EB kopiert');
    assert.equal(p.texts('.hit').length, 3, 'copying keeps the hits');

    await p.click('.hit[data-kind="asset"]');
    assert.equal(p.$('#search').value, '');
    assert.equal(p.$('.client-title').textContent, 'Volt Fitness');
    assert.equal(p.$('.asset.highlight .asset-name').textContent, 'Wortmarke');

    await p.type('no');
    await p.tick(200);
    await p.click('.hit[data-kind="client"]');
    assert.equal(p.$('.client-title').textContent, 'Nordlys Coffee');
    p.panel.stop();
  });

  test('a failed copy says so', async () => {
    const host = recordingHost();
    host.copyText = () => { throw new Error('denied'); };
    const p = await openPanel(new FakeBridge(library()), host);
    await p.type('nord');
    await p.tick(200);
    await p.click('.hit[data-kind="color"]');
    assert.equal(p.line(), '#2563EB konnte nicht kopiert werden.');
    p.panel.stop();
  });
});

describe('helpers', () => {
  const { VelmoraPanel: P } = windowWith(['panel.js']);

  test('file_url to path: nothing decoded, only absolute file URLs', () => {
    const cases = [
      ['file:///Users/u/Velmora/Library/content/ab/ab12', '/Users/u/Velmora/Library/content/ab/ab12'],
      ['file:///home/a b/100%25/x', '/home/a b/100%25/x'],
      ['file://host/share/x', null],
      ['https://example.com/x', null],
      ['file:///a\u0000b', null],
      [42, null],
    ];
    for (const [url, path] of cases) assert.equal(P.fileUrlToPath(url), path, String(url));
  });

  test('the placed file name is safe and carries the format', () => {
    const cases = [
      [['volt-logo.png', 'PNG'], 'volt-logo.png'],
      [['Logo.PNG', 'PNG'], 'Logo.PNG'],
      [['Wortmarke', 'SVG'], 'Wortmarke.svg'],
      [['../../etc/passwd', 'BIN'], '_.._etc_passwd'],
      [['..', 'SVG'], 'asset.svg'],
      [['a/b\\c:d*e?"<>|\u0007.svg', 'SVG'], 'a_b_c_d_e______.svg'],
      [['  .hidden. ', 'PNG'], 'hidden.png'],
      [['x'.repeat(300), 'PNG'], 'x'.repeat(120) + '.png'],
      [['Logo', 'S V G'], 'Logo'],
    ];
    for (const [[name, format], want] of cases) assert.equal(P.placeFileName(name, format), want, name);
  });

  test('the bridge address: the default port, or a port given to the page', () => {
    assert.equal(P.bridgeUrl(''), 'ws://127.0.0.1:31893');
    assert.equal(P.bridgeUrl('?port=40123'), 'ws://127.0.0.1:40123');
    assert.equal(P.bridgeUrl('?x=1&port=40123'), 'ws://127.0.0.1:40123');
    assert.equal(P.bridgeUrl('?port=99999'), 'ws://127.0.0.1:31893');
    assert.equal(P.bridgeUrl('?port=1@evil.example'), 'ws://127.0.0.1:31893');
  });
});
