/*
 * The script of the sandboxed frame that shows a mail body (served as /email-frame.js).
 *
 * It hands link clicks to the page, which opens web and mail addresses outside the app: the
 * frame itself may not navigate the app, and a new window from inside it would otherwise do
 * nothing in the desktop web view. It posts one message per click, {type, url, text, frameId}:
 * the text is what the reader saw of the link, which the page compares with where it goes. The
 * page checks the type, the frame id and the address's scheme before opening anything. While the
 * pointer is over a link, or a link has the focus, it posts {type, url, frameId} with the link's
 * destination (an empty url when there is none), which the page shows under the message.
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
  var HOVER_TYPE = 'vorizeduvor-link-hover';
  // Enough of a link's text to compare it with its destination.
  var MAX_TEXT = 500;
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

  function post(message) {
    try {
      window.parent.postMessage(message, '*');
    } catch (error) {
      // A frame that has been taken out of the page has no one to tell.
    }
  }

  // What the reader sees of a link: its rendered text (hidden parts left out), or an image map
  // area's alternative text.
  function visibleText(anchor) {
    var text = '';
    if (String(anchor.nodeName).toUpperCase() === 'AREA') text = anchor.getAttribute('alt') || '';
    else text = typeof anchor.innerText === 'string' ? anchor.innerText : anchor.textContent || '';
    return String(text).slice(0, MAX_TEXT);
  }

  // Where a link goes, as the page would be asked to open it; empty for in-document jumps.
  function destination(anchor) {
    if (!anchor) return '';
    var raw = anchor.getAttribute('href');
    if (!raw || raw.trim().charAt(0) === '#') return '';
    var resolved = typeof anchor.href === 'string' ? anchor.href : '';
    return resolved || raw;
  }

  // The link under the pointer wins over the focused one, as in browsers.
  var pointed = null;
  var focused = null;
  var shown = '';
  function showDestination() {
    var url = destination(pointed || focused);
    if (url === shown) return;
    shown = url;
    post({ type: HOVER_TYPE, url: url, frameId: frameId });
  }
  document.addEventListener(
    'mouseover',
    function (event) {
      pointed = nearestAnchor(event.target);
      showDestination();
    },
    true,
  );
  document.addEventListener(
    'mouseout',
    function (event) {
      // Leaving the document: nothing is under the pointer any more.
      if (event.relatedTarget) return;
      pointed = null;
      showDestination();
    },
    true,
  );
  document.addEventListener(
    'focusin',
    function (event) {
      focused = nearestAnchor(event.target);
      showDestination();
    },
    true,
  );
  document.addEventListener(
    'focusout',
    function (event) {
      // Focus moving within the document is told by its focusin.
      if (event.relatedTarget) return;
      focused = null;
      showDestination();
    },
    true,
  );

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
      post({ type: MESSAGE_TYPE, url: resolved || raw, text: visibleText(anchor), frameId: frameId });
    },
    true,
  );
})();
