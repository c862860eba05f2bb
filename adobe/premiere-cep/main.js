// Velmora panel: connects to the running Velmora over its local bridge and lists the
// library's clients; reconnects while Velmora is closed.
(function () {
  var BRIDGE = "ws://127.0.0.1:31893";
  var statusLine = document.getElementById("status");
  var list = document.getElementById("clients");

  function showClients(clients) {
    list.textContent = "";
    clients.forEach(function (c) {
      var item = document.createElement("li");
      item.textContent = c.name + " (" + c.asset_count + ")";
      list.appendChild(item);
    });
  }

  function connect() {
    var ws = new WebSocket(BRIDGE);
    ws.onopen = function () {
      statusLine.textContent = "Verbunden";
      ws.send(JSON.stringify({ type: "list-clients" }));
    };
    ws.onmessage = function (event) {
      var msg;
      try { msg = JSON.parse(event.data); } catch (e) { return; }
      if (msg.type === "clients") showClients(msg.clients);
    };
    ws.onclose = function () {
      statusLine.textContent = "Velmora ist nicht geöffnet";
      setTimeout(connect, 3000);
    };
  }

  connect();
})();
