// Drives the tray commands from window "main". Outcomes leave the page through the tray menu's
// texts (read over the bus by the test) and through pelmora_quit, called only when every reply
// matched. The test answers by clicking a tray entry, which the page picks up as an open target.
(function () {
  const ipc = window.__PELMORA_IPC__;
  const problems = [];

  async function call(cmd, args) {
    try {
      return { ok: true, value: await ipc.invoke(cmd, args) };
    } catch (e) {
      return { ok: false, error: e };
    }
  }
  function expect(what, got, want) {
    if (JSON.stringify(got) !== JSON.stringify(want))
      problems.push(what + ": " + JSON.stringify(got) + " wanted " + JSON.stringify(want));
  }
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // Tells the test where the page is, in the first entry of the tray menu.
  async function report(step) {
    const text = problems.length ? "FAIL " + problems.join("; ") : step;
    await call("pelmora_tray_labels", { locale: "en", labels: { play: text } });
  }
  async function waitForClick(target) {
    for (;;) {
      const taken = await call("pelmora_tray_take_open");
      if (taken.ok && taken.value === target) return;
      await sleep(100);
    }
  }
  function settings(launchAtLogin) {
    return { ok: true, value: { closeToTray: true, launchAtLogin, launchAtLoginAvailable: true } };
  }

  async function autostart() {
    const events = [];
    await ipc.listen("pelmora-tray-settings", (e) => events.push(e.payload));
    async function nextEvent(what, want) {
      for (let i = 0; i < 100 && !events.length; i++) await sleep(50);
      expect(what + " event", events.shift(), want);
    }
    expect("initial settings", await call("pelmora_tray_settings"), settings(false));
    expect("key without value", await call("pelmora_tray_settings", { key: "launchAtLogin" }),
           settings(false));
    expect("unknown key", await call("pelmora_tray_settings", { key: "sound", value: true }),
           { ok: false, error: "unknown setting sound" });
    expect("switch on", await call("pelmora_tray_settings", { key: "launchAtLogin", value: true }),
           settings(true));
    await nextEvent("switch on", settings(true).value);
    expect("read back on", await call("pelmora_tray_settings"), settings(true));
    await report("step:enabled");
    await waitForClick("aquarium");
    expect("switch off", await call("pelmora_tray_settings", { key: "launchAtLogin", value: false }),
           settings(false));
    await nextEvent("switch off", settings(false).value);
    expect("read back off", await call("pelmora_tray_settings"), settings(false));
    expect("no other events", events, []);
    await report("step:disabled");
    await waitForClick("quests");
  }

  const refused = { ok: false, error: "only the tray menu" };
  async function windowRules() {
    // Valid arguments, wrong window: every popup-only command refuses and does nothing.
    const popupOnly = [
      ["pelmora_tray_action", { action: "quit" }],
      ["pelmora_tray_action", { action: "launchAtLogin", value: true }],
      ["pelmora_tray_action", { action: "open:quests" }],
      ["pelmora_tray_layout", { menu: 300, notice: 120 }],
      ["pelmora_tray_ready", {}],
    ];
    for (const [cmd, args] of popupOnly)
      expect(cmd + " " + JSON.stringify(args), await call(cmd, args), refused);
    expect("nothing opened", await call("pelmora_tray_take_open"), { ok: true, value: null });
    expect("status", await call("pelmora_tray_status", { status: { level: 4 } }),
           { ok: true, value: null });
    expect("labels not an object", await call("pelmora_tray_labels",
           { locale: "de", labels: ["Spielen"] }), { ok: false, error: "labels too large" });
    const labels = {
      play: "Spielen", aquarium: "Mein Aquarium", openWater: "Offenes Wasser",
      quests: "Aufgaben", updates: "Nach Updates suchen", quit: "Pelmora beenden",
    };
    if (problems.length) return report("");
    expect("labels", await call("pelmora_tray_labels", { locale: "de", labels }),
           { ok: true, value: null });
    if (problems.length) return report("");
    // The test clicks the relabelled entry: the new menu is live, not just its texts.
    await waitForClick("quests");
  }

  const scenarios = { autostart, "window-rules": windowRules };
  (async () => {
    await scenarios[window.TRAY_SCENARIO]();
    if (!problems.length) await call("pelmora_quit");
    else await report("");
  })();
})();
