// Checks of the tray popup page, injected at document start by popup_harness. Each check is
// recorded; the run ends with "test_done" carrying the failures.
(() => {
  const failures = [];
  let passed = 0;
  const $ = (id) => document.getElementById(id);
  const invoke = (command, args) => window.__PELMORA_IPC__.invoke(command, args);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frames = (n) =>
    new Promise((resolve) => {
      const step = (k) => (k === 0 ? resolve() : requestAnimationFrame(() => step(k - 1)));
      step(n);
    });
  // Lets a drawing pass and its height report reach the harness.
  const settle = async () => {
    await frames(3);
    await sleep(150);
  };

  function check(ok, what) {
    if (ok) passed += 1;
    else failures.push(what);
  }
  function eq(got, want, what) {
    const g = JSON.stringify(got);
    const w = JSON.stringify(want);
    check(g === w, `${what}: got ${g}, wanted ${w}`);
  }

  // Every call the page made since the last look, commands and arguments.
  let seen = [];
  async function calls() {
    const fresh = await invoke('test_calls');
    seen = seen.concat(fresh);
    return fresh;
  }
  async function until(predicate, what, ms = 5000) {
    const end = Date.now() + ms;
    for (;;) {
      await calls();
      if (predicate(seen)) return true;
      if (Date.now() > end) {
        failures.push(`timed out waiting for ${what}; calls: ${JSON.stringify(seen)}`);
        return false;
      }
      await sleep(50);
    }
  }
  const named = (list, command) => list.filter((c) => c.command === command);
  const actions = (list) => named(list, 'pelmora_tray_action').map((c) => c.args);
  const texts = (selector) => Array.from(document.querySelectorAll(selector), (e) => e.textContent);
  function key(name) {
    const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
    (document.activeElement || document.body).dispatchEvent(event);
  }

  const now = Date.now();
  const note = (title, icon, minutes, read) => ({ title, icon, at: now - minutes * 60000, read });
  const STATUS = {
    hungry: 0,
    coins: 0,
    order: 64,
    unread: 3,
    partyEndsAt: now - 1000,
    latest: [
      note('Bubbles is hungry', 'feed', 4, false),
      note('Bad name', 'Gift', 38, false),
      note('Punctuation', 'a.b', 180, true),
      note('Level 24 reached', 'level', 60 * 26, true),
      note('Fifth', 'feed', 1, false),
      note('Sixth', 'feed', 1, false),
    ],
  };

  async function start() {
    // The page asks for its state once, then reports the heights of both views.
    await until((c) => named(c, 'pelmora_tray_layout').length > 0, 'the first height report');
    eq(seen.map((c) => c.command).slice(0, 2), ['pelmora_tray_ready', 'pelmora_tray_layout'],
       'calls at start');
    const first = named(seen, 'pelmora_tray_layout')[0].args;
    check(Number.isInteger(first.menu) && first.menu > 40 && first.menu < 2000,
          `menu height ${first.menu}`);
    check(Number.isInteger(first.notice) && first.notice > 40 && first.notice < first.menu,
          `notice height ${first.notice}`);
    check(document.fonts.check('600 13px "Nunito"') && document.fonts.check('600 16px "Baloo 2"'),
          'both fonts loaded');
    eq($('version').textContent, 'Version 0.8.27', 'version line');
    eq($('s-login').hidden, false, 'launch-at-login switch shown when available');
    eq($('notes-empty').hidden, false, 'empty text without notifications');
    // No game bundle serves the game's pictures here: they are hidden, not shown broken.
    eq($('play').querySelector('img').classList.contains('gone'), true, 'a missing picture is hidden');
    eq(document.querySelector('.app-icon').classList.contains('gone'), false, 'the icon loads');
    eq($('notice-body').textContent.startsWith('Pelmora keeps running in the tray'), true,
       'notice text');
  }

  async function snapshots() {
    window.__trayState({ rev: 7, status: STATUS, labels: { locale: 'en-GB', labels: { play: 'Jouer' } } });
    eq($('play-label').textContent, 'Jouer', 'a label overrides its text');
    eq($('quit-label').textContent, 'Quit Pelmora', 'other texts keep their fallback');
    eq([$('unread').hidden, $('unread').textContent], [false, '3 new'], 'unread badge');
    eq(texts('#chips .chip-text'), ['0', 'School order 64%'], 'chips: coins 0, order, no hungry or party');
    eq(texts('#notes .note-title'), ['Bubbles is hungry', 'Bad name', 'Punctuation', 'Level 24 reached'],
       'the first four notifications');
    eq(Array.from(document.querySelectorAll('#notes img'), (i) => i.getAttribute('src').split('/').pop()),
       ['feed.webp', 'bell.webp', 'bell.webp', 'level.webp'], 'pictures with bad names are bells');
    const ago = new Intl.RelativeTimeFormat('en-GB', { style: 'narrow', numeric: 'auto' });
    eq(texts('#notes time'),
       [ago.format(-4, 'minute'), ago.format(-38, 'minute'), ago.format(-3, 'hour'), ago.format(-1, 'day')],
       'relative times');
    eq(Array.from(document.querySelectorAll('#notes .note'), (n) => n.classList.contains('unread')),
       [true, true, false, false], 'read and unread entries');
    eq($('notes-empty').hidden, true, 'empty text hidden with notifications');

    window.__trayState({ rev: 5, labels: { locale: 'en-GB', labels: { play: 'Stale' } }, status: null });
    eq($('play-label').textContent, 'Jouer', 'an older revision is ignored');
    eq(texts('#notes .note-title').length, 4, 'an older revision keeps the status');

    window.__trayState({ labels: { locale: 'de-DE', labels: { play: 'Spielen' } } });
    eq($('play-label').textContent, 'Spielen', 'a snapshot without a revision is merged');
    eq(document.documentElement.lang, 'de-DE', 'document language');
    window.__trayState({ rev: 7, status: { coins: 12480 } });
    eq(texts('#chips .chip-text'), ['12.480'], 'an equal revision is accepted; numbers by language');
    eq([$('unread').hidden, $('unread').textContent], [true, ''], 'badge hidden and emptied');

    window.__trayState({ rev: 8, platform: 'macos', labels: null });
    eq($('s-tray-label').textContent, 'Keep running in the menu bar when closed', 'macos wording');
    window.__trayState({ rev: 9, platform: 'linux' });
    eq($('s-tray-label').textContent, 'Keep running in the tray when closed', 'tray wording');
  }

  async function layout() {
    await settle();
    await calls();
    const data = { rev: 10, status: { latest: [note('One', 'feed', 1, false)] } };
    window.__trayState(data);
    await settle();
    const before = named(await calls(), 'pelmora_tray_layout');
    eq(before.length, 1, 'new heights are reported once');
    window.__trayState(data);
    await settle();
    eq(named(await calls(), 'pelmora_tray_layout').length, 0, 'the same data twice reports nothing');
    window.__trayState({ rev: 11, status: STATUS });
    await settle();
    const after = named(await calls(), 'pelmora_tray_layout');
    eq(after.length, 1, 'changed heights are reported');
    if (before.length === 1 && after.length === 1) {
      check(after[0].args.menu > before[0].args.menu, 'more notifications make the menu higher');
      eq(after[0].args.notice, before[0].args.notice, 'the notice keeps its height');
    }
  }

  async function showAndHide() {
    window.__trayShow('notice');
    eq(document.body.dataset.mode, 'notice', 'notice mode');
    eq(document.activeElement.id, 'got-it', 'the notice button takes the focus');
    check($('menu').getBoundingClientRect().right < 0, 'the menu is laid out off screen');
    window.__trayHidden();
    eq(document.activeElement, document.body, 'hidden: no focus');
    window.__trayShow('menu');
    eq(document.body.dataset.mode, 'menu', 'menu mode');
    eq(document.activeElement.id, 'play', 'Play takes the focus');
    await sleep(300);
    eq(named(await calls(), 'pelmora_tray_painted').length, 0, 'no paint report outside the bench');
    window.__PELMORA_TRAY_BENCH__ = true;
    window.__trayShow('menu');
    window.__PELMORA_TRAY_BENCH__ = false;
    await until((c) => named(c, 'pelmora_tray_painted').length > 0, 'the paint report');
  }

  async function input() {
    await calls();
    $('s-tray').click();
    eq($('s-tray').getAttribute('aria-checked'), 'false', 'a switch flips at once');
    await until((c) => actions(c).some((a) => a.action === 'closeToTray'), 'the setting');
    await settle();
    eq(actions(seen).filter((a) => a.action === 'closeToTray'), [{ action: 'closeToTray', value: false }],
       'the setting is sent with its new value');
    eq($('s-tray').getAttribute('aria-checked'), 'false', 'the reply keeps it off');

    $('s-login').click();
    eq($('s-login').getAttribute('aria-checked'), 'true', 'launch at login flips on');
    await until((c) => actions(c).some((a) => a.action === 'launchAtLogin'), 'the failing setting');
    await settle();
    eq($('s-login').getAttribute('aria-checked'), 'false', 'a refused setting flips back');

    $('q-quests').click();
    $('see-all').click();
    $('notes').querySelector('.note').click();
    await until((c) => actions(c).length >= 5, 'the clicked actions');
    eq(actions(seen).slice(2).map((a) => a.action), ['open:quests', 'open:notifications', 'open:notifications'],
       'buttons send their actions');

    $('q-quests').focus();
    key('ArrowDown');
    eq(document.activeElement.id, 's-login', 'down from the last tile goes to the next switch');
    $('q-open-water').focus();
    key('ArrowUp');
    eq(document.activeElement, Array.from(document.querySelectorAll('#notes .note')).pop(),
       'up from a tile goes to the item before the tiles');
    const lastNote = document.activeElement;
    key('ArrowRight');
    eq(document.activeElement, lastNote, 'right outside the tiles does nothing');
    $('q-aquarium').focus();
    key('ArrowRight');
    eq(document.activeElement.id, 'q-open-water', 'right moves along the tiles');
    key('End');
    key('ArrowDown');
    eq(document.activeElement.id, 'play', 'down from the last item wraps to the first');
    key('Escape');
    await until((c) => actions(c).some((a) => a.action === 'hide'), 'Escape');
  }

  async function main() {
    await start();
    await snapshots();
    await layout();
    await showAndHide();
    await input();
  }

  window.addEventListener('load', () => {
    main()
      .catch((error) => failures.push('exception: ' + (error && error.stack ? error.stack : error)))
      .then(() => invoke('test_done', { failures, passed }));
  });
})();
