// Records what the shell sends the game window. Each event leaves through the link opener (a
// recording fake on PATH) with a sequence number, so the test sees the order it arrived in.
const ipc = window.__PELMORA_IPC__;
const events = [
  "pelmora-care-open",
  "pelmora-discord-oauth",
  "pelmora-auth-handoff",
  "pelmora-maintenance",
  "pelmora-tray-shown",
];
let seq = 0;

function report(name, payload) {
  const record = JSON.stringify([seq++, name, payload === undefined ? null : payload]);
  const url = "https://pelmora.example/event?" + encodeURIComponent(record);
  return ipc.invoke("plugin:opener|open_url", { url }).catch(() => {});
}

(async () => {
  // The page holds no grant for the link plug-in's own commands.
  const refusals = [];
  for (const command of ["get_current", "is_registered", "register", "unregister"]) {
    const key = "plugin:deep-link|" + command;
    refusals.push(await ipc.invoke(key, { protocol: "pelmora" }).then((v) => ["ok", v], (e) => e));
  }
  for (const name of events) await ipc.listen(name, (e) => report(name, e.payload));
  report("ready", refusals);
})();
