// Host adapter of the CEP panels (After Effects and Premiere Pro); the panel's only contact
// with the host application. See panel.js for what an adapter offers.
//
// Calls into the host, all through the object `window.__adobe_cep__` that CEP puts into the
// panel's page:
//   evalScript(script, callback)  runs ExtendScript in the application. The only script sent
//                                 is a call of `velmoraImport(path, fileName, sha256)`, which
//                                 host.jsx defines (the manifest's ScriptPath loads it); its
//                                 three arguments are string literals made by `literal`. The
//                                 callback receives "ok", "missing", "no-project" or
//                                 "error:" and a message; CEP itself answers "EvalScript
//                                 error." when the script could not run.
// and, for SVG previews only, `window.cep.fs.readFile(path, cep.encoding.Base64)` of CEP's
// file extension, which answers {err, data}. Raster previews are the file itself, which the
// panel's engine reads from file:// pages; the colour copy uses the page's copy command.
(function (global) {
  'use strict';
  var cep = global.__adobe_cep__;
  if (!cep || typeof cep.evalScript !== 'function') return;

  // A string literal ExtendScript (ES3) reads back exactly: JSON's form, with the two line
  // separators JSON leaves raw (a line break inside an ES3 literal) escaped as well.
  function literal(text) {
    return JSON.stringify(String(text)).replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
  }

  var ANSWERS = {
    'no-project': 'Es ist kein Projekt geöffnet',
  };

  function failure(message, code) {
    var e = new Error(message);
    if (code) e.code = code;
    return e;
  }

  global.VelmoraHost = {
    placeLabel: 'Importieren',
    placedText: 'importiert',

    place: function (file) {
      var script = 'velmoraImport(' + literal(file.path) + ',' + literal(file.fileName) + ',' + literal(file.sha256) + ')';
      return new Promise(function (resolve, reject) {
        cep.evalScript(script, function (answer) {
          answer = String(answer);
          if (answer === 'ok') resolve();
          else if (answer === 'missing') reject(failure('missing', 'missing'));
          else if (ANSWERS[answer]) reject(failure(ANSWERS[answer]));
          else if (answer.indexOf('error:') === 0) reject(failure(answer.slice('error:'.length) || 'unbekannter Fehler'));
          else reject(failure('Das Skript des Programms lief nicht'));
        });
      });
    },

    previewUrl: function (file) {
      if (file.format !== 'SVG') return undefined;
      var fs = global.cep && global.cep.fs;
      var encoding = global.cep && global.cep.encoding;
      if (!fs || typeof fs.readFile !== 'function' || !encoding) return null;
      var read = fs.readFile(file.path, encoding.Base64);
      if (!read || read.err !== 0 || typeof read.data !== 'string') return null;
      return 'data:image/svg+xml;base64,' + read.data;
    },
  };
})(typeof window !== 'undefined' ? window : this);
