// The launcher's own script: build and update information and the window controls, all
// through the shell's command bridge.
(() => {
  document.documentElement.dataset.launcher = "ready";
  const ipc = window.__PELMORA_IPC__;
  const show = (id, text) => {
    const element = document.getElementById(id);
    if (element) element.textContent = text;
  };
  if (!ipc) {
    show("build-info", "not running in the desktop shell");
    show("update-info", "not running in the desktop shell");
    return;
  }

  ipc.invoke("pelmora_build_info")
    .then((info) => show("build-info", `${info.buildId} (${info.bundleId})`))
    .catch((error) => show("build-info", String(error)));
  ipc.invoke("pelmora_update_info")
    .then((info) => show("update-info", info
      ? `shell ${info.shellVersion}, bundle ${info.bundleVersion ?? "embedded"}`
      : "none"))
    .catch((error) => show("update-info", String(error)));

  const label = "main";
  const actions = {
    minimize: () => ipc.invoke("plugin:window|minimize", { label }),
    maximize: () => ipc.invoke("plugin:window|toggle_maximize", { label }),
    close: () => ipc.invoke("plugin:window|close", { label }),
    // Quitting falls back to closing the window, as the game's own title bar does.
    quit: () => ipc.invoke("pelmora_quit")
      .catch(() => ipc.invoke("plugin:window|close", { label })),
  };
  document.querySelectorAll("[data-window]").forEach((button) => {
    button.addEventListener("click", () => {
      const action = actions[button.dataset.window];
      if (action) action().catch((error) => show("status", String(error)));
    });
  });
})();
