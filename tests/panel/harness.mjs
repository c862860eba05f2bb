// Harness of the panel tests: the shipped panel.js run in a jsdom window against a fake bridge
// (a WebSocket stand-in that answers like the real one, from a small library) and a recording
// host adapter, with timers the test advances by hand.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const top = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const panelDir = join(top, 'adobe', 'panel');
const require = createRequire(join(top, 'ui', 'package.json'));
const { JSDOM } = require('jsdom');

/** A jsdom window with the given files of adobe/panel/ run in it, in order. */
export function windowWith(files, prepare) {
  const dom = new JSDOM('<!DOCTYPE html><html><body><div id="root"></div></body></html>', { runScripts: 'outside-only' });
  if (prepare) prepare(dom.window);
  for (const f of files) dom.window.eval(readFileSync(join(panelDir, f), 'utf8'));
  return dom.window;
}

export class Timers {
  constructor() { this.now = 0; this.pending = []; this.next = 1; }
  setTimeout(fn, ms) { const id = this.next++; this.pending.push({ id, at: this.now + ms, fn }); return id; }
  clearTimeout(id) { this.pending = this.pending.filter((t) => t.id !== id); }
  /** Runs every timer due within `ms`, in time order. */
  tick(ms) {
    const end = this.now + ms;
    for (;;) {
      this.pending.sort((a, b) => a.at - b.at);
      const t = this.pending[0];
      if (!t || t.at > end) break;
      this.pending.shift();
      this.now = t.at;
      t.fn();
    }
    this.now = end;
  }
}

export const WELCOME = { formatVersion: 1, sdk: 'VLMSDK_v1', type: 'welcome' };

/**
 * The bridge's side of every socket the panel opens. Requests are answered from `library`
 * like the real bridge does, one after another; `on[type]` replaces the answer to a type with
 * a list of frames (objects or raw texts), or the text 'drop' to close the connection there.
 * `refuse` makes the next connections fail.
 */
export class FakeBridge {
  constructor(library = {}) {
    this.library = { clients: [], assets: {}, hits: () => [], ...library };
    this.on = {};
    this.refuse = false;
    this.greeting = WELCOME;
    this.sockets = [];
    this.requests = [];
    const bridge = this;
    this.WebSocket = class {
      constructor(url) {
        this.url = url;
        this.sent = [];
        bridge.sockets.push(this);
        later(() => {
          if (bridge.refuse) return this.drop();
          this.deliver(bridge.greeting);
        });
      }
      send(text) {
        this.sent.push(text);
        const req = JSON.parse(text);
        if (req.type !== 'ping') bridge.requests.push(req);
        later(() => bridge.answer(this, req));
      }
      close() { later(() => this.drop()); }
      deliver(frame) {
        if (this.closed) return;
        this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) });
      }
      drop() {
        if (this.closed) return;
        this.closed = true;
        this.onclose?.({});
      }
    };
  }

  answer(socket, req) {
    const custom = this.on[req.type];
    const frames = custom ? (typeof custom === 'function' ? custom(req) : custom) : this.reply(req);
    if (frames === 'drop') return socket.drop();
    for (const f of frames) socket.deliver(f);
  }

  reply(req) {
    const lib = this.library;
    switch (req.type) {
      case 'ping': return [{ type: 'pong' }];
      case 'library-info': {
        const assets = Object.values(lib.assets).flatMap((kinds) => Object.values(kinds).flat()).length;
        return [{ info: { asset_count: assets, client_count: lib.clients.length, format_version: 1, sdk: 'VLMSDK_v1' }, type: 'library-info' }];
      }
      case 'list-clients': return [{ clients: lib.clients, type: 'clients' }];
      case 'list-assets': {
        if (typeof req.clientId !== 'string') return [];
        const kinds = lib.assets[req.clientId] || {};
        return [{ assets: typeof req.kind === 'string' ? kinds[req.kind] || [] : Object.values(kinds).flat(), type: 'assets' }];
      }
      case 'search': return [{ hits: lib.hits(req.q || ''), type: 'search-result' }];
      default: return [];
    }
  }

  get socket() { return this.sockets[this.sockets.length - 1]; }
}

// Frames travel after the current task, as they would over a socket.
function later(fn) { setTimeout(fn, 0); }

/** Lets every frame in flight arrive and every promise settle. */
export async function settle() {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
}

/** A host adapter that records what the panel asks of it and answers as told. */
export function recordingHost() {
  const host = {
    placeLabel: 'Platzieren',
    placedText: 'platziert',
    placed: [],
    copied: [],
    placeAnswer: () => undefined,
    place(file) {
      host.placed.push({ ...file });
      return Promise.resolve().then(() => host.placeAnswer(file));
    },
    copyText(text) { host.copied.push(text); return Promise.resolve(); },
    previewUrl: () => null,
  };
  return host;
}

/** The panel started in a fresh window against `bridge` and `host`. */
export async function openPanel(bridge, host = recordingHost()) {
  const window = windowWith(['panel.js']);
  const timers = new Timers();
  const root = window.document.getElementById('root');
  const panel = window.VelmoraPanel.start(root, {
    host, url: 'ws://127.0.0.1:31893', WebSocket: bridge.WebSocket, timers, retryMs: 3000,
  });
  await settle();
  const $ = (sel) => root.querySelector(sel);
  const texts = (sel) => [...root.querySelectorAll(sel)].map((n) => n.textContent);
  return {
    window, root, timers, host, panel, $, texts,
    status: () => $('#status').textContent,
    line: () => $('#line').textContent,
    async click(sel, index = 0) { root.querySelectorAll(sel)[index].click(); await settle(); },
    async type(text) {
      const field = $('#search');
      field.value = text;
      field.dispatchEvent(new window.Event('input'));
      await settle();
    },
    async tick(ms) { timers.tick(ms); await settle(); },
  };
}

export const sha = (c) => c.repeat(64);

export function asset(id, name, format, digest = sha('a'), extra = {}) {
  return { file_url: `file:///home/u/Velmora/Library/content/${digest.slice(0, 2)}/${digest}`, format, id, name, sha256: digest, sub_kind: null, ...extra };
}

export function client(id, name, extra = {}) {
  return { asset_count: 0, brand_color: null, category: null, id, name, short_name: 'X', slug: id, status: 'active', ...extra };
}
