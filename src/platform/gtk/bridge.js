// The page's side of the command bridge, injected by the shell before any page script runs.
(() => {
  if (window.__velmora) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
  // This page load's capability, written in by the shell; it stays in this closure and goes with
  // every message, so that frames inside the page (which can reach the same handler) cannot be
  // answered. The channel's send is taken now, before any page script could replace it.
  const capability = "__VELMORA_CHANNEL_CAPABILITY__";
  const post = channel ? channel.postMessage.bind(channel) : null;
  const listeners = new Map();

  function invoke(name, args) {
    if (!post) return Promise.reject("The command channel is not available");
    const text = JSON.stringify(args === undefined || args === null ? {} : args);
    return post([capability, String(name), text]).then((replyText) => {
      const reply = JSON.parse(replyText);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }

  function listen(name, handler) {
    const key = String(name);
    let set = listeners.get(key);
    if (!set) {
      set = new Set();
      listeners.set(key, set);
    }
    const entry = { handler };
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  // The page's HTTP requests leave through the shell's HTTP client (the tenant origins only).
  // fetch(url, init) takes method, headers, body (text, URLSearchParams, FormData, Blob or bytes),
  // signal, and the shell's own connectTimeout and timeout (ms; timeout bounds the whole
  // request), maxRedirections (0: a 3xx is the answer) and onUploadProgress(sent, total) (asked
  // for while the body uploads), and resolves with a standard Response. A cancelled request rejects with an
  // AbortError whose message is "Request cancelled"; other failures reject with a TypeError
  // carrying the shell's text (for a refused URL, "url not allowed on the configured scope: …").
  const cancelledText = "Request cancelled";

  function toBase64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function fromBase64(text) {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  async function bytesOf(blob) {
    return new Uint8Array(await blob.arrayBuffer());
  }

  async function encodeBody(body) {
    if (body === undefined || body === null) return null;
    if (typeof body === "string") return { text: body };
    if (body instanceof URLSearchParams) return { text: body.toString() };
    if (body instanceof FormData) {
      const parts = [];
      for (const [name, value] of body.entries()) {
        if (typeof value === "string") {
          parts.push({ name, text: value });
        } else {
          parts.push({
            name,
            base64: toBase64(await bytesOf(value)),
            filename: value.name || "blob",
            contentType: value.type || "application/octet-stream",
          });
        }
      }
      return { multipart: parts };
    }
    if (body instanceof Blob) return { base64: toBase64(await bytesOf(body)) };
    if (body instanceof ArrayBuffer) return { base64: toBase64(new Uint8Array(body)) };
    if (ArrayBuffer.isView(body)) {
      return { base64: toBase64(new Uint8Array(body.buffer, body.byteOffset, body.byteLength)) };
    }
    return { text: String(body) };
  }

  async function httpFetch(input, init) {
    const options = init || {};
    const signal = options.signal;
    if (signal && signal.aborted) throw new DOMException(cancelledText, "AbortError");
    const headers = new Headers(options.headers || {});
    if (options.body instanceof URLSearchParams && !headers.has("content-type")) {
      headers.set("content-type", "application/x-www-form-urlencoded;charset=UTF-8");
    }
    const pairs = [];
    headers.forEach((value, name) => pairs.push([name, value]));
    const request = {
      url: String(input instanceof Request ? input.url : input),
      method: options.method || "GET",
      headers: pairs,
      body: await encodeBody(options.body),
      connectTimeout: options.connectTimeout,
      timeout: options.timeout,
      maxRedirections: options.maxRedirections,
    };
    let id;
    try {
      ({ id } = await invoke("plugin:http|fetch", request));
    } catch (error) {
      throw new TypeError(String(error));
    }
    let aborted = false;
    const onAbort = () => {
      aborted = true;
      invoke("plugin:http|fetch_cancel", { id }).catch(() => {});
    };
    if (signal) signal.addEventListener("abort", onAbort, { once: true });
    // While the body goes out: how much of it has, four times a second, until the head arrives.
    let watching = typeof options.onUploadProgress === "function" && request.body !== null;
    const watch = async () => {
      while (watching) {
        try {
          const p = await invoke("plugin:http|fetch_progress", { id });
          if (watching && p && p.total > 0) options.onUploadProgress(p.sent, p.total);
        } catch (error) {
          return;
        }
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
    };
    if (watching) watch();
    try {
      // Both asked at once: the body's answer follows the head's without another round trip.
      const headAnswer = invoke("plugin:http|fetch_send", { id });
      const bodyAnswer = invoke("plugin:http|fetch_read_body", { id });
      bodyAnswer.catch(() => {});
      const head = await headAnswer;
      watching = false;
      const data = fromBase64(await bodyAnswer);
      const nullBody = [101, 103, 204, 205, 304].includes(head.status);
      const response = new Response(nullBody ? null : data, {
        status: head.status,
        statusText: head.statusText,
        headers: head.headers,
      });
      Object.defineProperty(response, "url", { value: head.url });
      return response;
    } catch (error) {
      if (aborted || error === cancelledText) throw new DOMException(cancelledText, "AbortError");
      throw new TypeError(String(error));
    } finally {
      watching = false;
      if (signal) signal.removeEventListener("abort", onAbort);
    }
  }

  // Links that leave the page: a primary click the page has not handled, without Meta or Alt, on
  // a link that targets "_blank" (or on any link with Control or Shift held) opens an http,
  // https, mailto or tel address with the desktop's handler instead of in the web view.
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    if (!/^(https?|mailto|tel):/i.test(link.href)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: link.href }).catch((error) => console.error(error));
  });

  // Window drag regions: an element carrying data-velmora-drag-region moves the window when it is
  // dragged with the primary button, and toggles maximisation on a double click. With the value
  // "deep" the region's descendants drag too, except controls, which keep their own clicks.
  const dragAttribute = "data-velmora-drag-region";
  const controls =
    "button, a[href], input, textarea, select, label, summary, [contenteditable]:not([contenteditable='false']), " +
    "[role='button'], [role='link'], [role='menuitem'], [role='tab'], [role='checkbox'], [role='switch']";
  function isDragTarget(target) {
    if (target.hasAttribute(dragAttribute)) return true;
    const region = target.closest("[" + dragAttribute + "='deep']");
    if (!region) return false;
    const control = target.closest(controls);
    return !control || !region.contains(control);
  }
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element) || !isDragTarget(event.target)) return;
    event.preventDefault();
    if (event.detail === 2) {
      invoke("plugin:window|internal_toggle_maximize", {}).catch(() => {});
    } else {
      invoke("plugin:window|start_dragging", {}).catch(() => {});
    }
  });

  // Called by the shell, on the page's thread, once per event in emission order.
  function deliver(name, payload) {
    const set = listeners.get(name);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try {
        entry.handler({ event: name, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, "__velmora", {
    value: Object.freeze({ invoke, listen, fetch: httpFetch, __deliver: deliver }),
    writable: false,
    configurable: false,
  });
})();
