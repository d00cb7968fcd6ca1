// The launcher's own script; the shell's bridge features are wired in here.
(() => {
  document.documentElement.dataset.launcher = "ready";
})();
