// Runs in the document's head before the bundle: the stored theme, then the stored language, so
// that the first frame already has the right colours and lang; then the web font's sheet. Each step has its own guard: a
// failure in one (storage disabled, no cookie access) leaves the document as that step found it.
(function () {
  var root = document.documentElement;

  function cookie(name) {
    var parts = document.cookie ? document.cookie.split(';') : [];
    for (var i = 0; i < parts.length; i++) {
      var part = parts[i].replace(/^\s+/, '');
      if (part.indexOf(name + '=') === 0) return decodeURIComponent(part.slice(name.length + 1));
    }
    return null;
  }

  function isTheme(value) {
    return value === 'light' || value === 'dark' || value === 'system';
  }

  try {
    var preference = null;
    try {
      preference = window.localStorage.getItem('velmora-theme');
    } catch (storageFailure) {
      preference = null;
    }
    if (!isTheme(preference)) preference = cookie('app_theme');
    if (!isTheme(preference)) preference = 'system';
    var dark =
      preference === 'dark' ||
      (preference !== 'light' && !!window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
    var theme = dark ? 'dark' : 'light';
    root.setAttribute('data-theme', theme);
    root.style.colorScheme = theme;
  } catch (themeFailure) {
    // The bundle applies the theme again at boot.
  }

  try {
    var configured = (window.__APP_CONFIG__ || {}).locales;
    if (typeof configured === 'string') configured = configured.split(',');
    var enabled = {};
    if (configured && typeof configured.length === 'number') {
      for (var j = 0; j < configured.length; j++) {
        var code = String(configured[j])
          .replace(/^\s+|\s+$/g, '')
          .toLowerCase();
        if (code) enabled['=' + code] = true;
      }
    }
    var chosen = null;
    var fromCookie = cookie('app_locale');
    if (fromCookie !== null && enabled['=' + fromCookie] === true) {
      chosen = fromCookie;
    } else {
      var fromStorage = window.localStorage.getItem('velmora-locale');
      if (fromStorage !== null && enabled['=' + fromStorage] === true) chosen = fromStorage;
    }
    if (chosen !== null) {
      root.setAttribute('lang', chosen);
      window.localStorage.setItem('velmora-locale', chosen);
    }
  } catch (localeFailure) {
    // lang keeps the document's own "en"; the bundle settles the locale at boot.
  }

  // The font service's style sheet comes over the network: it starts as a print sheet, which holds
  // no paint, and applies once it has arrived. A slow or missing one leaves the system fonts.
  try {
    document.addEventListener(
      'load',
      function (event) {
        var link = event.target;
        if (link && link.tagName === 'LINK' && link.hasAttribute('data-velmora-font')) link.media = 'all';
      },
      true,
    );
  } catch (fontFailure) {
    // The system fonts stay.
  }
})();
