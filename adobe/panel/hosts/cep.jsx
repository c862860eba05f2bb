// ExtendScript of the CEP panels, loaded into After Effects or Premiere Pro by the manifest's
// ScriptPath. The panel calls only velmoraImport (see cep.js); this file is ES3.
//
// velmoraImport(path, fileName, sha256) imports a library file into the open project and
// answers "ok", "missing" (no file at the path), "no-project" or "error:" and a message.
// The library keeps its files under their digest without an extension, by which both
// applications recognise a file's type; so the file is first copied, once, to
// <user data>/Velmora/Placed/<digest>/<fileName>, and that copy is imported. The copy stays:
// the project refers to it.

function velmoraImport(path, fileName, sha256) {
  try {
    var source = new File(path);
    if (!source.exists) return "missing";
    var copy = velmoraNamedCopy(source, fileName, sha256);
    if (!copy) return "error:Die Datei konnte nicht bereitgestellt werden";
    return velmoraImportInto(copy);
  } catch (e) {
    return "error:" + e.toString();
  }
}

// The named copy, made when it is not there yet; null when it cannot be made.
function velmoraNamedCopy(source, fileName, sha256) {
  var folder = Folder.userData;
  var parts = ["Velmora", "Placed", sha256];
  for (var i = 0; i < parts.length; i++) {
    folder = new Folder(folder.fsName + "/" + parts[i]);
    if (!folder.exists && !folder.create()) return null;
  }
  var target = new File(folder.fsName + "/" + fileName);
  if (target.exists && target.length === source.length) return target;
  return source.copy(target.fsName) ? target : null;
}

function velmoraImportInto(file) {
  if (BridgeTalk.appName === "aftereffects") {
    if (!app.project) app.newProject();
    app.beginUndoGroup("Velmora: Asset importieren");
    try {
      app.project.importFile(new ImportOptions(file));
    } finally {
      app.endUndoGroup();
    }
    return "ok";
  }
  if (BridgeTalk.appName === "premierepro") {
    if (!app.project) return "no-project";
    var bin = app.project.getInsertionBin ? app.project.getInsertionBin() : app.project.rootItem;
    var imported = app.project.importFiles([file.fsName], true, bin, false);
    return imported === false ? "error:Premiere Pro hat die Datei nicht importiert" : "ok";
  }
  return "error:Unbekanntes Programm " + BridgeTalk.appName;
}
