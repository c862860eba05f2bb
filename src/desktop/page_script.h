// The shell object injected at document start into the top frame of the program's own
// page only (velmora://app/).
#pragma once

namespace velmora::desktop {

// window.__VELMORA_SHELL__ over the "velmora" script message handler. Every message is a
// JSON text; command results come back as the command's JSON text, parsed here, so the
// key order of records survives the process boundary.
inline constexpr const char* kPageScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.velmora;
  const send = (message) => handler.postMessage(JSON.stringify(message));
  const listeners = new Map();
  const shell = {
    async invoke(cmd, args) {
      const text = await send({ kind: 'invoke', cmd, args: args || {} });
      return JSON.parse(text);
    },
    async listen(event, cb) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(cb);
      return () => set.delete(cb);
    },
    async openFile(options) {
      const text = await send({ kind: 'openFile', options: options || {} });
      return JSON.parse(text);
    },
    openUrl(url) {
      return send({ kind: 'openUrl', url: String(url) });
    },
    startDrag() {
      send({ kind: 'startDrag' });
    },
    __emit(name, payload) {
      const set = listeners.get(name);
      if (set) for (const cb of [...set]) cb(payload);
    },
  };
  Object.defineProperty(window, '__VELMORA_SHELL__', { value: shell, configurable: false, writable: false });
  // Links that open a new window go to the system's handler for web, mail and telephone
  // addresses.
  document.addEventListener('click', (e) => {
    const a = e.target && e.target.closest ? e.target.closest('a[target="_blank"]') : null;
    if (a && /^(https?:|mailto:|tel:)/i.test(a.href)) {
      e.preventDefault();
      send({ kind: 'openLink', url: String(a.href) });
    }
  }, true);
})();)JS";

}  // namespace velmora::desktop
