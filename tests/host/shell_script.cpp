/*
 * Builds the JavaScript source that a test host injects into a page, with the token spliced in as
 * a string literal. The script sets up a shell object whose invoke, openFile and openUrl send JSON
 * POSTs to the host, carrying the token as a bearer header. It fixes that object on window as a
 * non-writable, non-configurable property. Host events arrive over an EventSource that is opened
 * with the token in its query.
 */
#include "shell_script.h"

namespace velmora::testhost {

std::string shell_script(const std::string& token) {
  // invoke rejects any reply that has its own error key, even if ok is also present. __emit loops
  // over a copy of the callback set, so a callback that unsubscribes during delivery leaves the
  // loop intact.
  return "(() => {\n  const token = \"" + token + "\";\n" + R"JS(
  const listeners = new Map();
  async function post(path, body) {
    const res = await fetch(path, {
      method: 'POST',
      headers: { 'Authorization': 'Bearer ' + token, 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    if (!res.ok) throw new Error('test host answered HTTP ' + res.status);
    return res.text();
  }
  const shell = {
    async invoke(cmd, args) {
      const reply = JSON.parse(await post('/invoke', { cmd, args: args || {} }));
      if (Object.prototype.hasOwnProperty.call(reply, 'error')) throw new Error(reply.error);
      return reply.ok;
    },
    async listen(event, cb) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(cb);
      return () => set.delete(cb);
    },
    async openFile(options) {
      return JSON.parse(await post('/open-file', options || {}));
    },
    async openUrl(url) {
      await post('/open-url', { url });
    },
    startDrag() {},
    __emit(name, payload) {
      const set = listeners.get(name);
      if (set) for (const cb of [...set]) cb(payload);
    },
  };
  Object.defineProperty(window, '__VELMORA_SHELL__', { value: shell, configurable: false, writable: false });
  const events = new EventSource('/events?token=' + encodeURIComponent(token));
  events.onmessage = (m) => {
    const e = JSON.parse(m.data);
    shell.__emit(e.event, e.payload);
  };
})();
)JS";
}

}  // namespace velmora::testhost
