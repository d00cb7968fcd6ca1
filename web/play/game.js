// Demo: reads the tank data and counts the fish with a tiny WebAssembly module.
(async () => {
  const tank = document.getElementById("tank");
  try {
    const data = await (await fetch("/play/tank.json")).json();
    const { instance } = await WebAssembly.instantiate(await (await fetch("/play/add.wasm")).arrayBuffer());
    const count = data.fish.reduce((n, f) => instance.exports.add(n, f.count), 0);
    tank.textContent = `${count} fish in the ${data.name}.`;
  } catch (e) {
    tank.textContent = "The tank could not be filled.";
  }
})();
