// The tray popup. The shell pushes its state in through three hooks while the window is hidden;
// the page draws at once and reports the heights of both views, so that opening the popup only
// has to show a window that is already drawn. Every choice goes back through the command bridge.
(() => {
  'use strict';

  const FALLBACK = {
    play: 'Play',
    notifications: 'Notifications',
    unread: '{count} new',
    seeAll: 'See all',
    empty: "You're all caught up.",
    aquarium: 'My aquarium',
    openWater: 'Open Water',
    quests: 'Quests',
    settings: 'Settings',
    launchAtLogin: 'Launch at login',
    closeToTray: 'Keep running in the tray when closed',
    closeToMenuBar: 'Keep running in the menu bar when closed',
    closeHint: 'Off: closing the window quits Pelmora',
    updates: 'Check for updates',
    quit: 'Quit Pelmora',
    version: 'Version {version}',
    hungry: '{count} hungry',
    coins: 'Coins',
    order: 'School order {percent}%',
    party: 'Party',
    noticeTitle: 'Pelmora is still here',
    noticeTray:
      'Pelmora keeps running in the tray, so your aquarium can tell you when your fish need ' +
      'you. Click the fish icon to open its menu, then choose Play to come back or Quit ' +
      'Pelmora to close it fully.',
    noticeMenuBar:
      'Pelmora keeps running in the menu bar, so your aquarium can tell you when your fish ' +
      'need you. Click the fish icon to open its menu, then choose Play to come back or Quit ' +
      'Pelmora to close it fully.',
    gotIt: 'Got it',
  };

  // Text elements by id, with the key of their text.
  const TEXTS = {
    'play-label': 'play',
    'notes-title': 'notifications',
    'see-all': 'seeAll',
    'notes-empty': 'empty',
    'q-aquarium-label': 'aquarium',
    'q-open-water-label': 'openWater',
    'q-quests-label': 'quests',
    'settings-label': 'settings',
    's-login-label': 'launchAtLogin',
    's-tray-hint': 'closeHint',
    'updates-label': 'updates',
    'quit-label': 'quit',
    'notice-title': 'noticeTitle',
    'got-it-label': 'gotIt',
  };

  const NOTICE_TIMEOUT_MS = 15000;
  const MAX_NOTES = 4;
  // A window that was never shown gets no animation frames; a hidden page goes on after this.
  const HIDDEN_FRAME_MS = 32;

  const state = {
    status: null,
    labels: null,
    settings: { closeToTray: true, launchAtLogin: false, launchAtLoginAvailable: false },
    version: '',
    platform: 'windows',
  };

  const $ = (id) => document.getElementById(id);
  const noop = () => {};
  const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

  function invoke(command, args) {
    const ipc = window.__PELMORA_IPC__;
    if (!ipc || typeof ipc.invoke !== 'function') return Promise.reject(new Error('no bridge'));
    try {
      return Promise.resolve(ipc.invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function send(action) {
    invoke('pelmora_tray_action', { action }).catch(noop);
  }

  function afterFrame(run) {
    let done = false;
    const once = () => {
      if (done) return;
      done = true;
      run();
    };
    requestAnimationFrame(once);
    if (document.visibilityState !== 'visible') setTimeout(once, HIDDEN_FRAME_MS);
  }

  function setText(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }

  function fill(text, values) {
    return text.replace(/\{([A-Za-z0-9_]+)\}/g, (_, name) => {
      const value = values[name];
      return value === undefined || value === null ? '' : String(value);
    });
  }

  // ---- language ----

  function language() {
    const locale = isObject(state.labels) ? state.labels.locale : undefined;
    return typeof locale === 'string' && locale !== '' ? locale : 'en-GB';
  }

  function texts() {
    const out = Object.assign({}, FALLBACK);
    const given = isObject(state.labels) ? state.labels.labels : null;
    if (isObject(given)) {
      for (const key of Object.keys(FALLBACK)) {
        if (typeof given[key] === 'string') out[key] = given[key];
      }
    }
    return out;
  }

  function formatNumber(value, lang) {
    try {
      return new Intl.NumberFormat(lang).format(value);
    } catch (_) {
      return String(value);
    }
  }

  const UNITS = [
    ['second', 60, 1],
    ['minute', 3600, 60],
    ['hour', 86400, 3600],
  ];

  function relativeTime(at, lang) {
    const seconds = Math.trunc((at - Date.now()) / 1000);
    let unit = 'day';
    let length = 86400;
    for (const [name, below, size] of UNITS) {
      if (Math.abs(seconds) < below) {
        unit = name;
        length = size;
        break;
      }
    }
    try {
      const format = new Intl.RelativeTimeFormat(lang, { style: 'narrow', numeric: 'auto' });
      return format.format(Math.round(seconds / length), unit);
    } catch (_) {
      return '';
    }
  }

  // ---- pictures ----

  function pictureUrl(name) {
    const safe = typeof name === 'string' && /^[a-z0-9-]+$/.test(name) ? name : 'bell';
    return '/game/ui-icons/' + safe + '.webp';
  }

  function picture(name, size) {
    const img = document.createElement('img');
    img.className = 'pic';
    img.width = size;
    img.height = size;
    img.alt = '';
    img.src = pictureUrl(name);
    return img;
  }

  function span(className, text) {
    const element = document.createElement('span');
    element.className = className;
    element.textContent = text;
    return element;
  }

  // ---- drawing ----

  function chip(pictureName, text, tone) {
    const element = document.createElement('span');
    element.className = tone ? 'chip ' + tone : 'chip';
    element.append(picture(pictureName, 18), span('chip-text', text));
    return element;
  }

  function drawChips(status, t, lang) {
    const chips = [];
    if (isNumber(status.hungry) && status.hungry > 0) {
      const count = formatNumber(status.hungry, lang);
      chips.push(chip('feed', fill(t.hungry, { count }), 'red'));
    }
    if (isNumber(status.coins)) {
      const coins = chip('coin', formatNumber(status.coins, lang), 'gold');
      coins.setAttribute('role', 'group');
      coins.setAttribute('aria-label', t.coins);
      chips.push(coins);
    }
    if (isNumber(status.order)) {
      const percent = formatNumber(status.order, lang);
      chips.push(chip('school', fill(t.order, { percent }), ''));
    }
    if (isNumber(status.partyEndsAt) && status.partyEndsAt > Date.now()) {
      chips.push(chip('star', t.party, 'gold'));
    }
    $('chips').replaceChildren(...chips);
  }

  function noteEntry(entry, lang) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = entry.read === true ? 'note read' : 'note unread';
    button.setAttribute('role', 'menuitem');
    button.dataset.action = 'open:notifications';
    button.dataset.nav = '';
    const text = document.createElement('span');
    text.className = 'note-text';
    text.append(span('note-title', typeof entry.title === 'string' ? entry.title : ''));
    if (typeof entry.detail === 'string') text.append(span('note-detail', entry.detail));
    if (isNumber(entry.at)) {
      const date = new Date(entry.at);
      if (!Number.isNaN(date.getTime())) {
        const time = document.createElement('time');
        time.dateTime = date.toISOString();
        time.textContent = relativeTime(entry.at, lang);
        text.append(time);
      }
    }
    button.append(picture(entry.icon, 28), text);
    return button;
  }

  function drawNotes(status, t, lang) {
    const unread = $('unread');
    if (isNumber(status.unread) && status.unread > 0) {
      setText(unread, fill(t.unread, { count: formatNumber(status.unread, lang) }));
      unread.hidden = false;
    } else {
      unread.hidden = true;
      setText(unread, '');
    }
    const latest = Array.isArray(status.latest) ? status.latest.slice(0, MAX_NOTES) : [];
    const entries = latest.filter(isObject).map((entry) => noteEntry(entry, lang));
    $('notes').replaceChildren(...entries);
    $('notes-empty').hidden = entries.length > 0;
  }

  function setChecked(element, on) {
    const value = on ? 'true' : 'false';
    if (element.getAttribute('aria-checked') !== value) element.setAttribute('aria-checked', value);
  }

  function draw() {
    const t = texts();
    const lang = language();
    const status = isObject(state.status) ? state.status : {};
    const settings = isObject(state.settings) ? state.settings : {};
    const macos = state.platform === 'macos';

    if (document.documentElement.lang !== lang) document.documentElement.lang = lang;
    const platform = typeof state.platform === 'string' ? state.platform : '';
    if (document.body.dataset.platform !== platform) document.body.dataset.platform = platform;

    for (const [id, key] of Object.entries(TEXTS)) setText($(id), t[key]);
    setText($('s-tray-label'), macos ? t.closeToMenuBar : t.closeToTray);
    setText($('notice-body'), macos ? t.noticeMenuBar : t.noticeTray);
    const version = typeof state.version === 'string' ? state.version : '';
    setText($('version'), version === '' ? '' : fill(t.version, { version }));

    drawChips(status, t, lang);
    drawNotes(status, t, lang);

    const login = $('s-login');
    login.hidden = settings.launchAtLoginAvailable !== true;
    setChecked(login, settings.launchAtLogin === true);
    setChecked($('s-tray'), settings.closeToTray !== false);

    scheduleLayout();
  }

  // ---- heights ----

  let lastPair = '';
  let layoutQueued = false;

  function scheduleLayout() {
    if (layoutQueued) return;
    layoutQueued = true;
    afterFrame(() => {
      layoutQueued = false;
      reportLayout();
    });
  }

  function reportLayout() {
    const menu = Math.ceil($('menu').getBoundingClientRect().height);
    const notice = Math.ceil($('notice').getBoundingClientRect().height);
    const pair = menu + 'x' + notice;
    if (pair === lastPair) return;
    lastPair = pair;
    invoke('pelmora_tray_layout', { menu, notice }).catch(noop);
  }

  // ---- hooks ----

  let noticeTimer = 0;

  function cancelNotice() {
    if (noticeTimer) clearTimeout(noticeTimer);
    noticeTimer = 0;
  }

  function refreshTimes() {
    const lang = language();
    for (const time of $('notes').querySelectorAll('time')) {
      const at = Date.parse(time.dateTime);
      if (!Number.isNaN(at)) setText(time, relativeTime(at, lang));
    }
  }

  window.__trayState = (snapshot) => {
    if (!isObject(snapshot)) return;
    if (isNumber(snapshot.rev) && isNumber(state.rev) && snapshot.rev < state.rev) return;
    Object.assign(state, snapshot);
    draw();
  };

  window.__trayShow = (view) => {
    const notice = view === 'notice';
    document.body.dataset.mode = notice ? 'notice' : 'menu';
    refreshTimes();
    document.body.classList.remove('keys');
    $(notice ? 'got-it' : 'play').focus({ preventScroll: true });
    cancelNotice();
    if (notice) {
      noticeTimer = setTimeout(() => {
        noticeTimer = 0;
        send('hide');
      }, NOTICE_TIMEOUT_MS);
    }
    if (window.__PELMORA_TRAY_BENCH__ === true) {
      requestAnimationFrame(() =>
        requestAnimationFrame(() => invoke('pelmora_tray_painted').catch(noop)),
      );
    }
  };

  window.__trayHidden = () => {
    cancelNotice();
    const focused = document.activeElement;
    if (focused && focused !== document.body && typeof focused.blur === 'function') focused.blur();
  };

  // ---- input ----

  function toggleSetting(button, name) {
    const on = button.getAttribute('aria-checked') !== 'true';
    setChecked(button, on);
    invoke('pelmora_tray_action', { action: name, value: on }).then(
      (reply) => {
        if (!isObject(reply)) return;
        state.settings = reply;
        draw();
      },
      () => setChecked(button, !on),
    );
  }

  document.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const button = target ? target.closest('button') : null;
    if (!button || button.getAttribute('aria-disabled') === 'true') return;
    if (button.dataset.setting) {
      toggleSetting(button, button.dataset.setting);
    } else if (button.dataset.action) {
      send(button.dataset.action);
    }
  });

  function navigable() {
    const view = $(document.body.dataset.mode === 'notice' ? 'notice' : 'menu');
    return Array.from(view.querySelectorAll('[data-nav]')).filter(
      (element) => !element.closest('[hidden]') && element.getClientRects().length > 0,
    );
  }

  const isQuick = (element) => element.dataset.row === 'quick';

  function keyTarget(key, items, index) {
    const n = items.length;
    const quick = index >= 0 && isQuick(items[index]);
    switch (key) {
      case 'ArrowDown':
        if (quick) return items.slice(index + 1).find((item) => !isQuick(item)) || items[0];
        return index < 0 ? items[0] : items[(index + 1) % n];
      case 'ArrowUp':
        if (quick) return items[(items.findIndex(isQuick) - 1 + n) % n];
        return index < 0 ? items[n - 1] : items[(index - 1 + n) % n];
      case 'ArrowRight':
        return quick ? items[(index + 1) % n] : null;
      case 'ArrowLeft':
        return quick ? items[(index - 1 + n) % n] : null;
      case 'Home':
        return items[0];
      case 'End':
        return items[n - 1];
      default:
        return null;
    }
  }

  document.addEventListener('keydown', (event) => {
    document.body.classList.add('keys');
    if (event.key === 'Escape') {
      send('hide');
      return;
    }
    const items = navigable();
    if (items.length === 0) return;
    const target = keyTarget(event.key, items, items.indexOf(document.activeElement));
    if (!target) return;
    event.preventDefault();
    target.focus();
  });

  document.addEventListener('contextmenu', (event) => event.preventDefault());
  document.addEventListener('dragstart', (event) => event.preventDefault());
  document.addEventListener(
    'error',
    (event) => {
      if (event.target instanceof HTMLImageElement) event.target.classList.add('gone');
    },
    true,
  );
  // Pictures of the page itself may have failed before this script ran.
  for (const img of document.images) {
    if (img.complete && img.naturalWidth === 0) img.classList.add('gone');
  }

  // ---- start ----

  function fontsReady() {
    const fonts = document.fonts;
    if (!fonts || typeof fonts.load !== 'function') return null;
    // Loading them by name makes sure the heights reported later are those of the final fonts.
    return Promise.all([fonts.load('600 13px "Nunito"'), fonts.load('600 16px "Baloo 2"')])
      .then(() => fonts.ready)
      .then(noop, noop);
  }

  function showCold() {
    invoke('pelmora_tray_bench_show').then(() => window.__trayShow('menu'), noop);
  }

  function start(withFrame) {
    invoke('pelmora_tray_ready').then(
      (snapshot) => window.__trayState(snapshot),
      () => draw(),
    );
    if (window.__PELMORA_TRAY_COLD__ === true) {
      if (withFrame) afterFrame(showCold);
      else showCold();
    }
  }

  const ready = fontsReady();
  if (ready) ready.then(() => start(true));
  else start(false);
})();
