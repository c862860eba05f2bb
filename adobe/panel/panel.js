// The Velmora panel: the one client of the local bridge that the Photoshop, After Effects and
// Premiere Pro plug-ins share. It shows the library's counts and clients, a client's assets by
// kind, and a search; it copies colour values and hands asset files to the host application.
//
// Everything that differs between the hosts sits behind one adapter object, `VelmoraHost`,
// defined by the plug-in's host.js before this file runs (see hosts/ for the adapters and the
// calls they make). The adapter:
//   placeLabel, placedText   the button's word and the past tense shown when done
//   place(file) -> Promise   brings a library file into the open document or project; rejects
//                            with an Error, whose `code` is "missing" when the file is gone
//   copyText(text)           optional; else the page's own copy command is used
//   previewUrl(file)         optional; a URL the host can show as an image, null for none,
//                            undefined for the default (the file itself, for raster images)
// where `file` is {path, fileName, sha256, format, name}: the library file's absolute path, a
// safe file name with the format's extension, and the asset's digest, format and name.
//
// Guarantees: nothing a peer sends becomes markup (every text goes in through textContent,
// colours and URLs are checked before use); a frame that cannot be read or was not asked for
// is passed over with a line of text; at most one search is in flight; while Velmora is
// closed the panel shows that and tries again every few seconds, and reloads what it shows
// once the bridge greets it again.
//
// The bridge is ws://127.0.0.1:31893; the page's address may name another port ("?port=N"),
// as the tests do, never another machine. The plug-in folders get this file, index.html,
// panel.css and their adapter from the build (adobe/panel/copies.json).
//
// Written for the panels' engines (CEF of CEP 9 and later, UXP): ES2017, no modules.
(function (global) {
  'use strict';

  var DEFAULT_PORT = 31893;
  var RETRY_MS = 3000;
  var SEARCH_DELAY_MS = 200;
  var NAME_MAX = 120;
  var KINDS = [
    { kind: 'logo', title: 'Logos', placeable: true },
    { kind: 'font', title: 'Schriften', placeable: false },
    { kind: 'icon', title: 'Icons', placeable: true },
  ];
  var HIT_KINDS = { client: 'Kunde', asset: 'Asset', color: 'Farbe' };
  var RASTER = { PNG: 1, JPG: 1, JPEG: 1, GIF: 1, WEBP: 1, BMP: 1 };
  var IMAGE = { PNG: 1, JPG: 1, JPEG: 1, GIF: 1, WEBP: 1, BMP: 1, SVG: 1 };

  var TEXT = {
    connecting: 'Verbinde mit Velmora…',
    open: 'Verbunden',
    closed: 'Velmora ist nicht geöffnet',
    incompatible: 'Diese Velmora-Version passt nicht zu diesem Plug-in',
    searchLabel: 'Bibliothek durchsuchen',
    searchPlaceholder: 'Kunden, Assets und Farben suchen',
    loading: 'Lädt…',
    waiting: 'Wartet auf Velmora…',
    noClients: 'Noch keine Kunden',
    clientsFailed: 'Die Kunden konnten nicht geladen werden.',
    back: 'Alle Kunden',
    noAssets: 'Dieser Kunde hat noch keine Assets.',
    noHits: 'Keine Treffer',
    searchFailed: 'Die Suche ist fehlgeschlagen.',
    unreadable: 'Eine unlesbare Nachricht von Velmora wurde übergangen.',
    unexpected: 'Eine unbekannte Nachricht von Velmora wurde übergangen.',
    badItems: 'Einige Einträge von Velmora waren unlesbar und werden nicht gezeigt.',
    noHost: 'Platzieren geht nur in Photoshop, After Effects oder Premiere Pro.',
    noPreview: 'Keine Vorschau',
  };

  function countText(n, one, many) { return n + ' ' + (n === 1 ? one : many); }
  function groupFailed(title) { return 'Die ' + title + ' konnten nicht geladen werden.'; }
  function copiedText(hex) { return hex + ' kopiert'; }
  function copyFailedText(hex) { return hex + ' konnte nicht kopiert werden.'; }
  function missingText(name) { return 'Die Datei von „' + name + '“ fehlt in der Bibliothek.'; }
  function placedText(name, done) { return '„' + name + '“ ' + done; }
  function placeFailedText(name, done, why) { return '„' + name + '“ konnte nicht ' + done + ' werden: ' + why; }

  // ---- Checks on what the bridge sends -------------------------------------------------------

  function isText(v) { return typeof v === 'string'; }
  function isTextOrNull(v) { return v === null || typeof v === 'string'; }
  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }

  // A colour a style may take: #RGB, #RGBA, #RRGGBB or #RRGGBBAA, nothing else.
  function isColor(v) { return isText(v) && /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(v); }

  // The absolute path inside a "file:///…" URL. The bridge does not percent-encode the path,
  // so nothing is decoded: a "%" in a folder name stays a "%".
  function fileUrlToPath(url) {
    if (!isText(url) || url.indexOf('file:///') !== 0 || url.indexOf('\u0000') >= 0) return null;
    return url.slice('file://'.length);
  }

  // A file name the host can recognise the file by: the asset's name made safe for any file
  // system (no separators, control or reserved characters, no leading or trailing dots or
  // blanks, at most NAME_MAX characters), ending in the format's extension.
  function placeFileName(name, format) {
    var ext = isText(format) && /^[A-Za-z0-9]{1,10}$/.test(format) && format.toUpperCase() !== 'BIN'
      ? format.toLowerCase() : '';
    var base = String(isText(name) ? name : '')
      .replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '_')
      .replace(/^[\s.]+|[\s.]+$/g, '');
    base = Array.from(base).slice(0, NAME_MAX).join('').replace(/[\s.]+$/, '');
    if (!base) base = 'asset';
    if (ext && base.slice(-(ext.length + 1)).toLowerCase() !== '.' + ext) base += '.' + ext;
    return base;
  }

  // ws://127.0.0.1:PORT, the port taken from "?port=N" of the page's address when given.
  function bridgeUrl(search) {
    var m = /[?&]port=(\d{1,5})(&|$)/.exec(isText(search) ? search : '');
    var port = m ? Number(m[1]) : DEFAULT_PORT;
    if (!(port >= 1 && port <= 65535)) port = DEFAULT_PORT;
    return 'ws://127.0.0.1:' + port;
  }

  function readClients(list) {
    return readList(list, function (c) {
      if (!isObject(c) || !isText(c.id) || !isText(c.name)) return null;
      return {
        id: c.id,
        name: c.name,
        assetCount: Number.isInteger(c.asset_count) ? c.asset_count : 0,
        brandColor: isColor(c.brand_color) ? c.brand_color : null,
        category: isText(c.category) ? c.category : null,
      };
    });
  }

  function readAssets(list) {
    return readList(list, function (a) {
      if (!isObject(a) || !isText(a.id) || !isText(a.name) || !isText(a.format)) return null;
      var path = fileUrlToPath(a.file_url);
      if (!path || !isText(a.sha256) || !/^[0-9a-f]{64}$/.test(a.sha256)) return null;
      return {
        id: a.id,
        name: a.name,
        format: a.format,
        subKind: isText(a.sub_kind) ? a.sub_kind : null,
        fileUrl: a.file_url,
        file: { path: path, fileName: placeFileName(a.name, a.format), sha256: a.sha256, format: a.format.toUpperCase(), name: a.name },
      };
    });
  }

  function readHits(list) {
    return readList(list, function (h) {
      if (!isObject(h) || !HIT_KINDS.hasOwnProperty(h.kind) || !isText(h.id) || !isText(h.label)) return null;
      if (!isTextOrNull(h.sub) || !isTextOrNull(h.client_id) || !isTextOrNull(h.swatch)) return null;
      return { kind: h.kind, id: h.id, label: h.label, sub: h.sub, clientId: h.client_id, swatch: isColor(h.swatch) ? h.swatch : null };
    });
  }

  // {items, skipped}, or null when the list is no list at all.
  function readList(list, readOne) {
    if (!Array.isArray(list)) return null;
    var items = [];
    for (var i = 0; i < list.length; i++) {
      var item = readOne(list[i]);
      if (item) items.push(item);
    }
    return { items: items, skipped: list.length - items.length };
  }

  // ---- The connection ------------------------------------------------------------------------

  function failure(code) {
    var e = new Error(code);
    e.code = code;
    return e;
  }

  // One WebSocket to the bridge at a time, opened again RETRY_MS after it closed.
  //
  // The bridge answers a connection's requests strictly in order but sends nothing for a
  // request it cannot serve. So every request is followed by a "ping": a "pong" that comes
  // while a request is still waiting proves that request got no reply, and a reply is never
  // taken for the answer to a later request.
  function Connection(options) {
    this.url = options.url;
    this.WebSocket = options.WebSocket;
    this.timers = options.timers;
    this.retryMs = options.retryMs;
    this.onState = options.onState;     // (state): connecting, open, closed, incompatible
    this.onNotice = options.onNotice;   // (text): a frame was passed over
    this.socket = null;
    this.ready = false;
    this.incompatible = false;
    this.queue = [];
    this.retry = null;
    this.tried = false;
    this.stopped = false;
  }

  // Only the first attempt says so: while Velmora stays closed, the line keeps saying that.
  Connection.prototype.open = function () {
    var self = this;
    var first = !this.tried;
    this.retry = null;
    this.tried = true;
    if (this.stopped) return;
    this.ready = false;
    this.incompatible = false;
    if (first) this.onState('connecting');
    var socket;
    try {
      socket = new this.WebSocket(this.url);
    } catch (e) {
      this.closed(null);
      return;
    }
    this.socket = socket;
    socket.onmessage = function (event) { if (self.socket === socket) self.receive(event.data); };
    socket.onclose = function () { if (self.socket === socket) self.closed(socket); };
    socket.onerror = function () {};  // a close follows
  };

  Connection.prototype.closed = function (socket) {
    if (socket) { socket.onmessage = socket.onclose = socket.onerror = null; }
    this.socket = null;
    this.ready = false;
    var waiting = this.queue;
    this.queue = [];
    waiting.forEach(function (w) { if (w.reject) w.reject(failure('closed')); });
    if (!this.incompatible) this.onState('closed');
    if (!this.stopped && this.retry === null) this.retry = this.timers.setTimeout(this.open.bind(this), this.retryMs);
  };

  Connection.prototype.stop = function () {
    this.stopped = true;
    if (this.retry !== null) this.timers.clearTimeout(this.retry);
    this.retry = null;
    var socket = this.socket;
    if (socket) {
      this.closed(socket);
      try { socket.close(); } catch (e) { /* already closing */ }
    }
  };

  Connection.prototype.receive = function (data) {
    var msg;
    try { msg = JSON.parse(data); } catch (e) { msg = undefined; }
    if (!isObject(msg) || !isText(msg.type)) { this.onNotice(TEXT.unreadable); return; }
    if (!this.ready) { this.greeted(msg); return; }
    var head = this.queue[0];
    if (head && head.fence && msg.type === 'pong') { this.queue.shift(); return; }
    if (head && !head.fence && msg.type === head.replyType) { this.queue.shift(); head.resolve(msg); return; }
    if (head && !head.fence && msg.type === 'pong') {
      this.queue.splice(0, 2);  // the request and the fence this pong answers
      head.reject(failure('no-reply'));
      return;
    }
    this.onNotice(TEXT.unexpected);
  };

  // The greeting must name the package format this panel reads; anything else (another
  // program on the port, a Velmora of another format) is shown and not asked anything.
  Connection.prototype.greeted = function (msg) {
    if (msg.type === 'welcome' && msg.formatVersion === 1 && isText(msg.sdk) && msg.sdk.indexOf('VLMSDK_v') === 0) {
      this.ready = true;
      this.onState('open');
      return;
    }
    this.incompatible = true;
    this.onState('incompatible');
    var socket = this.socket;
    this.closed(socket);
    try { socket.close(); } catch (e) { /* already closing */ }
  };

  // Sends one request; resolves to its reply, rejects with code "closed" or "no-reply".
  Connection.prototype.request = function (message, replyType) {
    if (!this.ready) return Promise.reject(failure('closed'));
    var self = this;
    return new Promise(function (resolve, reject) {
      self.queue.push({ replyType: replyType, resolve: resolve, reject: reject });
      self.queue.push({ fence: true });
      try {
        self.socket.send(JSON.stringify(message));
        self.socket.send('{"type":"ping"}');
      } catch (e) {
        // The socket is closing; its close event rejects what waits.
      }
    });
  };

  // ---- The page ------------------------------------------------------------------------------

  function el(doc, tag, className, text) {
    var node = doc.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = text;
    return node;
  }

  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }

  // The page's own copy command on a selected, hidden text field.
  function copyWithSelection(doc, text) {
    var field = doc.createElement('textarea');
    field.value = text;
    field.setAttribute('readonly', '');
    field.style.position = 'fixed';
    field.style.left = '-9999px';
    doc.body.appendChild(field);
    var copied = false;
    try {
      field.select();
      copied = typeof doc.execCommand === 'function' && doc.execCommand('copy');
    } catch (e) {
      copied = false;
    }
    doc.body.removeChild(field);
    return copied ? Promise.resolve() : Promise.reject(new Error('copy'));
  }

  function defaultPreview(file, fileUrl) { return RASTER[file.format] ? fileUrl : null; }

  function start(root, options) {
    options = options || {};
    var doc = root.ownerDocument;
    var host = options.host || null;
    var timers = options.timers || { setTimeout: global.setTimeout.bind(global), clearTimeout: global.clearTimeout.bind(global) };
    var state = {
      view: { name: 'clients' },  // or {name: 'client', id, title, highlight}
      clients: { status: 'waiting' },
      assets: {},
      query: '',
      hits: null,
      serial: 0,  // bumped when the view changes; replies for an older view are dropped
    };
    var search = { timer: null, inFlight: false };

    var status = el(doc, 'p', 'status', TEXT.connecting);
    status.id = 'status';
    status.setAttribute('role', 'status');
    var counts = el(doc, 'p', 'counts');
    counts.id = 'counts';
    var field = el(doc, 'input', 'search');
    field.id = 'search';
    field.type = 'search';
    field.placeholder = TEXT.searchPlaceholder;
    field.setAttribute('aria-label', TEXT.searchLabel);
    var line = el(doc, 'p', 'line');
    line.id = 'line';
    line.setAttribute('aria-live', 'polite');
    var content = el(doc, 'section', 'content');
    content.id = 'content';
    var header = el(doc, 'header', 'head');
    header.appendChild(status);
    header.appendChild(counts);
    clear(root);
    root.appendChild(header);
    root.appendChild(field);
    root.appendChild(line);
    root.appendChild(content);

    function say(text) { line.textContent = text; }

    var connection = new Connection({
      url: options.url || bridgeUrl(''),
      WebSocket: options.WebSocket || global.WebSocket,
      timers: timers,
      retryMs: options.retryMs === undefined ? RETRY_MS : options.retryMs,
      onNotice: say,
      onState: function (s) {
        status.textContent = TEXT[s];
        status.setAttribute('data-state', s);
        if (s === 'open') reload();
      },
    });

    function noteSkipped(list) { if (list.skipped > 0) say(TEXT.badItems); }

    // What the bridge's failure means for a section: wait for the next connection, or give up.
    function failedStatus(e) { return e && e.code === 'closed' ? 'waiting' : 'failed'; }

    function reload() {
      connection.request({ type: 'library-info' }, 'library-info').then(function (reply) {
        var info = isObject(reply.info) ? reply.info : {};
        if (!Number.isInteger(info.client_count) || !Number.isInteger(info.asset_count)) { say(TEXT.unreadable); return; }
        counts.textContent = countText(info.client_count, 'Kunde', 'Kunden') + ' · ' + countText(info.asset_count, 'Asset', 'Assets');
      }, function () { counts.textContent = ''; });
      loadClients();
      if (state.view.name === 'client') loadAssets();
      if (state.query.trim()) runSearch();
    }

    function loadClients() {
      if (!state.clients.items) state.clients = { status: 'loading' };
      connection.request({ type: 'list-clients' }, 'clients').then(function (reply) {
        var list = readClients(reply.clients);
        if (!list) { say(TEXT.unreadable); state.clients = { status: 'failed' }; } else {
          noteSkipped(list);
          state.clients = { status: 'ready', items: list.items };
        }
        if (state.view.name === 'clients') render();
      }, function (e) {
        if (!state.clients.items) state.clients = { status: failedStatus(e) };
        if (state.view.name === 'clients') render();
      });
    }

    function loadAssets() {
      var serial = state.serial;
      var view = state.view;
      KINDS.forEach(function (k) {
        var msg = { type: 'list-assets', clientId: view.id, kind: k.kind };
        connection.request(msg, 'assets').then(function (reply) {
          if (serial !== state.serial) return;
          var list = readAssets(reply.assets);
          if (!list) { say(TEXT.unreadable); state.assets[k.kind] = { status: 'failed' }; } else {
            noteSkipped(list);
            state.assets[k.kind] = { status: 'ready', items: list.items };
          }
          assetsArrived(k);
        }, function (e) {
          if (serial !== state.serial) return;
          if (!(state.assets[k.kind] && state.assets[k.kind].items)) state.assets[k.kind] = { status: failedStatus(e) };
          assetsArrived(k);
        });
      });
    }

    // At most one search waits for the bridge; typing meanwhile only changes what is asked next.
    function runSearch() {
      if (search.inFlight) { search.again = true; return; }
      var q = state.query;
      search.inFlight = true;
      search.again = false;
      connection.request({ type: 'search', q: q }, 'search-result').then(function (reply) {
        var list = readHits(reply.hits);
        if (!list) say(TEXT.unreadable); else noteSkipped(list);
        return list ? { status: 'ready', items: list.items } : { status: 'failed' };
      }, function (e) {
        return { status: failedStatus(e) };
      }).then(function (result) {
        search.inFlight = false;
        if (search.again || q !== state.query) {
          if (state.query.trim()) runSearch();
          return;
        }
        state.hits = result;
        render();
      });
    }

    field.addEventListener('input', function () {
      state.query = field.value;
      if (search.timer) timers.clearTimeout(search.timer);
      search.timer = null;
      if (!state.query.trim()) { state.hits = null; render(); return; }
      search.timer = timers.setTimeout(function () { search.timer = null; runSearch(); }, SEARCH_DELAY_MS);
    });

    // A new view starts without the last view's line.
    function openClient(id, title, highlight) {
      say('');
      state.serial++;
      state.view = { name: 'client', id: id, title: title, highlight: highlight || null };
      state.assets = {};
      state.query = '';
      state.hits = null;
      field.value = '';
      render();
      loadAssets();
    }

    function clientTitle(id) {
      var items = state.clients.items || [];
      for (var i = 0; i < items.length; i++) if (items[i].id === id) return items[i].name;
      return 'Kunde';
    }

    function showClients() {
      say('');
      state.serial++;
      state.view = { name: 'clients' };
      render();
      loadClients();
    }

    function copy(hex) {
      // Called within the click: the page's copy command works only while it lasts.
      var done;
      try {
        done = host && typeof host.copyText === 'function' ? Promise.resolve(host.copyText(hex)) : copyWithSelection(doc, hex);
      } catch (e) {
        done = Promise.reject(e);
      }
      done.then(function () { say(copiedText(hex)); }, function () { say(copyFailedText(hex)); });
    }

    function place(asset, button) {
      if (!host || typeof host.place !== 'function') { say(TEXT.noHost); return; }
      var done = host.placedText || 'platziert';
      button.disabled = true;
      Promise.resolve().then(function () { return host.place(asset.file); }).then(function () {
        say(placedText(asset.name, done));
      }, function (e) {
        if (e && e.code === 'missing') say(missingText(asset.name));
        else say(placeFailedText(asset.name, done, (e && e.message) || String(e)));
      }).then(function () { button.disabled = false; });
    }

    // ---- Rendering ----

    function render() {
      clear(content);
      if (state.hits) renderHits();
      else if (state.view.name === 'client') renderClient();
      else renderClients();
    }

    function message(text) { return el(doc, 'p', 'empty', text); }

    function sectionText(s, failedText) {
      if (s.status === 'waiting') return TEXT.waiting;
      if (s.status === 'failed') return failedText;
      return TEXT.loading;
    }

    // A list of buttons, one per item of a section, or the line that says why there is none.
    // `fill` puts the item into its button and returns what a click does.
    function renderButtons(section, failedText, emptyText, kind, fill) {
      if (!section.items) { content.appendChild(message(sectionText(section, failedText))); return; }
      if (!section.items.length) { content.appendChild(message(emptyText)); return; }
      var list = el(doc, 'ul', kind + 's');
      section.items.forEach(function (item) {
        var button = el(doc, 'button', kind);
        button.type = 'button';
        button.addEventListener('click', fill(button, item));
        var row = el(doc, 'li');
        row.appendChild(button);
        list.appendChild(row);
      });
      content.appendChild(list);
    }

    function renderClients() {
      renderButtons(state.clients, TEXT.clientsFailed, TEXT.noClients, 'client', function (button, client) {
        var dot = el(doc, 'span', 'dot');
        if (client.brandColor) dot.style.backgroundColor = client.brandColor;
        button.appendChild(dot);
        button.appendChild(el(doc, 'span', 'client-name', client.name));
        button.appendChild(el(doc, 'span', 'client-count', countText(client.assetCount, 'Asset', 'Assets')));
        return function () { openClient(client.id, client.name); };
      });
    }

    function renderClient() {
      var back = el(doc, 'button', 'back', TEXT.back);
      back.type = 'button';
      back.addEventListener('click', showClients);
      content.appendChild(back);
      content.appendChild(el(doc, 'h1', 'client-title', state.view.title));
      content.appendChild(el(doc, 'div', 'groups'));
      renderGroups();
    }

    // Each kind has its own section, filled when its reply comes, so a reply redraws (and asks
    // previews for) its own assets only.
    function renderGroups() {
      var groups = content.querySelector('.groups');
      if (!groups) return;
      clear(groups);
      KINDS.forEach(function (k) {
        var group = el(doc, 'section', 'group');
        group.setAttribute('data-kind', k.kind);
        groups.appendChild(group);
        renderGroup(k);
      });
      groups.appendChild(message(TEXT.noAssets));
      showNoAssets();
    }

    function renderGroup(k) {
      var group = content.querySelector('.group[data-kind="' + k.kind + '"]');
      if (!group) return;
      clear(group);
      var a = state.assets[k.kind] || { status: 'loading' };
      group.style.display = a.items && !a.items.length ? 'none' : '';
      if (a.items && !a.items.length) return;
      group.appendChild(el(doc, 'h2', 'group-title', k.title));
      if (!a.items) { group.appendChild(message(sectionText(a, groupFailed(k.title)))); return; }
      var list = el(doc, 'ul', 'assets');
      a.items.forEach(function (asset) { list.appendChild(assetRow(asset, k)); });
      group.appendChild(list);
      var mark = list.querySelector('.highlight');
      if (mark && typeof mark.scrollIntoView === 'function') mark.scrollIntoView({ block: 'nearest' });
    }

    function showNoAssets() {
      var note = content.querySelector('.groups > .empty');
      if (!note) return;
      var none = KINDS.every(function (k) { var a = state.assets[k.kind]; return a && a.items && !a.items.length; });
      note.style.display = none ? '' : 'none';
    }

    function assetsArrived(k) {
      renderGroup(k);
      showNoAssets();
    }

    function assetRow(asset, kind) {
      var row = el(doc, 'li', 'asset');
      row.setAttribute('data-id', asset.id);
      if (state.view.highlight === asset.id) row.className += ' highlight';
      var preview = el(doc, 'span', 'asset-preview');
      preview.appendChild(badge(asset));
      if (IMAGE[asset.file.format]) showPreview(preview, asset);
      row.appendChild(preview);
      var text = el(doc, 'span', 'asset-text');
      text.appendChild(el(doc, 'span', 'asset-name', asset.name));
      text.appendChild(el(doc, 'span', 'asset-meta', asset.format + (asset.subKind ? ' · ' + asset.subKind : '')));
      row.appendChild(text);
      if (kind.placeable) {
        var button = el(doc, 'button', 'place', (host && host.placeLabel) || 'Platzieren');
        button.type = 'button';
        button.addEventListener('click', function () { place(asset, button); });
        row.appendChild(button);
      }
      return row;
    }

    function badge(asset) {
      var b = el(doc, 'span', 'badge', asset.format.slice(0, 4));
      b.title = TEXT.noPreview;
      return b;
    }

    // The image replaces the format badge only once it has loaded; a file that is missing or
    // that the host cannot show leaves the badge.
    function showPreview(box, asset) {
      var ask = host && typeof host.previewUrl === 'function'
        ? Promise.resolve().then(function () { return host.previewUrl(asset.file); }) : Promise.resolve(undefined);
      ask.then(function (url) {
        if (url === undefined) url = defaultPreview(asset.file, asset.fileUrl);
        if (!isText(url) || !/^(file|data|blob):/.test(url)) return;
        var img = el(doc, 'img', 'preview');
        img.alt = '';
        img.addEventListener('load', function () { clear(box); box.appendChild(img); });
        img.src = url;
      }, function () { /* no preview */ });
    }

    function renderHits() {
      renderButtons(state.hits, TEXT.searchFailed, TEXT.noHits, 'hit', function (button, hit) {
        button.setAttribute('data-kind', hit.kind);
        if (hit.kind === 'color') {
          var swatch = el(doc, 'span', 'swatch');
          if (hit.swatch) swatch.style.backgroundColor = hit.swatch;
          button.appendChild(swatch);
        }
        button.appendChild(el(doc, 'span', 'hit-label', hit.label));
        button.appendChild(el(doc, 'span', 'hit-sub', hit.sub || ''));
        button.appendChild(el(doc, 'span', 'hit-kind', HIT_KINDS[hit.kind]));
        return function () { openHit(hit); };
      });
    }

    function openHit(hit) {
      if (hit.kind === 'color') {
        var hex = hit.swatch || hit.sub;
        if (hex) copy(hex);
        return;
      }
      if (hit.kind === 'client') openClient(hit.id, hit.label);
      else if (hit.clientId) openClient(hit.clientId, clientTitle(hit.clientId), hit.id);
    }

    render();
    connection.open();
    return {
      stop: function () {
        if (search.timer) timers.clearTimeout(search.timer);
        connection.stop();
      },
    };
  }

  var api = {
    start: start,
    bridgeUrl: bridgeUrl,
    fileUrlToPath: fileUrlToPath,
    placeFileName: placeFileName,
    isColor: isColor,
  };
  global.VelmoraPanel = api;

  // The plug-ins' page has the mount point; tests load this file without it.
  var doc = global.document;
  var mount = doc && doc.getElementById && doc.getElementById('velmora-panel');
  if (mount) {
    var address = '';
    try { address = global.location ? global.location.search : ''; } catch (e) { address = ''; }
    start(mount, { host: global.VelmoraHost || null, url: bridgeUrl(address) });
  }
})(typeof window !== 'undefined' ? window : this);
