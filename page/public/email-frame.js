/*
 * The script of the sandboxed frame that shows a mail body (served as /email-frame.js).
 *
 * It hands link clicks to the page, which opens web and mail addresses outside the app: the
 * frame itself may not navigate the app, and a new window from inside it would otherwise do
 * nothing in the desktop web view. It posts one message per click, {type, url, frameId}, and the
 * page checks the type, the frame id and the address's scheme before opening anything.
 *
 * Why a file: the frame's document inherits the page's content security policy, whose nonces
 * switch 'unsafe-inline' off, so no inline script runs in the frame (the mail's own included);
 * the document's own policy allows this file alone, by its address. Every frame shares it, so a
 * frame's settings come from data attributes on #mb-wrap. It loads in the head with defer and
 * runs once the whole body has been read, so no markup in the body can keep it from running.
 * A plain script, no modules.
 */
(function () {
  'use strict';

  var MESSAGE_TYPE = 'vorizeduvor-open-url';
  var wrap = document.getElementById('mb-wrap');
  if (!wrap) return;
  var frameId = wrap.getAttribute('data-frame-id') || '';

  // A link, or an area of an image map, which is a link too.
  function nearestAnchor(node) {
    while (node && node !== document) {
      if (node.nodeType === 1) {
        var name = String(node.nodeName).toUpperCase();
        if (name === 'A' || name === 'AREA') return node;
      }
      node = node.parentNode;
    }
    return null;
  }

  // An in-document jump ("#name"). The browser would not do it here: the document's base target
  // is "_blank" and a srcdoc document resolves "#name" against the page's own address, so the
  // click would open the app's page in a new window. Scroll to the target instead.
  function jumpTo(fragment) {
    var name = fragment;
    try {
      name = decodeURIComponent(fragment);
    } catch (error) {
      // Not percent-encoded text: use it as written.
    }
    if (name === '' || name.toLowerCase() === 'top') {
      document.body.scrollTop = 0;
      document.documentElement.scrollTop = 0;
      return;
    }
    var target = document.getElementById(name) || document.getElementsByName(name)[0];
    if (target && target.scrollIntoView) target.scrollIntoView();
  }

  // Capture phase on the document: the mail's own markup cannot swallow the click first. Only a
  // click the user made counts; one dispatched by a script is not passed on.
  document.addEventListener(
    'click',
    function (event) {
      if (!event.isTrusted || event.defaultPrevented || event.button !== 0) return;
      var anchor = nearestAnchor(event.target);
      if (!anchor) return;
      var raw = anchor.getAttribute('href');
      if (!raw) return;
      var trimmed = raw.trim();
      if (trimmed.charAt(0) === '#') {
        event.preventDefault();
        jumpTo(trimmed.slice(1));
        return;
      }
      event.preventDefault();
      var resolved = typeof anchor.href === 'string' ? anchor.href : '';
      try {
        window.parent.postMessage({ type: MESSAGE_TYPE, url: resolved || raw, frameId: frameId }, '*');
      } catch (error) {
        // A frame that has been taken out of the page has no one to tell.
      }
    },
    true,
  );
})();
