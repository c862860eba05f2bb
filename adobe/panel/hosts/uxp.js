// Host adapter of the Photoshop plug-in (UXP); the panel's only contact with Photoshop. See
// panel.js for what an adapter offers.
//
// Calls into the host, all through UXP's modules (the manifest grants the file system and
// clipboard access they need):
//   require('uxp').storage.localFileSystem
//     getEntryWithUrl('file:' + path)         the library file; fails when it is missing
//     getDataFolder()                          the plug-in's own folder, for the named copy
//     entry.getEntry(name) / createFolder(name), file.copyTo(folder, {overwrite}),
//     file.moveTo(folder, {newName, overwrite}), file.getMetadata(), file.read({format})
//     createSessionToken(file)                 the token batchPlay's placeEvent takes
//   require('uxp').storage.formats.binary
//   require('photoshop').core.executeAsModal(fn, {commandName})   every document change
//   require('photoshop').app.documents.length, app.open(file)     no document: open the file
//   require('photoshop').action.batchPlay([{_obj: 'placeEvent', …}], {})
//                                             a document is open: place the file into it
//   navigator.clipboard.setContent({'text/plain': text}) (or writeText)   the colour copy
//
// Photoshop recognises a file by its extension and the library keeps its files under their
// digest without one; so the file is copied, once, to <plug-in data>/Placed/<digest>/<fileName>
// and that copy is opened or placed.
(function (global) {
  'use strict';
  var photoshop, uxp;
  try {
    photoshop = require('photoshop');
    uxp = require('uxp');
  } catch (e) {
    return;
  }
  if (!photoshop || !uxp || !uxp.storage) return;
  var fs = uxp.storage.localFileSystem;
  var binary = uxp.storage.formats.binary;
  var PREVIEW_MAX_BYTES = 4 * 1024 * 1024;
  var MIME = { PNG: 'image/png', JPG: 'image/jpeg', JPEG: 'image/jpeg', GIF: 'image/gif', SVG: 'image/svg+xml' };

  function missing() {
    var e = new Error('missing');
    e.code = 'missing';
    return e;
  }

  async function libraryFile(path) {
    try {
      return await fs.getEntryWithUrl('file:' + path);
    } catch (e) {
      throw missing();
    }
  }

  async function folderIn(parent, name) {
    try {
      return await parent.getEntry(name);
    } catch (e) {
      return parent.createFolder(name);
    }
  }

  async function namedCopy(source, file) {
    var folder = await folderIn(await folderIn(await fs.getDataFolder(), 'Placed'), file.sha256);
    try {
      return await folder.getEntry(file.fileName);
    } catch (e) {
      var copied = await source.copyTo(folder, { overwrite: true });
      await copied.moveTo(folder, { newName: file.fileName, overwrite: true });
      return folder.getEntry(file.fileName);
    }
  }

  var BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  function base64(buffer) {
    var bytes = new Uint8Array(buffer);
    var out = '';
    for (var i = 0; i < bytes.length; i += 3) {
      var n = (bytes[i] << 16) | ((bytes[i + 1] || 0) << 8) | (bytes[i + 2] || 0);
      out += BASE64[(n >> 18) & 63] + BASE64[(n >> 12) & 63] +
        (i + 1 < bytes.length ? BASE64[(n >> 6) & 63] : '=') + (i + 2 < bytes.length ? BASE64[n & 63] : '=');
    }
    return out;
  }

  global.VelmoraHost = {
    placeLabel: 'Platzieren',
    placedText: 'platziert',

    place: async function (file) {
      var copy = await namedCopy(await libraryFile(file.path), file);
      await photoshop.core.executeAsModal(async function () {
        if (photoshop.app.documents.length === 0) {
          await photoshop.app.open(copy);
          return;
        }
        await photoshop.action.batchPlay([{
          _obj: 'placeEvent',
          null: { _path: fs.createSessionToken(copy), _kind: 'local' },
          linked: false,
        }], {});
      }, { commandName: 'Velmora: Asset platzieren' });
    },

    copyText: function (text) {
      var clipboard = global.navigator && global.navigator.clipboard;
      if (clipboard && typeof clipboard.setContent === 'function') return clipboard.setContent({ 'text/plain': text });
      if (clipboard && typeof clipboard.writeText === 'function') return clipboard.writeText(text);
      return Promise.reject(new Error('copy'));
    },

    // UXP shows images from data URLs; the file is read only when it is small.
    previewUrl: async function (file) {
      if (!MIME[file.format]) return null;
      var entry = await libraryFile(file.path);
      var meta = await entry.getMetadata();
      if (!meta || !(meta.size <= PREVIEW_MAX_BYTES)) return null;
      return 'data:' + MIME[file.format] + ';base64,' + base64(await entry.read({ format: binary }));
    },
  };
})(typeof window !== 'undefined' ? window : this);
