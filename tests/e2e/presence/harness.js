// Drives the Discord status from the game window of the real shell. Results leave through the
// link opener (a recording fake on PATH); "/go.txt" appears in the bundle when the test is
// ready for the page to quit (until then the shell answers that path with its index page).
const ipc = window.__PELMORA_IPC__;
const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
const activity = {
  applicationId: "123456789012345678",
  details: "Looking after an aquarium",
  state: "Level 3 · 12 fish",
};

async function report(results) {
  const url = "https://pelmora.example/report?" + encodeURIComponent(JSON.stringify(results));
  await settle(ipc.invoke("plugin:opener|open_url", { url }));
}

async function released() {
  try {
    const reply = await fetch("/go.txt", { cache: "no-store" });
    return reply.ok && (await reply.text()) === "go";
  } catch (e) {
    return false;
  }
}

(async () => {
  const r = {};
  r.begin = await settle(ipc.invoke("discord_presence_begin"));
  const generation = r.begin.ok ? r.begin.value : 0;
  r.refused = await settle(ipc.invoke("discord_presence_update", {
    generation,
    payload: { ...activity, details: "looking after an aquarium" },
  }));
  r.update = await settle(ipc.invoke("discord_presence_update", { generation, payload: activity }));
  await report(r);
  while (!(await released())) await new Promise((resolve) => setTimeout(resolve, 100));
  await ipc.invoke("pelmora_quit");
})();
